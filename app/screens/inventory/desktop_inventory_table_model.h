#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>

// The rows of the inventory view for the table and the cards: one item map
// per row, in display order. Whether a row is shown selected (ticked or the
// focused one) is the model's to say; the views only paint it.
class DesktopInventoryTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        CheckColumn,
        NameColumn,
        BarcodeColumn,
        StockColumn,
        AlertLevelColumn,
        PurchaseColumn,
        SaleColumn,
        ExpiryColumn,
        ShelfColumn,
        StatusColumn,
        // The row's menu: edit (or set up) and stock movement.
        ActionColumn,
        ColumnCount,
    };

    enum Role {
        ItemRole = Qt::UserRole + 1,
        ItemIdRole,
        // The scientific name under the name; empty when there is none.
        SecondLineRole,
        // True when the row is ticked or focused (the table's look).
        ShownSelectedRole,
        // True when the row's id is ticked (the cards' checkbox).
        TickedRole,
        // The status chip's text and colour (a QRgb), dated by the model's today.
        StatusTextRole,
        StatusColorRole,
    };

    explicit DesktopInventoryTableModel(QObject *parent = nullptr);

    // Replaces the rows; `today` dates the status chips.
    void setRows(QList<QJsonObject> rows, const QDate &today);
    // Changes which rows are ticked and focused, repainting them in place.
    void setSelection(const QSet<qint64> &selected, std::optional<qint64> focused);

    const QList<QJsonObject> &rows() const { return m_rows; }
    QJsonObject itemAt(int row) const { return m_rows.value(row); }
    bool isShownSelected(int row) const;
    bool isTicked(int row) const;
    // The first row with this id; -1 when none.
    int rowOfId(qint64 id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<QJsonObject> m_rows;
    QList<qint64> m_ids;
    QDate m_today;
    QSet<qint64> m_selected;
    std::optional<qint64> m_focused;
};
