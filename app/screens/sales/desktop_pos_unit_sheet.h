#pragma once

#include "app/pos/korvi_product_unit.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
} // namespace korvi::design

// The choice of a unit of sale for an item sold in several: a modal sheet
// at the foot of the window titled "اختر وحدة بيع " + the product name, one
// entry per unit ("name" over "price • المتاح N"); a unit of which not one
// whole piece is in stock is disabled. The arrows move between the
// entries, Enter takes the focused one and Escape closes the sheet.
//
// A page's sheet is made once and kept, hidden, between its choices: each
// choice gives it the item's name and units (the entries already made are
// reused), so a scan of such an item opens no new window.
class DesktopPosUnitSheet final : public QDialog
{
    Q_OBJECT

public:
    DesktopPosUnitSheet(const QString &productName, const QList<KorviProductUnit> &units,
                        qint64 stockQuantity, QWidget *parent = nullptr);

    // Another item's choice: its title and one entry per unit, nothing
    // chosen yet.
    void setItem(const QString &productName, const QList<KorviProductUnit> &units, qint64 stockQuantity);

    static QString titleFor(const QString &productName);
    static QString entryDetail(const KorviProductUnit &unit, qint64 stockQuantity);

    const QList<QPushButton *> &entries() const { return m_entries; }
    std::optional<KorviProductUnit> chosen() const { return m_chosen; }

    // Ends when the sheet may go once answered; see `choose`.
    using CloseWhen = std::function<QCoro::Task<>()>;

    // The unit chosen, or none when the sheet was dismissed. The parent's
    // sheet is reused when it has one that is not open. Once answered, the
    // sheet stays up until `closeWhen` (when given) has ended: a scan begun
    // right after the click that answered it is typed into the sheet whole
    // instead of into the window system's hand-over of the keys, which
    // loses some of them.
    //
    // The entry of `offeredUnitId` (the unit whose own barcode was scanned)
    // has the focus when the sheet opens, so that Enter takes that unit;
    // without one, or when that unit cannot be sold, the first enabled
    // entry has it.
    static QCoro::Task<std::optional<KorviProductUnit>> choose(QWidget *parent, QString productName,
                                                               QList<KorviProductUnit> units,
                                                               qint64 stockQuantity, CloseWhen closeWhen = {},
                                                               std::optional<qint64> offeredUnitId = {});

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void choose(QPushButton *entry);

    korvi::design::KorviLabel *m_title;
    QVBoxLayout *m_column;
    QList<KorviProductUnit> m_units;
    // The entries of the units shown, in their order; `m_hidden` holds the
    // ones a longer list made before, kept for the next.
    QList<QPushButton *> m_entries;
    QList<QPushButton *> m_hidden;
    std::optional<KorviProductUnit> m_chosen;
    std::optional<qint64> m_offeredUnitId;
    CloseWhen m_closeWhen;
    // Answered, waiting for `m_closeWhen`: further answers are ignored.
    bool m_closing = false;
};
