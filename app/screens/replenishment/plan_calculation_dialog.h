#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QComboBox;
class QPushButton;

// The sheet that asks how a new purchase plan is calculated: the days of
// sales to analyse and the days of stock to cover.
class PlanCalculationDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Choice
    {
        int lookbackDays = 30;
        int coverageDays = 14;
    };

    explicit PlanCalculationDialog(QWidget *parent = nullptr);

    // The sheet's values; an empty selection reads as 30 and 14.
    Choice choice() const;

    // Opens the sheet along the bottom of the opener's window; none unless
    // "ابدأ الاحتساب" closed it.
    static QCoro::Task<std::optional<Choice>> ask(QWidget *opener);

    QComboBox *lookbackBox() const { return m_lookback; }
    QComboBox *coverageBox() const { return m_coverage; }
    QPushButton *startButton() const { return m_start; }

private:
    QComboBox *m_lookback;
    QComboBox *m_coverage;
    QPushButton *m_start;
};
