#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// The argument error of a unit conversion given a negative quantity.
class KorviUnitArgumentError final : public std::invalid_argument
{
public:
    KorviUnitArgumentError(QString name, qint64 value);

    static QString text();
    // The argument's name ("enteredQuantity") and the value it was given.
    const QString &name() const noexcept { return m_name; }
    qint64 value() const noexcept { return m_value; }
    const QString &message() const noexcept { return m_message; }

private:
    QString m_name;
    qint64 m_value;
    QString m_message;
};

// A unit in which a stock item is sold (a strip of 10, a box of 30). Stock
// is always counted in base units; converting an entered quantity to base
// units or to dinars is a checked 64-bit product. An immutable value.
class KorviProductUnit final
{
public:
    static QString baseNameAr();
    static QString baseCode();

    struct Fields
    {
        qint64 id = 0;
        QString code = QStringLiteral("base");
        QString nameAr = QStringLiteral("وحدة أساسية");
        std::optional<QString> nameEn;
        qint64 factorToBase = 1;
        qint64 unitPriceIqd = 0;
        bool isBase = true;
        bool canSell = true;
        bool isActive = true;
        qint64 minimumOrderQuantity = 1;
        std::optional<QString> barcode;
    };

    // The base unit with no id and no price.
    KorviProductUnit();
    // Keeps the unit's bounds whatever is given: a factor and a minimum of at
    // least 1, a price of at least 0 and a non-empty Arabic name.
    explicit KorviProductUnit(Fields fields);

    // Base units in the largest unit a record may describe: with quantities
    // held to 999,999, a line's base quantity stays far from the 64-bit limit.
    static constexpr qint64 maxFactorToBase = 999'999;

    static KorviProductUnit fromJson(const QJsonObject &map);
    // False for a unit record that describes no sellable unit but a broken
    // one: a factor beyond maxFactorToBase or the 64-bit range (read as 1 it
    // would sell a box as one tablet), or a price below 0 or beyond range.
    static bool isValidRecord(const QJsonObject &map);
    QJsonObject toJson() const;

    // The sellable, active units of a record's units value (a list of unit
    // maps), largest factor first and equal factors by Arabic name; the
    // fallback alone when none qualifies. Never empty.
    static QList<KorviProductUnit> listFromJson(const QJsonValue &value, const KorviProductUnit &fallback);

    qint64 id() const { return m_fields.id; }
    const QString &code() const { return m_fields.code; }
    const QString &nameAr() const { return m_fields.nameAr; }
    const std::optional<QString> &nameEn() const { return m_fields.nameEn; }
    qint64 factorToBase() const { return m_fields.factorToBase; }
    qint64 unitPriceIqd() const { return m_fields.unitPriceIqd; }
    bool isBase() const { return m_fields.isBase; }
    bool canSell() const { return m_fields.canSell; }
    bool isActive() const { return m_fields.isActive; }
    qint64 minimumOrderQuantity() const { return m_fields.minimumOrderQuantity; }
    const std::optional<QString> &barcode() const { return m_fields.barcode; }
    const Fields &fields() const { return m_fields; }

    // Base units in that many of this unit. Throws KorviUnitArgumentError
    // for a negative quantity and KorviNumericOverflow past the 64-bit range.
    qint64 baseQuantityFor(qint64 enteredQuantity) const;
    // Dinars for that many of this unit; fails as baseQuantityFor.
    qint64 lineTotalIqd(qint64 enteredQuantity) const;
    // Whole units in that much base stock (0 when there is none).
    qint64 wholeUnitsIn(qint64 availableBaseQuantity) const;
    // Whether a line in this unit may be started from that much stock:
    // active, sellable and at least its minimum available in whole units.
    bool canStartSaleFrom(qint64 availableBaseQuantity) const;

    KorviProductUnit copyWith(qint64 unitPriceIqd) const;

    bool operator==(const KorviProductUnit &other) const;

private:
    Fields m_fields;
};
