/*
 * Runs the modal stocktake window: a searchable list of count cards over m_draft, which a
 * repository stores. A typed count reaches _setCount, which replaces m_draft, refreshes the
 * figures and restarts a delayed save; closing and printing save first. Applying only collects and
 * confirms the differences and emits applyRequested; the results come back through replaceDraft
 * and finishApplying, and until the latter m_applying keeps the actions locked. The long
 * operations are coroutines that the dialog may not outlive, so they check a QPointer to it after
 * waiting, before they touch members again.
 */
#include "desktop_stocktake_dialog.h"

#include "app/models/failure_text.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/inventory/desktop_stocktake_list_model.h"
#include "app/services/desktop_stocktake_print_service.h"
#include "app/services/desktop_stocktake_repository.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// The icon takes the colour that stands out on the button's role: onPrimary on a filled button,
// primary on an outlined one.
QPushButton *actionButton(const QString &text, const QString &icon, bool filled, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(
        KorviIcons::icon(icon, QColor::fromRgba(filled ? KorviTheme::onPrimary : KorviTheme::primary), 20));
    KorviTheme::setRole(button, filled ? KorviTheme::Role::FilledButton : KorviTheme::Role::OutlinedButton);
    return button;
}

} // namespace

// Tries the shared user messages first, then the store's own error, and ends with a general text
// for everything else.
QString desktopStocktakeFailureText(const std::exception_ptr &failure)
{
    if (const std::optional<QString> text = korvi::userMessageOf(failure))
        return *text;
    // The type behind an exception_ptr shows only by rethrowing it. A null pointer must not be
    // rethrown, so it drops through to the general text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const DesktopStocktakeStoreError &e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("حدث خطأ غير متوقع.");
}

QString DesktopStocktakeDialog::title()
{
    return QStringLiteral("جرد المخزون المكتبي");
}

// Ends with the draft's id, so adjustments carrying this note can be traced to one stocktake.
QString DesktopStocktakeDialog::adjustmentNotes(const QString &draftId)
{
    return QStringLiteral("جرد Windows Desktop V3A — ") + draftId;
}

// Builds the widgets first and fills them last: refresh needs the model, the progress bar and the
// figures label, and updateActions needs the buttons made by buildTitleBar.
DesktopStocktakeDialog::DesktopStocktakeDialog(DesktopStocktakeContext context, DesktopStocktakeDraft draft,
                                               QWidget *parent)
    : QDialog(parent)
    , m_context(std::move(context))
    , m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("stocktake-dialog"));
    setWindowTitle(title());
    setModal(true);

    m_saveTimer = new QTimer(this);
    // Starting a running timer begins its wait anew, so a quick run of counts leads to one save,
    // saveDelayMs after the last of them.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(saveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &DesktopStocktakeDialog::saveNowQuietly);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBar());

    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(20, 14, 20, 16);
    bodyColumn->setSpacing(10);
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("stocktake-progress"));
    // A thousand steps give the completion ratio a resolution of a tenth of a percent; refresh
    // scales to match.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    bodyColumn->addWidget(m_progress);

    auto *figuresRow = new QHBoxLayout;
    figuresRow->setSpacing(14);
    m_figures = textLabel(QString(), 800, 14, KorviTheme::onSurface, body);
    m_figures->setObjectName(QStringLiteral("stocktake-figures"));
    m_figures->setWordWrap(false);
    figuresRow->addWidget(m_figures, 1);
    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("stocktake-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث في مسودة الجرد"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
                        QLineEdit::LeadingPosition);
    m_search->setMinimumWidth(320);
    // Connected before m_model is created, which is fine as long as nothing sets the search text
    // until the constructor is through.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setSearch(text);
        refresh();
    });
    figuresRow->addWidget(m_search, 1);
    bodyColumn->addLayout(figuresRow);

    m_model = new DesktopStocktakeListModel(this);
    m_list = new QListView(body);
    m_list->setObjectName(QStringLiteral("stocktake-list"));
    m_list->setModel(m_model);
    // The delegate reports back through these two callbacks: an accepted text goes to _setCount, a
    // refused one only shows a message. The view does not own its delegate, so m_list is given as
    // the parent to have it deleted along.
    m_list->setItemDelegate(new DesktopStocktakeCardDelegate(
        [this](qint64 itemId, const QString &text) { _setCount(itemId, text); },
        [this](qint64) { showMessage(DesktopStocktakeListModel::countRefusedText(), true); }, m_list));
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view measures one item and uses its size for all, so the cards must share one height.
    m_list->setUniformItemSizes(true);
    // Laid out again at every new size: the cards take the view's width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Cards are not opened by clicks or keys: openPersistentEditor puts one on each row and it
    // stays open.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    m_list->viewport()->setAutoFillBackground(false);
    // Tab goes from the search straight to the count fields, one line after
    // another; the line whose field takes the focus is brought into view.
    m_list->setFocusPolicy(Qt::NoFocus);
    // The signal covers the whole application, so focus moving outside the list, or to nothing, is
    // ignored. The row is found by the centre of the focused field; a point in the spacing between
    // cards yields no index.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now == nullptr || !m_list->viewport()->isAncestorOf(now))
            return;
        const QPoint centre = now->mapTo(m_list->viewport(), now->rect().center());
        if (const QModelIndex index = m_list->indexAt(centre); index.isValid())
            m_list->scrollTo(index);
    });
    // After a new search every shown row gets its card again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset removes the view's editors. This connection is made after setModel, so the view
        // has already handled the reset when the new cards are opened.
        for (int row = 0; row < m_model->rowCount(); ++row)
            m_list->openPersistentEditor(m_model->index(row));
    });
    bodyColumn->addWidget(m_list, 1);
    column->addWidget(body, 1);

    m_model->setDraft(m_draft);
    // The first cards are opened here directly, without relying on a reset. A row that already has
    // its editor keeps it.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_list->openPersistentEditor(m_model->index(row));
    refresh();
    updateActions();
}

DesktopStocktakeDialog::~DesktopStocktakeDialog() = default;

QWidget *DesktopStocktakeDialog::buildTitleBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("stocktake-title-bar"));
    // A plain child widget lets its parent show through; with this it paints the surface colour
    // set below.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::surface));
    bar->setPalette(palette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(10);
    row->addWidget(textLabel(title(), 900, 18, KorviTheme::onSurface, bar), 1);

    // Without the permission there is no print button, so code using m_print has to allow for
    // null, as updateActions does.
    if (m_context.mayPrint) {
        m_print = new KorviBusyButton(QStringLiteral("طباعة محضر الجرد"), QStringLiteral("print"),
                                      QStringLiteral("طباعة محضر الجرد"),
                                      QColor::fromRgba(KorviTheme::primary), bar);
        m_print->setObjectName(QStringLiteral("stocktake-print"));
        KorviTheme::setRole(m_print, KorviTheme::Role::OutlinedButton);
        connect(m_print, &QPushButton::clicked, this, [this] { launch(_printDraft()); });
        row->addWidget(m_print);
    }
    m_delete = actionButton(QStringLiteral("حذف المسودة"), QStringLiteral("delete"), false, bar);
    m_delete->setObjectName(QStringLiteral("stocktake-delete"));
    connect(m_delete, &QPushButton::clicked, this, [this] { launch(_clearDraft()); });
    row->addWidget(m_delete);
    m_apply =
        new KorviBusyButton(QStringLiteral("تطبيق الفروقات"), QStringLiteral("check"),
                            QStringLiteral("تطبيق الفروقات"), QColor::fromRgba(KorviTheme::onPrimary), bar);
    m_apply->setObjectName(QStringLiteral("stocktake-apply"));
    KorviTheme::setRole(m_apply, KorviTheme::Role::FilledButton);
    connect(m_apply, &QPushButton::clicked, this, [this] { launch(_applyDifferences()); });
    row->addWidget(m_apply);
    m_close = korvi::ui::dialogCloseButton(KorviTheme::onSurface, bar);
    m_close->setObjectName(QStringLiteral("stocktake-close"));
    connect(m_close, &QPushButton::clicked, this, [this] { launch(saveAndClose()); });
    row->addWidget(m_close);
    return bar;
}

// Runs a coroutine from an ordinary slot. The callback is empty because the coroutines report
// their own outcome through messages and signals.
void DesktopStocktakeDialog::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

void DesktopStocktakeDialog::showMessage(const QString &text, bool error)
{
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

void DesktopStocktakeDialog::coverWindow(QWidget *window)
{
    if (window == nullptr)
        return;
    resize(window->size());
    move(window->pos());
}

// True from a changed count until the delayed save runs, or until closing or deleting stops the
// timer.
bool DesktopStocktakeDialog::saveScheduled() const
{
    return m_saveTimer->isActive();
}

QString DesktopStocktakeDialog::figuresText() const
{
    return m_figures->text();
}

// Null when the model has no row for the item or the row has no card. indexWidget also returns an
// open persistent editor, which is how the card is found.
DesktopStocktakeCard *DesktopStocktakeDialog::cardOf(qint64 itemId) const
{
    const int row = m_model->rowOfItem(itemId);
    if (row < 0)
        return nullptr;
    return qobject_cast<DesktopStocktakeCard *>(m_list->indexWidget(m_model->index(row)));
}

// Brings the list, the bar and the figures in line with m_draft together, so call it after m_draft
// is replaced.
void DesktopStocktakeDialog::refresh()
{
    m_model->setDraft(m_draft);
    // Adding 0.5 before the cast rounds to the nearest step: two of three lines counted give
    // 666.67, then 667.17, shown as 667.
    m_progress->setValue(int(m_draft.completionRatio() * 1000.0 + 0.5));
    m_figures->setText(QStringLiteral("تم عد ") + QString::number(m_draft.countedCount()) +
                       QStringLiteral(" من ") + QString::number(m_draft.lines.size()) +
                       QStringLiteral(" — الفروقات: ") + QString::number(m_draft.differenceCount()));
}

// The buttons do not follow the flags by themselves: call this after each change of m_printing or
// m_applying. Deleting is blocked by either, since both work with the draft.
void DesktopStocktakeDialog::updateActions()
{
    if (m_print != nullptr) {
        m_print->setBusy(m_printing);
        m_print->setIdleEnabled(!m_applying);
    }
    m_delete->setEnabled(!m_applying && !m_printing);
    m_apply->setBusy(m_applying);
}

// --- counts ---------------------------------------------------------------------------

void DesktopStocktakeDialog::_setCount(qint64 itemId, const QString &text)
{
    // Blank text leaves count empty and so clears the line's count, which differs from typing 0, a
    // real count of zero.
    const QString trimmed = text.trimmed();
    std::optional<qint64> count;
    if (!trimmed.isEmpty()) {
        bool ok = false;
        // Read as plain decimal, so leading zeros do no harm: 007 becomes 7.
        const qint64 parsed = trimmed.toLongLong(&ok, 10);
        // Too large for 64 bits: the change is ignored.
        if (!ok)
            return;
        count = parsed;
    }
    // No count beyond what a shelf can hold (a scanned code): the field
    // refuses it before it comes here.
    const auto line = std::find_if(m_draft.lines.cbegin(), m_draft.lines.cend(),
                                   [itemId](const DesktopStocktakeLine &l) { return l.itemId == itemId; });
    // Clearing a count is never held back here, as an empty count has no limit to pass.
    if (count && line != m_draft.lines.cend() && *count > DesktopStocktakeListModel::countLimit(*line))
        return;
    // setCount returns a draft that takes the old one's place, stamped with the context's clock.
    // It must be in m_draft before refresh, which reads it from there.
    m_draft = m_draft.setCount(itemId, count, m_context.clock->now());
    refresh();
    m_saveTimer->start();
}

void DesktopStocktakeDialog::saveNowQuietly()
{
    // Not reported: the next save, at the latest the one on closing,
    // stores the draft again.
    try {
        // Runs from a timer's slot, and Qt does not support exceptions leaving a slot, so all of
        // them end here.
        m_context.repository->saveNow(m_context.pharmacyId, m_draft);
    } catch (...) {
    }
}

// --- applying ---------------------------------------------------------------------------

QCoro::Task<> DesktopStocktakeDialog::_applyDifferences()
{
    if (m_applying)
        co_return;
    // Copies of the lines, so the question and applyRequested speak of the same ones even if
    // m_draft is replaced while the question is open.
    QList<DesktopStocktakeLine> lines;
    for (const DesktopStocktakeLine &line : m_draft.lines) {
        // A difference whose outcome never arrived goes again too.
        if (line.hasDifference() || !line.pendingOperationId.isEmpty())
            lines.append(line);
    }
    if (lines.isEmpty()) {
        showMessage(QStringLiteral("لا توجد فروقات مسجلة لتطبيقها."), true);
        co_return;
    }
    // The dialog can be destroyed while the question is awaited; self then turns null and the
    // coroutine ends without touching it.
    const QPointer<DesktopStocktakeDialog> self(this);
    // Applying from the first press: a second press finds the question open.
    m_applying = true;
    updateActions();
    auto asking = KorviQuestionDialog::ask(this, QStringLiteral("تطبيق فروقات الجرد"), applyQuestion(lines),
                                           QStringLiteral("إلغاء"), QStringLiteral("تطبيق"));
    const bool yes = co_await std::move(asking);
    if (!self)
        co_return;
    if (!yes) {
        m_applying = false;
        updateActions();
        co_return;
    }
    // m_applying stays set on purpose. Whoever handles the signal has to end with finishApplying,
    // on failure too, or the buttons remain locked.
    Q_EMIT applyRequested(lines);
}

// States the full number of adjustments but lists just the first questionLines of them. With two
// lines more than that, the closing line says 2 others remain.
QString DesktopStocktakeDialog::applyQuestion(const QList<DesktopStocktakeLine> &lines)
{
    QString text = QStringLiteral("سيتم تسجيل ") + QString::number(lines.size()) +
                   QStringLiteral(" حركة تسوية باستخدام واجهة المخزون الحالية. هل تريد المتابعة؟");
    for (qsizetype i = 0; i < lines.size() && i < questionLines; ++i) {
        const DesktopStocktakeLine &line = lines.at(i);
        // The amount the adjustment sends: a difference whose outcome never
        // arrived goes again as it was sent.
        const std::optional<qint64> delta =
            line.pendingOperationId.isEmpty() ? line.difference() : std::optional<qint64>(line.pendingDelta);
        // A negative number brings its own sign, so only the plus is added: 3 gives +3, -2 stays
        // -2 and 0 stays 0. A line without a known amount shows a dash.
        const QString amount = delta
                                   ? (*delta > 0 ? QStringLiteral("+") : QString()) + QString::number(*delta)
                                   : QStringLiteral("—");
        // Bidirectional layout can move a sign to the other side of its number in an Arabic line,
        // hence the separate run for the amount.
        text += QStringLiteral("\n• ") + korvi::ui::nameRun(line.productName) + QStringLiteral(": ") +
                korvi::ui::leftToRightRun(amount);
    }
    if (lines.size() > questionLines)
        text += QStringLiteral("\nو") + QString::number(lines.size() - questionLines) +
                QStringLiteral(" فروق أخرى.");
    return text;
}

// Replaces the whole draft without scheduling a save: only _setCount starts the timer. Later
// counts build on the draft given here.
void DesktopStocktakeDialog::replaceDraft(DesktopStocktakeDraft draft)
{
    m_draft = std::move(draft);
    refresh();
}

// Ends the lock taken in _applyDifferences. One failure is enough for the error style: 5 applied
// and 1 failed is shown as an error.
void DesktopStocktakeDialog::finishApplying(int applied, int failed)
{
    m_applying = false;
    updateActions();
    showMessage(QStringLiteral("تم تطبيق ") + QString::number(applied) + QStringLiteral(" فرق، وفشل ") +
                    QString::number(failed) + QStringLiteral("."),
                failed > 0);
}

// --- deleting and closing -------------------------------------------------------------------

QCoro::Task<> DesktopStocktakeDialog::_clearDraft()
{
    if (m_applying || m_printing)
        co_return;
    const QPointer<DesktopStocktakeDialog> self(this);
    auto asking =
        KorviQuestionDialog::ask(this, QStringLiteral("حذف مسودة الجرد"),
                                 QStringLiteral("سيتم حذف العدّ المحلي غير المطبق فقط، دون تعديل المخزون."),
                                 QStringLiteral("إلغاء"), QStringLiteral("حذف المسودة"));
    const bool yes = co_await std::move(asking);
    if (!self)
        co_return;
    // The flags are checked again because they may have changed while the question was open. From
    // here on clearFinished is emitted on every path that still has the dialog, while the early
    // return at the top emits nothing.
    if (!yes || m_applying || m_printing) {
        Q_EMIT clearFinished();
        co_return;
    }
    // A count typed just before must not store the draft again afterwards.
    m_saveTimer->stop();
    // Kept until the dialog is known to be alive, since showing the message needs it.
    std::exception_ptr failure;
    try {
        auto clearing = m_context.repository->clear(m_context.pharmacyId);
        co_await std::move(clearing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(desktopStocktakeFailureText(failure), true);
        Q_EMIT clearFinished();
        co_return;
    }
    Q_EMIT clearFinished();
    // Set before done, so that a close event from now on is accepted. Going through saveAndClose
    // instead would store the deleted draft again.
    m_closeAllowed = true;
    done(QDialog::Accepted);
}

QCoro::Task<> DesktopStocktakeDialog::saveAndClose()
{
    // A second press or Escape while the save is running is ignored.
    if (m_closing)
        co_return;
    m_closing = true;
    // The save below writes the current draft, so the delayed one is no longer needed.
    m_saveTimer->stop();
    const QPointer<DesktopStocktakeDialog> self(this);
    std::exception_ptr failure;
    try {
        auto saving = m_context.repository->save(m_context.pharmacyId, m_draft);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Released before the failure is reported: the dialog stays open with its counts, and closing
    // can be tried again.
    m_closing = false;
    if (failure) {
        showMessage(desktopStocktakeFailureText(failure), true);
        Q_EMIT closeFinished();
        co_return;
    }
    Q_EMIT closeFinished();
    m_closeAllowed = true;
    done(QDialog::Accepted);
}

// Escape arrives here. The base method is not called, so the dialog closes only through done, once
// the draft is stored.
void DesktopStocktakeDialog::reject()
{
    launch(saveAndClose());
}

void DesktopStocktakeDialog::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed) {
        QDialog::closeEvent(event);
        return;
    }
    // The event needs its answer now, but the save finishes later. It is therefore refused, and
    // saveAndClose closes the dialog itself when the draft is stored.
    event->ignore();
    launch(saveAndClose());
}

// --- printing ---------------------------------------------------------------------------------

QCoro::Task<> DesktopStocktakeDialog::_printDraft()
{
    if (m_printing)
        co_return;
    // Without the permission the button is not built; this check also covers a start by any other
    // way.
    if (!m_context.mayPrint) {
        showMessage(QStringLiteral("لا يملك حسابك صلاحية طباعة محضر الجرد."), true);
        Q_EMIT printFinished();
        co_return;
    }
    if (m_applying)
        co_return;
    m_printing = true;
    updateActions();
    const QPointer<DesktopStocktakeDialog> self(this);
    // The coroutine keeps its own copy, so its calls do not reach through a dialog that may have
    // gone in the meantime.
    const DesktopStocktakeContext context = m_context;
    std::optional<QString> failureText;
    try {
        // Stored first, so a draft that cannot be saved is not printed: the exception skips the
        // rest and ends in the handlers below.
        auto saving = context.repository->save(context.pharmacyId, m_draft);
        co_await std::move(saving);
        if (!self)
            co_return;
        // The settings of the scope active now, as every print reads them.
        const QString scopeKey = korvi::offline::OfflineRuntime::hasInstance()
                                     ? korvi::offline::OfflineRuntime::instance().activeScopeKey()
                                     : context.repository->scopeKey();
        const KorviPrintSettingsRepository settingsRepository(*context.preferences, scopeKey);
        auto loadingSettings = settingsRepository.load();
        KorviPrintSettings settings = co_await std::move(loadingSettings);
        if (!self)
            co_return;
        // A try of its own keeps a failed profile request from reaching the outer handlers and
        // stopping the print. Without an api the profile is skipped altogether.
        try {
            if (context.api) {
                auto reading = context.api->profile();
                const QJsonObject profile = co_await std::move(reading);
                settings = settings.resolveWithProfile(profile);
            }
        } catch (...) {
            // Printed with the settings as loaded.
        }
        if (!self)
            co_return;
        const KorviPrintDocument document = DesktopStocktakePrintService::build(m_draft);
        KorviPrintSettings::Changes a4;
        // The same paper size as named in the print call, whatever size the loaded settings held.
        a4.paperSize = KorviPaperSize::a4;
        auto printing = korvi::ui::modulePdfPrintRoute().printPreparedDocument(document, KorviPaperSize::a4,
                                                                               settings.copyWith(a4));
        co_await std::move(printing);
    } catch (const KorviPrintException &e) {
        // Only the text is kept here; it is shown further down, after the check that the dialog
        // still exists. Print errors bring their own message, others get the general one.
        failureText = e.message();
    } catch (...) {
        failureText =
            QStringLiteral("تعذر طباعة محضر الجرد. تحقق من وجود طابعة معرفة في Windows ثم أعد المحاولة.");
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so the buttons are freed and printFinished is
    // emitted in both cases.
    m_printing = false;
    updateActions();
    if (failureText)
        showMessage(*failureText, true);
    Q_EMIT printFinished();
}
