/*
 * Turns the dashboard answer into optional figures and lays them out as a scrolling page: header,
 * metric tiles, value comparison and follow-up table. The constructor copies the figures and
 * builds the widgets from them once; nothing here refreshes those widgets later, so new figures
 * need a new view. Spacing, tile columns and panel direction are left to relayout(), which runs at
 * the end of the constructor and again on each resize. It works on the column, tile grid, panels
 * and table, so those must exist before its first call.
 */
#include "management_dashboard_view.h"

#include "app/desktop/korvi_desktop_bar_list.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;
using management_ui::knownFigure;
using management_ui::recordOf;

// Splits the answer into its three records first, then reads each figure on its own, so one
// unknown figure leaves the others intact. For example, an answer without "orders" still yields
// the stock and sales figures, and just activeOrders stays empty.
ManagementDashboardFigures ManagementDashboardFigures::fromJson(const QJsonObject &answer)
{
    const QJsonObject inventory = recordOf(answer, QStringLiteral("inventory"));
    const QJsonObject sales = recordOf(answer, QStringLiteral("sales_today"));
    const QJsonObject orders = recordOf(answer, QStringLiteral("orders"));
    ManagementDashboardFigures figures;
    figures.itemsCount = knownFigure(inventory, QStringLiteral("items_count"));
    figures.lowStockCount = knownFigure(inventory, QStringLiteral("low_stock_count"));
    figures.stockValueIqd = knownFigure(inventory, QStringLiteral("stock_value_iqd"));
    figures.saleValueIqd = knownFigure(inventory, QStringLiteral("sale_value_iqd"));
    figures.salesTodayIqd = knownFigure(sales, QStringLiteral("total_iqd"));
    figures.salesTodayCount = knownFigure(sales, QStringLiteral("count"));
    figures.activeOrders = knownFigure(orders, QStringLiteral("active_count"));
    return figures;
}

// Keeps the figures as a member because followUpTable() reads m_figures, while the tiles and bars
// below read the parameter directly. Both hold the same values.
ManagementDashboardView::ManagementDashboardView(const ManagementDashboardFigures &figures,
                                                 std::function<void()> refresh, const QString &notice,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_figures(figures)
    , m_onRefresh(std::move(refresh))
{
    setObjectName(QStringLiteral("management-dashboard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it and deletes it.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    scroll->setWidget(m_content);
    scroll->viewport()->setAutoFillBackground(false);

    m_column = new QVBoxLayout(m_content);
    management_ui::HeaderRow header = management_ui::headerRow(
        QStringLiteral("ملخص التشغيل"), QStringLiteral("مؤشرات الصيدلية الحالية دون تكرار تنقل الهاتف"),
        QStringLiteral("management-overview-print-slot"), m_content);
    header.printSlot->addWidget(
        new KorviModulePrintButton(KorviPrintModule::managementOverview, false, {}, m_content));
    header.row->addSpacing(8);
    m_refresh = management_ui::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), m_content);
    m_refresh->setObjectName(QStringLiteral("management-refresh"));
    // The callback may be an empty std::function, and calling one throws, so it is tested at each
    // click.
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        if (m_onRefresh)
            m_onRefresh();
    });
    header.row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    m_column->addLayout(header.row);
    if (!notice.isEmpty())
        m_column->addWidget(
            korvi::ui::figuresSourceNotice(notice, QStringLiteral("management-local-notice"), m_content));

    struct Metric
    {
        const char16_t *label;
        QString value;
        const char16_t *icon;
        QRgb accent;
    };
    // The order here is the order of the tiles, since relayout() places them by index. The accents
    // carry a full alpha byte because QColor::fromRgba keeps the alpha it is given; without 0xFF
    // the colour would be transparent.
    const Metric metrics[] = {
        {u"مواد المخزون", countFigureText(figures.itemsCount), u"inventory_2", 0xFF007F7A},
        {u"نواقص", countFigureText(figures.lowStockCount), u"warning", 0xFFF59E0B},
        {u"مبيعات اليوم", moneyFigureText(figures.salesTodayIqd), u"point_of_sale", 0xFF2563EB},
        {u"طلبات نشطة", countFigureText(figures.activeOrders), u"local_shipping", 0xFF334155},
        {u"قيمة الشراء", moneyFigureText(figures.stockValueIqd), u"account_balance", 0xFF7C5AC7},
        {u"قيمة البيع", moneyFigureText(figures.saleValueIqd), u"sell", 0xFF16A34A},
    };
    // The tiles are only collected here. Their place in the grid depends on the column count,
    // which relayout() works out.
    m_tileGrid = new QGridLayout;
    for (const Metric &metric : metrics) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(metric.icon), QString::fromUtf16(metric.label),
                                         metric.value, QColor::fromRgba(metric.accent), m_content);
        tile->setObjectName(QStringLiteral("management-metric"));
        m_tiles.append(tile);
    }
    m_column->addLayout(m_tileGrid);

    // The comparison needs both values: one alone draws no bars.
    QList<KorviDesktopBarItem> values;
    // Tests that both values are known, not that they are above zero, so a known 0 still gets its
    // bar. With a purchase value of 500000 and an unknown sale value the list stays empty, and the
    // bar list gets its no-data sentence instead.
    if (figures.stockValueIqd && figures.saleValueIqd)
        values = {
            {QStringLiteral("قيمة الشراء"), double(*figures.stockValueIqd), iqFormat(*figures.stockValueIqd)},
            {QStringLiteral("قيمة البيع"), double(*figures.saleValueIqd), iqFormat(*figures.saleValueIqd)}};
    m_bars = new KorviDesktopBarList(values, QStringLiteral("لا توجد بيانات للتوزيع."));
    m_bars->setObjectName(QStringLiteral("management-bars"));
    QFrame *comparison = management_ui::panel(QStringLiteral("مقارنة قيم المخزون"), m_bars, m_content);
    comparison->setObjectName(QStringLiteral("management-comparison"));
    QFrame *followUp = management_ui::panel(QStringLiteral("مؤشرات المتابعة"), followUpTable(), m_content);
    followUp->setObjectName(QStringLiteral("management-follow-up"));
    m_panels = new QBoxLayout(QBoxLayout::TopToBottom);
    m_panels->addWidget(comparison, 1, Qt::AlignTop);
    m_panels->addWidget(followUp, 1, Qt::AlignTop);
    m_column->addLayout(m_panels);
    m_column->addStretch(1);
    // Puts the tiles into the grid for the first time: m_columns starts at 0, so the column count
    // differs and the placing branch runs. It needs m_panels and m_table, so it comes last.
    relayout();
}

// Fills m_rows and builds the grid from it, so followUpRows() reports the same texts that the
// labels show. It also sets m_table, which relayout() needs for its column stretch.
QWidget *ManagementDashboardView::followUpTable()
{
    auto *table = new QWidget;
    m_table = new QGridLayout(table);
    m_table->setContentsMargins(0, 0, 0, 0);
    m_table->setHorizontalSpacing(12);
    m_table->setVerticalSpacing(0);
    m_rows = {{QStringLiteral("إجمالي المواد"), countFigureText(m_figures.itemsCount)},
              {QStringLiteral("نواقص المخزون"), countFigureText(m_figures.lowStockCount)},
              {QStringLiteral("الطلبات النشطة"), countFigureText(m_figures.activeOrders)},
              {QStringLiteral("فواتير اليوم"), countFigureText(m_figures.salesTodayCount)}};
    // Each entry takes two grid rows: its label and value on row i * 2 and its rule on the odd row
    // after it. The third entry, i = 2, therefore stands on row 4 with its rule on row 5.
    for (int i = 0; i < m_rows.size(); ++i) {
        KorviLabel *label = textLabel(m_rows.at(i).first, 700, 12.5, KorviTheme::onSurfaceVariant, table);
        KorviLabel *value = textLabel(m_rows.at(i).second, 900, 13, KorviTheme::onSurface, table);
        value->setObjectName(QStringLiteral("follow-up-value"));
        value->setLogicalAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        label->setContentsMargins(0, 9, 0, 9);
        value->setContentsMargins(0, 9, 0, 9);
        m_table->addWidget(label, i * 2, 0);
        m_table->addWidget(value, i * 2, 1);
        // A thin grey rule under every row.
        auto *rule = new QFrame(table);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: #E5E7EB;"));
        m_table->addWidget(rule, i * 2 + 1, 0, 1, 2);
    }
    return table;
}

bool ManagementDashboardView::panelsSideBySide() const
{
    // Both horizontal directions count, so the answer rests on the axis and not on which of the
    // two was set.
    return m_panels->direction() == QBoxLayout::LeftToRight ||
           m_panels->direction() == QBoxLayout::RightToLeft;
}

void ManagementDashboardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Derives the layout from the view's own width and applies it. Spacing and heights are set on
// every call; moving the tiles and turning the panels happens only when the column count or
// direction changes.
void ManagementDashboardView::relayout()
{
    m_metrics = KorviDesktopLayout::resolve(1.0, width());
    m_column->setContentsMargins(m_metrics.padding, m_metrics.padding, m_metrics.padding, m_metrics.padding);
    m_column->setSpacing(m_metrics.gap);
    m_tileGrid->setSpacing(m_metrics.gap);
    // The kit's tile stands its icon above the figure, so it keeps its own
    // height where the layout's card height is lower.
    for (KorviMetricTile *tile : std::as_const(m_tiles))
        tile->setFixedHeight(std::max(m_metrics.metricHeight, tile->sizeHint().height()));
    // Skips the regrouping while the count is unchanged. Otherwise the tiles leave the grid, which
    // does not delete them, and return by index: with four columns, tile 5 goes to row 5 / 4 = 1,
    // column 5 % 4 = 1.
    if (m_columns != m_metrics.columns) {
        m_columns = m_metrics.columns;
        for (KorviMetricTile *tile : std::as_const(m_tiles))
            m_tileGrid->removeWidget(tile);
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tileGrid->addWidget(m_tiles.at(i), i / m_columns, i % m_columns);
        // Also resets the columns no longer in use. Going from three columns to two, column 2
        // would otherwise keep its stretch and hold back a share of the width while empty.
        for (int c = 0; c < 6; ++c)
            m_tileGrid->setColumnStretch(c, c < m_columns ? 1 : 0);
    }
    m_panels->setSpacing(m_metrics.gap);
    const QBoxLayout::Direction direction =
        m_metrics.wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_panels->direction() != direction)
        m_panels->setDirection(direction);
    // Side by side the label takes two thirds of the table; stacked, half.
    m_table->setColumnStretch(0, m_metrics.wide ? 2 : 1);
    m_table->setColumnStretch(1, 1);
}
