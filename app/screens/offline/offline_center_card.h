#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <optional>

class OfflineIssueDelegate;
class OfflineIssueModel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace korvi::design {
class KorviLabel;
class KorviSpinner;
} // namespace korvi::design

namespace korvi::offline {
class OfflineRuntime;
class OfflineStatusSnapshot;
} // namespace korvi::offline

// The sync centre of the active pharmacy: the live offline and sync state,
// the counts of pending, failed and conflicting outbox operations, the last
// sync times and error, "sync now", and the operations that need a decision
// with the two ways to settle them (give the local operation up for the
// server's version, or send a refused sale again with its payment method).
//
// It rebuilds at every status snapshot and then reads its lists anew; only
// the latest read may change them. While one issue is being settled no
// action starts on any issue.
class OfflineCenterCard final : public QWidget
{
    Q_OBJECT

public:
    // The headline and what stands beside it.
    struct Headline
    {
        QString title;
        QString explanation;
        QString icon;
        QColor color;
        // A progress circle beside the title (while syncing).
        bool progress = false;

        bool operator==(const Headline &) const = default;
    };

    static constexpr QRgb red = 0xFFEF4444;
    static constexpr QRgb orange = 0xFFEF6C00;
    static constexpr QRgb blueGrey700 = 0xFF455A64;
    static constexpr QRgb teal = 0xFF007F7A;
    static constexpr int snackDurationMs = 4000;

    // The process's runtime (OfflineRuntime::instance()).
    explicit OfflineCenterCard(QWidget *parent = nullptr);
    // `runtime` must outlive the card.
    explicit OfflineCenterCard(korvi::offline::OfflineRuntime &runtime, QWidget *parent = nullptr);
    ~OfflineCenterCard() override;

    static Headline headlineFor(const korvi::offline::OfflineStatusSnapshot &snapshot);
    static QColor statusColor(const korvi::offline::OfflineStatusSnapshot &snapshot);
    // hour ":" minute " " year "/" month "/" day in `zone`, in Latin digits.
    static QString formatTime(const QDateTime &time, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The labels of the snapshot's known times, in order: last success, last attempt, next retry.
    static QStringList timeTexts(const korvi::offline::OfflineStatusSnapshot &snapshot,
                                 const QTimeZone &zone = QTimeZone::systemTimeZone());

    static QString acceptedText();
    static QString repairedText();
    static QString noIssuesText();
    // The line that tells the pharmacy's manager how many sales of other
    // accounts wait on this device, and their total.
    static QString otherAccountsSalesText(qint64 count, qint64 accounts, qint64 totalIqd);

    // Shows that line (read anew at every rebuild) to a member who manages
    // the pharmacy; off by default.
    void setShowsOtherAccountsSales(bool shows);

    // --- what the card shows, for the shell's tests and automation -------
    QString busyOperationId() const { return m_busyId; }
    const Headline &headline() const { return m_headline; }
    korvi::design::KorviLabel *titleLabel() const { return m_title; }
    korvi::design::KorviLabel *explanationLabel() const { return m_explanation; }
    korvi::design::KorviSpinner *headlineProgress() const { return m_headlineProgress; }
    // The red box of the last error; hidden without one.
    QWidget *errorBox() const { return m_errorBox; }
    korvi::design::KorviLabel *errorLabel() const { return m_errorLabel; }
    // In order: pending, failed, conflicts, network, server.
    const QList<QPushButton *> &chips() const { return m_chips; }
    // The shown time labels' texts.
    QStringList shownTimes() const;
    QPushButton *syncButton() const { return m_syncButton; }
    // The section of issues that need a decision; hidden without failed or
    // conflicting operations.
    QWidget *issueSection() const { return m_issueSection; }
    QListView *issueList() const { return m_issueList; }
    OfflineIssueModel *issueModel() const { return m_issueModel; }
    // The section of pending operations put back with a reason.
    QWidget *deferredSection() const { return m_deferredSection; }
    QListView *deferredList() const { return m_deferredList; }
    OfflineIssueModel *deferredModel() const { return m_deferredModel; }
    OfflineIssueDelegate *issueDelegate() const { return m_issueDelegate; }
    // The box of other accounts' unsent sales; hidden when there are none
    // or the line is not for this member.
    QWidget *otherAccountsBox() const { return m_othersBox; }
    korvi::design::KorviLabel *otherAccountsLabel() const { return m_othersLabel; }
    // What the issue section shows now: its progress circle, the empty text or the list.
    bool issuesLoading() const;
    bool issuesEmptyShown() const;

    // The actions of a tile (also what its buttons call).
    void acceptServerVersion(const QJsonObject &issue);
    void repairSalePaymentMethod(const QJsonObject &issue);
    void synchronizeNow();

Q_SIGNALS:
    // A read of the lists reached the screen.
    void listsLoaded();
    // A settling action ended, however it ended.
    void actionFinished();

private:
    void build();
    void rebuild();
    void reloadLists(bool wantIssues, bool wantDeferred, bool wantOthers);
    void setBusy(const QString &id);
    void showMessage(const QString &text);
    // Ends an action on an issue row: its question is over, the row is no
    // longer busy, and the outcome is told.
    void endIssueAction(const QString &id, bool done, const QString &doneText, std::exception_ptr failure,
                        const QString &failedText);

    QCoro::Task<> loadLists(quint64 load, bool wantIssues, bool wantDeferred, bool wantOthers);
    QCoro::Task<> runAcceptServerVersion(QJsonObject issue);
    QCoro::Task<> runRepair(QJsonObject issue);
    QCoro::Task<> runSynchronize();

    korvi::offline::OfflineRuntime &m_runtime;
    QString m_busyId;
    // A question is open: a second click on a tile asks nothing more.
    bool m_asking = false;
    // "sync now" started a synchronisation that has not ended yet.
    bool m_syncStarting = false;
    quint64 m_load = 0;
    bool m_issuesLoaded = false;
    bool m_showsOthers = false;
    Headline m_headline;
    // The attempt whose failure was last told, and whether the first
    // snapshot has been shown (failures found then get no notice).
    std::optional<QDateTime> m_noticedAttempt;
    bool m_failureSeen = false;

    QWidget *m_icon = nullptr;
    korvi::design::KorviLabel *m_title = nullptr;
    korvi::design::KorviLabel *m_explanation = nullptr;
    korvi::design::KorviSpinner *m_headlineProgress = nullptr;
    QWidget *m_errorBox = nullptr;
    korvi::design::KorviLabel *m_errorLabel = nullptr;
    QList<QPushButton *> m_chips;
    QWidget *m_timesRow = nullptr;
    QList<QWidget *> m_timeItems;
    QList<korvi::design::KorviLabel *> m_timeLabels;
    QPushButton *m_syncButton = nullptr;
    QWidget *m_othersBox = nullptr;
    korvi::design::KorviLabel *m_othersLabel = nullptr;
    QWidget *m_issueSection = nullptr;
    QStackedWidget *m_issueStack = nullptr;
    QListView *m_issueList = nullptr;
    OfflineIssueModel *m_issueModel = nullptr;
    QWidget *m_deferredSection = nullptr;
    QListView *m_deferredList = nullptr;
    OfflineIssueModel *m_deferredModel = nullptr;
    OfflineIssueDelegate *m_issueDelegate = nullptr;
    OfflineIssueDelegate *m_deferredDelegate = nullptr;
    QWidget *m_filler = nullptr;
    QTimer m_spin;
    int m_spinAngle = 0;
};
