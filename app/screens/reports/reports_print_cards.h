#pragma once

#include "app/services/reports_print_documents.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QStringList>

#include <optional>

class QDateEdit;
class QPushButton;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}

// A notice of reads that failed: a pale card with a title (and an optional
// subtitle) that opens on a click, Space or Enter to list one line per
// failure, each written "• " + the line.
class ReportsIssueCard final : public QFrame
{
    Q_OBJECT

public:
    enum class Tone {
        // Required reads: amber.
        Amber,
        // Optional reads: teal.
        Teal,
    };

    ReportsIssueCard(Tone tone, const QString &icon, const QString &title, const QString &subtitle,
                     const QStringList &lines, QWidget *parent = nullptr);

    Tone tone() const { return m_tone; }
    QString title() const;
    QStringList lines() const { return m_lines; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Tone m_tone;
    QStringList m_lines;
    bool m_expanded = false;
    korvi::design::KorviLabel *m_title = nullptr;
    QWidget *m_list = nullptr;
    QWidget *m_chevron = nullptr;
};

// The card of one report: its icon on a small tinted square, the title (bold,
// at most two lines) and the description, or "لا توجد بيانات متاحة" for a
// report without data. A report with data is teal and reacts to a click,
// Space or Enter; one without is grey and does not react.
class ReportsPrintCard final : public QAbstractButton
{
    Q_OBJECT

public:
    ReportsPrintCard(const ReportsDocumentEntry &entry, QWidget *parent = nullptr);

    bool hasData() const { return m_hasData; }
    QString title() const { return m_titleText; }
    QString description() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hasData;
    QString m_titleText;
    korvi::design::KorviLabel *m_description = nullptr;
};

// The choice of a report's card, as a sheet: the report's title, "فتح نافذة
// الطباعة" and "حفظ أو مشاركة PDF". Each button closes the sheet with its
// action; any other way of closing it chooses nothing.
class ReportsPrintChoiceDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ReportsPrintChoiceDialog(const QString &title, QWidget *parent = nullptr);

    // true: save or share the PDF; false: the print dialog; none: no choice.
    std::optional<bool> share() const { return m_share; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *shareButton() const { return m_shareButton; }

    // Opens the sheet window-modal over `parent` and ends with the choice.
    static QCoro::Task<std::optional<bool>> choose(QWidget *parent, QString title);

private:
    std::optional<bool> m_share;
    QPushButton *m_print = nullptr;
    QPushButton *m_shareButton = nullptr;
};

// The custom period: two dates between 1 January 2020 and the day 24 hours
// from now, the end never before the start.
class ReportsRangeDialog final : public QDialog
{
    Q_OBJECT

public:
    ReportsRangeDialog(const ReportsDateRange &initial, const QDate &latest, QWidget *parent = nullptr);

    static QDate earliest();
    ReportsDateRange range() const;
    QDateEdit *startEdit() const { return m_start; }
    QDateEdit *endEdit() const { return m_end; }
    QPushButton *applyButton() const { return m_apply; }

    // Opens the dialog window-modal over `parent`; the picked range, none
    // when it was cancelled.
    static QCoro::Task<std::optional<ReportsDateRange>> pick(QWidget *parent, ReportsDateRange initial,
                                                             QDate latest);

private:
    QDateEdit *m_start = nullptr;
    QDateEdit *m_end = nullptr;
    QPushButton *m_apply = nullptr;
};
