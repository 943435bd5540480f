#pragma once

#include "app/services/desktop_stocktake_draft.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <exception>
#include <memory>

class DesktopStocktakeCard;
class DesktopStocktakeListModel;
class DesktopStocktakeRepository;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QTimer;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::platform {
class Clock;
class PreferencesStore;
} // namespace korvi::platform
namespace korvi::services {
class PharmacyManagementApi;
}

// What the inventory workspace hands its stocktake dialog.
struct DesktopStocktakeContext
{
    qint64 pharmacyId = 0;
    std::shared_ptr<korvi::services::PharmacyManagementApi> api;
    std::shared_ptr<DesktopStocktakeRepository> repository;
    // Times of the draft's changes; must outlive the dialog.
    const korvi::platform::Clock *clock = nullptr;
    // Where the print settings are kept; must outlive the dialog.
    korvi::platform::PreferencesStore *preferences = nullptr;
    // The session holds "documents.print".
    bool mayPrint = false;
};

// The sentence for a failure of the stocktake: the user's sentence of our
// own failures and of the draft's store, else a general one.
QString desktopStocktakeFailureText(const std::exception_ptr &failure);

// The stocktake over the whole window: the count of every line of the
// draft, the progress and differences, a search, and the actions print,
// delete, apply and close. It works on a draft that is already stored and
// saves each run of count changes 250 ms after its last keystroke.
//
// Applying runs outside the dialog (the workspace owns the loop, so closing
// does not stop it): the dialog asks for it with applyRequested and is told
// of each applied line (replaceDraft) and of the end (finishApplying).
class DesktopStocktakeDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int saveDelayMs = 250;

    DesktopStocktakeDialog(DesktopStocktakeContext context, DesktopStocktakeDraft draft,
                           QWidget *parent = nullptr);
    ~DesktopStocktakeDialog() override;

    static QString title();
    static QString adjustmentNotes(const QString &draftId);
    // The question before the differences of `lines` are applied: how many
    // adjustments, then each item with the amount it will record (the
    // first questionLines of them, and how many more follow).
    static QString applyQuestion(const QList<DesktopStocktakeLine> &lines);
    static constexpr int questionLines = 12;

    const DesktopStocktakeDraft &draft() const { return m_draft; }
    bool applying() const { return m_applying; }
    bool printing() const { return m_printing; }
    bool saveScheduled() const;
    // "تم عد N من M — الفروقات: D".
    QString figuresText() const;

    // Null when the session may not print.
    QPushButton *printButton() const { return m_print; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *closeButton() const { return m_close; }
    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }
    DesktopStocktakeListModel *model() const { return m_model; }
    QProgressBar *progressBar() const { return m_progress; }
    // The card of a shown line; null when the line is not shown.
    DesktopStocktakeCard *cardOf(qint64 itemId) const;

    // Sizes the dialog to the window it covers.
    void coverWindow(QWidget *window);

    // A count field changed: digits, or empty for no count.
    void _setCount(qint64 itemId, const QString &text);
    QCoro::Task<> _applyDifferences();
    QCoro::Task<> _clearDraft();
    QCoro::Task<> _printDraft();
    // Saves and closes with true; stays open when the save fails.
    QCoro::Task<> saveAndClose();

    // From the workspace's loop: the draft after an applied line, and the
    // end with its counts.
    void replaceDraft(DesktopStocktakeDraft draft);
    void finishApplying(int applied, int failed);

Q_SIGNALS:
    // The user confirmed applying these lines (those with a difference).
    void applyRequested(const QList<DesktopStocktakeLine> &lines);
    void printFinished();
    void clearFinished();
    void closeFinished();

public Q_SLOTS:
    // Escape and the window's close button close as the close button does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildTitleBar();
    void refresh();
    void updateActions();
    void launch(QCoro::Task<> task);
    void showMessage(const QString &text, bool error = false);
    void saveNowQuietly();

    DesktopStocktakeContext m_context;
    DesktopStocktakeDraft m_draft;
    bool m_applying = false;
    bool m_printing = false;
    bool m_closing = false;
    bool m_closeAllowed = false;

    QTimer *m_saveTimer = nullptr;
    korvi::design::KorviBusyButton *m_print = nullptr;
    QPushButton *m_delete = nullptr;
    korvi::design::KorviBusyButton *m_apply = nullptr;
    QPushButton *m_close = nullptr;
    QProgressBar *m_progress = nullptr;
    korvi::design::KorviLabel *m_figures = nullptr;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    DesktopStocktakeListModel *m_model = nullptr;
};
