#pragma once

#include "app/desktop/korvi_desktop_layout.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class KorviDesktopBarList;
class KorviMetricTile;
class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

// The seven figures of the operations summary, read from the dashboard
// answer's "inventory", "sales_today" and "orders" records. A figure the
// answer does not hold, or holds as no whole number, is unknown (the local
// copy's dashboard has no "orders"): it shows "—", never 0.
struct ManagementDashboardFigures
{
    std::optional<qint64> itemsCount;
    std::optional<qint64> lowStockCount;
    std::optional<qint64> stockValueIqd;
    std::optional<qint64> saleValueIqd;
    std::optional<qint64> salesTodayIqd;
    std::optional<qint64> salesTodayCount;
    std::optional<qint64> activeOrders;

    static ManagementDashboardFigures fromJson(const QJsonObject &answer);
};

// Tab 0 of the management page: the header with its refresh button, six
// metric tiles in as many columns as the width allows, the comparison of the
// stock's purchase and sale values and the follow-up table. Counts are plain
// integers, money is in dinars with separators; an unknown figure is "—".
// `notice`, when not empty, says where the figures came from.
class ManagementDashboardView final : public QWidget
{
    Q_OBJECT

public:
    ManagementDashboardView(const ManagementDashboardFigures &figures, std::function<void()> refresh,
                            const QString &notice = {}, QWidget *parent = nullptr);

    const QList<KorviMetricTile *> &tiles() const { return m_tiles; }
    KorviDesktopBarList *bars() const { return m_bars; }
    QPushButton *refreshButton() const { return m_refresh; }
    // Label and value of each follow-up row, in order.
    const QList<std::pair<QString, QString>> &followUpRows() const { return m_rows; }
    // The metrics the current width gives.
    const KorviDesktopLayout &layoutMetrics() const { return m_metrics; }
    // The panels stand side by side.
    bool panelsSideBySide() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *followUpTable();
    void relayout();

    ManagementDashboardFigures m_figures;
    std::function<void()> m_onRefresh;
    KorviDesktopLayout m_metrics;
    QWidget *m_content = nullptr;
    QBoxLayout *m_column = nullptr;
    QGridLayout *m_tileGrid = nullptr;
    QBoxLayout *m_panels = nullptr;
    QGridLayout *m_table = nullptr;
    QList<KorviMetricTile *> m_tiles;
    KorviDesktopBarList *m_bars = nullptr;
    QPushButton *m_refresh = nullptr;
    QList<std::pair<QString, QString>> m_rows;
    int m_columns = 0;
};
