#pragma once

#include "app/services/korvi_commercial_read_api.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>

class KorviReadResultModel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::offline {
class ActiveScopeAccess;
}
namespace korvi::platform {
class SecureStore;
}

// The read-only API diagnostics module: which of the backend's read
// endpoints answer for a Bearer token that the user pastes. The token is
// kept only in the secure store (never logged, and shown only hidden), the
// probe sends nothing but GET requests, and the results show per endpoint
// the status, a verdict, the time and the size, with totals by outcome.
class CommercialApiReadinessPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *tokenKey = "korvi_pharma_windows_api_token";

    // Totals over the current results.
    struct Counts
    {
        int total = 0;
        int ready = 0;
        int forbidden = 0;
        int parameters = 0;
        int server = 0;
    };

    // scope: the offline runtime in the application. Both must outlive the page.
    CommercialApiReadinessPage(korvi::platform::SecureStore &secureStore,
                               korvi::offline::ActiveScopeAccess &scope, QWidget *parent = nullptr);
    ~CommercialApiReadinessPage() override;

    static QString title();
    static QString emptyTokenText();
    static QString savedText();
    static QString clearedText();
    static QString saveFailedText();
    static QString clearFailedText();
    static Counts countsOf(const QList<korvi::services::KorviReadResult> &results);

    // The probe's client, for pointing it elsewhere (the local server in tests).
    korvi::services::KorviCommercialReadApi &client() { return *m_client; }

    bool isLoading() const { return m_loading; }
    bool isRunning() const { return m_running; }
    QString errorText() const { return m_error; }
    const QList<korvi::services::KorviReadResult> &results() const;
    Counts counts() const { return countsOf(results()); }

    QLineEdit *tokenField() const { return m_token; }
    korvi::design::KorviBusyButton *runButton() const { return m_run; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *clearButton() const { return m_clear; }
    // The chips in order: total, ready, forbidden, parameters, server.
    const QList<QPushButton *> &chips() const { return m_chips; }
    QListView *resultList() const { return m_list; }
    KorviReadResultModel *resultModel() const { return m_model; }
    // The error card; hidden while there is no error text.
    QWidget *errorCard() const { return m_errorCard; }

    // Inside the desktop shell's stage the page shows no title bar of its own.
    void setEmbedded(bool embedded);
    bool isEmbedded() const;

private:
    QWidget *buildContent();
    void readStoredToken();
    // Stores the trimmed field text; false (and a message) when the store refused it.
    bool saveToken();
    void clearToken();
    void setRunning(bool running);
    void setError(const QString &text);
    void showResults(QList<korvi::services::KorviReadResult> results);
    void message(const QString &text);

    QCoro::Task<> runProbe();

    korvi::platform::SecureStore &m_secureStore;
    std::unique_ptr<korvi::services::KorviCommercialReadApi> m_client;
    QWidget *m_titleBar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLineEdit *m_token = nullptr;
    korvi::design::KorviBusyButton *m_run = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_clear = nullptr;
    QList<QPushButton *> m_chips;
    QWidget *m_errorCard = nullptr;
    korvi::design::KorviLabel *m_errorLabel = nullptr;
    QListView *m_list = nullptr;
    KorviReadResultModel *m_model = nullptr;

    bool m_loading = true;
    bool m_running = false;
    QString m_error;
};
