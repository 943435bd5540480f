/*
 * Builds the landing page for reports and printing: a header of numbered workflow cards, a
 * scrollable strip of printing tiles, and a print page that takes the remaining height. The
 * constructor filters cards and tiles by the session's rights and does not keep the session, so
 * what is offered is fixed once the page exists. A click on a card with a module passes that
 * module's name to the stored callback. Afterwards only geometry changes: a header resize goes
 * through the event filter to arrangeCards, which switches the cards between row and column, and a
 * page resize shows or hides the strip.
 */
#include "reports_daily_center_page.h"

#include "app/screens/reports/reports_print_page.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::ui::textLabel;

namespace {

// Compared with the header's width, not the page's. With the page's side margins of 16 each, the
// cards go into one row once the page is 1012 wide.
constexpr int kRowWidth = 980;
constexpr int kTileWidth = 190;

// Uses fromRgba because the QColor constructor taking a QRgb ignores the alpha byte, while this
// keeps it.
QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// A card's title or subtitle: it wraps onto a further line where the card
// is too narrow for it, so no word of it is ever cut, and reads right to
// left even where it begins with a Latin word ("USB و Bluetooth").
KorviLabel *line(const QString &text, int weight, qreal size, QRgb tint, QWidget *parent)
{
    auto *label = new KorviLabel(text, parent);
    label->setWordWrap(true);
    KorviTypography::style(weight, rgb(tint), size).applyTo(label);
    return label;
}

// The step number in a small circle over the icon's upper corner.
class StepBadge final : public QWidget
{
public:
    StepBadge(QString step, QWidget *parent)
        : QWidget(parent)
        , m_step(std::move(step))
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on the outline, so the ellipse is drawn 1 inside the
        // widget on each side. Without that inset the ring would be clipped at the edges of the 20
        // by 20 square.
        painter.setPen(QPen(rgb(KorviTheme::surface), 2));
        painter.setBrush(rgb(KorviTheme::navy));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        QFont font = painter.font();
        // Sized in pixels because the circle is a fixed 20 pixels; a point size would grow with
        // the font resolution and could outgrow it.
        font.setPixelSize(11);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(rgb(KorviTheme::onPrimary));
        painter.drawText(rect(), Qt::AlignCenter, m_step);
    }

private:
    QString m_step;
};

} // namespace

// ---- ReportsCentreCard

ReportsCentreCard::ReportsCentreCard(Content content, bool tile, QWidget *parent)
    : QAbstractButton(parent)
    , m_content(std::move(content))
{
    // The button's own text is not painted by paintEvent; the visible title is the child label
    // built further down.
    setText(m_content.title);
    setAccessibleName(m_content.title);
    // A card without a module takes no keyboard focus and keeps the plain arrow cursor, since the
    // page connects no click to it.
    const bool opens = !m_content.module.isEmpty();
    setFocusPolicy(opens ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    korvi::ui::pressWithEnter(this);

    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);
    // The icon with, on workflow cards, the step number over its corner.
    auto *iconHolder = new QWidget(this);
    // The holder is 8 larger than the icon to leave room for the badge. For a workflow card it is
    // 54 square with the 46 icon at (4, 8), so the icon ends at the bottom edge and has 8 free
    // above it.
    const int tileSize = tile ? 40 : 46;
    iconHolder->setFixedSize(tileSize + 8, tileSize + 8);
    auto *icon = new KorviIconTile(m_content.icon, tileSize, 14, rgb(KorviTheme::primaryContainer), 24,
                                   rgb(KorviTheme::primary), iconHolder);
    icon->move(4, 8);
    if (!m_content.step.isEmpty()) {
        // Created after the icon, so it is stacked on top of it. In a right-to-left layout its x
        // is 54 - 20 = 34, otherwise 0. The direction is read once, here, so it has to be in force
        // before the card is built.
        auto *badge = new StepBadge(m_content.step, iconHolder);
        // The upper corner at the start of the row (right in Arabic).
        badge->move(layoutDirection() == Qt::RightToLeft ? iconHolder->width() - badge->width() : 0, 0);
    }
    row->addWidget(iconHolder, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title =
        line(korvi::ui::arabicSentence(m_content.title), 800, tile ? 11 : 12, KorviTheme::onSurface, this);
    title->setObjectName(QStringLiteral("card-title"));
    auto *subtitle = line(korvi::ui::arabicSentence(m_content.subtitle), 500, tile ? 9.5 : 10,
                          KorviTheme::onSurfaceVariant, this);
    subtitle->setObjectName(QStringLiteral("card-subtitle"));
    // Equal stretches above and below keep the two texts vertically centred when the card is
    // taller than they need.
    texts->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    if (!m_content.label.isEmpty()) {
        auto *label = new KorviPill(m_content.label, rgb(KorviTheme::primary), QString(), this);
        label->setObjectName(QStringLiteral("card-label"));
        row->addWidget(label, 0, Qt::AlignVCenter);
    }
    if (tile) {
        // The margins and all contents must be in place before the height is computed below,
        // because totalHeightForWidth counts them. Of the 190 width, the texts get 190 - 22 for
        // margins - 48 for the icon holder - 12 for spacing = 108, and they wrap at that.
        row->setContentsMargins(10, 8, 12, 8);
        setFixedWidth(kTileWidth);
        // As tall as its texts need at that width, at least the tile's 72.
        setFixedHeight(std::max(tileHeight, row->totalHeightForWidth(kTileWidth)));
    } else {
        row->setContentsMargins(12, 10, 14, 10);
        // At least 82 high, taller where the texts wrap in a narrow card
        // (the layout asks for the height at the card's width).
        setMinimumHeight(82);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        setMinimumWidth(0);
    }
    // Lets presses on the icon, texts or pill reach the button itself. The search is recursive, so
    // it also covers the badge inside the icon holder, but it only finds children that already
    // exist; keep it last.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ReportsCentreCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the outline in by half a pixel puts the 1 wide border on whole pixels and keeps it
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    painter.fillPath(path, rgb(isDown() ? KorviTheme::primaryContainer : KorviTheme::surface));
    const bool focused = hasFocus();
    painter.setPen(QPen(rgb(focused ? KorviTheme::primary : KorviTheme::outline), focused ? 2 : 1));
    painter.drawPath(path);
}

// ---- ReportsDailyCenterPage

ReportsDailyCenterPage::ReportsDailyCenterPage(AuthSession session, std::function<void(const QString &)> open,
                                               ReportsPrintPage *printPage, QWidget *parent)
    : QWidget(parent)
    , m_open(std::move(open))
    , m_printPage(printPage)
{
    setObjectName(QStringLiteral("reports-daily-center"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(0);

    // The header: title row, subtitle, workflow cards.
    m_header = korvi::ui::cardFrame(this);
    m_header->setObjectName(QStringLiteral("reports-center-header"));
    // The layout sets the header's width, so the cards are arranged from the header's own resize
    // event rather than the page's, when that width may still be the old one.
    m_header->installEventFilter(this);
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(18, 16, 18, 16);
    headerColumn->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto *icon = new QLabel(m_header);
    icon->setPixmap(
        korvi::design::KorviIcons::pixmap(u"analytics", 28, rgb(KorviTheme::primary), devicePixelRatioF()));
    icon->setFixedSize(28, 28);
    titleRow->addWidget(icon);
    auto *heading = textLabel(title(), 900, 17, KorviTheme::onSurface, m_header);
    heading->setObjectName(QStringLiteral("reports-center-title"));
    heading->setWordWrap(false);
    titleRow->addWidget(heading, 1);
    m_printLabel = textLabel(printLabelFor(session), 800, 10.5, KorviTheme::primary, m_header);
    m_printLabel->setObjectName(QStringLiteral("reports-center-print-label"));
    m_printLabel->setWordWrap(false);
    titleRow->addWidget(m_printLabel);
    headerColumn->addLayout(titleRow);
    auto *sub = textLabel(subtitle(), 500, 10.5, KorviTheme::onSurfaceVariant, m_header);
    sub->setObjectName(QStringLiteral("reports-center-subtitle"));
    headerColumn->addWidget(sub);

    const ReportsCentreCard::Content workflow[] = {
        {QStringLiteral("1"), QStringLiteral("مبيعات اليوم"),
         QStringLiteral("راجع الفواتير والبيع النقدي والآجل"), QStringLiteral("point_of_sale"),
         QStringLiteral("F2"), QStringLiteral("sales")},
        {QStringLiteral("2"), QStringLiteral("الأرباح والمخزون"),
         QStringLiteral("طابق الكميات والنواقص قبل التصدير"), QStringLiteral("inventory_2"),
         QStringLiteral("F3"), QStringLiteral("inventory")},
        {QStringLiteral("3"), QStringLiteral("الديون والدفعات"),
         QStringLiteral("راجع كشف الحساب والرصيد المفتوح"), QStringLiteral("account_balance_wallet"),
         QStringLiteral("كشف"), QStringLiteral("statement")},
        {QStringLiteral("4"), QStringLiteral("المشتريات"), QStringLiteral("تابع أوامر الشراء والاستلام"),
         QStringLiteral("inventory"), QStringLiteral("F7"), QStringLiteral("procurement")},
    };
    // Stays empty while the cards are created; arrangeCards fills it at the end of the
    // constructor.
    m_cards = new QBoxLayout(QBoxLayout::TopToBottom);
    m_cards->setContentsMargins(0, 4, 0, 0);
    for (const ReportsCentreCard::Content &content : workflow) {
        // Skipped cards leave a gap in the numbering: without access to "sales" the first card
        // shown still carries step 2.
        if (!session.canOpenModule(content.module))
            continue;
        auto *card = new ReportsCentreCard(content, false, m_header);
        card->setObjectName(QStringLiteral("reports-workflow-") + content.module);
        // The module name is captured by value because the array it comes from ends with the
        // constructor.
        connect(card, &QAbstractButton::clicked, this, [this, module = content.module] {
            if (m_open)
                m_open(module);
        });
        m_workflow.append(card);
    }
    headerColumn->addLayout(m_cards);
    column->addWidget(m_header);
    column->addSpacing(12);

    // The printing strip, only with a tile to show.
    const struct
    {
        bool shown;
        ReportsCentreCard::Content content;
    } tiles[] = {
        {session.hasPermission(QStringLiteral("documents.print")),
         {QString(), QStringLiteral("حفظ PDF"), QStringLiteral("اختر المستند المطلوب من الأسفل"),
          QStringLiteral("picture_as_pdf"), QString(), QString()}},
        {session.canOpenModule(QStringLiteral("printing")),
         {QString(), QStringLiteral("إعدادات الطباعة"), QStringLiteral("A4 و 58/80 ملم"),
          QStringLiteral("tune"), QString(), QStringLiteral("printing")}},
        {session.canOpenModule(QStringLiteral("printers")),
         {QString(), QStringLiteral("الطابعات"), QStringLiteral("USB و Bluetooth"), QStringLiteral("print"),
          QString(), QStringLiteral("printers")}},
    };
    // Created with the first tile that is shown. If it is still null after the loop, no scroll
    // area is built and m_strip stays null, which resizeEvent checks for.
    QWidget *row = nullptr;
    QHBoxLayout *rowLayout = nullptr;
    for (const auto &tile : tiles) {
        if (!tile.shown)
            continue;
        if (row == nullptr) {
            // Has no parent at first; setWidget below hands its ownership to the scroll area.
            row = new QWidget;
            row->setAutoFillBackground(false);
            rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(10);
        }
        auto *card = new ReportsCentreCard(tile.content, true, row);
        card->setObjectName(tile.content.module.isEmpty()
                                ? QStringLiteral("reports-strip-pdf")
                                : QStringLiteral("reports-strip-") + tile.content.module);
        if (!tile.content.module.isEmpty()) {
            connect(card, &QAbstractButton::clicked, this, [this, module = tile.content.module] {
                if (m_open)
                    m_open(module);
            });
        }
        rowLayout->addWidget(card);
        m_tiles.append(card);
    }
    if (row != nullptr) {
        // Takes the spare width so the fixed-width tiles stay together at the start of the row.
        rowLayout->addStretch(1);
        m_strip = new QScrollArea(this);
        m_strip->setObjectName(QStringLiteral("reports-center-strip"));
        m_strip->setFrameShape(QFrame::NoFrame);
        // The row fills the viewport when there is room and scrolls when there is not. Three tiles
        // need 3 * 190 + 2 * 10 = 590.
        m_strip->setWidgetResizable(true);
        m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_strip->viewport()->setAutoFillBackground(false);
        m_strip->setWidget(row);
        // Room for the tiles and, when the page is narrower, the scroll bar.
        int tallest = ReportsCentreCard::tileHeight;
        // The heights can be read before the page is shown because each tile fixed its own height
        // in its constructor. With tiles of 72 and a scroll bar of 15, the strip becomes 72 + 15 +
        // 2 = 89 high.
        for (const ReportsCentreCard *card : std::as_const(m_tiles))
            tallest = std::max(tallest, card->height());
        m_strip->setFixedHeight(tallest + m_strip->horizontalScrollBar()->sizeHint().height() + 2);
        m_strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(m_strip);
    }
    column->addSpacing(12);

    // Reparenting makes this page the owner of the print page, which gets all the height left
    // over. When none is given, a stretch takes that height instead and keeps the header and strip
    // at the top.
    if (m_printPage != nullptr) {
        m_printPage->setParent(this);
        column->addWidget(m_printPage, 1);
    } else {
        column->addStretch(1);
    }
    // Must come after the workflow cards are created and m_cards exists, since it places them.
    arrangeCards();
}

QString ReportsDailyCenterPage::title()
{
    return QStringLiteral("مركز التقارير والطباعة");
}

QString ReportsDailyCenterPage::subtitle()
{
    return QStringLiteral(
        "ابدأ من التقرير المطلوب، راجع البيانات، ثم صدّر أو اطبع النسخة المناسبة للعمل اليومي.");
}

QString ReportsDailyCenterPage::printLabelFor(const AuthSession &session)
{
    return session.canPrintDocuments() ? QStringLiteral("PDF / طباعة") : QStringLiteral("عرض التقارير");
}

bool ReportsDailyCenterPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::Resize)
        arrangeCards();
    // The event is only observed: passing it to the base class lets the header still handle its
    // own resize.
    return QWidget::eventFilter(watched, event);
}

void ReportsDailyCenterPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At a height of 640 the strip is visible, at 639 it is hidden and its space goes to the
    // widgets below.
    if (m_strip != nullptr)
        m_strip->setVisible(height() >= stripMinPageHeight);
}

void ReportsDailyCenterPage::arrangeCards()
{
    const bool inRow = m_header->width() >= kRowWidth;
    // Most resizes do not cross the threshold and stop here: going from 1000 to 1100 changes
    // nothing, going from 1000 to 979 rebuilds. m_arranged forces the first pass, because
    // m_cardsInRow starts as false and a narrow header would otherwise look already arranged,
    // leaving the cards out of the layout.
    if (m_arranged && inRow == m_cardsInRow)
        return;
    m_arranged = true;
    m_cardsInRow = inRow;
    // Removes the old items first, so cards are not added twice and old gaps do not remain.
    // Deleting a layout item does not delete its widget; the cards remain children of the header
    // and are added again below.
    while (QLayoutItem *item = m_cards->takeAt(0))
        delete item;
    if (inRow) {
        // One row of equal widths.
        m_cards->setDirection(QBoxLayout::LeftToRight);
        // Applies between cards only. With four cards and a header of 980, each gets about (980 -
        // 36 - 30) / 4 = 228.
        m_cards->setSpacing(10);
        for (ReportsCentreCard *card : m_workflow)
            m_cards->addWidget(card, 1);
    } else {
        m_cards->setDirection(QBoxLayout::TopToBottom);
        // The gaps come from the explicit spacers instead, one after each card including the last,
        // so the column ends with 8 extra below it.
        m_cards->setSpacing(0);
        for (ReportsCentreCard *card : m_workflow) {
            m_cards->addWidget(card);
            m_cards->addSpacing(8);
        }
    }
}
