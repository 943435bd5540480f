#pragma once

#include "app/models/auth_session.h"
#include "app/screens/reports/reports_print_load.h"
#include "app/services/reports_print_documents.h"
#include "app/ui/korvi_page_load.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class KorviEmptyState;
class KorviMetricTile;
class QGridLayout;
class QBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ReportsIssueCard;
class ReportsPrintCard;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::platform {
class PreferencesStore;
}

// The printing half of the daily reports centre. For a date range it reads
// everything the fourteen reports need in one load (fourteen reads run
// together; a failed read is listed and its fallback used), shows the
// period's figures and offers each report to the print dialog or as a PDF.
//
// Loads are numbered: only the latest one changes the page, and reads still
// running when the page goes are abandoned with it. The reports are built
// once per load; the time of printing is taken at the print.
class ReportsPrintPage final : public QWidget
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Loaded,
    };

    enum class RangeChip {
        Today,
        SevenDays,
        ThirtyDays,
        ThisMonth,
    };

    // The clients of the process's offline runtime. `preferences` keeps the
    // print settings of each scope (the defaults print without it).
    ReportsPrintPage(AuthSession session, korvi::platform::PreferencesStore *preferences,
                     QWidget *parent = nullptr);
    // The given clients (tests); throws std::invalid_argument for a null one.
    ReportsPrintPage(AuthSession session, ReportsPrintClients clients,
                     korvi::platform::PreferencesStore *preferences, QWidget *parent = nullptr);
    ~ReportsPrintPage() override;

    // The chips count calendar days back from `today`, both ends included.
    static ReportsDateRange chipRange(RangeChip chip, const QDate &today);
    static QString chipLabel(RangeChip chip);
    // "تعذر تحميل N قسم أساسي بسبب الاتصال أو الصلاحيات"
    static QString requiredIssuesTitle(qsizetype count);
    static QString optionalIssuesTitle();
    static QString permissionRefusalText();
    static QString lockedTitle();
    static QString noDataText();

    // Where "today" comes from (the local date by default).
    void setTodayProvider(std::function<QDate()> today);

    // A new load for `range`; the loading view shows until it ends.
    void setRange(const ReportsDateRange &range);
    void chooseChip(RangeChip chip);
    // The chip of the period shown: the one chosen last (the page opens on
    // "this month"), or after a custom range the chip whose period it is
    // today; none when no chip gives it.
    std::optional<RangeChip> selectedChip() const;
    // The date-range dialog; a picked range replaces the range, cancelling
    // changes nothing.
    QCoro::Task<> chooseCustomRange();
    // A new load for the same range; ends when it has ended.
    QCoro::Task<> reload();

    // A tap on the report's card: ignored while a print runs or for a
    // report without data; else the choice of print or PDF, then the print.
    QCoro::Task<> openReport(int index);
    // The print run of one report (the choice already made).
    QCoro::Task<> runPrint(int index, bool share);

    State state() const { return m_state; }
    ReportsDateRange range() const { return m_range; }
    bool isBusy() const { return m_busy; }
    QString failureText() const { return m_failureText; }
    const ReportsPrintSnapshot &snapshot() const { return m_snapshot; }
    const QList<ReportsDocumentEntry> &entries() const { return m_entries; }
    // How many loads were started.
    quint64 loadNumber() const { return m_loads.latest(); }

    // Null unless loaded (and, for the issue cards, unless there are issues
    // of their kind; for the print cards and the locked card, by the right).
    ReportsIssueCard *requiredIssueCard() const { return m_requiredCard; }
    ReportsIssueCard *optionalIssueCard() const { return m_optionalCard; }
    QWidget *lockedCard() const { return m_lockedCard; }
    const QList<ReportsPrintCard *> &printCards() const { return m_printCards; }
    const QList<KorviMetricTile *> &metricTiles() const { return m_metrics; }
    QList<QPushButton *> chipButtons() const { return m_chips; }
    QPushButton *customRangeButton() const { return m_customRange; }
    KorviEmptyState *failurePanel() const { return m_failurePanel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Columns of the print grid as laid out now.
    int printColumns() const { return m_printColumns; }

Q_SIGNALS:
    // After every load that reached the page (loaded or failed).
    void loadFinished();
    // After every print run, once the page is free again.
    void printFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void startLoad(const ReportsDateRange &range, std::optional<RangeChip> chip);
    QCoro::Task<> load();
    void showLoading();
    void showFailed();
    void showLoaded();
    void forgetBody();
    void replaceBody(QWidget *body);
    QWidget *rangeCard(QWidget *parent);
    QWidget *previewCard(const QString &icon, const QString &title, const QStringList &entries,
                         QWidget *parent);
    void relayout();
    void setBusy(bool busy);
    QString pharmacyFallback() const;

    AuthSession m_session;
    ReportsPrintClients m_clients;
    korvi::platform::PreferencesStore *m_preferences = nullptr;
    std::function<QDate()> m_today;

    ReportsDateRange m_range;
    std::optional<RangeChip> m_chip = RangeChip::ThisMonth;
    State m_state = State::Loading;
    korvi::ui::PageLoads m_loads;
    bool m_busy = false;
    QString m_failureText;
    ReportsPrintSnapshot m_snapshot;
    QList<ReportsDocumentEntry> m_entries;

    QVBoxLayout *m_outer = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    KorviEmptyState *m_failurePanel = nullptr;
    ReportsIssueCard *m_requiredCard = nullptr;
    ReportsIssueCard *m_optionalCard = nullptr;
    QWidget *m_lockedCard = nullptr;
    QList<ReportsPrintCard *> m_printCards;
    QList<KorviMetricTile *> m_metrics;
    QList<QPushButton *> m_chips;
    QPushButton *m_customRange = nullptr;
    QGridLayout *m_metricGrid = nullptr;
    QGridLayout *m_printGrid = nullptr;
    QWidget *m_printArea = nullptr;
    QBoxLayout *m_previews = nullptr;
    int m_metricColumns = 0;
    int m_printColumns = 0;
    int m_chipWithFocus = -1;
};
