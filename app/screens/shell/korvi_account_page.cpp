/*
 * Builds the account page: a gradient band with the user's name, the pharmacy and the sign-out
 * button, above a wrapping row of action cards. The session is read once, in the constructor,
 * which fixes the names and decides which cards exist, so a changed session needs a new page.
 * Sign-out and card clicks all pass through run(), which ignores empty callbacks and turns an
 * exception into a log line and a snack bar. The band button and the cards paint themselves from
 * rectangles measured at the leading edge, which QStyle::visualRect mirrors for right-to-left.
 */
#include "korvi_account_page.h"

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/screens/shell/korvi_shell_logging.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_wrap_layout.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int pagePadding = 24;
constexpr int bandRadius = 22;
constexpr int cardGap = 14;
constexpr QRgb gradientStart = 0xFF007F7A;
constexpr QRgb gradientEnd = 0xFF12304A;
constexpr QRgb bandSubtitle = 0xFFD9F5F3;

QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// The gradient band at the top of the page.
class HeaderBand final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The gradient runs in physical coordinates from the left edge to the right one, so it
        // does not turn round with the layout direction.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, rgb(gradientStart));
        gradient.setColorAt(1, rgb(gradientEnd));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), bandRadius, bandRadius);
    }
};

// The round person avatar on the band.
class Avatar final : public QWidget
{
public:
    explicit Avatar(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // The size is fixed because paintEvent places the glyph by constants: 14 + 36 + 14 fills
        // the 64 pixels and keeps it centred.
        setFixedSize(64, 64);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 0x66), 2));
        painter.setBrush(QColor(255, 255, 255, 0x29));
        // The inset of 1 is half the pen's width, which keeps the whole ring inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        KorviIcons::paint(painter, QRectF(14, 14, 36, 36), u"person", Qt::white);
    }
};

// An outlined white button for the dark band; the theme's outlined button
// is drawn for light backgrounds.
class BandButton final : public QAbstractButton
{
public:
    BandButton(const QString &icon, const QString &text, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_icon(icon)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        // Hover events feed event(), which asks for the repaint.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Leading padding, glyph, gap, text and trailing padding: a text 100 wide gives 18 + 20 + 8 +
    // 100 + 18 = 164. paintEvent uses the same numbers, so both must change together; the fixed
    // size policy makes this hint the real size.
    QSize sizeHint() const override
    {
        const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
        return {18 + 20 + 8 + textWidth + 18, 46};
    }

protected:
    // Shared by sizeHint and paintEvent, so the text is measured in the font it is drawn with.
    QFont labelFont() const { return KorviTypography::font(800, 14); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the 1.5 pen width on each side, so the border is not clipped.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const bool hovered = underMouse() || isDown();
        painter.setPen(QPen(hasFocus() ? rgb(KorviTheme::inversePrimary) : QColor(Qt::white), 1.5));
        // A pressed button has the stronger white veil, a hovered one the weaker, and one at rest
        // shows the band through it. Focus changes the border alone.
        painter.setBrush(hovered ? QColor(255, 255, 255, isDown() ? 0x33 : 0x1F) : QColor(Qt::transparent));
        painter.drawRoundedRect(box, KorviTheme::buttonRadius, KorviTheme::buttonRadius);
        const Qt::LayoutDirection direction = layoutDirection();
        // Turns a rectangle measured from the leading edge into its place on screen. In a button
        // 200 wide the glyph at 18 stays there in left-to-right and moves to 200 - 18 - 20 = 162
        // in right-to-left.
        const auto visual = [&](const QRect &logical) {
            return QStyle::visualRect(direction, rect(), logical);
        };
        const int middle = height() / 2;
        KorviIcons::paint(painter, visual(QRect(18, middle - 10, 20, 20)), m_icon, Qt::white);
        painter.setPen(Qt::white);
        painter.setFont(labelFont());
        // The text starts at 46, which is the padding, glyph and gap of sizeHint (18 + 20 + 8).
        painter.drawText(visual(QRect(46, 0, width() - 46 - 18, height())), Qt::AlignCenter, text());
    }

    bool event(QEvent *event) override
    {
        // The fill depends on underMouse(), so entering and leaving each ask for a repaint; the
        // event still reaches the base class.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QAbstractButton::event(event);
    }

private:
    QString m_icon;
};

} // namespace

// --- card --------------------------------------------------------------------

KorviAccountAction::KorviAccountAction(const QString &title, const QString &subtitle, const QString &icon,
                                       QWidget *parent)
    : QAbstractButton(parent)
    , m_subtitle(subtitle)
    , m_icon(icon)
{
    // The title is stored as the button's own text, which title() and paintEvent read back.
    setText(title);
    setAccessibleName(title);
    // The subtitle is only painted, not held by a label, so assistive tools get it through the
    // description.
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    korvi::ui::pressWithEnter(this);
    // All cards share one size, whatever their texts; paintEvent shortens a text that does not
    // fit.
    setFixedSize(cardWidth, cardHeight);
}

void KorviAccountAction::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse() || isDown();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Focus and hover share the border colour, while the fill below changes for hover or a press
    // only, so a card focused by keyboard keeps its plain fill.
    painter.setPen(QPen(hasFocus() || hovered ? rgb(KorviTheme::tertiary) : rgb(KorviTheme::outline), 1));
    painter.setBrush(hovered ? rgb(0xFFF7FCFC) : rgb(KorviTheme::surface));
    painter.drawRoundedRect(box, 18, 18);

    const Qt::LayoutDirection direction = layoutDirection();
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect(), logical); };
    const int middle = height() / 2;
    const QRect tile = visual(QRect(16, middle - 22, 44, 44));
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(KorviTheme::primaryContainer));
    painter.drawRoundedRect(QRectF(tile), 14, 14);
    // An inset of 11 on each side leaves a glyph of 22 in the tile of 44.
    KorviIcons::paint(painter, QRectF(tile).adjusted(11, 11, -11, -11), m_icon, rgb(KorviTheme::primary));
    // The chevron points left on every page: towards the end of a
    // right-to-left row.
    KorviIcons::paint(painter, visual(QRect(width() - 16 - 20, middle - 10, 20, 20)), u"chevron_left",
                      rgb(KorviTheme::onSurfaceVariant));

    // The text begins after padding, tile and gap, at 72. The width below also takes off the
    // chevron, its padding and a gap of 8, so a card 320 wide leaves 320 - 72 - 44 = 204 for the
    // texts.
    const int textStart = 16 + 44 + 12;
    const int textWidth = width() - textStart - 16 - 20 - 8;
    // Kept as an int because drawText takes the alignment and the text flags in one int.
    const int leading =
        int(QStyle::visualAlignment(direction, Qt::AlignLeading | Qt::AlignVCenter)) | Qt::TextSingleLine;
    const QFont titleFont = KorviTypography::font(800, 15);
    const QFont subtitleFont = KorviTypography::font(500, 12);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // The two lines overlap by 4 pixels and are centred as one block. With a title 24 high and a
    // subtitle 20 high in a card of 84, the block is 40 high: it starts at 42 - 20 = 22 and the
    // subtitle at 22 + 24 - 4 = 42.
    const int top = middle - (titleMetrics.height() + subtitleMetrics.height() - 4) / 2;
    painter.setPen(rgb(KorviTheme::navy));
    painter.setFont(titleFont);
    painter.drawText(visual(QRect(textStart, top, textWidth, titleMetrics.height())), leading,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textWidth));
    painter.setPen(rgb(KorviTheme::onSurfaceVariant));
    painter.setFont(subtitleFont);
    painter.drawText(
        visual(QRect(textStart, top + titleMetrics.height() - 4, textWidth, subtitleMetrics.height())),
        leading, subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));
}

bool KorviAccountAction::event(QEvent *event)
{
    // paintEvent reads underMouse() for the border and fill, so both hover changes need a repaint.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

// --- page --------------------------------------------------------------------

KorviAccountPage::KorviAccountPage(const AuthSession &session, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("korvi-account-page"));

    auto *band = new HeaderBand;
    band->setObjectName(QStringLiteral("korvi-account-header"));
    m_name = new KorviLabel(session.name());
    m_name->setObjectName(QStringLiteral("korvi-account-name"));
    KorviTypography::style(900, Qt::white, 22).applyTo(m_name);
    // A session without an approved pharmacy name shows the general word for a pharmacy instead of
    // an empty line.
    m_pharmacy = new KorviLabel(session.approvedPharmacyName().value_or(QStringLiteral("الصيدلية")));
    m_pharmacy->setObjectName(QStringLiteral("korvi-account-pharmacy"));
    KorviTypography::style(600, rgb(bandSubtitle), 14).applyTo(m_pharmacy);
    m_signOut = new BandButton(QStringLiteral("logout"), signOutText());
    m_signOut->setObjectName(QStringLiteral("korvi-account-sign-out"));
    m_signOut->setAccessibleName(signOutText());
    // The page is the connection's context, so the lambda, which uses its members, is disconnected
    // when the page goes.
    connect(m_signOut, &QAbstractButton::clicked, this,
            [this] { run(m_callbacks.signOut, QStringLiteral("تعذر تسجيل الخروج.")); });

    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    who->addWidget(m_name);
    who->addWidget(m_pharmacy);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(24, 24, 24, 24);
    bandRow->setSpacing(16);
    bandRow->addWidget(new Avatar);
    // The names take all the spare width, which pushes the sign-out button to the trailing end of
    // the band.
    bandRow->addLayout(who, 1);
    bandRow->addWidget(m_signOut, 0, Qt::AlignVCenter);

    m_cards = new QWidget;
    m_cards->setObjectName(QStringLiteral("korvi-account-actions"));
    // The layout installs itself on m_cards. It has to exist before the first addAction, which
    // adds its card through m_cards->layout().
    new KorviWrapLayout(cardGap, m_cards);

    // With fewer than two approved pharmacies there is nothing to switch between, so the card is
    // left out rather than disabled.
    if (session.approvedPharmacies().size() >= 2) {
        addAction(QStringLiteral("switch-pharmacy"), QStringLiteral("تبديل الصيدلية النشطة"),
                  QStringLiteral("نطاق منفصل للبيانات والمزامنة"), QStringLiteral("swap_horiz"),
                  m_callbacks.switchPharmacy, QStringLiteral("تعذر تبديل الصيدلية."));
    }
    // The order here is the order of the cards. Each module string serves as the id for the
    // session's permission check, the catalog's icon, the openModule callback and the card's
    // object name, so it must be the id the catalog knows.
    const struct
    {
        const char *module;
        const char16_t *title;
        const char16_t *subtitle;
    } modules[] = {
        {"profile", u"ملف الصيدلية", u"البيانات والعنوان والإعدادات"},
        {"printing", u"الطباعة والفواتير", u"الأحجام والترويسة والتذييل"},
        {"printers", u"الطابعات المباشرة", u"USB وBluetooth وESC/POS"},
        {"team", u"الفريق والصلاحيات", u"المستخدمون والأدوار والحالة"},
    };
    for (const auto &entry : modules) {
        const QString id = QString::fromLatin1(entry.module);
        // A module the session may not open gets no card at all.
        if (!session.canOpenModule(id))
            continue;
        // The id is captured by value because it is local to this pass of the loop, while the
        // click comes later. The last argument is the failure sentence, made of the prefix, the
        // card's title and a full stop.
        addAction(
            id, QString::fromUtf16(entry.title),
            korvi::ui::arabicSentence(QString::fromUtf16(entry.subtitle)),
            KorviDesktopModuleCatalog::byId(id).icon,
            [this, id] {
                if (m_callbacks.openModule)
                    m_callbacks.openModule(id);
            },
            QStringLiteral("تعذر فتح ") + QString::fromUtf16(entry.title) + QLatin1Char('.'));
    }

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(pagePadding, pagePadding, pagePadding, pagePadding);
    column->setSpacing(0);
    column->addWidget(band);
    column->addSpacing(18);
    column->addWidget(m_cards);
    // Takes the spare height, so the band and cards stay at the top of a tall window.
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidget(content);
    // The content follows the viewport's width, so a narrow window wraps the cards onto more rows;
    // the horizontal scroll bar can therefore stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the content's background fill on.
    content->setAutoFillBackground(false);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll);
}

QString KorviAccountPage::signOutText()
{
    return QStringLiteral("تسجيل الخروج");
}

QString KorviAccountPage::userName() const
{
    // Read back from the label, which holds the page's only copy of the name.
    return m_name->text();
}

QString KorviAccountPage::pharmacyName() const
{
    return m_pharmacy->text();
}

void KorviAccountPage::addAction(const QString &key, const QString &title, const QString &subtitle,
                                 const QString &icon, std::function<void()> tap, const QString &failure)
{
    auto *card = new KorviAccountAction(title, subtitle, icon);
    // The key becomes part of the object name, so changing a key breaks automation that looks the
    // card up.
    card->setObjectName(QStringLiteral("korvi-account-action-") + key);
    // The action and the failure text are moved or copied into the lambda, so they live as long as
    // the connection and the caller's temporaries may go.
    connect(card, &QAbstractButton::clicked, this,
            [this, tap = std::move(tap), failure] { run(tap, failure); });
    m_cards->layout()->addWidget(card);
    // Appended in the same order as the cards join the layout, which is what lets actions()
    // promise the order shown.
    m_actions.append(card);
}

// The one path for the page's clicks. No exception from the action gets past it, because Qt does
// not support exceptions leaving a slot.
void KorviAccountPage::run(const std::function<void()> &action, const QString &failure)
{
    // A callback that was not given makes the click do nothing, without a message.
    if (!action)
        return;
    try {
        action();
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "An account page action failed:" << error.what();
        // The user sees the sentence prepared for this action; the exception's own text goes to
        // the log only.
        KorviSnackBar::show(this, failure);
    } catch (...) {
        // Something thrown that is not a std::exception has no text to log, but the user is told
        // in the same way.
        qCWarning(lcShell) << "An account page action failed";
        KorviSnackBar::show(this, failure);
    }
}
