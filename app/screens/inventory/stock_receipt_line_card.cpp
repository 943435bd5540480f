// The stock receipt page's card of one document line: its fixed values,
// its batches and the set-up inputs of a new item.

#include "stock_receipt_page.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/screens/inventory/inventory_notice.h"
#include "app/screens/inventory/stock_receipt_page_parts.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_centered_scroll.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUuid>

#include <stdexcept>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;
using namespace korvi::stock_receipt;

namespace korvi::stock_receipt {

// A text of the preview, "" when absent or null.
QString textOf(const QJsonObject &record, QLatin1String key)
{
    // Trimming makes a text of spaces count as empty, so callers fall back to their own words for
    // it, such as "-" for the barcode.
    return korvi::json::recordText(record.value(key)).trimmed();
}

bool requiresSetup(const QJsonObject &line)
{
    // Only a JSON true counts. An absent flag, a 1 or the text "true" leaves the line as one
    // already in stock: it gets no inputs, and apply() passes over it.
    const QJsonValue flag = line.value(QLatin1String("requires_setup"));
    return flag.isBool() && flag.toBool();
}

QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent)
{
    // Adding the field to the column makes it a child of the box, whatever parent it was created
    // with, so the caption and the field live and go together.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(caption, 700, 12.5, KorviTheme::onSurface, box));
    column->addWidget(field);
    return box;
}

} // namespace korvi::stock_receipt

namespace {

// A value the server fixed: a lock, its label and the value, on a grey
// rounded field.
class FixedValue final : public QWidget
{
public:
    FixedValue(const QString &label, const QString &value, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("stock-receipt-value"));
        // The object name is the same for each fixed value; this property tells them apart.
        setProperty("valueLabel", label);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(2);
        auto *caption = new QHBoxLayout;
        caption->setSpacing(4);
        auto *lock = new KorviLabel(KorviIcons::glyph(u"lock"), this);
        lock->setFont(KorviIcons::font(14));
        QPalette palette = lock->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(KorviTheme::onSurfaceVariant));
        lock->setPalette(palette);
        caption->addWidget(lock, 0, Qt::AlignVCenter);
        caption->addWidget(textLabel(label, 600, 11.5, KorviTheme::onSurfaceVariant, this), 1);
        column->addLayout(caption);
        m_value = textLabel(value, 800, 14, KorviTheme::onSurface, this);
        m_value->setObjectName(QStringLiteral("value"));
        column->addWidget(m_value);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(KorviTheme::surfaceContainerHighest));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    KorviLabel *m_value;
};

// The batches of a line as chips that wrap, painted: a document may list
// many batches and each is only read.
class BatchChips final : public QWidget
{
public:
    BatchChips(QStringList texts, QWidget *parent)
        : QWidget(parent)
        , m_texts(std::move(texts))
    {
        setObjectName(QStringLiteral("stock-receipt-batches"));
        // The chips are painted and have no widgets of their own, so the property is where their
        // texts can be read from outside.
        setProperty("chips", m_texts);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on how many rows the chips wrap into; without this flag a layout
        // would not ask heightForWidth() and could give a narrow card too little height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // layoutFor() measures with this font and paintEvent() draws with it; the two must stay
        // the same or texts no longer fit their boxes.
        setFont(KorviTypography::font(700, 12));
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layoutFor(width).second; }
    // A hint has no width to work from, so both hints assume one, 400 and 120 pixels, and report
    // the height the chips take there.
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    QSize minimumSizeHint() const override { return {120, heightForWidth(120)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(font());
        // The boxes are worked out again at each paint from the present width, so there is no
        // cached layout to refresh after a resize.
        const auto [boxes, height] = layoutFor(width());
        Q_UNUSED(height);
        for (int i = 0; i < boxes.size(); ++i) {
            // layoutFor() counts from the left; in a right-to-left page this mirrors the box. For
            // example, one at x 0 with width 86 in a widget 200 wide moves to x 114.
            const QRect box = QStyle::visualRect(layoutDirection(), rect(), boxes.at(i));
            painter.setPen(QPen(QColor::fromRgba(KorviTheme::outline), 1));
            painter.setBrush(QColor::fromRgba(KorviTheme::primaryContainer));
            // Half a pixel inwards keeps the one-pixel outline inside the box.
            painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
            painter.setPen(QColor::fromRgba(KorviTheme::onPrimaryContainer));
            // A chip capped to the widget's width loses the middle of its text first, so the batch
            // number at its start and the expiry at its end stay in view longest.
            painter.drawText(
                box.adjusted(chipPadding, 0, -chipPadding, 0), Qt::AlignCenter,
                fontMetrics().elidedText(m_texts.at(i), Qt::ElideMiddle, box.width() - 2 * chipPadding));
        }
    }

private:
    static constexpr int chipPadding = 12;
    static constexpr int gap = 6;

    // The chips' boxes from the leading edge (mirrored when painted) and
    // the height they need.
    std::pair<QList<QRect>, int> layoutFor(int width) const
    {
        // Places the chips row by row. With a font height of 16, a width of 200 and texts 60, 90
        // and 70 wide, the chips are 26 high and 86, 116 and 96 wide. The second would end at 92 +
        // 116 = 208, so it starts a row at y 32; the third would end at 122 + 96 = 218 and goes to
        // y 64. The height is 64 + 26 = 90.
        const QFontMetrics metrics(font());
        const int chipHeight = metrics.height() + 10;
        QList<QRect> boxes;
        int x = 0;
        int y = 0;
        for (const QString &text : m_texts) {
            // The 2 added pixels leave the text slightly more room than it measures, so only a
            // chip capped to the width is elided.
            const int chipWidth = qMin(width, metrics.horizontalAdvance(text) + 2 * chipPadding + 2);
            if (x > 0 && x + chipWidth > width) {
                x = 0;
                y += chipHeight + gap;
            }
            boxes.append(QRect(x, y, chipWidth, chipHeight));
            x += chipWidth + gap;
        }
        // No chips need no height; otherwise the last row has to be added, as y is its top.
        return {boxes, m_texts.isEmpty() ? 0 : y + chipHeight};
    }

    QStringList m_texts;
};

// One line of the document: a white card, framed in amber when the line
// waits for its set-up. Its head puts the status pill under the name when
// the card is narrow, and its two set-up inputs under each other.
class LineCard final : public QFrame
{
public:
    LineCard(bool needsSetup, QWidget *parent)
        : QFrame(parent)
        , m_needsSetup(needsSetup)
    {}

    void setSwitches(QBoxLayout *head, QBoxLayout *names, QWidget *pill, QBoxLayout *inputs)
    {
        // The layouts and the pill stay owned by the card's widget tree; these are only pointers
        // to them. resizeEvent() uses head, names and pill without a check, so this has to run
        // before the card is first laid out. Only inputs may be null, for a line that needs no
        // set-up.
        m_head = head;
        m_names = names;
        m_pill = pill;
        m_inputs = inputs;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        const bool pillBeside = width() >= StockReceiptPage::pillBesideMinWidth;
        // Moves the pill only when the card crosses the limit, not at each resize. Taking a widget
        // out of a layout does not delete it: the pill remains a child of the card and goes into
        // the other layout as it is.
        if (pillBeside != m_pillBeside) {
            m_pillBeside = pillBeside;
            if (pillBeside) {
                m_names->removeWidget(m_pill);
                m_head->addWidget(m_pill, 0, Qt::AlignTop);
            } else {
                m_head->removeWidget(m_pill);
                m_names->addWidget(m_pill, 0, Qt::AlignLeading);
            }
        }
        if (m_inputs != nullptr)
            WidthSwitch(m_inputs, StockReceiptPage::inputsBesideMinWidth).apply(width());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor border = QColor::fromRgba(m_needsSetup ? KorviTheme::amber : KorviTheme::outline);
        painter.setPen(QPen(border, m_needsSetup ? 1.6 : 1));
        painter.setBrush(QColor::fromRgba(KorviTheme::surface));
        // With the wider pen of 1.6 the outline reaches 0.8 beyond its path, so an inset of 1
        // keeps it from being cut at the card's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    }

private:
    bool m_needsSetup;
    // Starts true because lineCard() puts the pill into the head; a different start would skip or
    // misplace the first move.
    bool m_pillBeside = true;
    QBoxLayout *m_head = nullptr;
    QBoxLayout *m_names = nullptr;
    QWidget *m_pill = nullptr;
    QBoxLayout *m_inputs = nullptr;
};

} // namespace

// Builds one card and, for a line that needs set-up, also enters its two inputs in the page's
// maps, where apply() finds them by line key. showDocument() empties the maps beforehand; keys
// left from an earlier document would keep their old inputs.
QWidget *StockReceiptPage::lineCard(const QJsonObject &line, bool applied, QWidget *parent)
{
    const bool needsSetup = requiresSetup(line);
    const QString lineKey = textOf(line, QLatin1String("line_key"));
    auto *card = new LineCard(needsSetup, parent);
    card->setObjectName(QStringLiteral("stock-receipt-line"));
    card->setProperty("lineKey", lineKey);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    // Head: icon, name and barcode, status pill.
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *icon = new KorviLabel(KorviIcons::glyph(u"medication"), card);
    icon->setFont(KorviIcons::font(28));
    QPalette tint = icon->palette();
    tint.setColor(QPalette::WindowText,
                  QColor::fromRgba(needsSetup ? KorviTheme::amber : KorviTheme::primary));
    icon->setPalette(tint);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    const QString name = textOf(line, QLatin1String("product_name"));
    KorviLabel *nameLabel = textLabel(QString(), 800, 15, KorviTheme::onSurface, card);
    nameLabel->setObjectName(QStringLiteral("stock-receipt-line-name"));
    // At most two lines, as the documents print names.
    korvi::ui::showName(nameLabel, name.isEmpty() ? QStringLiteral("مادة") : name, 2);
    names->addWidget(nameLabel);
    const QString barcode = textOf(line, QLatin1String("barcode"));
    names->addWidget(
        textLabel(QStringLiteral("باركود: ") + (barcode.isEmpty() ? QStringLiteral("-") : barcode), 500, 12,
                  KorviTheme::onSurfaceVariant, card));
    head->addLayout(names, 1);
    auto *pill = new KorviPill(
        needsSetup ? QStringLiteral("جديدة — يلزم تجهيزها") : QStringLiteral("موجودة في المخزون"),
        QColor::fromRgba(needsSetup ? KorviTheme::amber : doneGreen),
        needsSetup ? QStringLiteral("new_releases") : QStringLiteral("check_circle"), card);
    pill->setObjectName(QStringLiteral("stock-receipt-status"));
    head->addWidget(pill, 0, Qt::AlignTop);
    column->addLayout(head);

    // What the server fixed.
    const qint64 received = readInt(line.value(QLatin1String("received_base_quantity")));
    auto *values = new QHBoxLayout;
    values->setSpacing(8);
    values->addWidget(new FixedValue(QStringLiteral("الكمية المستلمة"),
                                     numberFormat(received) + QStringLiteral(" أساس"), card),
                      1);
    values->addWidget(new FixedValue(QStringLiteral("سعر الشراء"),
                                     numberFormat(readInt(line.value(QLatin1String("purchase_price_iqd")))) +
                                         QStringLiteral(" د.ع / أساس"),
                                     card),
                      1);
    const QString expiry = textOf(line, QLatin1String("nearest_expiry_date"));
    values->addWidget(new FixedValue(QStringLiteral("أقرب صلاحية"),
                                     expiry.isEmpty() ? QStringLiteral("غير محدد") : expiry, card),
                      1);
    // A new item has no balance to show, so its card carries three values instead of four. For a
    // known one with 40 in stock and 25 received, the card says 65 after receipt; once the
    // document is applied, the reported 65 is shown as it is, not 90.
    if (!needsSetup) {
        const qint64 existing = readInt(line.value(QLatin1String("existing_stock_quantity")));
        if (applied) {
            // The stock already holds the document's quantity: it is not
            // added a second time.
            values->addWidget(new FixedValue(QStringLiteral("الرصيد الحالي"), numberFormat(existing), card),
                              1);
        } else {
            // Only shown: a damaged figure saturates rather than wraps around.
            values->addWidget(new FixedValue(QStringLiteral("الرصيد بعد الاستلام"),
                                             numberFormat(saturatingAdd(existing, received)), card),
                              1);
        }
    }
    column->addLayout(values);

    // An absent or non-array value reads as an empty array, which leaves out the heading as well.
    const QJsonArray batches = line.value(QLatin1String("batches")).toArray();
    if (!batches.isEmpty()) {
        column->addWidget(
            textLabel(QStringLiteral("التشغيلات الموثقة"), 700, 12.5, KorviTheme::onSurface, card));
        QStringList chips;
        for (const QJsonValue &entry : batches) {
            const QJsonObject batch = entry.toObject();
            const QString number = textOf(batch, QLatin1String("batch_number"));
            const QString batchExpiry = textOf(batch, QLatin1String("expiry_date"));
            // Number, quantity and expiry in that order, such as "B12 • 30 • 2027-05-01". A
            // missing number or expiry gets words of its own, so the three places keep their
            // meaning.
            chips.append((number.isEmpty() ? QStringLiteral("بلا رقم") : number) + QStringLiteral(" • ") +
                         numberFormat(readInt(batch.value(QLatin1String("quantity")))) +
                         QStringLiteral(" • ") +
                         (batchExpiry.isEmpty() ? QStringLiteral("بلا صلاحية") : batchExpiry));
        }
        column->addWidget(new BatchChips(chips, card));
    }

    QBoxLayout *inputs = nullptr;
    if (needsSetup) {
        column->addWidget(textLabel(QStringLiteral("أكمل بطاقة المادة قبل إضافتها للمخزون"), 800, 13,
                                    KorviTheme::amber, card));
        inputs = new QBoxLayout(QBoxLayout::LeftToRight);
        inputs->setSpacing(12);
        auto *price = new QLineEdit(card);
        price->setObjectName(QStringLiteral("stock-receipt-sale-") + lineKey);
        korvi::ui::takeWholeNumbers(price);
        auto *suffix = new QWidget(card);
        auto *suffixRow = new QHBoxLayout(suffix);
        suffixRow->setContentsMargins(0, 0, 0, 0);
        suffixRow->setSpacing(6);
        suffixRow->addWidget(price, 1);
        suffixRow->addWidget(textLabel(QStringLiteral("د.ع"), 700, 13, KorviTheme::onSurfaceVariant, suffix));
        inputs->addWidget(captioned(QStringLiteral("سعر البيع للوحدة الأساسية"), suffix, card), 1);
        auto *shelf = new QLineEdit(card);
        shelf->setObjectName(QStringLiteral("stock-receipt-shelf-") + lineKey);
        inputs->addWidget(captioned(QStringLiteral("موقع الرف"), shelf, card), 1);
        column->addLayout(inputs);
        // A line without a key cannot be applied; its inputs stay unkept
        // and the set-up check stops the apply.
        if (!lineKey.isEmpty() && !m_salePriceInputs.contains(lineKey)) {
            // A key already entered keeps its first inputs, which insert would otherwise replace.
            // Both maps are filled together, so a key in one is in the other too.
            m_salePriceInputs.insert(lineKey, price);
            m_shelfInputs.insert(lineKey, shelf);
        }
    }
    // Done last, when the layouts exist; inputs is still null here for a line already in stock.
    card->setSwitches(head, names, pill, inputs);
    return card;
}
