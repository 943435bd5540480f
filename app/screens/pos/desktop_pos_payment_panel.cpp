/*
 * Shows the payment side of a sale and passes the user's input to the checkout, which holds the
 * state. Edits and clicks call the checkout; its signals come back to refresh, which redraws the
 * figures, method and buttons from the cart, and to showFieldText, which writes the fields. The
 * panel also gives the checkout a confirmation callback that opens the question over it. On a
 * resize it rearranges the chips, the quick actions and the approve button to fit. The small
 * widgets drawn here keep only what they need for painting.
 */
#include "desktop_pos_payment_panel.h"

#include "app/models/checked_arithmetic.h"
#include "app/screens/pos/desktop_pos_confirm_dialog.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/ui/korvi_keyboard_items.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVariantAnimation>

using Field = DesktopPosCheckout::Field;
using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

const QColor warningText = QColor::fromRgba(0xFFB45309);

// Turns "leading" into a real side, right in a right-to-left widget, because the painter's text
// flags need the visual side.
Qt::Alignment leadingOf(const QWidget *widget)
{
    return QStyle::visualAlignment(widget->layoutDirection(), Qt::AlignLeading);
}

// The net in large type with the status line under it. A new net fades in
// over the old one.
class SummaryHero final : public QWidget
{
public:
    explicit SummaryHero(QWidget *parent)
        : QWidget(parent)
    {
        // Progress of the swap: 0 is the old net alone, 1 the new net alone.
        m_swap.setStartValue(0.0);
        m_swap.setEndValue(1.0);
        m_swap.setDuration(DesktopPosPaymentPanel::netSwapMs);
        // A swap's start shows the old figure alone: see setFigures.
        connect(&m_swap, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
            if (progress.toReal() > 0.0)
                update();
        });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // paintEvent places the label and the net from the top and the status from the bottom, so
        // the height must leave room for the three.
        setFixedHeight(118);
    }

    void setFigures(const QString &net, const QString &status, bool warning)
    {
        // Collects the reasons to repaint at once. A new net on a visible panel is not one of
        // them: its swap brings the repaints. If the status changes along with it, the early
        // repaint still shows the old net, because the progress is 0.
        bool changed = status != m_status || warning != m_warning;
        if (net != m_net) {
            // The old figure is the last one set, not what was on screen: when 10, 20 and 30
            // follow quickly, the second swap fades from 20 even if 20 was barely visible.
            m_previous = m_net;
            m_net = net;
            // A running animation ignores start(), so it is stopped first and the new swap begins
            // at 0. When the figure is set while hidden, the stop also ends a swap still running.
            m_swap.stop();
            // The first figure, or one set while hidden, simply stands. A
            // swap's first frame shows the old figure alone, as it stands on
            // screen: the swap's own frames repaint from the next one on.
            if (isVisible() && !m_previous.isEmpty())
                m_swap.start();
            else
                changed = true;
        }
        m_status = status;
        m_warning = warning;
        // The net and the status are painted, not child labels, so assistive tools learn them from
        // this name.
        setAccessibleName(QStringLiteral("الصافي: ") + m_net + QStringLiteral(" • ") + m_status);
        if (changed)
            update();
    }

    QString net() const { return m_net; }
    QString status() const { return m_status; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(KorviTheme::navy));
        painter.drawRoundedRect(QRectF(rect()), 20, 20);

        const QRect inner = rect().adjusted(20, 14, -20, -14);
        const int flags = int(leadingOf(this) | Qt::AlignVCenter);
        const QFont labelFont = KorviTypography::font(700, 13);
        painter.setFont(labelFont);
        painter.setPen(QColor::fromRgba(KorviTheme::paleAquaText));
        const int labelHeight = QFontMetrics(labelFont).height();
        painter.drawText(QRect(inner.left(), inner.top(), inner.width(), labelHeight), flags,
                         QStringLiteral("الصافي"));

        const QFont netFont = KorviTypography::font(900, 30);
        const QFontMetrics netMetrics(netFont);
        // Starts 4 pixels inside the label's line, to close the gap that the large font's own
        // spacing would leave.
        const QRect netBox(inner.left(), inner.top() + labelHeight - 4, inner.width(), netMetrics.height());
        painter.setFont(netFont);
        // Counts as 1 when no swap runs, so the old net, which m_previous keeps after the swap, is
        // no longer drawn.
        const qreal progress =
            m_swap.state() == QAbstractAnimation::Running ? m_swap.currentValue().toReal() : 1.0;
        if (progress < 1.0 && !m_previous.isEmpty()) {
            // The two nets share one box and their opacities add up to 1: at a progress of 0.25
            // the old one is drawn at 0.75 and the new one at 0.25.
            painter.setOpacity(1.0 - progress);
            painter.setPen(Qt::white);
            painter.drawText(netBox, flags,
                             netMetrics.elidedText(m_previous, Qt::ElideRight, netBox.width()));
        }
        // The swap's first frame shows the old figure alone.
        if (progress > 0.0) {
            painter.setOpacity(progress);
            painter.setPen(Qt::white);
            painter.drawText(netBox, flags, netMetrics.elidedText(m_net, Qt::ElideRight, netBox.width()));
            // The status line below must not take part in the fade. Where this block is skipped,
            // at progress 0, the opacity was set to 1 above.
            painter.setOpacity(1.0);
        }

        const QFont statusFont = KorviTypography::font(800, 13);
        painter.setFont(statusFont);
        painter.setPen(m_warning ? QColor::fromRgba(KorviTheme::amber)
                                 : QColor::fromRgba(KorviTheme::inversePrimary));
        const QRect statusBox(inner.left(), inner.bottom() - QFontMetrics(statusFont).height(), inner.width(),
                              QFontMetrics(statusFont).height());
        painter.drawText(statusBox, flags, m_status);
    }

private:
    QString m_net;
    QString m_previous;
    QString m_status;
    bool m_warning = false;
    QVariantAnimation m_swap;
};

// A payment method: an icon, the method's name and a line under it. The
// chosen one is highlighted and carries a check mark; the change animates.
class MethodCard final : public QAbstractButton
{
public:
    MethodCard(const QString &icon, const QString &title, const QString &line, QWidget *parent)
        : QAbstractButton(parent)
        , m_icon(icon)
        , m_line(line)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        korvi::ui::pressWithEnter(this);
        // 76 high, taller where the line under the name wraps in a narrow
        // panel (the row gives both cards the taller one's height).
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // With this flag the layout asks heightForWidth for the width it really gives; without it
        // a wrapped line would get no extra height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumHeight(minHeight);
        m_highlight.setDuration(DesktopPosPaymentPanel::netSwapMs);
        // Each step of the highlight asks for a repaint, and paintEvent reads the level from the
        // animation.
        connect(&m_highlight, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        setAccessibleDescription(line);
    }

    void setSelected(bool selected)
    {
        // refresh calls this at every change of the cart, so an unchanged choice must not restart
        // the animation.
        if (selected == m_selected)
            return;
        m_selected = selected;
        m_highlight.stop();
        setAccessibleName(text() + (selected ? QStringLiteral(" (مختار)") : QString()));
        // A hidden card takes its final look at once, so it does not animate a change made earlier
        // when it is shown.
        if (!isVisible()) {
            m_level = selected ? 1.0 : 0.0;
            update();
            return;
        }
        // Starts from the level last painted: a card turned back at 0.6 goes from 0.6 to 0 without
        // a jump.
        m_highlight.setStartValue(m_level);
        m_highlight.setEndValue(selected ? 1.0 : 0.0);
        m_highlight.start();
        setAccessibleName(text() + (selected ? QStringLiteral(" (مختار)") : QString()));
    }

    bool isSelected() const { return m_selected; }

    // The width is only a starting wish; the height belongs to it, because the line wraps by
    // width.
    QSize sizeHint() const override { return {160, heightForWidth(160)}; }
    // No minimum width, so the cards never keep the panel from its narrowest size.
    QSize minimumSizeHint() const override { return {0, minHeight}; }

    int heightForWidth(int width) const override
    {
        const QFontMetrics titleMetrics(titleFont());
        const QFontMetrics lineMetrics(lineFont());
        // The margin above and below the texts of a card whose line fits.
        const int margin = (minHeight - titleMetrics.height() - lineMetrics.height()) / 2;
        return std::max(minHeight,
                        2 * margin + titleMetrics.height() + lineCount(width) * lineMetrics.height());
    }

    // How many lines the text under the name takes at a width.
    int lineCount(int width) const
    {
        const QFontMetrics metrics(lineFont());
        // The room is the text width inside the paddings, at least 1 for a card not laid out yet,
        // and high enough not to limit the wrapping.
        const QRect room(0, 0, std::max(1, width - 2 * pad), 10000);
        const QRect taken = metrics.boundingRect(room, Qt::TextWordWrap, m_line);
        // Rounds to the nearest whole line: with a line height of 16, a measured 35 gives (35 + 8)
        // / 16 = 2. An empty text still counts as one line.
        return std::max(1, (taken.height() + metrics.height() / 2) / metrics.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Stored in the member, because setSelected starts the next change from it. At rest the
        // level comes from the selection alone.
        m_level = m_highlight.state() == QAbstractAnimation::Running ? m_highlight.currentValue().toReal()
                                                                     : (m_selected ? 1.0 : 0.0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = QColor::fromRgba(KorviTheme::primary);
        const QColor outline = QColor::fromRgba(KorviTheme::outline);
        // Blends each channel in a straight line, 0 giving the first colour and 1 the second: 0.2
        // and 0.6 at a level of 0.5 give 0.4. The result is opaque, as the alpha is not passed on.
        const auto mix = [](const QColor &a, const QColor &b, qreal t) {
            return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                                    a.greenF() + (b.greenF() - a.greenF()) * t,
                                    a.blueF() + (b.blueF() - a.blueF()) * t);
        };
        // The focus colour wins over the blended one, while the width still grows from 1 to 2 with
        // the level, so a focused card shows its choice too.
        painter.setPen(
            QPen(hasFocus() ? QColor::fromRgba(KorviTheme::tertiary) : mix(outline, primary, m_level),
                 1 + m_level));
        painter.setBrush(mix(QColor::fromRgba(KorviTheme::surface),
                             QColor::fromRgba(KorviTheme::primaryContainer), m_level));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);

        // First row: the icon and the name at the leading end, the check
        // mark at the trailing end; the line under them takes the whole width.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The local names hide the static functions, hence the this->.
        const QFont titleFont = this->titleFont();
        const QFont lineFont = this->lineFont();
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics lineMetrics(lineFont);
        // The same count as in heightForWidth, so the texts fit the height the layout gave.
        const int lines = lineCount(width());
        // Centres title and lines as one block: 92 high with a title of 24 and two lines of 16
        // leaves a top of 18.
        const int top = (height() - titleMetrics.height() - lines * lineMetrics.height()) / 2;
        const int iconSize = 22;
        const QRect iconBox(rtl ? width() - pad - iconSize : pad,
                            top + (titleMetrics.height() - iconSize) / 2, iconSize, iconSize);
        const QColor ink = mix(QColor::fromRgba(KorviTheme::navy), primary, m_level);
        KorviIcons::paint(painter, iconBox, m_icon, ink);

        // A card too narrow for the name beside the check mark keeps a
        // smaller mark in its corner, so the mark never covers the name.
        const int titleRoom = width() - 2 * pad - iconSize - 8 - 20 - 6;
        // A card 160 wide leaves 160 - 28 - 22 - 8 - 20 - 6 = 76 for the name; one 80 wide sends
        // the mark to the corner. The choice does not depend on the selection, so the name stays
        // in place when the card is chosen.
        const bool checkInCorner = titleMetrics.horizontalAdvance(text()) > titleRoom;
        const int checkSize = checkInCorner ? 16 : 20;
        const QRect checkBox =
            checkInCorner ? QRect(rtl ? 5 : width() - 5 - checkSize, 5, checkSize, checkSize)
                          : QRect(rtl ? pad : width() - pad - checkSize,
                                  top + (titleMetrics.height() - checkSize) / 2, checkSize, checkSize);
        // The mark fades with the level; the opacity goes back to 1 for the texts.
        if (m_level > 0) {
            painter.setOpacity(m_level);
            KorviIcons::paint(painter, checkBox, QStringLiteral("check_circle"), primary);
            painter.setOpacity(1.0);
        }

        const int flags = int(leadingOf(this) | Qt::AlignVCenter);
        // The name lies between the icon and the mark, or runs to the padding when the mark is in
        // the corner. From left to right in a card 160 wide that is 43 to 120 beside the mark, or
        // 43 to 146 without it.
        const int titleStart = rtl ? (checkInCorner ? pad : checkBox.right() + 6) : iconBox.right() + 8;
        const int titleEnd = rtl ? iconBox.left() - 8 : (checkInCorner ? width() - pad : checkBox.left() - 6);
        painter.setFont(titleFont);
        painter.setPen(ink);
        painter.drawText(QRect(titleStart, top, titleEnd - titleStart, titleMetrics.height()), flags, text());
        painter.setFont(lineFont);
        painter.setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
        // The line wraps rather than losing its end; the card is as tall.
        const QRect lineBox(pad, top + titleMetrics.height(), width() - 2 * pad,
                            lines * lineMetrics.height());
        // The painter's direction sets how the wrapped text runs; it is taken from the widget,
        // like the alignment.
        painter.setLayoutDirection(layoutDirection());
        painter.drawText(lineBox, int(leadingOf(this) | Qt::AlignTop | Qt::TextWordWrap), m_line);
    }

private:
    static constexpr int minHeight = 76;
    static constexpr int pad = 14;
    // Measuring and painting both take their fonts here; if they differed, the height and the
    // wrapping would no longer match.
    static QFont titleFont() { return KorviTypography::font(900, 15); }
    static QFont lineFont() { return KorviTypography::font(500, 11); }

    QString m_icon;
    QString m_line;
    bool m_selected = false;
    qreal m_level = 0;
    QVariantAnimation m_highlight;
};

// The quick-discount chips in equal columns across the panel: all four in
// one row when each label fits in a quarter of the width, else two rows of
// two, else one a row. A chip is never narrower than its label.
class QuickDiscountChips final : public QWidget
{
public:
    static constexpr int spacing = 6;

    explicit QuickDiscountChips(QWidget *parent)
        : QWidget(parent)
        , m_grid(new QGridLayout(this))
    {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(spacing);
        m_grid->setVerticalSpacing(spacing);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void add(QPushButton *chip)
    {
        chip->setParent(this);
        // Ignored keeps a long label from widening its column, so the columns stay equal;
        // columnsFor makes sure instead that the labels fit.
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        m_chips.append(chip);
        // Arranged again for each chip, since a new label can be the widest and change the number
        // of columns.
        arrange(columnsFor(width()));
    }

    int columns() const { return m_columns; }

    // The most columns (4, 2 or 1) whose cells hold every label.
    int columnsFor(int width) const
    {
        int widest = 0;
        for (const QPushButton *chip : m_chips)
            widest = qMax(widest, chip->sizeHint().width());
        // At least 1, so that no division by zero follows while there are no chips.
        const int count = int(qMax<qsizetype>(1, m_chips.size()));
        // Tries the widest arrangement first. With four chips, the widest 80, a width of 338 gives
        // cells of (338 - 18) / 4 = 80 and four columns. A width of 300 gives 70, too narrow, then
        // (300 - 6) / 2 = 147 and two. A width of 150 gives 72 for two, so one remains.
        for (const int columns : {count, 2, 1}) {
            // With a single chip the candidate 2 would leave an empty column.
            if (columns > count)
                continue;
            const int cell = (width - (columns - 1) * spacing) / columns;
            if (widest <= cell)
                return columns;
        }
        // Reached when even one column is narrower than the widest label.
        return 1;
    }

    QSize minimumSizeHint() const override
    {
        // The chips ignore their own width hints, so the widest label is reported here; one column
        // is the least the chips need. The height comes from the grid.
        int widest = 0;
        for (const QPushButton *chip : m_chips)
            widest = qMax(widest, chip->sizeHint().width());
        return {widest, QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Arranging the grid again is needed only when the count changes; within one count the
        // equal stretches follow the width.
        const int columns = columnsFor(event->size().width());
        if (columns != m_columns)
            arrange(columns);
    }

private:
    void arrange(int columns)
    {
        m_columns = columns;
        // Takes the chips out of the grid only; they remain children of this widget and are placed
        // again below.
        for (QPushButton *chip : m_chips)
            m_grid->removeWidget(chip);
        // A grid does not forget columns it once had: going from four to two, the stretches of the
        // last two would still take half the width.
        for (int column = 0; column < m_grid->columnCount(); ++column)
            m_grid->setColumnStretch(column, 0);
        // Fills row by row: in two columns the chip with index 3 goes to row 1, column 1.
        for (int index = 0; index < m_chips.size(); ++index)
            m_grid->addWidget(m_chips.at(index), index / columns, index % columns);
        for (int column = 0; column < columns; ++column)
            m_grid->setColumnStretch(column, 1);
    }

    QGridLayout *m_grid;
    QList<QPushButton *> m_chips;
    int m_columns = 0;
};

// A caption over a field, as one block.
QWidget *fieldBlock(KorviLabel *caption, QLineEdit *field, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The caption and the field are made without a parent; from here the block owns them.
    caption->setParent(block);
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onSurfaceVariant), 12).applyTo(caption);
    column->addWidget(caption);
    field->setParent(block);
    column->addWidget(field);
    return block;
}

QLineEdit *amountField(const QString &name)
{
    // Has no parent until fieldBlock takes it in.
    auto *field = new QLineEdit;
    field->setObjectName(name);
    // Digits only, at most twelve of them. No maximum length: the net the
    // state writes in may be longer and must never be cut.
    korvi::ui::takeWholeNumbers(field, DesktopPosCheckout::amountMaxDigits);
    // Numbers read from left to right in a mirrored window too; the alignment keeps them at the
    // right edge.
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return field;
}

QWidget *pair(QWidget *first, QWidget *second, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Equal stretches share the width in halves.
    layout->addWidget(first, 1);
    layout->addWidget(second, 1);
    return row;
}

QCoro::Task<bool> confirmOver(QPointer<QWidget> anchor, DesktopPosCart cart)
{
    // The anchor is a QPointer, null once the panel is destroyed; then nobody can be asked and the
    // answer is no.
    if (!anchor)
        co_return false;
    // Over the panel, not its window: the page keeps the keys of its own
    // dialogs (a scanner's Enter must not approve).
    auto asked = DesktopPosConfirmDialog::confirm(anchor, std::move(cart));
    co_return co_await std::move(asked);
}

} // namespace

QString DesktopPosPaymentPanel::quickDiscountLabel(qint64 amount)
{
    // 0 is the chip that removes a discount, so it gets words in place of an amount.
    return amount == 0 ? QStringLiteral("بدون خصم") : iqFormat(amount);
}

DesktopPosPaymentPanel::DesktopPosPaymentPanel(DesktopPosCheckout *checkout, QWidget *parent)
    : QFrame(parent)
    , m_checkout(checkout)
    , m_hero(new SummaryHero(this))
    , m_cashCard(new MethodCard(QStringLiteral("payments"), QStringLiteral("نقدي"),
                                QStringLiteral("المدفوع يساوي الصافي تلقائياً"), this))
    , m_creditCard(new MethodCard(QStringLiteral("schedule"), QStringLiteral("آجل"),
                                  QStringLiteral("اسم الزبون مطلوب"), this))
    , m_discount(amountField(QStringLiteral("pos-discount")))
    , m_paid(amountField(QStringLiteral("pos-paid")))
    // Busy buttons only for their drawing: icon and label as one group.
    , m_payInFull(new KorviBusyButton(QStringLiteral("تسديد"), QStringLiteral("done_all"), QString(),
                                      QColor::fromRgba(KorviTheme::navy), this))
    , m_clearPayment(new KorviBusyButton(QStringLiteral("تصفير الدفع"), QStringLiteral("restart_alt"),
                                         QString(), QColor::fromRgba(KorviTheme::navy), this))
    , m_customerNameCaption(new KorviLabel(QStringLiteral("الزبون")))
    , m_customerName(new QLineEdit)
    , m_customerPhone(new QLineEdit)
    , m_notes(new QLineEdit)
    , m_approve(new KorviBusyButton(QStringLiteral("اعتماد"), QStringLiteral("check"),
                                    QStringLiteral("جارٍ تسجيل البيع..."),
                                    QColor::fromRgba(KorviTheme::onPrimary), this))
    , m_scroll(new QScrollArea(this))
    , m_content(nullptr)
    , m_foot(new QVBoxLayout)
{
    // The checkout may be null: the handlers test it, and refresh returns without it, leaving the
    // panel as built.
    setObjectName(QStringLiteral("pos-payment-panel"));
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    m_hero->setObjectName(QStringLiteral("pos-payment-summary"));
    m_cashCard->setObjectName(QStringLiteral("pos-method-cash"));
    m_creditCard->setObjectName(QStringLiteral("pos-method-credit"));
    m_payInFull->setObjectName(QStringLiteral("pos-pay-in-full"));
    m_clearPayment->setObjectName(QStringLiteral("pos-clear-payment"));
    m_customerName->setObjectName(QStringLiteral("pos-customer-name"));
    m_customerPhone->setObjectName(QStringLiteral("pos-customer-phone"));
    m_notes->setObjectName(QStringLiteral("pos-notes"));
    m_approve->setObjectName(QStringLiteral("pos-approve"));
    m_customerPhone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    korvi::ui::takePhoneNumbers(m_customerPhone);

    // Made without a parent; the scroll area takes ownership in setWidget.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("pos-payment-content"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(16, 16, 16, 12);
    m_content->setSpacing(12);

    // 1. The header.
    auto *header = new QWidget(content);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    auto *headerIcon = new QLabel(header);
    headerIcon->setPixmap(KorviIcons::pixmap(QStringLiteral("payments"), 22,
                                             QColor::fromRgba(KorviTheme::primary), devicePixelRatioF()));
    headerIcon->setFixedSize(22, 22);
    auto *title = new KorviLabel(QStringLiteral("الدفع"), header);
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::onSurface), 17).applyTo(title);
    headerRow->addWidget(headerIcon);
    headerRow->addWidget(title, 1);
    m_content->addWidget(header);

    // 2. The net and the status line.
    m_hero->setParent(content);
    m_content->addWidget(m_hero);

    // 3. The methods.
    m_content->addWidget(pair(m_cashCard, m_creditCard, content));

    // 4. Discount and paid amount, Tab going from the discount to the paid
    // amount as they read (the blocks are made in either order).
    m_content->addWidget(pair(fieldBlock(new KorviLabel(QStringLiteral("خصم")), m_discount, content),
                              fieldBlock(new KorviLabel(QStringLiteral("المدفوع")), m_paid, content),
                              content));
    QWidget::setTabOrder(m_discount, m_paid);

    // 5. Quick discounts.
    auto *chips = new QuickDiscountChips(content);
    chips->setObjectName(QStringLiteral("pos-quick-discounts"));
    for (const qint64 amount : DesktopPosCheckout::quickDiscounts) {
        auto *chip = new QPushButton(quickDiscountLabel(amount), chips);
        chip->setObjectName(QStringLiteral("pos-quick-discount-") + QString::number(amount));
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, amount] {
            if (m_checkout)
                m_checkout->applyQuickDiscount(amount);
            // The state decides what is selected, not the click.
            refresh();
        });
        chips->add(chip);
        // The order must stay that of quickDiscounts: refresh finds the amount of a chip by its
        // index here.
        m_chips.append(chip);
    }
    m_content->addWidget(chips);

    // 6. Quick actions.
    for (QPushButton *action : {m_payInFull, m_clearPayment})
        KorviTheme::setRole(action, KorviTheme::Role::OutlinedButton);
    QWidget *quickActions = pair(m_payInFull, m_clearPayment, content);
    // Kept so that resizeEvent can stack the two buttons. The cast holds because pair gives its
    // row a QHBoxLayout.
    m_quickActions = static_cast<QBoxLayout *>(quickActions->layout());
    m_content->addWidget(quickActions);

    // 7. Customer, phone and notes. The blocks are made in either order as
    // the arguments of one call; Tab goes from the name to the phone.
    m_content->addWidget(pair(fieldBlock(m_customerNameCaption, m_customerName, content),
                              fieldBlock(new KorviLabel(QStringLiteral("الهاتف")), m_customerPhone, content),
                              content));
    QWidget::setTabOrder(m_customerName, m_customerPhone);
    m_content->addWidget(fieldBlock(new KorviLabel(QStringLiteral("ملاحظات")), m_notes, content));
    // The place right after the notes and before the stretch, index 8 after the eight blocks
    // above. placeApproveButton inserts the button there, so a block added later must come before
    // this line.
    m_approveSlot = m_content->count();
    m_content->addStretch(1);

    m_scroll->setObjectName(QStringLiteral("pos-payment-scroll"));
    m_scroll->setWidget(content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card's white shows through the scrolled content.
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    outer->addWidget(m_scroll, 1);
    m_foot->setContentsMargins(16, 4, 16, 16);
    // The button starts in the foot, below the scrolled part; placeApproveButton moves it if the
    // panel is low.
    m_foot->addWidget(m_approve);
    outer->addLayout(m_foot);

    // The user's edits go to the state; the state's own changes come back.
    connect(m_discount, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_checkout)
            m_checkout->onDiscountChanged(text);
    });
    // textEdited is emitted for the user's typing and not for setText, so what showFieldText
    // writes does not come back to the checkout as an edit.
    connect(m_paid, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_checkout)
            m_checkout->onPaidChanged(text);
    });
    connect(m_customerName, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_checkout)
            m_checkout->onCustomerNameChanged(text);
    });
    connect(m_customerPhone, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_checkout)
            m_checkout->onCustomerPhoneChanged(text);
    });
    connect(m_notes, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_checkout)
            m_checkout->onNotesChanged(text);
    });
    // A click on a card only tells the checkout; the highlight changes in refresh, from the method
    // the cart really has.
    connect(m_cashCard, &QAbstractButton::clicked, this, [this] {
        if (m_checkout)
            m_checkout->setPaymentMethod(DesktopPosCart::cashMethod());
    });
    connect(m_creditCard, &QAbstractButton::clicked, this, [this] {
        if (m_checkout)
            m_checkout->setPaymentMethod(DesktopPosCart::creditMethod());
    });
    connect(m_payInFull, &QPushButton::clicked, this, [this] {
        if (m_checkout)
            m_checkout->markPaidInFull();
    });
    connect(m_clearPayment, &QPushButton::clicked, this, [this] {
        if (m_checkout)
            m_checkout->clearPaymentFields();
    });
    connect(m_approve, &QPushButton::clicked, this, [this] {
        if (m_checkout)
            m_checkout->requestCheckout();
    });

    if (m_checkout) {
        // Both signals lead to the same full refresh, which reads the state anew and so does not
        // depend on which came first.
        connect(m_checkout, &DesktopPosCheckout::cartChanged, this, &DesktopPosPaymentPanel::refresh);
        connect(m_checkout, &DesktopPosCheckout::submittingChanged, this, &DesktopPosPaymentPanel::refresh);
        connect(m_checkout, &DesktopPosCheckout::fieldTextChanged, this,
                &DesktopPosPaymentPanel::showFieldText);
        // Holds a QPointer and not this: the checkout keeps the callback and may outlive the
        // panel, in which case confirmOver answers no.
        m_checkout->setConfirmation([anchor = QPointer<QWidget>(this)](DesktopPosCart cart) {
            return confirmOver(anchor, std::move(cart));
        });
        // The signal reports later changes only, so the texts the checkout already holds are
        // copied in once.
        for (const Field field :
             {Field::Discount, Field::Paid, Field::CustomerName, Field::CustomerPhone, Field::Notes})
            showFieldText(field, m_checkout->fieldText(field));
    }
    // The page gives the panel 286, 320 or 360 pixels side by side; a larger
    // minimum would push it over the invoice panel.
    setMinimumWidth(286);
    refresh();
    placeApproveButton();
}

QString DesktopPosPaymentPanel::netText() const
{
    // The cast is valid because the constructor makes m_hero a SummaryHero. The text is the newest
    // net, even while its swap still shows the old one.
    return static_cast<SummaryHero *>(m_hero)->net();
}

QString DesktopPosPaymentPanel::statusText() const
{
    return static_cast<SummaryHero *>(m_hero)->status();
}

void DesktopPosPaymentPanel::showFieldText(DesktopPosCheckout::Field field, const QString &text)
{
    // Stays null for a value outside the enum, and then nothing is written.
    QLineEdit *edit = nullptr;
    switch (field) {
    case Field::Discount:
        edit = m_discount;
        break;
    case Field::Paid:
        edit = m_paid;
        break;
    case Field::CustomerName:
        edit = m_customerName;
        break;
    case Field::CustomerPhone:
        edit = m_customerPhone;
        break;
    case Field::Notes:
        edit = m_notes;
        break;
    }
    // Setting the same text again would move the cursor of a field in use.
    if (edit != nullptr && edit->text() != text)
        edit->setText(text);
}

void DesktopPosPaymentPanel::refresh()
{
    if (!m_checkout)
        return;
    const DesktopPosCart &cart = m_checkout->cart();
    // Empty when the totals cannot be computed; the hero then shows "—" with the overflow text as
    // a warning, and no chip is checked.
    const std::optional<DesktopPosTotals> totals = cart.tryTotals();
    auto *hero = static_cast<SummaryHero *>(m_hero);
    if (totals) {
        // The status is drawn as a warning only while an amount remains due.
        const DesktopPosPaymentStatus status = DesktopPosCart::paymentStatusOf(*totals);
        hero->setFigures(iqFormat(totals->totalIqd), status.label + QStringLiteral(": ") + status.value,
                         status.kind == DesktopPosPaymentStatus::Kind::Remaining);
    } else {
        hero->setFigures(QStringLiteral("—"), KorviNumericOverflow::text(), true);
    }

    const QString method = cart.paymentMethod();
    static_cast<MethodCard *>(m_cashCard)->setSelected(method == DesktopPosCart::cashMethod());
    static_cast<MethodCard *>(m_creditCard)->setSelected(method == DesktopPosCart::creditMethod());
    // Credit needs a customer name, which the star marks.
    m_customerNameCaption->setText(method == DesktopPosCart::creditMethod() ? QStringLiteral("اسم الزبون *")
                                                                            : QStringLiteral("الزبون"));

    for (int index = 0; index < m_chips.size(); ++index) {
        const qint64 amount = DesktopPosCheckout::quickDiscounts.at(std::size_t(index));
        // Compares with the discount the cart really applies, so a discount typed by hand checks a
        // chip of the same amount, and one that matches no chip leaves them unchecked.
        m_chips.at(index)->setChecked(totals && totals->normalizedDiscountIqd == amount);
    }
    // There is nothing to pay or reset in an empty cart.
    const bool hasLines = !cart.isEmpty();
    m_payInFull->setEnabled(hasLines);
    m_clearPayment->setEnabled(hasLines);
    // Compared first, since refresh also runs for changes that have nothing to do with the
    // submission.
    if (m_approve->isBusy() != m_checkout->submitting())
        m_approve->setBusy(m_checkout->submitting());
}

void DesktopPosPaymentPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Done first, as moving the button in or out changes the height of the scrolled content.
    placeApproveButton();
    // In the narrowest panel two halves would cut "تصفير الدفع".
    const QMargins margins = m_content->contentsMargins();
    // The width inside the content's margins. A panel 286 wide without a scroll bar has 284 - 32 =
    // 252, so each half is (252 - 10) / 2 = 121; if the wider button needs 130, the two are
    // stacked. At 320 a half is 138 and they stand side by side.
    const int inner = m_scroll->viewport()->width() - margins.left() - margins.right();
    const int half = (inner - m_quickActions->spacing()) / 2;
    const int needed = qMax(m_payInFull->sizeHint().width(), m_clearPayment->sizeHint().width());
    const QBoxLayout::Direction direction =
        half >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_quickActions->direction() != direction)
        m_quickActions->setDirection(direction);
}

void DesktopPosPaymentPanel::placeApproveButton()
{
    // A low panel lets the button scroll with the content, so that the foot does not take height
    // from the fields; a higher one keeps it in view below them.
    const bool compact = height() < compactHeight;
    // The flag alone is not enough to return: the button must also be in the layout that belongs
    // to it. Returning early spares a move at each step of a resize.
    if (compact == m_compact && m_approve->parentWidget() != nullptr &&
        (compact ? m_content->indexOf(m_approve) >= 0 : m_foot->indexOf(m_approve) >= 0))
        return;
    m_compact = compact;
    if (compact) {
        // Taken out of the old layout before it gets a new parent and place; the layout it goes to
        // belongs to that parent.
        m_foot->removeWidget(m_approve);
        m_approve->setParent(m_scroll->widget());
        m_content->insertWidget(m_approveSlot, m_approve);
    } else {
        m_content->removeWidget(m_approve);
        m_approve->setParent(this);
        m_foot->addWidget(m_approve);
    }
    // setParent hides a widget, so without this the button would vanish after a move.
    m_approve->show();
}
