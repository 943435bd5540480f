#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class KorviMetricTile;
class QHBoxLayout;
class QPushButton;

namespace management_ui {
class ManagementInfoCard;
}

// Tab 2 of the management page: the header with "بيع", and below it the
// sales of the load (a progress mark, the failure, an empty state or one
// card per sale in the order of the list).
class ManagementSalesView final : public QWidget
{
    Q_OBJECT

public:
    // `notice`, when not empty, stands above the list (the list is the
    // local copy's, not the server's).
    ManagementSalesView(bool loading, const std::optional<QString> &error, const QList<QJsonObject> &sales,
                        std::function<void()> newSale, std::function<void()> refresh,
                        const QString &notice = {}, QWidget *parent = nullptr);

    // The card's title and subtitle for a sale.
    static QString titleOf(const QJsonObject &sale);
    static QString subtitleOf(const QJsonObject &sale);

    const QList<management_ui::ManagementInfoCard *> &cards() const { return m_cards; }
    QPushButton *saleButton() const { return m_sale; }
    QPushButton *refreshButton() const { return m_refresh; }
    QHBoxLayout *printSlot() const { return m_printSlot; }

private:
    QList<management_ui::ManagementInfoCard *> m_cards;
    QPushButton *m_sale = nullptr;
    QPushButton *m_refresh = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
    std::function<void()> m_onSale;
    std::function<void()> m_onRefresh;
};

// What the reports tab shows: the period's reports and the dashboard's
// whole stock counts, each where its read answered.
struct ManagementReportsFigures
{
    // The reports answer; unset when its read failed.
    std::optional<QJsonObject> reports;
    // The dashboard's "inventory" record when it is of this moment: its
    // whole counts stand for the reports' lists, which are cut at their
    // limit. Unset when its read failed or gave an earlier kept answer.
    std::optional<QJsonObject> wholeInventory;
    // Where the figures came from, when not from the server (empty else).
    QString notice;
    // "label: sentence" of each read that failed.
    QStringList failures;

    // The reports' lists hold this many items at most.
    static constexpr int listLimit = 50;
};

// Tab 3 of the management page: four figures of the reports (sales count
// and total, low stock, near expiry) and the best-selling items. A figure
// of a read that failed is "—"; a cut list counts "at least" its limit
// unless the whole count is known.
class ManagementReportsView final : public QWidget
{
    Q_OBJECT

public:
    ManagementReportsView(const ManagementReportsFigures &figures, std::function<void()> refresh,
                          QWidget *parent = nullptr);

    const QList<KorviMetricTile *> &tiles() const { return m_tiles; }
    const QList<management_ui::ManagementInfoCard *> &cards() const { return m_cards; }
    QPushButton *refreshButton() const { return m_refresh; }
    QHBoxLayout *printSlot() const { return m_printSlot; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sizeTiles();

    QList<KorviMetricTile *> m_tiles;
    QList<management_ui::ManagementInfoCard *> m_cards;
    QPushButton *m_refresh = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
    QWidget *m_grid = nullptr;
    std::function<void()> m_onRefresh;
};
