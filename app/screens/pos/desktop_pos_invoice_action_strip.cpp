/*
 * Lays out the head of the invoice panel and passes its clicks on. The owner pushes state in:
 * setCart and setHeldCount change the shown figures, setLow hides two of them, and setCommands
 * stores the callbacks and enables the buttons to match. A click goes from the button to the
 * stored command through run, which catches what the command throws. The buttons paint themselves,
 * in the colour of their kind or grey when disabled, and mirror their contents for right-to-left
 * layouts.
 */
#include "desktop_pos_invoice_action_strip.h"

#include "app/screens/pos/desktop_pos_compact_metric.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_drawn_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int glyphSize = 18;
constexpr int buttonHeight = 40;

// A compact toolbar button of the invoice panel: an icon and a label on a
// faint rounded box; destructive buttons are drawn in the error colour.
class ToolbarButton final : public QAbstractButton
{
public:
    ToolbarButton(const QString &icon, const QString &label, bool destructive, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_destructive(destructive)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent reads
        // underMouse() for the fill and would otherwise show an old state.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override
    {
        // Leading margin, icon, gap, text and trailing margin: a text 40 wide gives 12 + 18 + 6 +
        // 40 + 14 = 90. The size policy is fixed, so the button gets this width, and paintEvent
        // must use the same font and distances.
        const QFontMetrics metrics(KorviTypography::font(800, 13));
        return {12 + glyphSize + 6 + metrics.horizontalAdvance(text()) + 14, buttonHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = QColor::fromRgba(m_destructive ? KorviTheme::error : KorviTheme::navy);
        if (!isEnabled())
            accent = QColor::fromRgba(0xFF9CA3AF);
        QColor fill = accent;
        // The fill is the accent made faint, a little stronger under the pointer; a disabled
        // button does not react to it.
        fill.setAlpha(underMouse() && isEnabled() ? 34 : 18);
        painter.setPen(hasFocus() ? QPen(QColor::fromRgba(KorviTheme::tertiary), 2) : Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);

        // The icon at the leading end, then the label.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect iconBox(rtl ? width() - 12 - glyphSize : 12, (height() - glyphSize) / 2, glyphSize,
                            glyphSize);
        // The glyph drawn once per colour: laid out and rasterised at each
        // paint it cost more than the rest of the button, and the first line
        // of an invoice repaints the buttons it enables.
        painter.drawPixmap(iconBox.topLeft(), korvi::ui::drawnIconPixmap(m_icon, glyphSize, accent));
        // In a button 90 wide the icon covers 60 to 77 from right to left and 12 to 29 from left
        // to right. The text box is 54 wide both ways, from 0 or from 36. The 7 is the gap of 6
        // plus one, because QRect::right() is the last pixel inside.
        const QRect textBox = rtl ? QRect(0, 0, iconBox.left() - 6, height())
                                  : QRect(iconBox.right() + 7, 0, width() - iconBox.right() - 7, height());
        painter.setFont(KorviTypography::font(800, 13));
        painter.setPen(accent);
        painter.drawText(textBox,
                         int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading) | Qt::AlignVCenter),
                         text());
    }

private:
    QString m_icon;
    bool m_destructive;
};

// A command runs from a click: nothing it throws may leave the slot.
void run(const DesktopPosInvoiceActionStrip::Command &command)
{
    // Calling an empty std::function throws, so an unset command is left out here.
    if (!command)
        return;
    try {
        command();
    } catch (const std::exception &e) {
        qWarning("An invoice command failed: %s", e.what());
    } catch (...) {
        qWarning("An invoice command failed");
    }
}

} // namespace

DesktopPosInvoiceActionStrip::DesktopPosInvoiceActionStrip(QWidget *parent)
    : QWidget(parent)
    , m_lines(new DesktopPosCompactMetric(QStringLiteral("مواد"), QStringLiteral("0"),
                                          DesktopPosCompactMetric::Tone::Plain, this))
    , m_pieces(new DesktopPosCompactMetric(QStringLiteral("قطع"), QStringLiteral("0"),
                                           DesktopPosCompactMetric::Tone::Plain, this))
    , m_hold(new ToolbarButton(QStringLiteral("pause_circle"), QStringLiteral("تعليق"), false, this))
    , m_heldList(new ToolbarButton(QStringLiteral("receipt_long"), QStringLiteral("0"), false, this))
    , m_clear(new ToolbarButton(QStringLiteral("delete_sweep"), QStringLiteral("تفريغ"), true, this))
{
    m_lines->setObjectName(QStringLiteral("pos-strip-lines"));
    m_pieces->setObjectName(QStringLiteral("pos-strip-pieces"));
    m_hold->setObjectName(QStringLiteral("pos-strip-hold"));
    m_heldList->setObjectName(QStringLiteral("pos-strip-held"));
    m_clear->setObjectName(QStringLiteral("pos-strip-clear"));
    m_heldList->setToolTip(QStringLiteral("الفواتير المعلقة"));
    // The figures set themselves to Expanding; Preferred keeps them from asking for the spare
    // width, which belongs to the stretch before the buttons.
    for (DesktopPosCompactMetric *figure : {m_lines, m_pieces})
        figure->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_lines);
    row->addWidget(m_pieces);
    row->addStretch(1);
    row->addWidget(m_hold);
    row->addWidget(m_heldList);
    row->addWidget(m_clear);

    // The lambdas read the member at the time of the click, so setCommands can replace a command
    // without connecting again.
    connect(m_hold, &QAbstractButton::clicked, this, [this] { run(m_holdCommand); });
    connect(m_heldList, &QAbstractButton::clicked, this, [this] { run(m_heldListCommand); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { run(m_clearCommand); });
    // Starts with the three buttons disabled, until commands are given.
    setCommands({}, {}, {});
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DesktopPosInvoiceActionStrip::setCart(const DesktopPosCart &cart)
{
    m_lines->setValue(numberFormat(cart.lines().size()));
    // The number of lines needs no totals; the pieces do, and show "—" when the totals cannot be
    // computed.
    const std::optional<DesktopPosTotals> totals = cart.tryTotals();
    m_pieces->setValue(totals ? numberFormat(totals->itemsCount) : QStringLiteral("—"));
}

void DesktopPosInvoiceActionStrip::setLow(bool low)
{
    // Hidden figures give up their place in the row, but setCart still updates them, so they are
    // current when shown again.
    m_lines->setVisible(!low);
    m_pieces->setVisible(!low);
}

void DesktopPosInvoiceActionStrip::setHeldCount(int count)
{
    m_heldList->setText(numberFormat(count));
    // The button's width follows its text: going from 9 to 10 held invoices needs a wider place in
    // the row.
    m_heldList->updateGeometry();
}

void DesktopPosInvoiceActionStrip::setCommands(Command clear, Command hold, Command heldList)
{
    // Replaces all three at once, so a command left empty here is removed. The three parameters
    // have one type and come in another order than the buttons: clear, hold, held list. The
    // compiler cannot notice a swap.
    m_clearCommand = std::move(clear);
    m_holdCommand = std::move(hold);
    m_heldListCommand = std::move(heldList);
    m_clear->setEnabled(bool(m_clearCommand));
    m_hold->setEnabled(bool(m_holdCommand));
    m_heldList->setEnabled(bool(m_heldListCommand));
}
