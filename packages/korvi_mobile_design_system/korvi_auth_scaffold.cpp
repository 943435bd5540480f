#include "korvi_auth_scaffold.h"

#include "packages/korvi_mobile_design_system/korvi_centered_scroll.h"

#include "korvi_brand_logo.h"
#include "korvi_busy_button.h"
#include "korvi_icons.h"
#include "korvi_label.h"
#include "korvi_page_backdrop.h"
#include "korvi_theme.h"
#include "korvi_typography.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace korvi::design {

namespace {

constexpr int pagePadding = 22;

QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

KorviLabel *iconLabel(const QString &name, int size, const QColor &tint, QWidget *parent)
{
    auto *label = new KorviLabel(KorviIcons::glyph(name), parent);
    label->setFont(KorviIcons::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tint);
    label->setPalette(palette);
    label->setFixedSize(size + 2, size + 2);
    label->setLogicalAlignment(Qt::AlignCenter);
    return label;
}

KorviLabel *textLabel(const QString &text, int weight, qreal size, QRgb tint, QWidget *parent)
{
    auto *label = new KorviLabel(text, parent);
    label->setWordWrap(true);
    KorviTypography::style(weight, color(tint), size).applyTo(label);
    return label;
}

// A rounded area of one colour with an optional outline.
class Tinted final : public QWidget
{
public:
    Tinted(QRgb fill, int radius, QRgb outline, QWidget *parent)
        : QWidget(parent)
        , m_fill(color(fill))
        , m_radius(radius)
        , m_outline(color(outline))
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(m_outline.alpha() == 0 ? QPen(Qt::NoPen) : QPen(m_outline, 1));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    QColor m_fill;
    int m_radius;
    QColor m_outline;
};

// An icon and a label on a rounded, tinted background.
QWidget *pill(const QString &icon, const QString &text, QRgb fill, QRgb tint, QRgb outline, QWidget *parent)
{
    auto *frame = new Tinted(fill, 15, outline, parent);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    row->addWidget(iconLabel(icon, 16, color(tint), frame));
    row->addWidget(textLabel(text, 800, 12, tint, frame));
    frame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return frame;
}

QLineEdit *field(const QString &placeholder, const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(54);
    KorviTypography::style(600, color(KorviTheme::onSurface), 15).applyTo(edit);
    return edit;
}

KorviLabel *errorLabel(QWidget *parent)
{
    auto *label = textLabel({}, 600, 12, KorviTheme::error, parent);
    label->hide();
    return label;
}

void showError(KorviLabel *label, QLineEdit *edit, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
    KorviTheme::setError(edit, !text.isEmpty());
}

} // namespace

KorviAuthScaffold::KorviAuthScaffold(Content content, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *centre = new QWidget;
    centre->setMaximumWidth(maxContentWidth);
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight, centre);
    m_columns->setContentsMargins(0, 0, 0, 0);
    m_columns->setSpacing(28);
    m_columns->addWidget(buildIntroduction(), 1);
    m_formCard = buildForm();
    m_columns->addWidget(m_formCard, 1);

    // Up to 980 wide where there is room, centred; narrower with the window.
    // The scroll area is made inside the backdrop: it measures (and so
    // styles) the whole page as it takes it, and moving it to another
    // parent afterwards would style every widget of the page again.
    auto *backdrop = new KorviPageBackdrop(nullptr, this);
    outer->addWidget(backdrop);
    m_scroll = createCenteredScroll(centre, pagePadding, backdrop);
    backdrop->setChild(m_scroll);
    m_page = m_scroll->widget();
    m_page->setObjectName(QStringLiteral("authPage"));
    // The view takes its new size only after this page's own resize (at
    // the first show, after it): the height is fitted to the view's size.
    m_scroll->viewport()->installEventFilter(this);

    // The page's height is fitted at the first resize, which comes before
    // the first paint: measured now, at the width of a widget not laid out
    // yet, every wrapped text would be laid out for nothing.
    applyWidth(expectedWidth());
}

int KorviAuthScaffold::expectedWidth() const
{
    // A page made inside a window already on the screen takes the width of
    // the shown widget it goes into; its own width is still a new widget's
    // default, narrow enough to pick the compact layout, whose texts would
    // be measured (and their fonts matched) only to be switched back at the
    // first resize.
    for (const QWidget *above = parentWidget(); above != nullptr; above = above->parentWidget()) {
        if (above->isVisible())
            return above->width();
    }
    return width();
}

QString KorviAuthScaffold::invalidPhoneText()
{
    return QStringLiteral("أدخل رقم هاتف صحيحاً.");
}

QString KorviAuthScaffold::invalidPasswordText()
{
    return QStringLiteral("كلمة المرور يجب أن تتكون من 8 أحرف على الأقل.");
}

QString KorviAuthScaffold::busyLabel()
{
    return QStringLiteral("جارٍ التحقق...");
}

QWidget *KorviAuthScaffold::buildIntroduction()
{
    auto *intro = new QWidget;
    intro->setObjectName(QStringLiteral("introduction"));
    auto *column = new QVBoxLayout(intro);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_wideLogo = new KorviBrandLogo(64, true, intro);
    m_compactLogo = new KorviBrandLogo(48, false, intro);
    // Hidden until the width picks a logo: the page is measured as it is
    // built, and the compact logo's text would get a font of its own.
    m_compactLogo->hide();
    column->addWidget(m_wideLogo, 0, Qt::AlignLeading);
    column->addWidget(m_compactLogo, 0, Qt::AlignHCenter);

    m_labelRow = new QHBoxLayout;
    m_labelRow->addStretch(0);
    m_smallLabelPill = pill(m_content.icon, m_content.smallLabel, KorviTheme::primaryContainer,
                            KorviTheme::primary, 0x00000000, intro);
    m_smallLabelPill->setObjectName(QStringLiteral("smallLabel"));
    m_labelRow->addWidget(m_smallLabelPill);
    m_labelRow->addStretch(1);
    column->addLayout(m_labelRow);

    m_headline = textLabel(m_content.headline, 900, 34, KorviTheme::navy, intro);
    m_headline->setObjectName(QStringLiteral("headline"));
    column->addWidget(m_headline);
    m_description = textLabel(m_content.description, 500, 15, KorviTheme::onSurfaceVariant, intro);
    m_description->setObjectName(QStringLiteral("description"));
    column->addWidget(m_description);

    m_features = new QWidget(intro);
    m_features->setObjectName(QStringLiteral("features"));
    auto *chips = new QHBoxLayout(m_features);
    chips->setContentsMargins(0, 6, 0, 0);
    chips->setSpacing(8);
    for (const KorviAuthFeature &feature : m_content.features) {
        QWidget *chip = pill(feature.icon, feature.label, KorviTheme::surface, KorviTheme::navy,
                             KorviTheme::outline, m_features);
        chip->setObjectName(QStringLiteral("feature"));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addWidget(m_features);
    column->addStretch(1);
    return intro;
}

QWidget *KorviAuthScaffold::buildForm()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("formCard"));
    KorviTheme::setRole(card, KorviTheme::Role::Card);
    card->setMaximumWidth(520);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(26, 26, 26, 24);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *lockTile = new Tinted(KorviTheme::primaryContainer, 16, 0x00000000, card);
    lockTile->setFixedSize(48, 48);
    auto *tileLayout = new QVBoxLayout(lockTile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(iconLabel(QStringLiteral("lock"), 24, color(KorviTheme::primary), lockTile), 0,
                          Qt::AlignCenter);
    header->addWidget(lockTile, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(QStringLiteral("تسجيل الدخول"), 900, 22, KorviTheme::navy, card));
    auto *subtitle = textLabel(m_content.formSubtitle, 500, 13, KorviTheme::onSurfaceVariant, card);
    subtitle->setObjectName(QStringLiteral("formSubtitle"));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addSpacing(14);

    column->addWidget(textLabel(QStringLiteral("رقم الهاتف"), 800, 13, KorviTheme::navy, card));
    m_phone = field(QStringLiteral("07xxxxxxxxx"), QStringLiteral("korvi-phone-field"), card);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText);
    m_phone->addAction(KorviIcons::icon(u"phone_iphone", color(KorviTheme::suffixIcon), 20),
                       QLineEdit::LeadingPosition);
    column->addWidget(m_phone);
    m_phoneError = errorLabel(card);
    m_phoneError->setObjectName(QStringLiteral("phoneError"));
    column->addWidget(m_phoneError);
    column->addSpacing(6);

    column->addWidget(textLabel(QStringLiteral("كلمة المرور"), 800, 13, KorviTheme::navy, card));
    m_password = field({}, QStringLiteral("korvi-password-field"), card);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_password->addAction(KorviIcons::icon(u"lock_outline", color(KorviTheme::suffixIcon), 20),
                          QLineEdit::LeadingPosition);
    m_visibility = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_visibility->setObjectName(QStringLiteral("korvi-password-visibility"));
    column->addWidget(m_password);
    m_passwordError = errorLabel(card);
    m_passwordError->setObjectName(QStringLiteral("passwordError"));
    column->addWidget(m_passwordError);
    column->addSpacing(12);

    m_submit = new KorviBusyButton(m_content.submitLabel, QStringLiteral("arrow_back"), busyLabel(),
                                   color(KorviTheme::onPrimary), card);
    m_submit->setObjectName(QStringLiteral("korvi-login-button"));
    column->addWidget(m_submit);
    column->addSpacing(8);

    auto *note = new QHBoxLayout;
    note->setSpacing(8);
    note->addWidget(iconLabel(QStringLiteral("verified_user"), 18, color(KorviTheme::primary), card), 0,
                    Qt::AlignTop);
    note->addWidget(textLabel(QStringLiteral("اتصال مشفّر، وبيانات الحساب محفوظة ضمن مساحة التطبيق الآمنة."),
                              500, 12, KorviTheme::onSurfaceVariant, card),
                    1);
    column->addLayout(note);

    setPasswordHidden(true);
    connect(m_visibility, &QAction::triggered, this, [this] { setPasswordHidden(!m_passwordHidden); });
    connect(m_phone, &QLineEdit::returnPressed, m_password,
            [this] { m_password->setFocus(Qt::TabFocusReason); });
    connect(m_password, &QLineEdit::returnPressed, this, &KorviAuthScaffold::submit);
    connect(m_submit, &QPushButton::clicked, this, &KorviAuthScaffold::submit);
    return card;
}

QString KorviAuthScaffold::phoneError() const
{
    return m_phoneError->text();
}

QString KorviAuthScaffold::passwordError() const
{
    return m_passwordError->text();
}

void KorviAuthScaffold::setBusy(bool busy)
{
    m_busy = busy;
    m_phone->setEnabled(!busy);
    m_password->setEnabled(!busy);
    m_visibility->setEnabled(!busy);
    m_submit->setBusy(busy);
}

void KorviAuthScaffold::submit()
{
    if (QWidget *focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused))
        focused->clearFocus();
    if (m_busy)
        return;
    if (validate())
        Q_EMIT submitRequested();
}

bool KorviAuthScaffold::validate()
{
    // The phone is trimmed before it is sent; the password is sent as typed,
    // so eight blanks are a password of eight characters.
    const bool phoneValid = m_phone->text().trimmed().size() >= 8;
    const bool passwordValid = m_password->text().size() >= 8;
    showError(m_phoneError, m_phone, phoneValid ? QString() : invalidPhoneText());
    showError(m_passwordError, m_password, passwordValid ? QString() : invalidPasswordText());
    return phoneValid && passwordValid;
}

void KorviAuthScaffold::setPasswordHidden(bool hidden)
{
    m_passwordHidden = hidden;
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    m_visibility->setIcon(
        KorviIcons::icon(hidden ? u"visibility" : u"visibility_off", color(KorviTheme::suffixIcon), 20));
    m_visibility->setToolTip(hidden ? QStringLiteral("إظهار كلمة المرور")
                                    : QStringLiteral("إخفاء كلمة المرور"));
}

void KorviAuthScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
    fitPageHeight();
}

bool KorviAuthScaffold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitPageHeight();
    return QWidget::eventFilter(watched, event);
}

void KorviAuthScaffold::applyWidth(int availableWidth)
{
    m_compact = availableWidth < wideMinWidth;
    m_columns->setDirection(m_compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_columns->setAlignment(m_formCard, m_compact ? Qt::AlignHCenter : Qt::AlignVCenter);
    // Centred alone in its row the card would shrink to its hint.
    m_formCard->setMinimumWidth(
        m_compact ? qMin(m_formCard->maximumWidth(), qMax(0, availableWidth - 2 * pagePadding)) : 0);
    m_wideLogo->setVisible(!m_compact);
    m_compactLogo->setVisible(m_compact);
    m_features->setVisible(!m_compact);
    KorviTypography::style(900, color(KorviTheme::navy), m_compact ? 26 : 34).applyTo(m_headline);
    const Qt::Alignment textAlignment =
        m_compact ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeading | Qt::AlignTop;
    m_headline->setLogicalAlignment(textAlignment);
    m_description->setLogicalAlignment(textAlignment);
    m_labelRow->setStretch(0, m_compact ? 1 : 0);
}

void KorviAuthScaffold::fitPageHeight()
{
    // The content is at least as tall as the view less 44, so a short form
    // stands in the middle of a tall window. The scroll area reads only the
    // page's minimum size, which for wrapped texts it would take at their
    // narrowest: the height they need at this width is set here.
    const int viewWidth = m_scroll->viewport()->width();
    QLayout *pageLayout = m_page->layout();
    pageLayout->activate();
    const int needed = pageLayout->hasHeightForWidth() ? pageLayout->heightForWidth(viewWidth)
                                                       : pageLayout->minimumSize().height();
    m_page->setMinimumHeight(qMax(needed, m_scroll->viewport()->height() - 44));
}

} // namespace korvi::design
