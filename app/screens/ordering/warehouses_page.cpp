/*
 * Lists the warehouses that match a search text and hands the clicked one to a callback or a
 * signal. Enter, the search button, the refresh button and the retry of a failed load all go
 * through load(), which shows the loading state and starts loadTask(). The task fills the model or
 * m_errorText, and showState() then derives the view from m_loading, m_errorText and the row
 * count, in that order. m_sequence lets only the newest load report back.
 */
#include "warehouses_page.h"

#include "app/models/detached_work.h"
#include "app/screens/ordering/ordering_paint.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/screens/ordering/warehouse_cards.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_page_backdrop.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::models::WarehouseSummary;
using korvi::ui::textLabel;

namespace {

QWidget *heroContent(QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);
    auto *icon = new QLabel(content);
    // Rendered for the widget's pixel ratio, so the icon stays sharp on a scaled screen.
    icon->setPixmap(KorviIcons::pixmap(u"warehouse", 40, Qt::white, content->devicePixelRatioF()));
    icon->setFixedSize(44, 44);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(textLabel(WarehousesPage::title(), 800, 17, 0xFFFFFFFF, content));
    texts->addWidget(textLabel(QStringLiteral("اختر المذخر ثم استعرض المواد المتاحة وأسعارها الحالية."), 600,
                               11, KorviTheme::paleAquaText, content));
    row->addLayout(texts, 1);
    return content;
}

} // namespace

// An empty callback is allowed; select() then emits warehouseChosen instead. When embedded, the
// page has no title bar, and so no back or print button of its own.
WarehousesPage::WarehousesPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool embedded,
                               std::function<void(const WarehouseSummary &)> onWarehouseSelected,
                               QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_onWarehouseSelected(std::move(onWarehouseSelected))
    , m_model(new WarehouseListModel(this))
{
    setObjectName(QStringLiteral("warehouses-page"));
    // Built the same way for both forms, without a parent at first: it goes straight into the
    // page's layout when embedded, else into the backdrop under the title bar.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 0);
    column->setSpacing(12);
    column->addWidget(new KorviHeroPanel(heroContent(content), {}, content));

    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    m_search = korvi::ordering::searchField(QStringLiteral("ابحث باسم المذخر أو المنطقة"), content);
    m_searchButton =
        korvi::ordering::iconButton(QStringLiteral("arrow_back"), QStringLiteral("بحث"), content);
    m_refresh = korvi::ordering::refreshButton(content);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_searchButton);
    searchRow->addWidget(m_refresh);
    column->addLayout(searchRow);

    m_count = textLabel({}, 700, 11, KorviTheme::onSurfaceVariant, content);
    column->addWidget(m_count);

    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("warehouses-list"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new WarehouseCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click chooses a warehouse at once, so no card stays marked as selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    m_list->setCursor(Qt::PointingHandCursor);
    // The viewport doesn't fill itself, so what lies behind the list shows between the cards.
    m_list->viewport()->setAutoFillBackground(false);
    m_body = new OrderingStateStack(m_list, content);
    column->addWidget(m_body, 1);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    if (embedded) {
        page->addWidget(content);
    } else {
        auto *bar = new korvi::ui::PageTitleBar(title(), this);
        // The back button goes in before what the bar already holds, and the stretch pushes the
        // print button to the far end.
        if (auto *barRow = qobject_cast<QHBoxLayout *>(bar->layout())) {
            m_back =
                korvi::ordering::iconButton(QStringLiteral("arrow_forward"), QStringLiteral("رجوع"), bar);
            barRow->insertWidget(0, m_back);
            barRow->addStretch(1);
            m_printPlace = new KorviModulePrintButton(KorviPrintModule::warehouses, true, {}, bar);
            barRow->addWidget(m_printPlace);
        }
        connect(m_back, &QPushButton::clicked, this, &WarehousesPage::closeRequested);
        page->addWidget(bar);
        page->addWidget(new KorviPageBackdrop(content, this), 1);
    }

    connect(m_search, &QLineEdit::returnPressed, this, &WarehousesPage::load);
    connect(m_searchButton, &QPushButton::clicked, this, &WarehousesPage::load);
    connect(m_refresh, &QPushButton::clicked, this, &WarehousesPage::load);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { select(index.row()); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) { select(index.row()); });
    // Comes last because load() calls showState() at once, which needs the count label and the
    // state stack.
    load();
}

WarehousesPage::~WarehousesPage() = default;

QString WarehousesPage::title()
{
    return QStringLiteral("المذاخر المعتمدة");
}

// Each call starts a new load, even while one runs. The search text is read now and passed by
// value, so typing during the wait doesn't change the running query.
void WarehousesPage::load()
{
    m_loading = true;
    // A successful load doesn't clear this itself; a text left from an earlier failure would make
    // showState() report failure again.
    m_errorText.clear();
    showState();
    korvi::runDetached(loadTask(++m_sequence, m_search->text().trimmed()), "Loading the warehouses failed");
}

QCoro::Task<> WarehousesPage::loadTask(int sequence, QString query)
{
    QPointer<WarehousesPage> self(this);
    // Tells failure from an empty answer: no value means the load failed, an empty list leads to
    // the empty panel.
    std::optional<QList<WarehouseSummary>> warehouses;
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so a missing client ends in the same failure panel as a failed
        // request.
        if (!m_api)
            throw std::runtime_error("No ordering client");
        auto reading = m_api->listWarehouses(query);
        warehouses = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // If search 1 answers after search 2 has started, 1 no longer equals m_sequence and its result
    // is dropped; m_loading stays true for search 2. The pointer is tested first because
    // m_sequence belongs to the page.
    if (!self || sequence != m_sequence)
        co_return;
    if (warehouses)
        m_model->setWarehouses(std::move(*warehouses));
    else
        m_errorText = korvi::ordering::loadFailureText(failure, QStringLiteral("تعذر تحميل المذاخر."));
    // Has to come before showState(), which looks at m_loading first and would keep showing the
    // loading state. After a failure the model still holds its former rows, hidden behind the
    // failure panel.
    m_loading = false;
    showState();
}

void WarehousesPage::showState()
{
    // The count is hidden while loading and after a failure, when the model's rows may be those of
    // an earlier search.
    m_count->setVisible(!m_loading && m_errorText.isEmpty());
    if (m_loading) {
        m_body->showLoading();
        return;
    }
    if (!m_errorText.isEmpty()) {
        // The retry callback is handed to the stack and runs later, so it holds a guarded pointer
        // in place of a bare this.
        QPointer<WarehousesPage> self(this);
        m_body->showFailed(QStringLiteral("تعذر تحميل المذاخر"), m_errorText, [self] {
            if (self)
                self->load();
        });
        return;
    }
    // Seven rows give "7 مذخر متاح للشراء الآن"; with no rows the label shows 0 above the empty
    // panel.
    m_count->setText(QString::number(m_model->rowCount()) + QStringLiteral(" مذخر متاح للشراء الآن"));
    if (m_model->rowCount() == 0)
        m_body->showEmpty(QStringLiteral("warehouse"), QStringLiteral("لا توجد مذاخر متاحة حالياً"),
                          QStringLiteral("ستظهر هنا المذاخر المعتمدة التي لديها مخزون متاح وأسعار مفعلة."));
    else
        m_body->showContent();
}

void WarehousesPage::select(int row)
{
    const WarehouseSummary *warehouse = m_model->at(row);
    if (warehouse == nullptr)
        return;
    // A copy, because the receiver may reload the list or close the page, and the pointer into the
    // model would then dangle.
    const WarehouseSummary chosen = *warehouse;
    // One or the other: a page with a callback doesn't emit warehouseChosen.
    if (m_onWarehouseSelected)
        m_onWarehouseSelected(chosen);
    else
        Q_EMIT warehouseChosen(chosen);
}
