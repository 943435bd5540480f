#pragma once

#include "app/pos/desktop_pos_line.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The invoice's figures in whole dinars, computed together.
struct DesktopPosTotals
{
    qint64 subtotalIqd = 0;
    qint64 normalizedDiscountIqd = 0;
    qint64 totalIqd = 0;
    qint64 effectivePaidIqd = 0;
    qint64 changeIqd = 0;
    qint64 remainingIqd = 0;
    qint64 itemsCount = 0;
};

// The status figure of the totals strip and the payment summary.
struct DesktopPosPaymentStatus
{
    enum class Kind {
        Remaining,
        Change,
        Complete,
    };

    Kind kind = Kind::Complete;
    // "المتبقي", "الباقي" or "الحالة".
    QString label;
    // The amount as money, or "مكتملة".
    QString value;
    qint64 amountIqd = 0;
};

// The invoice of the point of sale: its lines and the payment data. A cart
// is never changed: every operation gives a cart, and one that cannot be
// done gives back this very cart (isSameCart tells). Copies share the data,
// so passing carts around is cheap.
//
// Money and quantities are checked 64-bit figures. Operations refuse what
// would pass the 64-bit range; the figures of a cart read from a damaged
// record throw KorviNumericOverflow (tryTotals gives none instead).
class DesktopPosCart final
{
public:
    static constexpr qint64 maxAmountIqd = 999'999'999'999;

    static QString cashMethod();
    static QString creditMethod();

    struct Fields
    {
        QList<DesktopPosLine> lines;
        // As entered; the figures use normalizedDiscountIqd.
        qint64 discountIqd = 0;
        QString paymentMethod = QStringLiteral("cash");
        std::optional<qint64> paidIqd;
        QString customerName;
        QString customerPhone;
        QString notes;
    };

    // The fields given to copyWith; those left out stay. clearPaid leaves
    // the cart with no amount paid, whatever paidIqd says.
    struct Changes
    {
        std::optional<QList<DesktopPosLine>> lines;
        std::optional<qint64> discountIqd;
        std::optional<QString> paymentMethod;
        std::optional<qint64> paidIqd;
        std::optional<QString> customerName;
        std::optional<QString> customerPhone;
        std::optional<QString> notes;
        bool clearPaid = false;
    };

    // A new empty cash invoice.
    DesktopPosCart();
    explicit DesktopPosCart(Fields fields);

    // Reads a held cart; lines without an item id are dropped. Throws
    // korvi::json::FormatError for a line whose unit is not a map.
    static DesktopPosCart fromJson(const QJsonObject &map);
    QJsonObject toJson() const;

    DesktopPosCart copyWith(const Changes &changes) const;
    // True when both are the same cart object: an operation that was refused.
    bool isSameCart(const DesktopPosCart &other) const { return m_data == other.m_data; }
    // The same lines and payment data.
    bool operator==(const DesktopPosCart &other) const;

    const QList<DesktopPosLine> &lines() const { return m_data->lines; }
    qint64 discountIqd() const { return m_data->discountIqd; }
    const QString &paymentMethod() const { return m_data->paymentMethod; }
    std::optional<qint64> paidIqd() const { return m_data->paidIqd; }
    const QString &customerName() const { return m_data->customerName; }
    const QString &customerPhone() const { return m_data->customerPhone; }
    const QString &notes() const { return m_data->notes; }
    bool isEmpty() const { return m_data->lines.isEmpty(); }
    // The line with that key, if any.
    std::optional<DesktopPosLine> lineFor(const QString &key) const;

    // Figures (each throws KorviNumericOverflow past the 64-bit range).
    qint64 subtotalIqd() const;
    qint64 normalizedDiscountIqd() const;
    qint64 totalIqd() const;
    qint64 effectivePaidIqd() const;
    qint64 changeIqd() const;
    qint64 remainingIqd() const;
    qint64 itemsCount() const;
    DesktopPosTotals totals() const;
    // The figures, or none when they pass the 64-bit range.
    std::optional<DesktopPosTotals> tryTotals() const noexcept;
    // "المتبقي" while something is due, else "الباقي" while change is due,
    // else "الحالة" "مكتملة". Throws as totals().
    DesktopPosPaymentStatus paymentStatus() const;
    static DesktopPosPaymentStatus paymentStatusOf(const DesktopPosTotals &totals);

    // Adds one inventory record in the unit with that id, or raises its line
    // by one; refused (this cart) when the unit is unknown, the item has no
    // id or stock, or the stock left after the item's other lines does not
    // hold the unit's minimum.
    DesktopPosCart addInventory(const QJsonObject &record, qint64 unitId) const;
    // Base units that the item's lines other than `excludedKey` take.
    qint64 usedBaseQuantityFor(qint64 inventoryId, const QString &excludedKey) const;
    // The most of the line's unit that the stock left after the item's other
    // lines allows.
    qint64 maxQuantityFor(const DesktopPosLine &line) const;
    // The line's quantity held within its minimum and maxQuantityFor; left
    // as it was when that maximum is below the minimum.
    DesktopPosCart updateQuantity(qint64 inventoryId, qint64 quantity, qint64 unitId) const;
    // The line's unit price held within 0 and maxAmountIqd.
    DesktopPosCart updatePrice(qint64 inventoryId, qint64 unitPriceIqd, qint64 unitId) const;
    DesktopPosCart remove(qint64 inventoryId, qint64 unitId) const;
    // Whether updateQuantity would raise, or lower, the line by one.
    bool canIncreaseQuantity(const QString &key) const noexcept;
    bool canDecreaseQuantity(const QString &key) const noexcept;

    // The items of the sale request. Throws KorviNumericOverflow.
    QList<QJsonObject> toSaleItems() const;

private:
    // A cart with these fields, or this cart when its figures would pass the
    // 64-bit range.
    DesktopPosCart accepted(Fields fields) const;

    std::shared_ptr<const Fields> m_data;
};
