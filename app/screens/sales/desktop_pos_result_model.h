#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>

#include <optional>

// The search results of the point of sale: inventory records as the
// management client returns them, read with the lenient readers of the
// invoice's records.
class DesktopPosResultModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        InventoryIdRole,
        OutOfStockRole,
        HighlightedRole,
    };

    static qint64 inventoryId(const QJsonObject &record);
    // "مادة دوائية" when the record names nothing.
    static QString productName(const QJsonObject &record);
    // Scientific name and barcode, the non-empty ones joined by " • ".
    static QString secondaryText(const QJsonObject &record);
    static QString barcode(const QJsonObject &record);
    static qint64 stock(const QJsonObject &record);
    static qint64 salePrice(const QJsonObject &record);
    // Also read from "minimum_stock_quantity", the key the server's records carry.
    static qint64 minimumStock(const QJsonObject &record);
    static bool isOutOfStock(const QJsonObject &record) { return stock(record) < 1; }
    // Stopped by the pharmacy (inactive): listed, never sold.
    static bool isStopped(const QJsonObject &record);
    // Stopped, out of stock, or priced below 0 (a broken record that is
    // never sold).
    static bool isUnsellable(const QJsonObject &record);
    // 1 or more and not above the minimum; never without a minimum.
    static bool isLowStock(const QJsonObject &record);
    // "موقوفة عن البيع", "سعر البيع غير صالح", "نافد", "كمية قليلة: N" or
    // "متوفر: N".
    static QString stockText(const QJsonObject &record);

    explicit DesktopPosResultModel(QObject *parent = nullptr);

    void setRecords(const QList<QJsonObject> &records);
    const QList<QJsonObject> &records() const { return m_records; }
    // The item of the running added-line feedback; only its row and the
    // previous one are redrawn.
    void setHighlightedId(std::optional<qint64> inventoryId);
    std::optional<qint64> highlightedId() const { return m_highlighted; }
    int rowOf(qint64 inventoryId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<QJsonObject> m_records;
    std::optional<qint64> m_highlighted;
};

// Paints one result row: the icon square, the names, the price over the
// stock state and the add button (a tick while the row is the feedback's).
// A product name too long for its room wraps to a second line, so the
// strength and form at its end stay in view; the row grows to hold it.
class DesktopPosResultDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 66;
    static constexpr int maxNameLines = 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The product name as the row shows it in a row of this width.
    static QStringList nameLines(const QJsonObject &record, int rowWidth, Qt::LayoutDirection direction);
    static int rowHeightFor(int nameLineCount);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
