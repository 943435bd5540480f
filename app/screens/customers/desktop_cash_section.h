#pragma once

#include "app/desktop/view_models/desktop_customers_finance.h"

#include <QList>
#include <QWidget>

class DesktopCashDayModel;
class KorviMetricTile;
class QBoxLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace korvi::design {
class KorviLabel;
}

// The cash and receipts section of the customers page: four cards, the
// drawer-counting calculator beside (or, narrower, above) the receipts by
// payment method, and the day-by-day table. It is drawn from the snapshot
// it is given. The calculator's figure lives as long as this section, which
// lives as long as its page, so reloads and section switches keep it; it is
// a local aid only and saves nothing.
class DesktopCashSection final : public QWidget
{
    Q_OBJECT

public:
    // From this width the calculator and the receipts stand side by side.
    static constexpr int sideBySideMinWidth = 1050;

    explicit DesktopCashSection(QWidget *parent = nullptr);

    void setSnapshot(const DesktopCashSnapshot &snapshot);
    const DesktopCashSnapshot &snapshot() const { return m_snapshot; }

    // The counted cash: the field's digits read as a signed 64-bit integer;
    // 0 when empty or out of range.
    static qint64 countedOf(const QString &text);
    qint64 counted() const;
    // Counted minus the expected cash, stopping at the 64-bit limits.
    qint64 difference() const;

    QLineEdit *countedField() const { return m_counted; }
    QPushButton *resetButton() const { return m_reset; }
    korvi::design::KorviLabel *differenceLabel() const { return m_difference; }
    bool isSideBySide() const;
    QList<KorviMetricTile *> cards() const { return m_cards; }
    // The fill of each receipts bar, 0 to 1000, in the panel's order.
    QList<int> barFills() const;
    QTableView *dayTable() const { return m_dayTable; }
    bool showsNoDays() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildCalculator();
    QWidget *buildBreakdown();
    QWidget *buildDays();
    void redrawCalculator();

    DesktopCashSnapshot m_snapshot;
    QList<KorviMetricTile *> m_cards;
    QWidget *m_cardsRow = nullptr;
    QBoxLayout *m_panels = nullptr;
    QLineEdit *m_counted = nullptr;
    QPushButton *m_reset = nullptr;
    korvi::design::KorviLabel *m_expected = nullptr;
    korvi::design::KorviLabel *m_countedLine = nullptr;
    korvi::design::KorviLabel *m_difference = nullptr;
    QList<korvi::design::KorviLabel *> m_amounts;
    QList<QProgressBar *> m_bars;
    korvi::design::KorviLabel *m_paid = nullptr;
    korvi::design::KorviLabel *m_total = nullptr;
    QStackedWidget *m_dayStack = nullptr;
    QTableView *m_dayTable = nullptr;
    DesktopCashDayModel *m_dayModel = nullptr;
};
