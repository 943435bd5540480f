#pragma once

#include "app/models/auth_session.h"
#include "app/pos/desktop_pos_draft.h"
#include "app/screens/shell/korvi_page_leave_guard.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class DesktopPosCheckout;
class DesktopPosDraftRepository;
class DesktopPosInvoicePanel;
class DesktopPosPaymentPanel;
class DesktopPosKeyboard;
class DesktopPosSearchPanel;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::platform {
class MemoryPreferencesStore;
class PreferencesStore;
} // namespace korvi::platform
namespace korvi::services {
class PharmacyManagementApi;
}

// The desktop point of sale, the page of the module "sales": the search
// panel (name or scanned barcode), the invoice with its lines, and the
// payment panel, under a command bar. Held invoices stay on this device,
// per offline scope.
//
// Keys F2 (new sale), F4 (search field), F6 (hold), F8 (checkout), F11
// (the selected line's quantity), F12 (its price) and Delete (remove the
// selected line) act anywhere inside the page and win over the shell's
// bindings there; Delete inside a text field edits the field, except in
// the empty search field, where the focus stays after every scan. Up and
// Down in the search field (or on the page itself) select the line above
// or below. While the page is shown, F4, F6, F8, F11, F12 and Delete are
// its own wherever the focus is in the window, and a scanner's code
// reaches the search field wherever it was typed (DesktopPosKeyboard).
class DesktopPosPage final : public QWidget, public KorviPageLeaveGuard
{
    Q_OBJECT

public:
    static constexpr int debounceMs = 170;
    static constexpr int feedbackMs = 900;
    static constexpr int searchLimit = 50;
    static constexpr int sideBySideMinWidth = 1040;

    // Where the panels stand for a page of this size.
    struct Layout
    {
        bool compact = false;
        bool stacked = false;
        int margin = 12;
        int gap = 12;
        int paymentWidth = 360;
        int searchShare = 6;
        int invoiceShare = 7;
    };
    static Layout layoutFor(const QSize &size);
    // The refusal of an item the pharmacy stopped selling, clicked or scanned.
    static QString stoppedItemText();

    // `preferences` keeps the held invoices; without one they live in memory
    // for the page's life. The client may be null (searches and sales then
    // fail with their messages).
    DesktopPosPage(std::shared_ptr<korvi::services::PharmacyManagementApi> api, const QString &scopeKey,
                   korvi::platform::PreferencesStore *preferences, QWidget *parent = nullptr);
    ~DesktopPosPage() override;

    // The signed-in session: after a sale the receipt is offered when it
    // may print documents. Without one nothing is offered.
    void setSession(AuthSession session) { m_session = std::move(session); }

    // --- state, for the page's own parts and tests -------------------------
    DesktopPosCheckout *checkout() const { return m_checkout; }
    DesktopPosDraftRepository &draftRepository() const { return *m_repository; }
    const QList<QJsonObject> &results() const { return m_results; }
    const QList<DesktopPosDraft> &drafts() const { return m_drafts; }
    QString selectedLineKey() const { return m_selectedKey; }
    std::optional<qint64> lastAddedInventoryId() const { return m_lastAddedId; }
    std::optional<QString> searchError() const { return m_searchError; }
    bool isSearching() const { return m_searching; }
    // A typed search is waiting for the typing to pause.
    bool searchPending() const { return m_searchDebounce.isActive(); }
    bool isLoadingDrafts() const { return m_loadingDrafts; }
    int searchSequence() const { return m_searchSequence; }
    bool isCompact() const { return m_layout.compact; }
    bool isStacked() const { return m_layout.stacked; }
    const Layout &currentLayout() const { return m_layout; }

    DesktopPosSearchPanel *searchPanel() const { return m_search; }
    DesktopPosInvoicePanel *invoicePanel() const { return m_invoice; }
    DesktopPosPaymentPanel *paymentPanel() const { return m_payment; }
    DesktopPosKeyboard *keyboard() const { return m_keyboard; }
    QPushButton *newButton() const { return m_newButton; }
    QPushButton *holdButton() const { return m_holdButton; }
    QToolButton *heldButton() const { return m_heldButton; }
    // The number on the held-invoices button; empty while there is none.
    QString heldBadge() const;
    QPushButton *payButton() const { return m_payButton; }
    korvi::design::KorviLabel *subtitleLabel() const { return m_subtitle; }

    // --- operations -----------------------------------------------------
    QCoro::Task<> searchInventory(bool immediate = false, bool submitted = false);
    // `scannedCode` is the barcode that found the record: the unit it is the
    // own barcode of is the one offered first.
    QCoro::Task<> addResult(QJsonObject record, bool clearSearch = false, QString scannedCode = {});
    QCoro::Task<> newSale();
    QCoro::Task<> holdSale();
    // Holds the invoice; true once it is stored and the invoice emptied.
    QCoro::Task<bool> holdInvoice();
    QCoro::Task<> loadDrafts();
    QCoro::Task<> showDrafts();
    void changeQuantity(const QString &key, int step);
    QCoro::Task<> editQuantity(QString key);
    QCoro::Task<> editPrice(QString key);
    void removeLine(const QString &key);
    void removeSelected();
    void selectLine(const QString &key);
    // Selects the line `step` lines below the selected one (above when
    // negative), held at the first and the last; with none selected, the
    // first line going down and the last going up.
    void selectNextLine(int step);
    // Before the session ends: an invoice with lines is held, dropped or
    // kept (false) as the cashier chooses.
    QCoro::Task<bool> confirmLeave() override;

Q_SIGNALS:
    // Every search's first answer as it arrives, also one a newer search
    // superseded (which changes nothing): a test waits for a late answer by it.
    void searchAnswered(int sequence);
    // The server's answer to a lookup the local copy answered first has
    // been taken into the open lines (which may have changed nothing).
    void lateAnswerTaken();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend QCoro::Task<QList<DesktopPosDraft>> deleteHeldFromList(QPointer<DesktopPosPage> page, QString id);

    QWidget *buildCommandBar();
    void relayout();
    void showCart();
    void setSearching(bool searching);
    // The figures changed: the results are read again once no search or
    // scan is under way.
    void reloadResults();
    void reloadWhenIdle();
    // The results and feedback of the scan of search `sequence`, shown
    // after the frame that painted its line; the page stops searching then.
    void showScanInPanel(int sequence);
    // The added-item feedback as the page holds it (the hint when none).
    void showFeedback();
    void setSearchError(const std::optional<QString> &error);
    void setDrafts(const QList<DesktopPosDraft> &drafts);
    void clearSearchField();
    void focusSearch();
    // Shows `key` as the selected line, scrolled into view.
    void markLine(const QString &key);
    void notify(const QString &text, bool error);
    // The server's rows for a lookup that the local copy (`localRows`)
    // answered first: an open line whose price is still the copy's takes
    // the server's price, and the cashier is told.
    void takeServerPrices(const QList<QJsonObject> &serverRows, const QList<QJsonObject> &localRows);
    void onSearchChanged();
    // A scanner's code caught outside the search field; searched once no
    // dialog of the page is open and no sale is being posted.
    void onScanned(const QString &code);
    void deliverScans();
    QCoro::Task<> searchScans();
    // The keyboard holds the search field while a scan is looked up, asks
    // for its unit or waits in the queue.
    void updateKeyHold();
    void endScanLookup();
    bool dialogOpen() const;
    // New sale, hold and the held invoices wait while a sale is posted.
    void showCommandsEnabled();
    // Starts a task from a slot; what it throws is reported, never escapes.
    void launch(QCoro::Task<> task);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    // Shared with the checkout's removal of a sold held invoice, which may
    // outlive the page.
    std::shared_ptr<korvi::platform::MemoryPreferencesStore> m_ownPreferences;
    std::shared_ptr<DesktopPosDraftRepository> m_repository;
    std::optional<AuthSession> m_session;
    DesktopPosCheckout *m_checkout;

    QWidget *m_commandBar = nullptr;
    korvi::design::KorviLabel *m_title = nullptr;
    korvi::design::KorviLabel *m_subtitle = nullptr;
    QPushButton *m_newButton = nullptr;
    QPushButton *m_holdButton = nullptr;
    QToolButton *m_heldButton = nullptr;
    korvi::design::KorviLabel *m_heldCount = nullptr;
    QPushButton *m_payButton = nullptr;
    QScrollArea *m_body = nullptr;
    QWidget *m_bodyContent = nullptr;
    DesktopPosSearchPanel *m_search = nullptr;
    DesktopPosInvoicePanel *m_invoice = nullptr;
    DesktopPosPaymentPanel *m_payment = nullptr;
    DesktopPosKeyboard *m_keyboard = nullptr;
    QStringList m_pendingScans;
    bool m_searchingScans = false;
    // Barcode lookups under way, from the search field's Enter or the queue.
    int m_scanLookups = 0;

    QList<QJsonObject> m_results;
    // The query the results shown answer.
    QString m_resultsQuery;
    QList<DesktopPosDraft> m_drafts;
    QTimer m_searchDebounce;
    QTimer m_feedbackTimer;
    int m_searchSequence = 0;
    // Lines put on the invoice from search results and scans.
    int m_linesAdded = 0;
    QString m_selectedKey;
    std::optional<qint64> m_lastAddedId;
    std::optional<QString> m_lastAddedName;
    std::optional<QString> m_searchError;
    bool m_searching = false;
    bool m_loadingDrafts = false;
    bool m_suppressSearch = false;
    // The figures changed since the latest search started.
    bool m_reloadWanted = false;
    Layout m_layout;
};
