/*
 * Shows the replenishment policies in a dialog whose stack switches between a spinner, a message
 * panel and the list of rows. The constructor starts the first load, and each reload goes through
 * load(), which numbers its request so that only the newest answer changes the widgets. A click or
 * key on a row runs edit(), which opens the editor, compares its values with the starting ones,
 * sends the difference and loads the list again. Both are coroutines during which the page can be
 * destroyed, so they test a QPointer after each wait before touching members. m_saving spans a
 * whole edit and keeps a second one out.
 */
#include "replenishment_policies_page.h"

#include "policy_editor_dialog.h"
#include "policy_row_cards.h"
#include "replenishment_labels.h"

#include "app/screens/ordering/ordering_page_parts.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/replenishment_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::ApiException;
using korvi::services::ReplenishmentApi;
using namespace korvi::replenishment;

ReplenishmentPoliciesPage::ReplenishmentPoliciesPage(std::shared_ptr<ReplenishmentApi> api, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("replenishment-policies-page"));
    setWindowTitle(title());
    setAutoFillBackground(true);
    if (parent != nullptr)
        resize(parent->window()->size());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget *bar = korvi::ordering::pushedTitleBar(
        title(), [this] { reject(); }, this);
    // qobject_cast gives null when the bar has another kind of layout, so the row is tested before
    // the buttons go in, and titleRow() can be null.
    m_titleRow = qobject_cast<QHBoxLayout *>(bar->layout());
    QPushButton *reload =
        korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), bar);
    reload->setObjectName(QStringLiteral("replenishment-policies-refresh"));
    connect(reload, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading the replenishment policies"); });
    QWidget *printPlace = new KorviModulePrintButton(KorviPrintModule::policies, true, {}, bar);
    if (m_titleRow != nullptr) {
        m_titleRow->addWidget(reload);
        m_titleRow->addWidget(printPlace);
    }
    column->addWidget(bar);

    // The order of the addWidget calls fixes the page numbers load() relies on: 0 is the spinner,
    // 1 the panel holder, 2 the list.
    m_states = new QStackedWidget(this);
    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignCenter);
    m_states->addWidget(loading);
    m_panelHolder = new QWidget(m_states);
    new QVBoxLayout(m_panelHolder);
    m_states->addWidget(m_panelHolder);

    m_model = new PolicyRowModel(this);
    m_list = new QListView(m_states);
    m_list->setObjectName(QStringLiteral("replenishment-policies-list"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PolicyRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are never selected, but the view still has a current row, which edit() moves to the
    // saved item.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContentsMargins(0, 0, 0, 0);
    // Clicks and keys share this one handler; edit() itself refuses rows that may not be opened.
    const auto open = [this](const QModelIndex &index) {
        korvi::ordering::launch(this, edit(index.row()), "editing a replenishment policy");
    };
    connect(m_list, &QListView::clicked, this, open);
    korvi::ui::openItemsWithKeys(m_list, open);
    auto *listHolder = new QWidget(m_states);
    auto *listColumn = new QVBoxLayout(listHolder);
    listColumn->setContentsMargins(24, 16, 24, 0);
    listColumn->addWidget(m_list);
    m_states->addWidget(listHolder);
    column->addWidget(m_states, 1);

    // Must stay last: the task runs at once up to its first wait, and load() already uses the
    // stack and the model.
    korvi::ordering::launch(this, refresh(), "loading the replenishment policies");
}

ReplenishmentPoliciesPage::~ReplenishmentPoliciesPage() = default;

QString ReplenishmentPoliciesPage::title()
{
    return QStringLiteral("سياسات المواد");
}

QString ReplenishmentPoliciesPage::unchangedText()
{
    return QStringLiteral("لم تتغير إعدادات سياسة التزويد.");
}

QString ReplenishmentPoliciesPage::savedText()
{
    return QStringLiteral("تم حفظ سياسة إعادة التزويد.");
}

QString ReplenishmentPoliciesPage::savedNotRefreshedText()
{
    return QStringLiteral("تم الحفظ، لكن تعذر تحديث القائمة. اسحب للتحديث.");
}

QCoro::Task<> ReplenishmentPoliciesPage::refresh()
{
    // The result is dropped because load() has already shown the outcome as rows or as a panel.
    auto loading = load();
    co_await std::move(loading);
}

// Puts a failure or empty message in place of the previous one. The panel must already be a child
// of the holder, and m_panel is the only record of which one is showing.
void ReplenishmentPoliciesPage::showPanel(KorviEmptyState *panel, State state)
{
    // The old panel may be the one whose "تحديث" brought us here.
    if (m_panel != nullptr) {
        // Hidden at once, since deleteLater() waits for the event loop and the old panel would
        // otherwise stand beside the new one until then.
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = panel;
    m_panelHolder->layout()->addWidget(panel);
    korvi::ui::takeTabPlace(panel);
    m_state = state;
    m_states->setCurrentWidget(m_panelHolder);
}

// True means this call's own request succeeded, even when a newer load has overtaken it and its
// rows were thrown away.
QCoro::Task<bool> ReplenishmentPoliciesPage::load()
{
    QPointer<ReplenishmentPoliciesPage> self(this);
    // If a refresh is pressed while load 1 waits, load 2 raises the counter to 2; the answer to
    // load 1 then finds 1 != 2 and leaves the page alone.
    const quint64 number = ++m_loadNumber;
    m_state = State::Loading;
    m_states->setCurrentIndex(0);
    std::shared_ptr<ReplenishmentApi> api = m_api;
    // Keeps the error past the catch block, so that the page is tested first and one path below
    // handles every failure, a missing client included.
    std::exception_ptr failure;
    QList<QJsonObject> rows;
    try {
        if (!api)
            throw std::runtime_error("no replenishment client");
        auto task = api->policies();
        rows = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first because m_loadNumber belongs to the page and may be gone with
    // it.
    if (!self || number != m_loadNumber)
        co_return !failure;
    const auto retry = [this] {
        korvi::ordering::launch(this, refresh(), "reloading the replenishment policies");
    };
    if (failure) {
        m_failureText = korvi::ordering::failureText(failure, QStringLiteral("تعذر تحميل السياسات."));
        auto *panel = new KorviEmptyState(QStringLiteral("cloud_off"), QStringLiteral("تعذر تحميل السياسات"),
                                          m_failureText, QStringLiteral("تحديث"), retry, m_panelHolder);
        panel->setObjectName(QStringLiteral("replenishment-policies-failure"));
        showPanel(panel, State::Failed);
        co_return false;
    }
    m_failureText.clear();
    // Reached only after a successful read, so a failed reload leaves the earlier rows in the
    // model behind the failure panel.
    m_model->setRows(std::move(rows));
    if (m_model->rowCount() == 0) {
        auto *panel =
            new KorviEmptyState(QStringLiteral("inventory_2"), QStringLiteral("لا توجد مواد في المخزون"),
                                QStringLiteral("أضف مواد المخزون واربطها بكتالوج المنصة أولاً."),
                                QStringLiteral("تحديث"), retry, m_panelHolder);
        panel->setObjectName(QStringLiteral("replenishment-policies-empty"));
        showPanel(panel, State::Empty);
        co_return true;
    }
    if (m_panel != nullptr) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    // The panel is about to be deleted; a pointer kept here would make the next showPanel() touch
    // a dead widget.
    m_panel = nullptr;
    m_state = State::Listed;
    m_states->setCurrentIndex(2);
    co_return true;
}

QCoro::Task<> ReplenishmentPoliciesPage::edit(int row)
{
    // The row number can be out of date by the time the handler runs, so it is checked against the
    // model before rows() and records() are indexed.
    if (m_saving || row < 0 || row >= m_model->rowCount())
        co_return;
    // A copy, because the reload after the save replaces the model's rows while the id is still
    // needed.
    const PolicyRow shown = m_model->rows().at(row);
    // An item outside the catalogue cannot be planned, and an item without
    // an id has no policy address to save to.
    if (!shown.editable())
        co_return;
    const QJsonObject record = m_model->records().at(row);
    const QJsonObject item = objectOf(record, QStringLiteral("inventory_item"));
    const QJsonObject policy = objectOf(record, QStringLiteral("policy"));
    // The same start goes to the editor and into the comparison. If it has a coverage of 14 and
    // the user makes it 21, only target_coverage_days is sent.
    const PolicyValues start = PolicyValues::fromPolicy(policy);
    const QJsonValue name = item.value(QStringLiteral("product_name"));
    const QString heading = name.isUndefined() || name.isNull() ? QStringLiteral("المادة") : sentText(name);

    QPointer<ReplenishmentPoliciesPage> self(this);
    // Busy from the press: a second one (a double click on the row) would
    // open a second editor and save twice.
    m_saving = true;
    auto *editor =
        new PolicyEditorDialog(heading, start, objectOf(policy, QStringLiteral("preferred_warehouse")), this);
    if (const QWidget *window = this->window()) {
        // Along the bottom edge of the window, as a sheet that may grow past half of it.
        const int width = qMin(window->width(), 620);
        // In a window 1000 by 800 with an editor hint 500 high, the sheet is 620 wide and 540
        // high; a hint of 900 is held at 760, which leaves 40 of the window free.
        const int height = qMin(window->height() - 40, editor->sizeHint().height() + 40);
        korvi::ui::placeAlongWindowBottom(editor, this, QSize(width, height));
    }
    // Shared between this coroutine and the signal handler. The values are read at the moment of
    // acceptance, while the editor surely exists; a dismissed editor leaves the optional empty.
    auto edited = std::make_shared<std::optional<PolicyValues>>();
    connect(editor, &QDialog::accepted, editor, [editor, edited] { *edited = editor->values(); });
    auto waiting = korvi::ui::openAndWait(editor);
    co_await std::move(waiting);
    if (!self)
        co_return;
    if (!edited->has_value()) {
        // Each way out on which the page still lives must clear the flag, or no row would open
        // again.
        m_saving = false;
        co_return;
    }

    const PolicyChanges changes = policyChanges(start, **edited);
    // Accepting the editor without a change sends no request.
    if (changes.isEmpty()) {
        m_saving = false;
        KorviSnackBar::show(this, unchangedText());
        co_return;
    }
    std::shared_ptr<ReplenishmentApi> api = m_api;
    // Empty means the save went through; a text is what the user gets to read.
    std::optional<QString> failure;
    try {
        auto saving = api->updatePolicy(shown.inventoryItemId, policyChangeBody(changes));
        co_await std::move(saving);
    } catch (const ApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("تعذر حفظ سياسة إعادة التزويد.");
    }
    if (!self)
        co_return;
    if (failure) {
        // A save whose answer did not arrive is reported, never sent again.
        KorviSnackBar::showError(this, *failure);
    } else {
        auto reloading = load();
        // Waits for the new rows before reporting, so the message can tell a full success from a
        // save whose reload failed.
        const bool refreshed = co_await std::move(reloading);
        if (!self)
            co_return;
        // The reloaded list keeps its current row on the item just saved,
        // where the next Enter belongs, not on its first row.
        const QList<PolicyRow> &rows = m_model->rows();
        // Searched by id, because the reload may have moved the item or dropped it. When it is not
        // found, the current row is left as the model reset left it.
        for (int index = 0; index < rows.size(); ++index) {
            if (rows.at(index).inventoryItemId != shown.inventoryItemId)
                continue;
            m_list->setCurrentIndex(m_model->index(index, 0));
            m_list->scrollTo(m_list->currentIndex());
            // After a failed reload the list is hidden behind the panel, which then keeps the
            // focus.
            if (m_list->isVisible())
                m_list->setFocus(Qt::OtherFocusReason);
            break;
        }
        if (refreshed)
            KorviSnackBar::show(this, savedText());
        else
            KorviSnackBar::showError(this, savedNotRefreshedText());
    }
    // Cleared only after the reload, so no editor opens on rows that are about to be replaced.
    m_saving = false;
}
