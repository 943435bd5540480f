/*
 * Builds two pages from JSON that is already loaded: a list of sales, and a page of report figures
 * with the best sellers. Both are filled once, in their constructors, and have no setters for the
 * data, so a new load needs a new widget; the buttons only run the callbacks handed in. The sales
 * page stops at the first state that applies. The reports page joins two optional records and
 * keeps "not answered" apart from "empty". While a page is built, its lists of cards and tiles
 * also tell where the next one goes.
 */
#include "management_sales_view.h"

#include "app/models/json_readers.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QJsonArray>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using management_ui::ManagementInfoCard;

namespace {

// The value as text; `fallback` when the key is missing or null.
QString textOr(const QJsonObject &record, const QString &key, const QString &fallback)
{
    // Only an undefined (missing) or null value gives the fallback; an empty text or a 0 counts as
    // a value and goes through recordText().
    const QJsonValue value = record.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    return korvi::json::recordText(value);
}

// A vertically scrolling column in `parent`'s layout, with the page's
// paddings; returns the column's layout.
QVBoxLayout *scrollingColumn(QWidget *parent, QBoxLayout *into, const QMargins &margins)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    into->addWidget(scroll, 1);
    // Made without a parent; setWidget() hands it to the scroll area, which then owns it. Callers
    // get it back through the returned column's parentWidget() and use it as the parent of what
    // they add.
    auto *content = new QWidget;
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(0);
    return column;
}

} // namespace

// --- sales ---------------------------------------------------------------------------

QString ManagementSalesView::titleOf(const QJsonObject &sale)
{
    // Counts the entries of "items", not their quantities: a sale "S-12" with two entries reads
    // "S-12 • 2 مادة" however many units each one holds. A missing list counts as 0.
    return textOr(sale, QStringLiteral("sale_number"), QStringLiteral("بيع")) + QStringLiteral(" • ") +
           QString::number(sale.value(QStringLiteral("items")).toArray().size()) + QStringLiteral(" مادة");
}

QString ManagementSalesView::subtitleOf(const QJsonObject &sale)
{
    // The payment method is shown as the record holds it, untranslated, and a sale without one
    // reads as "cash".
    return iqFormat(korvi::json::asInt(sale.value(QStringLiteral("total_iqd")))) + QStringLiteral(" • ") +
           textOr(sale, QStringLiteral("payment_method"), QStringLiteral("cash"));
}

ManagementSalesView::ManagementSalesView(bool loading, const std::optional<QString> &error,
                                         const QList<QJsonObject> &sales, std::function<void()> newSale,
                                         std::function<void()> refresh, const QString &notice,
                                         QWidget *parent)
    : QWidget(parent)
    , m_onSale(std::move(newSale))
    , m_onRefresh(std::move(refresh))
{
    setObjectName(QStringLiteral("management-sales"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 0);
    outer->setSpacing(12);
    // The header is built before the early returns below, so the refresh and sale buttons exist
    // and work while loading, after a failure and with no sales.
    management_ui::HeaderRow header = management_ui::headerRow(
        QStringLiteral("المبيعات اليومية"), QStringLiteral("بيع مباشر وتحديث مخزون تلقائي"),
        QStringLiteral("management-sales-print-slot"), this);
    m_printSlot = header.printSlot;
    m_printSlot->addWidget(new KorviModulePrintButton(KorviPrintModule::sales, true, {}, this));
    m_refresh = management_ui::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), this);
    m_refresh->setObjectName(QStringLiteral("sales-refresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_onRefresh)
            m_onRefresh();
    });
    header.row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    m_sale = new QPushButton(KorviIcons::icon(u"add", QColor::fromRgba(KorviTheme::onPrimary), 20),
                             QStringLiteral("بيع"), this);
    m_sale->setObjectName(QStringLiteral("sales-new"));
    KorviTheme::setRole(m_sale, KorviTheme::Role::FilledButton);
    connect(m_sale, &QPushButton::clicked, this, [this] {
        if (m_onSale)
            m_onSale();
    });
    header.row->addWidget(m_sale, 0, Qt::AlignVCenter);
    outer->addLayout(header.row);

    // Loading wins over an error, and an error over the list, so sales passed along with either
    // are not shown and cards() stays empty.
    if (loading) {
        outer->addWidget(management_ui::loadingView(this), 1);
        return;
    }
    if (error) {
        outer->addWidget(management_ui::failedView(QStringLiteral("تعذر تحميل المبيعات"), *error, this), 1);
        return;
    }
    // Comes before the empty check, so an empty list from the local copy still says where it came
    // from.
    if (!notice.isEmpty()) {
        outer->addWidget(korvi::ui::figuresSourceNotice(notice, QStringLiteral("sales-local-notice"), this));
    }
    if (sales.isEmpty()) {
        auto *empty = new KorviEmptyState(QStringLiteral("receipt_long"), QStringLiteral("لا توجد مبيعات"),
                                          QStringLiteral("سجّل أول بيع من زر بيع في الأعلى."), {}, {}, this);
        empty->setObjectName(QStringLiteral("sales-empty"));
        outer->addWidget(empty, 1);
        return;
    }
    // No side margins here, since the outer layout already has 16 on each side. The header stays
    // outside this column and does not scroll with the cards.
    QVBoxLayout *column = scrollingColumn(this, outer, QMargins(0, 0, 0, 28));
    QWidget *content = column->parentWidget();
    for (const QJsonObject &sale : sales) {
        if (!m_cards.isEmpty())
            column->addSpacing(10);
        auto *card =
            new ManagementInfoCard(QStringLiteral("point_of_sale"), titleOf(sale), subtitleOf(sale), content);
        card->setObjectName(QStringLiteral("sale-card"));
        m_cards.append(card);
        column->addWidget(card);
    }
    column->addStretch(1);
}

// --- reports -------------------------------------------------------------------------

ManagementReportsView::ManagementReportsView(const ManagementReportsFigures &shown,
                                             std::function<void()> refresh, QWidget *parent)
    : QWidget(parent)
    , m_onRefresh(std::move(refresh))
{
    setObjectName(QStringLiteral("management-reports"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Unlike the sales page, the header goes inside the scrolling column, so the outer layout has
    // no margins and the column carries them all.
    QVBoxLayout *column = scrollingColumn(this, outer, QMargins(16, 16, 16, 28));
    QWidget *content = column->parentWidget();

    management_ui::HeaderRow header = management_ui::headerRow(
        QStringLiteral("تقارير الصيدلية"), QStringLiteral("مبيعات، نواقص، نفاد، وأكثر مواد مبيعاً"),
        QStringLiteral("management-reports-print-slot"), content);
    m_printSlot = header.printSlot;
    m_printSlot->addWidget(
        new KorviModulePrintButton(KorviPrintModule::managementOverview, true, {}, content));
    m_refresh = management_ui::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), content);
    m_refresh->setObjectName(QStringLiteral("reports-refresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_onRefresh)
            m_onRefresh();
    });
    header.row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header.row);
    column->addSpacing(12);

    if (!shown.notice.isEmpty())
        column->addWidget(
            korvi::ui::figuresSourceNotice(shown.notice, QStringLiteral("reports-local-notice"), content));
    if (!shown.failures.isEmpty()) {
        auto *failed =
            korvi::ui::textLabel(shown.failures.join(QLatin1Char('\n')), 700, 11, KorviTheme::error, content);
        failed->setObjectName(QStringLiteral("reports-failures"));
        failed->setWordWrap(true);
        column->addWidget(failed);
    }
    // One gap serves both the notice and the failures; with neither, the figures follow the
    // header's own gap.
    if (!shown.notice.isEmpty() || !shown.failures.isEmpty())
        column->addSpacing(12);

    const QJsonObject reports = shown.reports.value_or(QJsonObject());
    // The empty record above makes the lookups below work without an answer, but then a failed
    // read looks like empty lists. This flag keeps the two apart, for the list counts and for the
    // best sellers.
    const bool known = shown.reports.has_value();
    const QJsonObject sales = management_ui::recordOf(reports, QStringLiteral("sales"));
    const QJsonObject inventory = management_ui::recordOf(reports, QStringLiteral("inventory"));
    const QJsonObject whole = shown.wholeInventory.value_or(QJsonObject());
    // A list of 50 entries may have been cut at listLimit, so its length alone cannot stand for
    // the count. The dashboard's whole count is therefore passed beside it, along with whether the
    // reports answered at all.
    const auto listCount = [&](const QString &list, const QString &wholeKey) {
        return listCountText(management_ui::knownFigure(whole, wholeKey), known,
                             inventory.value(list).toArray().size(), ManagementReportsFigures::listLimit);
    };
    struct Figure
    {
        const char16_t *label;
        QString value;
        const char16_t *icon;
        QRgb accent;
    };
    const Figure figures[] = {
        {u"عدد المبيعات", countFigureText(management_ui::knownFigure(sales, QStringLiteral("count"))),
         u"receipt_long", 0xFF00B8A9},
        {u"الإجمالي", moneyFigureText(management_ui::knownFigure(sales, QStringLiteral("total_iqd"))),
         u"payments", 0xFF00B8A9},
        {u"نواقص", listCount(QStringLiteral("low_stock"), QStringLiteral("low_stock_count")), u"warning",
         0xFFF59E0B},
        {u"قرب النفاد", listCount(QStringLiteral("expiring_soon"), QStringLiteral("expiring_soon_count")),
         u"event_busy", 0xFF334155},
    };
    m_grid = new QWidget(content);
    auto *grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (const Figure &figure : figures) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(figure.icon), QString::fromUtf16(figure.label),
                                         figure.value, QColor::fromRgba(figure.accent), m_grid);
        tile->setObjectName(QStringLiteral("report-metric"));
        // The size before the append is the tile's index: 0 to 3 land at (0,0), (0,1), (1,0) and
        // (1,1). Appending first would shift every tile by one cell.
        grid->addWidget(tile, m_tiles.size() / 2, m_tiles.size() % 2);
        m_tiles.append(tile);
    }
    column->addWidget(m_grid);
    // Without the reports nothing is known of the best sellers: no
    // "not enough data" stands for them.
    if (!known) {
        // cards() stays empty on this path. The return must stay below the making of m_grid, which
        // sizeTiles() uses without a null check.
        column->addStretch(1);
        return;
    }
    column->addSpacing(18);
    column->addWidget(new KorviSectionHeader(QStringLiteral("الأكثر مبيعاً"), {}, content));
    column->addSpacing(10);

    const QJsonArray top = reports.value(QStringLiteral("top_items")).toArray();
    // Also true when "top_items" is missing. The hint card joins m_cards under the same object
    // name as real items, so one card in cards() may mean no best seller.
    if (top.isEmpty()) {
        auto *card =
            new ManagementInfoCard(QStringLiteral("insert_chart"), QStringLiteral("لا توجد بيانات كافية"),
                                   QStringLiteral("سجّل مبيعات حتى تظهر المواد الأكثر حركة."), content);
        card->setObjectName(QStringLiteral("top-item-card"));
        m_cards.append(card);
        column->addWidget(card);
    }
    for (const QJsonValue &value : top) {
        const QJsonObject item = value.toObject();
        if (!m_cards.isEmpty())
            column->addSpacing(8);
        auto *card = new ManagementInfoCard(
            QStringLiteral("trending_up"),
            textOr(item, QStringLiteral("product_name_snapshot"), QStringLiteral("مادة")),
            QStringLiteral("الكمية: ") + textOr(item, QStringLiteral("total_quantity"), QStringLiteral("0")) +
                QStringLiteral(" • ") + iqFormat(korvi::json::asInt(item.value(QStringLiteral("total_iqd")))),
            content);
        card->setObjectName(QStringLiteral("top-item-card"));
        m_cards.append(card);
        column->addWidget(card);
    }
    column->addStretch(1);
}

void ManagementReportsView::resizeEvent(QResizeEvent *event)
{
    // The tile heights depend on the grid's width, so they are set again whenever the view's size
    // changes.
    QWidget::resizeEvent(event);
    sizeTiles();
}

// The 12 taken off the width is the grid's spacing between its two columns; change both together.
void ManagementReportsView::sizeTiles()
{
    // Each tile is 1.35 times as wide as high, but never lower than its own
    // content nor taller than a desktop figure needs.
    const int tileWidth = (m_grid->width() - 12) / 2;
    // A grid 312 wide gives tiles of 150 and a height of 111; at 812 the tile is 400 wide and its
    // 296 is held to 150. If the content needs 170, the inner max() raises the upper limit to 170
    // too, because std::clamp is undefined when the lower limit exceeds the upper.
    for (KorviMetricTile *tile : std::as_const(m_tiles))
        tile->setFixedHeight(std::clamp(int(tileWidth / 1.35), tile->sizeHint().height(),
                                        std::max(tile->sizeHint().height(), 150)));
}
