#pragma once

#include <QAbstractTableModel>
#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>

// The rows of the procurement workspace's orders table, as the view model
// gives them: number, supplier, status pill, payment, total, date and the
// open action. Texts are read once per row when the rows are set, so a
// scroll or a repaint reads no record.
class ProcurementOrdersModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        Number,
        Warehouse,
        Status,
        Payment,
        Total,
        Date,
        Action,
        ColumnCount,
    };
    enum Role {
        // The status pill's colour (QColor) and icon name.
        StatusColorRole = Qt::UserRole + 1,
        StatusIconRole,
        OrderRole,
    };

    explicit ProcurementOrdersModel(QObject *parent = nullptr);

    void setRows(QList<QJsonObject> rows);
    const QList<QJsonObject> &rows() const { return m_rows; }

    // The pill's icon and colour of a status.
    static QString statusIcon(const QString &status);
    static QRgb statusColor(const QString &status);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row
    {
        QString cells[ColumnCount];
        QString status;
    };

    QList<QJsonObject> m_rows;
    QList<Row> m_texts;
};

// Paints the status pill and the open button of the orders table; the
// other cells are plain text.
class ProcurementOrdersDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 52;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
