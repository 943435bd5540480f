#pragma once

#include "app/pos/korvi_product_unit.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

class QPushButton;

// The choice of a unit of sale for an item sold in several: a modal sheet
// at the foot of the window titled "اختر وحدة بيع " + the product name, one
// entry per unit ("name" over "price • المتاح N"); a unit of which not one
// whole piece is in stock is disabled. The arrows move between the
// entries, Enter takes the focused one and Escape closes the sheet.
class DesktopPosUnitSheet final : public QDialog
{
    Q_OBJECT

public:
    DesktopPosUnitSheet(const QString &productName, const QList<KorviProductUnit> &units, qint64 stockQuantity,
                        QWidget *parent = nullptr);

    static QString titleFor(const QString &productName);
    static QString entryDetail(const KorviProductUnit &unit, qint64 stockQuantity);

    const QList<QPushButton *> &entries() const { return m_entries; }
    std::optional<KorviProductUnit> chosen() const { return m_chosen; }

    // The unit chosen, or none when the sheet was dismissed.
    static QCoro::Task<std::optional<KorviProductUnit>> choose(QWidget *parent, QString productName,
                                                               QList<KorviProductUnit> units, qint64 stockQuantity);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QList<KorviProductUnit> m_units;
    QList<QPushButton *> m_entries;
    std::optional<KorviProductUnit> m_chosen;
};
