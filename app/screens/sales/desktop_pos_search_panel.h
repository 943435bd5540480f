#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QTimer>

#include <optional>

class DesktopPosPanelHeader;
class DesktopPosResultModel;
class KorviEmptyState;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
class KorviSpinner;
} // namespace korvi::design

// The search panel of the point of sale, a view of the page's search
// state: the field with its quick-search button (a small ring while a
// search runs), the status line, the added-item feedback or the hint, and
// the results (error panel, loading ring, result rows or "no match").
//
// A search over results already on screen shows its searching state (the
// ring and the status line) only once it has run for a frame: a scan the
// server answers sooner goes straight to its line, and the window paints
// once, not twice. With nothing listed the loading ring shows at once, so
// the "no match" panel never flashes in its place.
class DesktopPosSearchPanel final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int searchingShownAfterMs = 16;

    explicit DesktopPosSearchPanel(QWidget *parent = nullptr);

    static bool isBarcodeLike(const QString &query);
    static QString hintText();
    static QString feedbackText(const QString &name);
    // The status line for this state.
    static QString statusText(bool searching, const QString &query, int results);

    QLineEdit *field() const { return m_field; }
    QToolButton *quickSearchButton() const { return m_quickSearch; }
    DesktopPosResultModel *model() const { return m_model; }
    QListView *resultsView() const { return m_view; }
    QString status() const;
    QString feedback() const;
    // Which of the four results views stands: "error", "loading", "results" or "empty".
    QString resultsMode() const;
    KorviEmptyState *errorState() const { return m_errorState; }

    void setSearching(bool searching);
    // True while the searching state stands on screen.
    bool isSearchingShown() const { return m_searching && m_searchingShown; }
    void setError(const std::optional<QString> &error);
    // The rows found. The current row stays on its item when the new rows
    // hold it; with `keepPlace` (the same search read again) the list also
    // stays where it was scrolled.
    void setResults(const QList<QJsonObject> &records, bool keepPlace = false);
    // The added-item feedback: the item's id and name, or none for the hint.
    void setFeedback(std::optional<qint64> inventoryId, const QString &name);

Q_SIGNALS:
    void recordActivated(const QJsonObject &record);
    void quickSearchRequested();
    void retryRequested();

private:
    void refresh();

    DesktopPosPanelHeader *m_header;
    QLineEdit *m_field;
    QToolButton *m_quickSearch;
    korvi::design::KorviSpinner *m_ring;
    korvi::design::KorviLabel *m_statusIcon;
    korvi::design::KorviLabel *m_status;
    korvi::design::KorviLabel *m_feedback;
    QStackedWidget *m_stack;
    QWidget *m_errorPage;
    QVBoxLayout *m_errorLayout;
    KorviEmptyState *m_errorState = nullptr;
    QWidget *m_loadingPage;
    QListView *m_view;
    DesktopPosResultModel *m_model;
    KorviEmptyState *m_emptyState;
    bool m_searching = false;
    bool m_searchingShown = false;
    QTimer m_searchingDelay;
    std::optional<QString> m_error;
};
