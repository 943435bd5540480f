#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimer>

#include <optional>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyManagementApi;
}

// The central catalogue picker: a page over the opener in which the user
// picks one product of the platform-wide catalogue. It only searches; the
// chosen product's record goes back to the opener unchanged, an already
// active one as well. It first lists the server's answer to an empty query
// (its latest products).
//
// Typing waits for a pause (one single-shot timer, restarted by every
// change) before it searches; Enter, the refresh button and the retry
// search at once. Searches are numbered: only the newest one changes the
// page, so a slow answer to an older text never replaces a newer one.
class MobileCentralCatalogPage final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int debounceMs = 420;

    // `api` (the opener's client) must outlive the page.
    explicit MobileCentralCatalogPage(korvi::services::PharmacyManagementApi &api, QWidget *parent = nullptr);
    ~MobileCentralCatalogPage() override;

    // Opens the picker over the opener's window and waits: the chosen
    // product, or none when the page was left without a choice.
    static QCoro::Task<std::optional<QJsonObject>> pick(QWidget *opener,
                                                        korvi::services::PharmacyManagementApi &api);

    // The product whose card was chosen; none until then.
    const std::optional<QJsonObject> &chosen() const { return m_chosen; }

    // --- state, for tests ---------------------------------------------------
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<QJsonObject> &items() const { return m_items; }
    bool searchPending() const { return m_debounce.isActive(); }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *backButton() const { return m_back; }
    // The line under the search field; hidden once a text is typed.
    korvi::design::KorviLabel *hintLine() const { return m_hint; }
    // The product cards in the list's order.
    QList<QPushButton *> productCards() const;

    // Starts a search with the current text now; ends when it has ended.
    QCoro::Task<> load();

Q_SIGNALS:
    // After each search that changed the page.
    void searchFinished();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onChanged(const QString &text);
    void showState();
    QPushButton *productCard(const QJsonObject &product, QWidget *parent);
    void launchLoad();

    korvi::services::PharmacyManagementApi &m_api;
    QTimer m_debounce;
    int m_sequence = 0;
    QList<QJsonObject> m_items;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QJsonObject> m_chosen;

    QPushButton *m_back = nullptr;
    QLineEdit *m_search = nullptr;
    QPushButton *m_refresh = nullptr;
    korvi::design::KorviLabel *m_hint = nullptr;
    QStackedWidget *m_views = nullptr;
    QWidget *m_spinner = nullptr;
    QScrollArea *m_scroll = nullptr;
};
