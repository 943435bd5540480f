/*
 * Builds the detail panel once and refills it for each focused item. The constructor puts two
 * pages in a stack, a hint at index 0 and the item's page at index 1, and setItem() picks between
 * them after writing the item's texts into the existing labels. The figure rows are made from
 * lineLabels and kept in m_lines, so setItem() fills them by position. The getters answer from the
 * labels and the stored raw texts, and check m_item first because clearing the panel leaves the
 * previous texts in place.
 */
#include "desktop_inventory_detail.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/checked_arithmetic.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// The order is shared with `values` in setItem(), which pairs label and figure by index alone. A
// label added, removed or moved here needs the same change there: one label too many would read
// past the end of that array.
const QString lineLabels[] = {
    QStringLiteral("الباركود"),     QStringLiteral("الكمية"),         QStringLiteral("حد التنبيه"),
    QStringLiteral("سعر الشراء"),   QStringLiteral("سعر البيع"),      QStringLiteral("هامش الوحدة"),
    QStringLiteral("قيمة المخزون"), QStringLiteral("تاريخ الانتهاء"), QStringLiteral("الرف"),
};

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget paints no background of its own; without this the palette colour set
    // below would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::outline));
    line->setPalette(palette);
    return line;
}

// The text with a break opportunity (a zero-width space) every few letters
// of a long run without spaces ("Amoxicillin/Clavulanate875mg…"): wrapped,
// it then takes the panel's width instead of widening the panel past its
// figures. Runs of Arabic letters are left whole, a break inside them
// would cut their joins.
QString breakable(const QString &text)
{
    // A break goes in before the 15th character of a run, which then counts as the first of the
    // next one. A run of 30 Latin letters gets breaks before its 15th and 29th, so 32 characters
    // come out.
    constexpr int runLimit = 14;
    QString shown;
    // Room for the largest possible number of breaks, one per 14 characters, so the string grows
    // without being reallocated.
    shown.reserve(text.size() + text.size() / runLimit);
    int run = 0;
    for (const QChar c : text) {
        const bool arabic = c.script() == QChar::Script_Arabic;
        // Spaces already allow a wrap, so the count starts again after one; an Arabic letter also
        // resets it, so mixed text is only cut inside its other runs.
        if (c.isSpace() || arabic) {
            run = 0;
        } else if (++run > runLimit) {
            shown.append(QChar(0x200B));
            run = 1;
        }
        shown.append(c);
    }
    return shown;
}

// Lines a name may take before it ends in "…"; the panel scrolls.
constexpr int nameLines = 8;

// A wrapped text that never sets the panel's width: its longest word would
// otherwise be its narrowest width.
void neverWidens(KorviLabel *label)
{
    // An explicit minimum replaces the one the layout would take from the label's size hint. It
    // has to be above 0, since 0 counts as no minimum set.
    label->setMinimumWidth(1);
}

} // namespace

// The order in which pages join m_pages matters: setItem() selects them by the numbers 0 and 1.
// Every label must exist before the first setItem() with an item, since that call writes to them
// without checking.
DesktopInventoryDetail::DesktopInventoryDetail(QWidget *parent)
    : QFrame(parent)
    , m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("inventory-detail"));
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    setFixedWidth(panelWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    auto *empty = new QWidget(m_pages);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(20, 20, 20, 20);
    auto *hint = textLabel(QStringLiteral("اختر مادة لعرض التفاصيل والقيم التشغيلية."), 600, 13,
                           KorviTheme::onSurfaceVariant, empty);
    hint->setLogicalAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(hint, 1);
    m_pages->addWidget(empty);

    auto *scroll = new QScrollArea(m_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The body follows the viewport's width and cannot be scrolled sideways, so anything wider
    // would be cut off. That is why the wrapped labels below go through neverWidens().
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    // Tight enough that the first window shows every figure of an item
    // without scrolling, with the two buttons under them.
    column->setContentsMargins(18, 12, 18, 8);
    column->setSpacing(4);
    m_name = textLabel(QString(), 800, 17, KorviTheme::onSurface, body);
    m_name->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    neverWidens(m_name);
    column->addWidget(m_name);
    m_scientific = textLabel(QString(), 500, 12, KorviTheme::onSurfaceVariant, body);
    m_scientific->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    neverWidens(m_scientific);
    column->addWidget(m_scientific);
    column->addWidget(divider(body));
    for (const QString &label : lineLabels) {
        auto *row = new QHBoxLayout();
        row->setSpacing(8);
        KorviLabel *name = textLabel(label, 500, 12.5, KorviTheme::onSurfaceVariant, body);
        name->setWordWrap(false);
        KorviLabel *value = textLabel(QString(), 800, 12.5, KorviTheme::onSurface, body);
        value->setWordWrap(false);
        value->setLogicalAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        // The label keeps its natural width and the value takes the rest of the row, which lets it
        // align to the far edge.
        row->addWidget(name, 0);
        row->addWidget(value, 1);
        column->addLayout(row);
        m_lines.append(std::make_pair(name, value));
    }
    // The divider, heading and text share one parent so that a single setVisible() in setItem()
    // shows or hides them together.
    m_notesSection = new QWidget(body);
    auto *notes = new QVBoxLayout(m_notesSection);
    notes->setContentsMargins(0, 4, 0, 0);
    notes->setSpacing(6);
    notes->addWidget(divider(m_notesSection));
    notes->addWidget(textLabel(QStringLiteral("الملاحظات"), 800, 13, KorviTheme::onSurface, m_notesSection));
    m_notes = textLabel(QString(), 500, 12.5, KorviTheme::onSurfaceVariant, m_notesSection);
    neverWidens(m_notes);
    notes->addWidget(m_notes);
    column->addWidget(m_notesSection);
    // Takes up the spare height, so a short item's rows stay together at the top instead of
    // spreading out.
    column->addStretch(1);
    scroll->setWidget(body);
    // Must come after setWidget(), which turns the widget's background filling on; the card's own
    // background would otherwise be covered.
    body->setAutoFillBackground(false);

    // The figures scroll; the two buttons stay at the foot of the panel.
    auto *itemPage = new QWidget(m_pages);
    auto *itemColumn = new QVBoxLayout(itemPage);
    itemColumn->setContentsMargins(0, 0, 0, 14);
    itemColumn->setSpacing(8);
    itemColumn->addWidget(scroll, 1);
    // One above the other: side by side, the panel's width cuts their labels.
    auto *buttons = new QVBoxLayout();
    buttons->setContentsMargins(14, 0, 14, 0);
    buttons->setSpacing(8);
    m_movement = new QPushButton(KorviIcons::icon(u"swap_vert", QColor::fromRgba(KorviTheme::primary), 20),
                                 QStringLiteral("تسجيل حركة مخزون"), itemPage);
    m_movement->setObjectName(QStringLiteral("inventory-detail-movement"));
    KorviTheme::setRole(m_movement, KorviTheme::Role::OutlinedButton);
    // The signal carries no item; a receiver reads the current one from item().
    connect(m_movement, &QPushButton::clicked, this, &DesktopInventoryDetail::stockMovementRequested);
    m_edit = new QPushButton(KorviIcons::icon(u"edit", QColor::fromRgba(KorviTheme::onPrimary), 20),
                             QStringLiteral("تعديل البيانات"), itemPage);
    m_edit->setObjectName(QStringLiteral("inventory-detail-edit"));
    KorviTheme::setRole(m_edit, KorviTheme::Role::FilledButton);
    connect(m_edit, &QPushButton::clicked, this, &DesktopInventoryDetail::editRequested);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_movement);
    itemColumn->addLayout(buttons);
    m_pages->addWidget(itemPage);
    // Starts on the hint page, once both pages are in the stack.
    setItem(std::nullopt);
}

// Keeps its own copy of the item, then refills the labels. Without an item only the page changes,
// and the old texts stay in the hidden labels.
void DesktopInventoryDetail::setItem(const std::optional<QJsonObject> &item)
{
    m_item = item;
    if (!item) {
        m_pages->setCurrentIndex(0);
        return;
    }
    const auto number = [&item](const char *key) { return inventoryInt(item->value(QLatin1String(key))); };
    const auto text = [&item](const char *key) {
        return inventoryText(item->value(QLatin1String(key)), QStringLiteral("-"));
    };
    m_title = inventoryProductName(*item);
    // Names as the table and paper show them, whole: a long name wraps
    // over the lines the panel can scroll.
    korvi::ui::showName(m_name, m_title, nameLines);
    const QString scientific = inventoryText(item->value(QLatin1String("scientific_name")));
    korvi::ui::showName(m_scientific, scientific, nameLines);
    m_scientific->setVisible(!scientific.isEmpty());
    const qint64 stock = number("stock_quantity");
    const qint64 purchase = number("purchase_price_iqd");
    const qint64 sale = number("sale_price_iqd");
    // Same order as lineLabels. The margin and the stock value are derived here: bought at 1000
    // and sold at 1250 with 12 in stock, they are 250 and 12000. A sale price below the purchase
    // price gives a negative margin.
    const QString values[] = {
        text("barcode"),
        QString::number(stock),
        QString::number(number("minimum_stock_quantity")),
        iqFormat(purchase),
        iqFormat(sale),
        iqFormat(saturatingSubtract(sale, purchase)),
        iqFormat(saturatingMultiply(stock, purchase)),
        text("expiry_date"),
        text("shelf_location"),
    };
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines.at(i).second->setText(values[i]);
    const QString notes = inventoryText(item->value(QLatin1String("notes")));
    // The label gets the text with break opportunities while m_notesText keeps it unchanged, so
    // notes() returns no zero-width spaces.
    m_notes->setText(breakable(notes));
    m_notesText = notes;
    m_notesSection->setVisible(!notes.isEmpty());
    // Switched last, so the page appears with its new texts already in place.
    m_pages->setCurrentIndex(1);
}

// Reads the texts back from the labels, so the result is what the panel displays, formatting
// included. The guard keeps a cleared panel from returning the previous item's figures.
QList<std::pair<QString, QString>> DesktopInventoryDetail::lines() const
{
    QList<std::pair<QString, QString>> lines;
    if (!m_item)
        return lines;
    for (const auto &[label, value] : m_lines)
        lines.append({label->text(), value->text()});
    return lines;
}

QString DesktopInventoryDetail::title() const
{
    return m_item ? m_title : QString();
}

// isHidden() reports the section's own flag, whereas isVisible() would also be false while the
// panel or a parent is not on screen.
QString DesktopInventoryDetail::notes() const
{
    return m_item && !m_notesSection->isHidden() ? m_notesText : QString();
}
