#pragma once

#include "policy_values.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

// The policy rows of the policies page, read by PolicyRowDelegate.
class PolicyRowModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        LinkedRole,
        ExcludedRole,
    };

    explicit PolicyRowModel(QObject *parent = nullptr);

    // The server's rows, in its order.
    void setRows(QList<QJsonObject> rows);
    const QList<QJsonObject> &records() const { return m_records; }
    const QList<PolicyRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<QJsonObject> m_records;
    QList<PolicyRow> m_rows;
};

// Paints a policy row: a broken link in red for an item not linked to the
// catalogue (else a settings icon in teal), the name and the subtitle, and
// the amber "مستثناة" pill or an arrow at the end.
class PolicyRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PolicyRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
