#pragma once

#include "app/models/team_member.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class KorviEmptyState;
class KorviErrorPanel;
class KorviMetricTile;
class QBoxLayout;
class QButtonGroup;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TeamMemberCardDelegate;
class TeamMemberListModel;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::platform {
class Clock;
}
namespace korvi::services {
class TeamApi;
}

// The page of the module "team": the pharmacy's staff accounts with their
// roles, permissions, status and last sign-in; suspension and re-activation,
// temporary passwords, the permissions view and new staff accounts. Every
// change is made on the server and followed by a reload.
//
// Loads are numbered and only the newest one changes the page. A member
// whose status change runs is busy: its card shows a progress mark and
// offers no actions until the change and its reload have ended.
class TeamManagementPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int twoCardsMinWidth = 1120;
    static constexpr int heroOneRowMinWidth = 840;
    static constexpr int toolbarOneRowMinWidth = 760;

    enum class Content {
        Loading,
        Failed,
        Empty,
        Members,
        NoResults,
    };

    // `clock` must outlive the page; `currentUserId` is the signed-in user,
    // whose own card offers no suspension and no password reset.
    TeamManagementPage(std::shared_ptr<korvi::services::TeamApi> api, QString organizationType,
                       qint64 organizationId, QString organizationName, bool embedded,
                       std::optional<qint64> currentUserId, const korvi::platform::Clock &clock,
                       QWidget *parent = nullptr);
    ~TeamManagementPage() override;

    // --- state, for tests ------------------------------------------------------
    Content content() const;
    const QList<korvi::models::TeamMember> &members() const { return m_members; }
    QList<korvi::models::TeamMember> visibleMembers() const;
    const QSet<qint64> &busyMemberIds() const { return m_busy; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> loadError() const { return m_error; }
    // No load and no change is running.
    bool isIdle() const;
    // Caption and value of the four counters, in order.
    QList<std::pair<QString, QString>> counterTexts() const;
    QString resultCountText() const;
    QString statusFilter() const { return m_statusFilter; }
    // The texts of the actions menu the card of this member offers; empty
    // when it offers none.
    QStringList actionsOf(const korvi::models::TeamMember &member) const;
    bool cardsInTwoColumns() const;
    bool heroInOneRow() const;
    bool toolbarInOneRow() const;

    QLineEdit *searchField() const { return m_search; }
    const QList<QPushButton *> &statusButtons() const { return m_statusButtons; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *addButton() const { return m_add; }
    QListView *list() const { return m_list; }
    // What scrolls the page, header, toolbar and cards together.
    QScrollArea *scrollArea() const { return m_scroll; }
    TeamMemberListModel *model() const { return m_model; }
    TeamMemberCardDelegate *delegate() const { return m_delegate; }
    KorviErrorPanel *errorPanel() const { return m_errorPanel; }
    KorviEmptyState *emptyState() const { return m_empty; }

    // --- operations -------------------------------------------------------------
    QCoro::Task<> load();
    void setQuery(const QString &query);
    void setStatusFilter(const QString &filter);
    // Opens the actions menu of a member's card (as its button does).
    QMenu *openActions(qint64 membershipId, const QPoint &globalPosition);
    QCoro::Task<> toggle(korvi::models::TeamMember member);
    QCoro::Task<> reset(korvi::models::TeamMember member);
    QCoro::Task<> showPermissions(korvi::models::TeamMember member);
    QCoro::Task<> openCreate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHero();
    QWidget *buildToolbar();
    QWidget *buildContent();
    void rebuild();
    void updateLayouts();
    void setBusy(qint64 membershipId, bool busy);
    void message(const QString &text, bool success = false);
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::TeamApi> m_api;
    QString m_organizationType;
    qint64 m_organizationId = 0;
    QString m_organizationName;
    bool m_embedded = true;
    const korvi::platform::Clock &m_clock;

    QList<korvi::models::TeamMember> m_members;
    QSet<qint64> m_busy;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_query;
    QString m_statusFilter = QStringLiteral("all");
    int m_loadSequence = 0;
    int m_running = 0;

    QBoxLayout *m_heroRow = nullptr;
    QBoxLayout *m_toolbarRow = nullptr;
    QList<KorviMetricTile *> m_counters;
    QPushButton *m_add = nullptr;
    // The new-account form is open: a second press opens no second one.
    bool m_creating = false;
    QLineEdit *m_search = nullptr;
    QButtonGroup *m_statusGroup = nullptr;
    QList<QPushButton *> m_statusButtons;
    korvi::design::KorviLabel *m_resultCount = nullptr;
    QPushButton *m_refresh = nullptr;
    QStackedWidget *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;
    KorviErrorPanel *m_errorPanel = nullptr;
    KorviEmptyState *m_empty = nullptr;
    QListView *m_list = nullptr;
    TeamMemberListModel *m_model = nullptr;
    TeamMemberCardDelegate *m_delegate = nullptr;
};
