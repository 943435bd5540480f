// The inventory workspace's stocktake: its button, the opening of the
// stocktake dialog and the loop that applies the counted differences.
#include "app/screens/inventory/desktop_inventory_page_stocktake.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/inventory/desktop_stocktake_dialog.h"
#include "app/services/desktop_stocktake_repository.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/memory_preferences_store.h"

#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;

namespace {

// Returns a reference that callers keep. The fallback is a function static, so it lasts until the
// process ends; the runtime's clock is taken whenever an instance exists.
const korvi::platform::Clock &processClock()
{
    if (korvi::offline::OfflineRuntime::hasInstance())
        return korvi::offline::OfflineRuntime::instance().clock();
    static const korvi::platform::SystemClock system;
    return system;
}

QString stocktakeButtonText(bool hasDraft)
{
    return hasDraft ? QStringLiteral("متابعة الجرد") : QStringLiteral("بدء جرد");
}

} // namespace

// Must run before the other stocktake methods, which use `m_stocktake` without a null check.
// Drafts start in a memory store, which keeps them only for as long as that store lives, until
// `useStocktakeStore` names another.
void DesktopInventoryPage::initStocktake()
{
    m_stocktake = std::make_unique<StocktakeState>();
    m_stocktake->ownPreferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
    useStocktakeStore(*m_stocktake->ownPreferences, processClock());
}

// Keeps the addresses of both arguments, so they must outlive the page's use of them. The
// repository is replaced, not changed: a coroutine already running holds the former one through
// its own shared pointer. The draft status is read only when the button exists, because the answer
// is written on it.
void DesktopInventoryPage::useStocktakeStore(korvi::platform::PreferencesStore &preferences,
                                             const korvi::platform::Clock &clock)
{
    m_stocktake->preferences = &preferences;
    m_stocktake->clock = &clock;
    m_stocktake->repository = std::make_shared<DesktopStocktakeRepository>(preferences, m_scopeKey, clock);
    if (m_stocktakeButton != nullptr)
        launch(_loadDraftStatus());
}

DesktopStocktakeRepository &DesktopInventoryPage::stocktakeRepository() const
{
    return *m_stocktake->repository;
}

// The answer of the last status read, not a fresh look into the store.
bool DesktopInventoryPage::hasStocktakeDraft() const
{
    return m_stocktake->hasDraft;
}

// Starts no status read itself: the label shows what is known now, and a later `useStocktakeStore`
// or a closed stocktake refreshes it.
QPushButton *DesktopInventoryPage::buildStocktakeButton(QWidget *parent)
{
    m_stocktakeButton = new QPushButton(stocktakeButtonText(m_stocktake->hasDraft), parent);
    m_stocktakeButton->setObjectName(QStringLiteral("inventory-stocktake"));
    m_stocktakeButton->setIcon(
        KorviIcons::icon(QStringLiteral("fact_check"), QColor::fromRgba(KorviTheme::primary), 20));
    KorviTheme::setRole(m_stocktakeButton, KorviTheme::Role::OutlinedButton);
    connect(m_stocktakeButton, &QPushButton::clicked, this, [this] { launch(_openStocktake()); });
    return m_stocktakeButton;
}

QCoro::Task<> DesktopInventoryPage::_loadDraftStatus()
{
    // Numbers the read so that only the newest one may report. If reads 4 and 5 overlap and 4
    // answers last, 4 no longer equals the counter and its answer is dropped, without a signal.
    const int sequence = ++m_stocktake->statusSequence;
    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<DesktopStocktakeRepository> repository = m_stocktake->repository;
    bool found = false;
    try {
        auto loading = repository->load(m_pharmacyId);
        found = (co_await std::move(loading)).has_value();
    } catch (...) {
        // An unreadable draft shows the start label. Pressing the button loads again, and that
        // attempt reports its failure.
        found = false;
    }
    if (!self || sequence != m_stocktake->statusSequence)
        co_return;
    m_stocktake->hasDraft = found;
    m_stocktakeButton->setText(stocktakeButtonText(found));
    // The longer label needs more room in the toolbar.
    updateToolbarLayout();
    Q_EMIT draftStatusLoaded();
}

// Continues the stored draft or makes one from the whole inventory, then waits for the dialog.
// `opening` covers this entire stretch.
QCoro::Task<> DesktopInventoryPage::_openStocktake()
{
    // The button stays enabled, so a second press during the load or the dialog would otherwise
    // open another stocktake. Both ways out that still have the page clear the flag.
    if (m_stocktake->opening)
        co_return;
    m_stocktake->opening = true;
    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<DesktopStocktakeRepository> repository = m_stocktake->repository;
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    const qint64 pharmacyId = m_pharmacyId;
    const korvi::platform::Clock &clock = *m_stocktake->clock;

    std::optional<DesktopStocktakeDraft> draft;
    std::exception_ptr failure;
    try {
        auto loading = repository->load(pharmacyId);
        draft = co_await std::move(loading);
        if (!draft) {
            if (!api)
                throw std::runtime_error("no pharmacy-management client");
            // The count covers every item of the pharmacy, never only what
            // the page's search, filter or first answer shows.
            auto reading = api->wholeInventory();
            const QList<QJsonObject> rows = co_await std::move(reading);
            DesktopStocktakeDraft made = DesktopStocktakeDraft::fromInventory(rows, clock.now());
            // Stored before the dialog opens: `applyStocktake` writes only over a draft that is
            // already stored. If this save fails, no dialog opens.
            auto saving = repository->save(pharmacyId, made);
            co_await std::move(saving);
            draft = std::move(made);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_stocktake->opening = false;
        showMessage(QStringLiteral("تعذر بدء الجرد: ") + desktopStocktakeFailureText(failure), true);
        Q_EMIT stocktakeClosed();
        co_return;
    }

    DesktopStocktakeContext context;
    context.pharmacyId = pharmacyId;
    context.api = api;
    context.repository = repository;
    context.clock = &clock;
    context.preferences = m_stocktake->preferences;
    context.mayPrint = m_session && m_session->hasPermission(QStringLiteral("documents.print"));
    auto *dialog = new DesktopStocktakeDialog(std::move(context), std::move(*draft), this);
    dialog->coverWindow(window());
    // The page is the connection's context, so the slot ends with it. The draft and the lines go
    // into the coroutine by value and do not depend on the dialog staying open.
    connect(dialog, &DesktopStocktakeDialog::applyRequested, this,
            [this, dialog](const QList<DesktopStocktakeLine> &lines) {
                launch(applyStocktake(QPointer<DesktopStocktakeDialog>(dialog), dialog->draft(), lines));
            });
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (!self)
        co_return;
    m_stocktake->opening = false;
    // The dialog may have changed or removed the draft, so the label is read again before the
    // close is announced.
    auto status = _loadDraftStatus();
    co_await std::move(status);
    if (!self)
        co_return;
    // Launched, not awaited, so `stocktakeClosed` does not wait for the reload.
    if (result == QDialog::Accepted)
        launch(load());
    Q_EMIT stocktakeClosed();
}

QCoro::Task<> DesktopInventoryPage::applyStocktake(QPointer<DesktopStocktakeDialog> dialog,
                                                   DesktopStocktakeDraft draft,
                                                   QList<DesktopStocktakeLine> lines)
{
    // The loop holds what it needs: it goes on when the dialog closes, and
    // ends after the request in flight when the page goes.
    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    const std::shared_ptr<DesktopStocktakeRepository> repository = m_stocktake->repository;
    // The repository may be built on this memory store by reference; holding it here keeps it
    // alive when the page goes during a request.
    const std::shared_ptr<korvi::platform::MemoryPreferencesStore> ownStore = m_stocktake->ownPreferences;
    const korvi::platform::Clock &clock = *m_stocktake->clock;
    const qint64 pharmacyId = m_pharmacyId;
    // Must come before the next line, which moves `draft` away.
    const QString notes = DesktopStocktakeDialog::adjustmentNotes(draft.id);
    DesktopStocktakeDraft current = std::move(draft);
    // The draft as it stands now: the dialog's, or, once it closed, the
    // stored one (the closed dialog saved the counts typed meanwhile).
    const auto latest = [&] {
        if (dialog) {
            current = dialog->draft();
        } else if (const std::optional<DesktopStocktakeDraft> stored = repository->loadNow(pharmacyId);
                   stored && stored->id == current.id) {
            // Taken only when the ids match: a newer stocktake stored meanwhile must not be mixed
            // into this run.
            current = *stored;
        }
    };
    // Written only while this draft is still the stored one: a deleted
    // draft never comes back.
    const auto keep = [&](DesktopStocktakeDraft changed) {
        current = std::move(changed);
        if (dialog)
            dialog->replaceDraft(current);
        repository->saveIfStoredNow(pharmacyId, current);
    };
    int applied = 0;
    int failed = 0;
    for (const DesktopStocktakeLine &taken : lines) {
        // Without a client nothing is sent and every line counts as failed: three lines end as 0
        // applied and 3 failed.
        if (!api) {
            ++failed;
            continue;
        }
        // A difference whose outcome is still unknown goes again as it was
        // sent, under its id; a new one gets its id stored before it is
        // sent, so neither a repeat nor a restart can apply it twice.
        latest();
        // `taken` is the line as it was when applying began; whether an id is pending must come
        // from the latest draft.
        const auto line =
            std::find_if(current.lines.cbegin(), current.lines.cend(),
                         [&](const DesktopStocktakeLine &l) { return l.itemId == taken.itemId; });
        QString operationId = line != current.lines.cend() ? line->pendingOperationId : QString();
        std::optional<qint64> delta;
        if (!operationId.isEmpty()) {
            // A non-empty id can only come from a found line, so `line` is valid here. The stored
            // difference wins over a newer count: sent as -3 and since recounted to -5, it goes
            // again as -3, because the id stands for that change.
            delta = line->pendingDelta;
        } else {
            // A difference beyond the 64-bit range cannot be sent.
            delta = taken.difference();
            if (!delta) {
                ++failed;
                continue;
            }
            operationId = PharmacyManagementApi::newClientOperationId();
            try {
                // Replaces `current`, so `line` must not be used after this; the id and the
                // difference were copied out before. If storing throws, the line is counted as
                // failed and not sent.
                keep(current.withPending(taken.itemId, operationId, *delta, clock.now()));
            } catch (...) {
                ++failed;
                continue;
            }
        }
        std::exception_ptr failure;
        try {
            auto adjusting =
                api->adjustStock(taken.itemId, QStringLiteral("adjustment"), notes, *delta, operationId);
            co_await std::move(adjusting);
        } catch (...) {
            failure = std::current_exception();
        }
        // Counts may have been typed during the request. Marking the older copy would write over
        // them, so the draft is read again first.
        latest();
        try {
            if (!failure) {
                keep(current.markApplied(taken.itemId, clock.now()));
                // Raised only after the draft was kept, so a write that throws counts the line
                // once, as failed.
                ++applied;
            } else {
                // An answer that never came keeps the id for the repeat;
                // a refusal frees the line for a new count.
                if (!korvi::services::managementWriteOutcomeUncertain(failure))
                    keep(current.clearPending(taken.itemId, clock.now()));
                ++failed;
            }
        } catch (...) {
            ++failed;
        }
        // Checked after the bookkeeping, so the outcome of the request in flight is recorded
        // before the run ends.
        if (!self)
            co_return;
    }
    // Each line has raised exactly one counter, so the two add up to the number of lines: five
    // lines with one refused and one out of range give 3 and 2.
    if (dialog)
        dialog->finishApplying(applied, failed);
    if (self)
        Q_EMIT stocktakeApplyFinished(applied, failed);
}
