#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>

class QListView;

// The lines of a purchase plan, in the server's order, read by
// PlanLineDelegate.
class PlanLineModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        LineRole = Qt::UserRole + 1,
    };

    explicit PlanLineModel(QObject *parent = nullptr);

    void setLines(QList<QJsonObject> lines);
    const QList<QJsonObject> &lines() const { return m_lines; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<QJsonObject> m_lines;
};

// Paints one plan line as a card: the product with its status pill, the
// four quantity chips, and one row per warehouse allocation (or the red
// "no offer" line).
class PlanLineDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardGap = 10;

    explicit PlanLineDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The chip texts of a line: label, ": " and the quantity.
    static QStringList chipTexts(const QJsonObject &line);
};

// A list of plan lines as tall as its cards, for a scrolling page.
QListView *planLineList(PlanLineModel *model, QWidget *parent);
