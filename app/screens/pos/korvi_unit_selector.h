#pragma once

#include "app/pos/korvi_product_unit.h"

#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;

// The drop-down of an item's units of sale, labelled "وحدة البيع" with a box
// icon. Each entry shows the unit's name, its price when it has one and the
// whole units available from the stock. An empty list shows nothing. The
// selector keeps no choice of its own: its owner sets the selected id again
// after unitChosen.
class KorviUnitSelector final : public QWidget
{
    Q_OBJECT

public:
    KorviUnitSelector(const QList<KorviProductUnit> &units, std::optional<qint64> selectedId,
                      qint64 stockQuantity, QWidget *parent = nullptr);

    // "name • price د.ع • المتاح N"; the price part only from 1 dinar, in plain digits.
    static QString labelFor(const KorviProductUnit &unit, qint64 stockQuantity);

    void setUnits(const QList<KorviProductUnit> &units, std::optional<qint64> selectedId,
                  qint64 stockQuantity);
    const QList<KorviProductUnit> &units() const { return m_units; }
    // The unit shown as current; none for an empty list.
    std::optional<KorviProductUnit> currentUnit() const;
    QComboBox *comboBox() const { return m_combo; }

Q_SIGNALS:
    // The first unit whose id is the chosen entry's.
    void unitChosen(const KorviProductUnit &unit);

private:
    QList<KorviProductUnit> m_units;
    QWidget *m_caption;
    QComboBox *m_combo;
};
