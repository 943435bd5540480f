/*
 * Paints and drives the small parts of the reports page: a notice that folds, a card that is
 * pressed, and two dialogs that are awaited. Both cards build their labels once in the
 * constructor, let the mouse pass through these children and draw their own background with
 * paintCard. A dialog is opened through its static coroutine, which creates it, copies the answer
 * out in a signal handler while the dialog still exists, and then resumes with that copy. After
 * the wait the dialog pointer must not be used again.
 */
#include "reports_print_cards.h"

#include "app/screens/ordering/ordering_widgets.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QDateEdit>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// Colours are written as alpha, red, green, blue, and `rgb` below keeps the alpha, so a value must
// start with FF to be opaque: 0x00FFF7E6 would paint nothing.
constexpr QRgb kAmberFill = 0xFFFFF7E6;
constexpr QRgb kAmberEdge = 0xFFF5C66B;
constexpr QRgb kAmberText = 0xFF7A4B00;
constexpr QRgb kTealFill = 0xFFEAF8F6;
constexpr QRgb kTealEdge = 0xFF9EDDD6;
constexpr QRgb kGreyFill = 0xFFF3F4F6;
constexpr QRgb kGreyText = 0xFF9CA3AF;

QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// A small icon glyph as a widget of its own (the chevron of the issue cards).
class GlyphBox final : public QWidget
{
public:
    GlyphBox(QString icon, QColor color, int size, QWidget *parent)
        : QWidget(parent)
        , m_icon(std::move(icon))
        , m_color(color)
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setIcon(const QString &icon)
    {
        m_icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        KorviIcons::paint(painter, rect(), m_icon, m_color);
    }

private:
    QString m_icon;
    QColor m_color;
};

void paintCard(QWidget *widget, QRgb fill, QRgb edge, bool focused)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the outline's centre line in the middle of a pixel: for a width of
    // 100 the box runs from 0.5 to 99.5, and a pen of 1 covers 0 to 100 exactly. Without it the
    // edge would be smeared over two pixels and cut at the widget's border.
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    painter.fillPath(path, rgb(fill));
    painter.setPen(QPen(focused ? rgb(KorviTheme::primary) : rgb(edge), focused ? 2 : 1));
    painter.drawPath(path);
}

} // namespace

// ---- ReportsIssueCard

ReportsIssueCard::ReportsIssueCard(Tone tone, const QString &icon, const QString &title,
                                   const QString &subtitle, const QStringList &lines, QWidget *parent)
    : QFrame(parent)
    , m_tone(tone)
    , m_lines(lines)
{
    setObjectName(tone == Tone::Amber ? QStringLiteral("reports-required-issues")
                                      : QStringLiteral("reports-optional-issues"));
    // A frame takes no focus by default; without this the key handler below would not be reached
    // by Tab or after a click.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QRgb ink = tone == Tone::Amber ? kAmberText : KorviTheme::onTertiaryContainer;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *lead =
        new GlyphBox(icon, rgb(tone == Tone::Amber ? KorviTheme::amber : KorviTheme::primary), 22, this);
    row->addWidget(lead, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = textLabel(title, 800, 11.5, ink, this);
    m_title->setObjectName(QStringLiteral("issue-title"));
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        auto *sub = textLabel(subtitle, 500, 10, KorviTheme::onSurfaceVariant, this);
        sub->setObjectName(QStringLiteral("issue-subtitle"));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    auto *chevron = new GlyphBox(QStringLiteral("expand_more"), rgb(ink), 22, this);
    // Held as a plain widget because the header can't name GlyphBox; setExpanded() casts it back.
    m_chevron = chevron;
    row->addWidget(chevron, 0, Qt::AlignTop);
    column->addLayout(row);

    m_list = new QWidget(this);
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(32, 2, 0, 0);
    list->setSpacing(2);
    for (const QString &line : lines) {
        auto *label = textLabel(QStringLiteral("• ") + line, 500, 10.5, KorviTheme::onSurface, m_list);
        label->setObjectName(QStringLiteral("issue-line"));
        list->addWidget(label);
    }
    // Matches m_expanded, which starts false; if the two differed, a first setExpanded(false)
    // would return early and leave the list open.
    m_list->setVisible(false);
    column->addWidget(m_list);
    // Done last, because findChildren sees just the children that exist by now, those inside
    // m_list included. A label added later would be the mouse's target in place of the card.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ReportsIssueCard::title() const
{
    return m_title->text();
}

void ReportsIssueCard::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    m_list->setVisible(expanded);
    // The cast holds because the constructor stores a GlyphBox here; that class has no Q_OBJECT,
    // so qobject_cast can't stand in for it.
    static_cast<GlyphBox *>(m_chevron)->setIcon(expanded ? QStringLiteral("expand_less")
                                                         : QStringLiteral("expand_more"));
    // The list's lines now count towards the wanted height, or no longer do, so the layout around
    // the card has to ask again.
    updateGeometry();
}

// QFrame's own painting is not called: the rounded card is the whole background, and the child
// labels are drawn on top of it afterwards.
void ReportsIssueCard::paintEvent(QPaintEvent *)
{
    paintCard(this, m_tone == Tone::Amber ? kAmberFill : kTealFill,
              m_tone == Tone::Amber ? kAmberEdge : kTealEdge, hasFocus());
}

void ReportsIssueCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The toggle comes on release and inside the card, so a press can still be taken back by
    // dragging out before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        toggle();
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ReportsIssueCard::keyPressEvent(QKeyEvent *event)
{
    // Return is the main key and Enter the one of the number pad. Other keys go to the base class,
    // which leaves them to the parent.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toggle();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- ReportsPrintCard

ReportsPrintCard::ReportsPrintCard(const ReportsDocumentEntry &entry, QWidget *parent)
    : QAbstractButton(parent)
    , m_hasData(entry.document.hasData())
    , m_titleText(entry.document.title)
{
    setObjectName(QStringLiteral("reports-print-card"));
    setText(entry.document.title);
    setAccessibleName(entry.document.title);
    // A disabled button emits no clicked signal, from mouse or keys, so the page's handler is not
    // reached for a report without data.
    setEnabled(m_hasData);
    setFocusPolicy(m_hasData ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_hasData ? Qt::PointingHandCursor : Qt::ArrowCursor);
    korvi::ui::pressWithEnter(this);
    // The width fills the grid column; the height is fixed because the page sets one common height
    // for the cards.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    const QRgb ink = m_hasData ? KorviTheme::primary : kGreyText;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    column->addWidget(new KorviIconTile(entry.icon, 36, 11,
                                        rgb(m_hasData ? KorviTheme::primaryContainer : 0xFFE5E7EB), 20,
                                        rgb(ink), this),
                      0, Qt::AlignLeading);
    auto *title =
        textLabel(entry.document.title, 800, 11, m_hasData ? KorviTheme::onSurface : kGreyText, this);
    title->setObjectName(QStringLiteral("print-card-title"));
    // Two lines at most; a longer title is cut at the card's edge.
    title->setMaximumHeight(int(std::ceil(QFontMetricsF(title->font()).lineSpacing() * 2)) + 2);
    column->addWidget(title);
    m_description = textLabel(m_hasData ? entry.description : QStringLiteral("لا توجد بيانات متاحة"), 500,
                              9.5, m_hasData ? KorviTheme::onSurfaceVariant : kGreyText, this);
    m_description->setObjectName(QStringLiteral("print-card-description"));
    // The same cap of two lines as the title: with a line spacing of 14.3, 28.6 is rounded up to
    // 29 and 2 is added, giving 31. This also bounds what the page measures when it picks the
    // cards' height.
    m_description->setMaximumHeight(int(std::ceil(QFontMetricsF(m_description->font()).lineSpacing() * 2)) +
                                    2);
    column->addWidget(m_description);
    column->addStretch(1);
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ReportsPrintCard::description() const
{
    return m_description->text();
}

void ReportsPrintCard::paintEvent(QPaintEvent *)
{
    if (!m_hasData) {
        paintCard(this, kGreyFill, KorviTheme::outline, false);
        return;
    }
    paintCard(this, isDown() ? KorviTheme::primaryContainer : KorviTheme::surface, kTealEdge, hasFocus());
}

// ---- ReportsPrintChoiceDialog

ReportsPrintChoiceDialog::ReportsPrintChoiceDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("reports-print-choice"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
    setMinimumWidth(400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(12);

    // The sheet's handle: the look of a sheet pulled up from the bottom.
    auto *handle = new QWidget(this);
    handle->setFixedSize(44, 5);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(rgb(KorviTheme::outline).name()));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    auto *heading = textLabel(title, 900, 18, KorviTheme::onSurface, this);
    heading->setObjectName(QStringLiteral("choice-title"));
    layout->addWidget(heading);

    m_print = korvi::ordering::labelledButton(QStringLiteral("فتح نافذة الطباعة"), QStringLiteral("print"),
                                              true, this);
    m_print->setObjectName(QStringLiteral("reports-choice-print"));
    m_shareButton = korvi::ordering::labelledButton(QStringLiteral("حفظ أو مشاركة PDF"),
                                                    QStringLiteral("picture_as_pdf"), false, this);
    m_shareButton->setObjectName(QStringLiteral("reports-choice-share"));
    layout->addWidget(m_print);
    layout->addWidget(m_shareButton);
    // m_share is set before accept(), because accept() emits finished at once and choose() copies
    // share() in that handler; the other way round it would copy an empty choice.
    connect(m_print, &QPushButton::clicked, this, [this] {
        m_share = false;
        accept();
    });
    connect(m_shareButton, &QPushButton::clicked, this, [this] {
        m_share = true;
        accept();
    });
    m_print->setFocus();
}

QCoro::Task<std::optional<bool>> ReportsPrintChoiceDialog::choose(QWidget *parent, QString title)
{
    auto *sheet = new ReportsPrintChoiceDialog(title, parent);
    // The sheet is deleted when it closes: its choice is kept as it closes.
    auto chosen = std::make_shared<std::optional<bool>>();
    // finished comes for any way of closing, so a sheet closed with Escape copies an empty choice.
    // The shared pointer keeps the copy alive for the handler and the waiting coroutine, whichever
    // goes last.
    connect(sheet, &QDialog::finished, sheet, [sheet, chosen] { *chosen = sheet->share(); });
    auto waiting = korvi::ui::openAndWait(sheet);
    const int result = co_await std::move(waiting);
    // Three outcomes reach the caller: none when the sheet was closed without a button, false for
    // printing, true for the PDF. The value false is a choice and must not be read as none.
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

// ---- ReportsRangeDialog

ReportsRangeDialog::ReportsRangeDialog(const ReportsDateRange &initial, const QDate &latest, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("reports-range-dialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("اختيار الفترة"));
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(textLabel(QStringLiteral("اختيار الفترة"), 900, 16, KorviTheme::onSurface, this));

    // Builds one date field held between earliest() and `latest`. std::clamp needs `latest` not to
    // be before 1 January 2020. A start of 15 June 2019, for example, enters the field as 1
    // January 2020.
    const auto dateEdit = [&](const QDate &date) {
        auto *edit = new QDateEdit(this);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Year, month and day keep their order inside the right to left dialog.
        edit->setLayoutDirection(Qt::LeftToRight);
        edit->setDateRange(earliest(), latest);
        edit->setDate(std::clamp(date, earliest(), latest));
        edit->setMinimumHeight(40);
        return edit;
    };
    m_start = dateEdit(initial.start);
    m_start->setObjectName(QStringLiteral("reports-range-start"));
    m_end = dateEdit(initial.end);
    m_end->setObjectName(QStringLiteral("reports-range-end"));
    // The end never stands before the start.
    m_end->setMinimumDate(m_start->date());
    // Raising the minimum past the end date pulls the end along: with 3 to 10 May, a start moved
    // to 12 May makes the end 12 May. Moving the start back to 5 May lowers the minimum but leaves
    // the end at 12 May.
    connect(m_start, &QDateEdit::dateChanged, this,
            [this](const QDate &date) { m_end->setMinimumDate(date); });
    for (const auto &[label, edit] :
         {std::pair{QStringLiteral("من"), m_start}, std::pair{QStringLiteral("إلى"), m_end}}) {
        auto *row = new QHBoxLayout;
        auto *caption = textLabel(label, 700, 11, KorviTheme::onSurfaceVariant, this);
        caption->setFixedWidth(40);
        row->addWidget(caption);
        row->addWidget(edit, 1);
        layout->addLayout(row);
    }

    auto *buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("تطبيق"), this);
    m_apply->setObjectName(QStringLiteral("reports-range-apply"));
    KorviTheme::setRole(m_apply, KorviTheme::Role::FilledButton);
    m_apply->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("reports-range-cancel"));
    KorviTheme::setRole(cancel, KorviTheme::Role::OutlinedButton);
    buttons->addWidget(m_apply, 1);
    buttons->addWidget(cancel, 1);
    layout->addLayout(buttons);
    connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QDate ReportsRangeDialog::earliest()
{
    return QDate(2020, 1, 1);
}

ReportsDateRange ReportsRangeDialog::range() const
{
    // Both ends are included. The maximum repeats the rule of the fields, so a caller can't get a
    // reversed range even if the end's minimum was changed through endEdit().
    return {m_start->date(), std::max(m_start->date(), m_end->date())};
}

QCoro::Task<std::optional<ReportsDateRange>> ReportsRangeDialog::pick(QWidget *parent,
                                                                      ReportsDateRange initial, QDate latest)
{
    auto *dialog = new ReportsRangeDialog(initial, latest, parent);
    // The dialog is deleted when it closes: the range is kept as it closes.
    auto picked = std::make_shared<std::optional<ReportsDateRange>>();
    // Tied to accepted rather than finished, so a cancelled dialog leaves `picked` empty. The
    // dates are copied while the fields still exist.
    connect(dialog, &QDialog::accepted, dialog, [dialog, picked] { *picked = dialog->range(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *picked;
}
