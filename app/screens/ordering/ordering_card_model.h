#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QRgb>
#include <QStyledItemDelegate>

// One card of the ordering lists (orders, returns, delivered orders, an
// order's lines): an icon, a title, lines under it and, at the end, a figure
// or a chevron.
struct OrderingCard
{
    QString icon;
    QRgb tint = 0;
    QString title;
    // One or more lines, separated by "\n".
    QString body;
    // Shown at the end of the card; empty for none.
    QString trailing;
    // An arrow at the end: the card opens something.
    bool opens = false;
    // The record's id, for the page that handles a click.
    qint64 id = 0;
};

// The cards of one list, read by OrderingCardDelegate.
class OrderingCardModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        BodyRole = Qt::UserRole + 1,
        IconRole,
        TintRole,
        TrailingRole,
        OpensRole,
        IdRole,
    };

    explicit OrderingCardModel(QObject *parent = nullptr);

    void setCards(QList<OrderingCard> cards);
    const QList<OrderingCard> &cards() const { return m_cards; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<OrderingCard> m_cards;
};

// Paints an OrderingCard as a rounded white card, laid out from the start of
// the reading direction.
class OrderingCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int cardGap = 10;

    explicit OrderingCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
