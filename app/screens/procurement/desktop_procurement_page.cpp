#include "desktop_procurement_page.h"

#include "procurement_orders_model.h"
#include "procurement_page_parts.h"
#include "procurement_step_card.h"

#include "app/models/json_readers.h"
#include "app/screens/ordering/pharmacy_order_detail_page.h"
#include "app/services/csv_export_writer.h"
#include "app/services/desktop_procurement_export_service.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_credit_compatibility.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/ui/korvi_wrap_layout.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::models::WarehouseSummary;
using korvi::procurement::failureMessage;
using korvi::ui::textLabel;

namespace {

constexpr int tableRowsShown = 10;

const QString chipWords[] = {
    QStringLiteral("الكل"),           QStringLiteral("قيد التنفيذ"), QStringLiteral("مرسلة"),
    QStringLiteral("قيد التجهيز"),    QStringLiteral("في الطريق"),   QStringLiteral("مسلّمة"),
    QStringLiteral("ملغاة / مرفوضة"), QStringLiteral("شراء آجل"),
};

QString sortLabel(DesktopProcurementSort sort)
{
    switch (sort) {
    case DesktopProcurementSort::newest:
        return QStringLiteral("الأحدث أولاً");
    case DesktopProcurementSort::oldest:
        return QStringLiteral("الأقدم أولاً");
    case DesktopProcurementSort::totalDescending:
        return QStringLiteral("الأعلى قيمة");
    case DesktopProcurementSort::totalAscending:
        return QStringLiteral("الأقل قيمة");
    }
    return {};
}

qint64 chipCount(DesktopProcurementFilter filter, const DesktopProcurementMetrics &metrics)
{
    switch (filter) {
    case DesktopProcurementFilter::all:
        return metrics.ordersCount;
    case DesktopProcurementFilter::active:
        return metrics.activeCount;
    case DesktopProcurementFilter::submitted:
        return metrics.submittedCount;
    case DesktopProcurementFilter::preparing:
        return metrics.preparingCount;
    case DesktopProcurementFilter::outForDelivery:
        return metrics.outForDeliveryCount;
    case DesktopProcurementFilter::delivered:
        return metrics.deliveredCount;
    case DesktopProcurementFilter::cancelled:
        return metrics.cancelledCount;
    case DesktopProcurementFilter::credit:
        // Whether any credit is in use, not the number of credit orders.
        return metrics.creditUsedIqd > 0 ? 1 : 0;
    }
    return 0;
}

// Ctrl+F, Ctrl+R and Ctrl+E, the page's own keys (the keypad modifier is ignored).
bool isPageKey(const QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    return event->key() == Qt::Key_F || event->key() == Qt::Key_R || event->key() == Qt::Key_E;
}

// A part of the load that may fail: its failure becomes a warning line (in
// the order the failures happen) and the fallback stands in. The client is
// kept alive for as long as the request runs, even when the load it belongs
// to has already failed.
template<typename T>
QCoro::Task<T> guarded(std::shared_ptr<korvi::services::PharmacyApi> api, QCoro::Task<T> request, T fallback,
                       QString label, std::shared_ptr<QStringList> warnings)
{
    try {
        T value = co_await std::move(request);
        co_return value;
    } catch (...) {
        warnings->append(label + QStringLiteral(": ") + failureMessage(std::current_exception()));
    }
    Q_UNUSED(api);
    co_return fallback;
}

QCoro::Task<DesktopProcurementPage::Bundle> loadBundle(std::shared_ptr<korvi::services::PharmacyApi> api)
{
    auto warnings = std::make_shared<QStringList>();
    auto orders = api->orders();
    auto warehouses = guarded(api, api->listWarehouses(), QList<WarehouseSummary>(),
                              QStringLiteral("تعذر تحميل دليل المذاخر"), warnings);
    auto returns =
        guarded(api, api->returns(), QList<QJsonObject>(), QStringLiteral("تعذر تحميل المرتجعات"), warnings);
    auto statement = guarded(api, api->pharmacyStatement(), QJsonObject(),
                             QStringLiteral("تعذر تحميل كشف الحساب"), warnings);

    DesktopProcurementPage::Bundle bundle;
    bundle.orders = co_await std::move(orders);
    bundle.warehouses = co_await std::move(warehouses);
    bundle.returns = co_await std::move(returns);
    bundle.statement = co_await std::move(statement);

    korvi::services::PharmacyCreditFallbacks fallbacks;
    fallbacks.orders = bundle.orders;
    fallbacks.statement = bundle.statement;
    auto credit = guarded(api, api->creditStatus(std::move(fallbacks)),
                          korvi::services::buildPharmacyCreditCompatibility(bundle.orders, bundle.statement),
                          QStringLiteral("تعذر تحميل الائتمان"), warnings);
    bundle.creditStatus = co_await std::move(credit);
    bundle.warnings = *warnings;
    co_return bundle;
}

QPushButton *heroButton(const QString &text, const QString &icon, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(
        KorviIcons::icon(icon, QColor::fromRgba(primary ? KorviTheme::onPrimary : KorviTheme::primary), 18));
    KorviTheme::setRole(button, primary ? KorviTheme::Role::FilledButton : KorviTheme::Role::OutlinedButton);
    if (!primary)
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: white; }"));
    return button;
}

void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// --- construction -------------------------------------------------------------

DesktopProcurementPage::DesktopProcurementPage(
    std::shared_ptr<korvi::services::PharmacyApi> api, const DesktopProcurementExportService &exportService,
    std::function<void()> onOpenCatalog, std::function<void()> onOpenCart,
    std::function<void()> onOpenReturns, std::function<void()> onOpenReplenishment,
    std::function<void()> onOpenStatement, std::function<void()> onOpenCredit,
    std::optional<AuthSession> session, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_exportService(exportService)
    , m_onOpenCatalog(std::move(onOpenCatalog))
    , m_onOpenCart(std::move(onOpenCart))
    , m_onOpenReturns(std::move(onOpenReturns))
    , m_onOpenReplenishment(std::move(onOpenReplenishment))
    , m_onOpenStatement(std::move(onOpenStatement))
    , m_onOpenCredit(std::move(onOpenCredit))
    , m_session(std::move(session))
{
    setObjectName(QStringLiteral("desktop-procurement-page"));
    setFocusPolicy(Qt::StrongFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_states->addWidget(loading);

    m_errorPanel = new KorviErrorPanel(QString(), m_states);
    m_errorPanel->setObjectName(QStringLiteral("procurement-error"));
    m_errorPanel->setTitle(QStringLiteral("تعذر تحميل المشتريات"));
    connect(m_errorPanel, &KorviErrorPanel::retryRequested, this, [this] { launch(refresh()); });
    m_states->addWidget(m_errorPanel);

    m_scroll = new QScrollArea(m_states);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildWorkspace());
    m_states->addWidget(m_scroll);

    launch(refresh());
}

DesktopProcurementPage::~DesktopProcurementPage() = default;

void DesktopProcurementPage::launch(QCoro::Task<> task)
{
    korvi::procurement::launch(this, std::move(task), "the procurement workspace");
}

QWidget *DesktopProcurementPage::buildWorkspace()
{
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("procurement-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildHero(content));
    column->addWidget(buildWorkflow(content));

    m_warnings = korvi::ui::cardFrame(content);
    m_warnings->setObjectName(QStringLiteral("procurement-warnings"));
    auto *banner = new QHBoxLayout(m_warnings);
    banner->setContentsMargins(14, 10, 14, 10);
    auto *icon = new QLabel(m_warnings);
    icon->setPixmap(KorviIcons::pixmap(u"warning", 22, QColor::fromRgba(KorviTheme::amber)));
    banner->addWidget(icon, 0, Qt::AlignTop);
    m_warningText = textLabel(QString(), 600, 13, 0xFF92400E, m_warnings);
    banner->addWidget(m_warningText, 1);
    m_warnings->hide();
    column->addWidget(m_warnings);

    column->addWidget(buildMetrics(content));
    column->addWidget(buildFilters(content));

    m_panelsLayout = new QBoxLayout(QBoxLayout::TopToBottom);
    m_panelsLayout->setSpacing(12);
    m_panelsLayout->addWidget(buildSupplierPanel(content), 0, Qt::AlignTop);
    m_panelsLayout->addWidget(buildOrdersPanel(content), 1);
    column->addLayout(m_panelsLayout);
    column->addStretch(1);
    return content;
}

QWidget *DesktopProcurementPage::buildHero(QWidget *parent)
{
    auto *child = new QWidget(parent);
    auto *column = new QVBoxLayout(child);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(10);

    auto *top = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        textLabel(QStringLiteral("المشتريات والموردون"), 900, 22, KorviTheme::onPrimary, child));
    titles->addWidget(
        textLabel(QStringLiteral("مساحة موحدة لطلبات الشراء والاستلام والمذاخر والمرتجعات والاستحقاقات."),
                  500, 13, KorviTheme::paleAquaText, child));
    top->addLayout(titles, 1);
    m_printSlot = new QHBoxLayout();
    m_printSlot->setObjectName(QStringLiteral("procurement-print-slot"));
    top->addLayout(m_printSlot);
    m_reload = new QPushButton(child);
    m_reload->setObjectName(QStringLiteral("procurement-reload"));
    m_reload->setIcon(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 22));
    m_reload->setToolTip(QStringLiteral("تحديث  Ctrl+R"));
    KorviTheme::setRole(m_reload, KorviTheme::Role::IconButton);
    m_reload->setFixedSize(KorviTheme::iconButtonSize, KorviTheme::iconButtonSize);
    connect(m_reload, &QPushButton::clicked, this, [this] { launch(refresh()); });
    top->addWidget(m_reload, 0, Qt::AlignTop);
    column->addLayout(top);

    // The buttons wrap onto a second row in a narrow window rather than
    // being squeezed or scrolled out of sight.
    auto *actions = new QWidget(child);
    actions->setObjectName(QStringLiteral("procurement-hero-actions"));
    auto *row = new KorviWrapLayout(8, actions);
    const auto add = [&](const QString &text, const QString &icon, bool primary, const char *name,
                         const std::function<void()> &open) {
        QPushButton *button = heroButton(text, icon, primary, actions);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, [open] {
            if (open)
                open();
        });
        row->addWidget(button);
    };
    add(QStringLiteral("طلب شراء جديد"), QStringLiteral("add_shopping_cart"), true,
        "procurement-open-catalog", m_onOpenCatalog);
    add(QStringLiteral("فتح السلة"), QStringLiteral("shopping_cart"), false, "procurement-open-cart",
        m_onOpenCart);
    add(QStringLiteral("التزويد الذكي"), QStringLiteral("auto_awesome"), false,
        "procurement-open-replenishment", m_onOpenReplenishment);
    add(QStringLiteral("المرتجعات"), QStringLiteral("assignment_return"), false, "procurement-open-returns",
        m_onOpenReturns);
    add(QStringLiteral("كشف الحساب"), QStringLiteral("account_balance"), false, "procurement-open-statement",
        m_onOpenStatement);
    add(QStringLiteral("الاستحقاقات"), QStringLiteral("credit_card"), false, "procurement-open-credit",
        m_onOpenCredit);
    if (mayExport()) {
        m_export = heroButton(QStringLiteral("تصدير CSV"), QStringLiteral("download"), false, actions);
        m_export->setObjectName(QStringLiteral("procurement-export"));
        connect(m_export, &QPushButton::clicked, this, [this] { launch(exportCsv()); });
        row->addWidget(m_export);
    }
    column->addWidget(actions);

    m_heroLine = textLabel(QString(), 700, 13, KorviTheme::onPrimary, child);
    m_heroLine->setObjectName(QStringLiteral("procurement-hero-line"));
    column->addWidget(m_heroLine);
    return new KorviHeroPanel(child, {}, parent);
}

QWidget *DesktopProcurementPage::buildWorkflow(QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("procurement-workflow"));
    m_workflowLayout = new QBoxLayout(QBoxLayout::LeftToRight, strip);
    m_workflowLayout->setContentsMargins(0, 0, 0, 0);
    m_workflowLayout->setSpacing(10);
    const struct
    {
        const char16_t *step, *icon, *title, *subtitle;
        std::function<void()> DesktopProcurementPage::*action;
    } steps[] = {
        {u"1", u"shopping_cart", u"جهّز الطلب", u"ابحث عن مادة أو افتح السلة",
         &DesktopProcurementPage::m_onOpenCart},
        {u"2", u"storefront", u"اختر المذخر", u"قارن المورد والحالة",
         &DesktopProcurementPage::m_onOpenCatalog},
        {u"3", u"local_shipping", u"تابع الاستلام", u"افتح الطلب وسجل الاستلام", nullptr},
        {u"4", u"account_balance", u"راجع المستحقات", u"كشف الحساب والائتمان",
         &DesktopProcurementPage::m_onOpenStatement},
    };
    for (const auto &step : steps) {
        auto *card = new ProcurementStepCard(QString::fromUtf16(step.step), QString::fromUtf16(step.icon),
                                             QString::fromUtf16(step.title), strip);
        card->setSubtitle(QString::fromUtf16(step.subtitle));
        if (step.action != nullptr && this->*step.action) {
            const std::function<void()> open = this->*step.action;
            card->setAction(open);
        }
        m_steps.append(card);
        m_workflowLayout->addWidget(card, 1);
    }
    m_steps.at(2)->setValue(QStringLiteral("طلبات"));
    return strip;
}

QWidget *DesktopProcurementPage::buildMetrics(QWidget *parent)
{
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("procurement-metrics"));
    m_metricsLayout = new QBoxLayout(QBoxLayout::LeftToRight, grid);
    m_metricsLayout->setContentsMargins(0, 0, 0, 0);
    m_metricsLayout->setSpacing(10);
    QHBoxLayout *rows[] = {new QHBoxLayout(), new QHBoxLayout()};
    for (QHBoxLayout *row : rows) {
        row->setSpacing(10);
        m_metricsLayout->addLayout(row, 1);
    }
    const std::pair<const char16_t *, const char16_t *> tiles[] = {
        {u"payments", u"إجمالي المشتريات"},      {u"pending_actions", u"طلبات قيد التنفيذ"},
        {u"task_alt", u"طلبات مسلّمة"},           {u"assignment_return", u"أرصدة المرتجعات"},
        {u"account_balance", u"الرصيد المستحق"}, {u"credit_card", u"الائتمان المتاح"},
    };
    for (const auto &[icon, label] : tiles) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(icon), QString::fromUtf16(label),
                                         QStringLiteral("0"), QColor::fromRgba(KorviTheme::primary), grid);
        tile->setMinimumWidth(150);
        // Inside the scrolling page a card keeps its height; the page scrolls.
        tile->setMinimumHeight(tile->sizeHint().height());
        rows[m_tiles.size() / 3]->addWidget(tile, 1);
        m_tiles.append(tile);
    }
    return grid;
}

QWidget *DesktopProcurementPage::buildFilters(QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("procurement-filters"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto *controls = new QGridLayout();
    controls->setHorizontalSpacing(12);
    controls->setVerticalSpacing(4);

    controls->addWidget(textLabel(QStringLiteral("بحث سريع"), 700, 12, KorviTheme::onSurfaceVariant, card), 0,
                        0);
    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("procurement-search"));
    m_search->setPlaceholderText(QStringLiteral("رقم الطلب، اسم المذخر، الحالة، طريقة الدفع"));
    m_search->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::suffixIcon), 20),
                        QLineEdit::LeadingPosition);
    QAction *clear =
        m_search->addAction(KorviIcons::icon(u"close", QColor::fromRgba(KorviTheme::suffixIcon), 20),
                            QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("procurement-search-clear"));
    clear->setToolTip(QStringLiteral("مسح البحث"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] {
        m_search->clear();
        m_search->setFocus(Qt::OtherFocusReason);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        if (!m_fillingControls)
            redraw();
    });
    m_search->installEventFilter(this);
    controls->addWidget(m_search, 1, 0);
    controls->addWidget(textLabel(QStringLiteral("Ctrl+F للبحث • Ctrl+R تحديث • Ctrl+E تصدير"), 500, 11,
                                  KorviTheme::onSurfaceVariant, card),
                        2, 0);

    controls->addWidget(
        textLabel(QStringLiteral("المورد / المذخر"), 700, 12, KorviTheme::onSurfaceVariant, card), 0, 1);
    m_warehouses = new QComboBox(card);
    m_warehouses->setObjectName(QStringLiteral("procurement-warehouse-dropdown"));
    m_warehouses->setMinimumWidth(200);
    korvi::ui::passWheelToPage(m_warehouses);
    m_warehouses->addItem(QStringLiteral("جميع المذاخر"), qint64(0));
    connect(m_warehouses, &QComboBox::activated, this, [this](int index) {
        const qint64 id = m_warehouses->itemData(index).toLongLong();
        setWarehouse(id == 0 ? std::nullopt : std::optional<qint64>(id));
    });
    controls->addWidget(m_warehouses, 1, 1);

    controls->addWidget(
        textLabel(QStringLiteral("ترتيب الطلبات"), 700, 12, KorviTheme::onSurfaceVariant, card), 0, 2);
    m_sorts = new QComboBox(card);
    m_sorts->setObjectName(QStringLiteral("procurement-sort-dropdown"));
    m_sorts->setMinimumWidth(150);
    korvi::ui::passWheelToPage(m_sorts);
    for (const DesktopProcurementSort sort : desktopProcurementSorts())
        m_sorts->addItem(sortLabel(sort), static_cast<int>(sort));
    connect(m_sorts, &QComboBox::activated, this, [this](int index) {
        setSort(static_cast<DesktopProcurementSort>(m_sorts->itemData(index).toInt()));
    });
    controls->addWidget(m_sorts, 1, 2);

    m_clearFilters = new QPushButton(QStringLiteral("مسح التصفية"), card);
    m_clearFilters->setObjectName(QStringLiteral("procurement-clear-filters"));
    m_clearFilters->setIcon(KorviIcons::icon(u"filter_alt_off", QColor::fromRgba(KorviTheme::primary), 18));
    KorviTheme::setRole(m_clearFilters, KorviTheme::Role::TextButton);
    connect(m_clearFilters, &QPushButton::clicked, this, &DesktopProcurementPage::clearFilters);
    controls->addWidget(m_clearFilters, 1, 3);
    controls->setColumnStretch(0, 1);
    column->addLayout(controls);

    auto *chips = new QWidget(card);
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const DesktopProcurementFilter filter : desktopProcurementFilters()) {
        auto *chip = new QPushButton(chips);
        chip->setObjectName(QStringLiteral("procurement-filter-") + desktopProcurementFilterName(filter));
        chip->setCheckable(true);
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        m_chips.append({filter, chip});
        row->addWidget(chip);
    }
    row->addStretch(1);
    column->addWidget(korvi::procurement::sidewaysScroll(chips, card));
    return card;
}

QWidget *DesktopProcurementPage::buildSupplierPanel(QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("procurement-suppliers"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(new KorviSectionHeader(QStringLiteral("الموردون والمذاخر"),
                                             QStringLiteral("ملخص الطلبات والتوفر حسب المذخر"), card));
    m_supplierTiles = new QVBoxLayout();
    m_supplierTiles->setSpacing(6);
    column->addLayout(m_supplierTiles);
    m_supplierNote = textLabel(QString(), 500, 11, KorviTheme::onSurfaceVariant, card);
    m_supplierNote->setObjectName(QStringLiteral("procurement-supplier-note"));
    m_supplierNote->hide();
    column->addWidget(m_supplierNote);
    m_supplierPanel = card;
    return card;
}

QWidget *DesktopProcurementPage::buildOrdersPanel(QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("procurement-orders"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto *header =
        new KorviSectionHeader(QStringLiteral("أوامر الشراء والاستلام"), QStringLiteral(" "), card);
    m_ordersCount = header->subtitleLabel();
    m_ordersCount->setObjectName(QStringLiteral("procurement-orders-count"));
    column->addWidget(header);

    m_ordersBody = new QStackedWidget(card);
    auto *tablePage = new QWidget(m_ordersBody);
    auto *tableColumn = new QVBoxLayout(tablePage);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(6);
    m_model = new ProcurementOrdersModel(this);
    m_table = new QTableView(tablePage);
    m_table->setObjectName(QStringLiteral("procurement-orders-table"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new ProcurementOrdersDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    m_table->setMouseTracking(true);
    m_table->setCursor(Qt::PointingHandCursor);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(ProcurementOrdersDelegate::rowHeight);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);
    const int widths[ProcurementOrdersModel::ColumnCount] = {130, 190, 150, 80, 140, 140, 70};
    for (int i = 0; i < ProcurementOrdersModel::ColumnCount; ++i)
        columns->resizeSection(i, widths[i]);
    columns->setSectionResizeMode(ProcurementOrdersModel::Warehouse, QHeaderView::Stretch);
    columns->setMinimumSectionSize(60);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        launch(openOrder(index.data(ProcurementOrdersModel::OrderRole).toJsonObject()));
    });
    // From the keyboard: Tab reaches the table (and leaves it, never walking
    // its cells), the arrows move the current order, Enter or Space opens it.
    m_table->setTabKeyNavigation(false);
    korvi::ui::openItemsWithKeys(m_table, [this](const QModelIndex &index) {
        launch(openOrder(index.data(ProcurementOrdersModel::OrderRole).toJsonObject()));
    });
    // The whole current row is marked, not one cell of it.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, m_table->viewport(),
            qOverload<>(&QWidget::update));
    tableColumn->addWidget(m_table);
    tableColumn->addWidget(textLabel(
        QStringLiteral("انقر على الطلب لعرض المواد، الإلغاء المسموح، رمز التسليم، تأكيد الاستلام أو "
                       "تسجيل مشكلة."),
        500, 11, KorviTheme::onSurfaceVariant, tablePage));
    m_ordersBody->addWidget(tablePage);

    auto *empty = new KorviEmptyState(
        QStringLiteral("inventory_2"), QStringLiteral("لا توجد طلبات مطابقة"),
        QStringLiteral("غيّر حالة الطلب أو المورد أو امسح عبارة البحث لعرض بقية الطلبات."),
        QStringLiteral("مسح التصفية"), [this] { clearFilters(); }, m_ordersBody);
    empty->setObjectName(QStringLiteral("procurement-orders-empty"));
    m_ordersBody->addWidget(empty);
    column->addWidget(m_ordersBody);
    return card;
}

// --- state --------------------------------------------------------------------

bool DesktopProcurementPage::mayExport() const
{
    return m_session && m_session->canExportReports();
}

DesktopProcurementView DesktopProcurementPage::view() const
{
    static const Bundle none;
    const Bundle &bundle = m_bundle ? *m_bundle : none;
    return DesktopProcurementView(bundle.orders, bundle.warehouses, bundle.returns, bundle.statement,
                                  bundle.creditStatus, m_search->text(), m_filter, m_sort, m_warehouseId);
}

QString DesktopProcurementPage::errorText() const
{
    return m_errorPanel->message();
}

QList<std::pair<QString, QString>> DesktopProcurementPage::metricTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *tile : m_tiles)
        texts.append({tile->label(), tile->value()});
    return texts;
}

KorviMetricTile *DesktopProcurementPage::creditTile() const
{
    return m_tiles.last();
}

QString DesktopProcurementPage::heroLine() const
{
    return m_heroLine->text();
}

QString DesktopProcurementPage::warningText() const
{
    return m_warningText->text();
}

bool DesktopProcurementPage::warningsShown() const
{
    return !m_warnings->isHidden();
}

QStringList DesktopProcurementPage::supplierTileNames() const
{
    QStringList names;
    for (const QPushButton *tile : m_supplierButtons)
        names.append(tile->property("supplierName").toString());
    return names;
}

QString DesktopProcurementPage::supplierNote() const
{
    return m_supplierNote->isHidden() ? QString() : m_supplierNote->text();
}

bool DesktopProcurementPage::sideBySide() const
{
    return m_panelsLayout->direction() == QBoxLayout::RightToLeft ||
           m_panelsLayout->direction() == QBoxLayout::LeftToRight;
}

bool DesktopProcurementPage::workflowInOneRow() const
{
    return m_workflowLayout->direction() == QBoxLayout::LeftToRight;
}

QPushButton *DesktopProcurementPage::chip(DesktopProcurementFilter filter) const
{
    for (const auto &[value, chip] : m_chips) {
        if (value == filter)
            return chip;
    }
    return nullptr;
}

// --- loading ------------------------------------------------------------------

QCoro::Task<> DesktopProcurementPage::refresh()
{
    const quint64 number = ++m_loadNumber;
    QPointer<DesktopProcurementPage> self(this);
    m_loading = true;
    const bool searching = m_search->hasFocus();
    showContent(Content::Loading);
    Bundle bundle;
    std::exception_ptr failure;
    if (!m_api) {
        failure = std::make_exception_ptr(std::runtime_error("no ordering client"));
    } else {
        try {
            auto loading = loadBundle(m_api);
            bundle = co_await std::move(loading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Only the newest load changes the page: an older one that ends later
    // would show figures the controls no longer describe.
    if (!self || number != m_loadNumber)
        co_return;
    m_loading = false;
    if (failure) {
        m_errorPanel->setMessage(failureMessage(failure));
        showContent(Content::Failed);
    } else {
        m_bundle = std::move(bundle);
        fillWarehouseDropDown();
        redraw();
        showContent(Content::Loaded);
        // Hidden while loading, the search gets back the focus it had.
        if (searching)
            m_search->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT loadFinished();
}

void DesktopProcurementPage::showContent(Content content)
{
    m_content = content;
    m_states->setCurrentIndex(static_cast<int>(content));
}

void DesktopProcurementPage::fillWarehouseDropDown()
{
    m_fillingControls = true;
    m_warehouses->clear();
    m_warehouses->addItem(QStringLiteral("جميع المذاخر"), qint64(0));
    for (const WarehouseSummary &warehouse : m_bundle->warehouses)
        m_warehouses->addItem(warehouse.nameAr, warehouse.id);
    const int index = m_warehouseId ? m_warehouses->findData(*m_warehouseId) : 0;
    m_warehouses->setCurrentIndex(std::max(index, 0));
    m_fillingControls = false;
}

// --- controls -----------------------------------------------------------------

void DesktopProcurementPage::setFilter(DesktopProcurementFilter filter)
{
    m_filter = filter;
    redraw();
}

void DesktopProcurementPage::setSort(DesktopProcurementSort sort)
{
    m_sort = sort;
    m_sorts->setCurrentIndex(m_sorts->findData(static_cast<int>(sort)));
    redraw();
}

void DesktopProcurementPage::setWarehouse(std::optional<qint64> warehouseId)
{
    m_warehouseId = warehouseId;
    const int index = warehouseId ? m_warehouses->findData(*warehouseId) : 0;
    // A supplier known only from orders or returns has no entry to show.
    m_warehouses->setCurrentIndex(std::max(index, 0));
    redraw();
}

void DesktopProcurementPage::clearFilters()
{
    m_fillingControls = true;
    m_search->clear();
    m_fillingControls = false;
    m_filter = DesktopProcurementFilter::all;
    m_sort = DesktopProcurementSort::newest;
    m_sorts->setCurrentIndex(0);
    m_warehouseId.reset();
    m_warehouses->setCurrentIndex(0);
    redraw();
    m_search->setFocus(Qt::OtherFocusReason);
}

// --- drawing ------------------------------------------------------------------

void DesktopProcurementPage::redraw()
{
    const DesktopProcurementView current = view();
    const DesktopProcurementMetrics metrics = current.metrics();
    const QList<QJsonObject> rows = current.rows();

    m_heroLine->setText(QStringLiteral("آخر %1 طلب • %2 مذخر متاح • %3 طلب قيد التنفيذ")
                            .arg(metrics.ordersCount)
                            .arg(metrics.warehousesCount)
                            .arg(metrics.activeCount));
    m_steps.at(0)->setValue(QString::number(metrics.activeCount) + QStringLiteral(" نشط"));
    m_steps.at(1)->setValue(QString::number(metrics.warehousesCount) + QStringLiteral(" مذخر"));
    m_steps.at(3)->setValue(iqFormat(metrics.statementBalanceIqd));

    const QStringList warnings = m_bundle ? m_bundle->warnings : QStringList();
    m_warningText->setText(warnings.join(QLatin1Char('\n')));
    m_warnings->setVisible(!warnings.isEmpty());

    const QString values[] = {iqFormat(metrics.purchasesTotalIqd),     QString::number(metrics.activeCount),
                              QString::number(metrics.deliveredCount), iqFormat(metrics.returnsCreditIqd),
                              iqFormat(metrics.statementBalanceIqd),   iqFormat(metrics.creditAvailableIqd)};
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles.at(i)->valueLine()->setText(values[i]);
    const bool computed =
        m_bundle && m_bundle->creditStatus.value(QLatin1String("_compatibility_mode")).toBool();
    m_tiles.last()->labelLine()->setText(computed ? QStringLiteral("الائتمان المتاح (محسوب)")
                                                  : QStringLiteral("الائتمان المتاح"));
    m_tiles.last()->setToolTip(
        computed
            ? QStringLiteral("محسوب من كشف الحساب والطلبات لأن مسار الائتمان المنفصل غير متاح على الخادم.")
            : QString());

    for (int i = 0; i < m_chips.size(); ++i) {
        const auto &[filter, chip] = m_chips.at(i);
        chip->setText(chipWords[i] + QLatin1Char(' ') + QString::number(chipCount(filter, metrics)));
        chip->setChecked(filter == m_filter);
        const bool warn =
            filter == DesktopProcurementFilter::active && filter == m_filter && metrics.activeCount > 0;
        if (chip->property(KorviTheme::warningProperty).toBool() != warn) {
            chip->setProperty(KorviTheme::warningProperty, warn);
            repolish(chip);
        }
    }

    redrawSuppliers(current.suppliers());

    m_ordersCount->setText(QString::number(rows.size()) + QStringLiteral(" طلب مطابق للتصفية الحالية"));
    m_model->setRows(rows);
    m_ordersBody->setCurrentIndex(rows.isEmpty() ? 1 : 0);
    const int shown = std::clamp(static_cast<int>(rows.size()), 1, tableRowsShown);
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() +
                            shown * ProcurementOrdersDelegate::rowHeight + 2 * m_table->frameWidth() + 18);
    updateExportButton();
}

void DesktopProcurementPage::redrawSuppliers(const QList<DesktopSupplierSummary> &suppliers)
{
    // Deleted later: the tile whose click led here is still in its signal.
    m_supplierButtons.clear();
    while (QLayoutItem *item = m_supplierTiles->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const auto addTile = [this](const QString &name, const QString &line, const QString &tag, bool selected,
                                std::optional<qint64> id) {
        QPushButton *tile = korvi::procurement::supplierTile(name, line, tag, selected, m_supplierPanel);
        tile->setProperty("supplierName", name);
        connect(tile, &QPushButton::clicked, this, [this, id] { setWarehouse(id); });
        m_supplierButtons.append(tile);
        m_supplierTiles->addWidget(tile);
    };
    addTile(QStringLiteral("جميع المذاخر"),
            QString::number(suppliers.size()) + QStringLiteral(" مذخر ضمن الدليل"), QStringLiteral("الكل"),
            !m_warehouseId, std::nullopt);
    if (suppliers.isEmpty()) {
        KorviLabel *none = textLabel(QStringLiteral("تعذر تحميل دليل المذاخر أو لا توجد مذاخر متاحة حالياً."),
                                     500, 12, KorviTheme::onSurfaceVariant, m_supplierPanel);
        m_supplierTiles->addWidget(none);
    }
    const qsizetype shown = std::min<qsizetype>(suppliers.size(), supplierTilesShown);
    for (qsizetype i = 0; i < shown; ++i) {
        const DesktopSupplierSummary &supplier = suppliers.at(i);
        addTile(supplier.nameAr,
                QStringLiteral("%1 طلب • %2 نشط\n%3 مادة متاحة")
                    .arg(supplier.ordersCount)
                    .arg(supplier.activeOrdersCount)
                    .arg(supplier.availableProductsCount),
                iqFormat(supplier.purchasesTotalIqd), m_warehouseId == supplier.id, supplier.id);
    }
    m_supplierNote->setText(
        QStringLiteral("يظهر أعلى %1 مورداً حسب قيمة المشتريات. يمكن اختيار البقية من قائمة التصفية.")
            .arg(shown));
    m_supplierNote->setVisible(suppliers.size() > shown);
}

void DesktopProcurementPage::updateExportButton()
{
    if (m_export == nullptr)
        return;
    m_export->setText(m_exporting ? QStringLiteral("جارٍ التصدير") : QStringLiteral("تصدير CSV"));
    m_export->setEnabled(!m_exporting);
}

void DesktopProcurementPage::updateLayout()
{
    // The page's width less its margins and the scroll bar.
    const int available = width() - 48;
    const bool wide = available >= sideBySideMinWidth;
    const QBoxLayout::Direction panels = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_panelsLayout->direction() != panels) {
        m_panelsLayout->setDirection(panels);
        m_panelsLayout->setAlignment(m_supplierPanel, wide ? Qt::AlignTop : Qt::Alignment());
    }
    if (wide)
        m_supplierPanel->setFixedWidth(supplierColumnWidth);
    else
        m_supplierPanel->setFixedWidth(QWIDGETSIZE_MAX);
    if (!wide)
        m_supplierPanel->setMinimumWidth(0);

    const bool oneRow = available >= workflowRowMinWidth;
    const QBoxLayout::Direction steps = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_workflowLayout->direction() != steps) {
        m_workflowLayout->setDirection(steps);
        for (ProcurementStepCard *card : std::as_const(m_steps))
            card->setCompact(!oneRow);
    }

    // Six cards in one line when wide, else two lines of three.
    const QBoxLayout::Direction metrics = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_metricsLayout->direction() != metrics)
        m_metricsLayout->setDirection(metrics);
}

void DesktopProcurementPage::showMessage(const QString &text, bool error)
{
    if (!isVisible())
        return;
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

// --- orders and export ----------------------------------------------------------

QCoro::Task<> DesktopProcurementPage::openOrder(QJsonObject order)
{
    const qint64 id = korvi::json::asInt(order.value(QLatin1String("id")));
    if (id <= 0) {
        showMessage(QStringLiteral("تعذر تحديد رقم الطلب."), true);
        co_return;
    }
    QPointer<DesktopProcurementPage> self(this);
    auto *detail = new PharmacyOrderDetailPage(id, m_api, this);
    auto waiting = korvi::ui::openAndWait(detail);
    co_await std::move(waiting);
    if (!self)
        co_return;
    auto reload = refresh();
    co_await std::move(reload);
}

QCoro::Task<> DesktopProcurementPage::exportCsv()
{
    if (m_exporting)
        co_return;
    if (!mayExport()) {
        showMessage(QStringLiteral("لا يملك حسابك صلاحية تصدير التقارير."), true);
        co_return;
    }
    if (!m_bundle)
        co_return;
    const QList<QJsonObject> rows = view().rows();
    if (rows.isEmpty()) {
        showMessage(QStringLiteral("لا توجد طلبات مطابقة للتصدير."));
        Q_EMIT exportFinished();
        co_return;
    }
    QPointer<DesktopProcurementPage> self(this);
    m_exporting = true;
    updateExportButton();
    QString path;
    std::optional<QString> error;
    try {
        auto writing = m_exportService.exportOrdersCsv(rows);
        path = co_await std::move(writing);
    } catch (const korvi::services::CsvExportError &e) {
        error = e.message();
    } catch (...) {
        error = failureMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (error)
        showMessage(QStringLiteral("تعذر تصدير ملف المشتريات: ") + *error, true);
    else
        showMessage(QStringLiteral("تم تصدير %1 طلب إلى:\n").arg(rows.size()) +
                    korvi::ui::leftToRightRun(path));
    m_exporting = false;
    updateExportButton();
    Q_EMIT exportFinished();
}

// --- keys and layout ------------------------------------------------------------

bool DesktopProcurementPage::handlePageKey(QKeyEvent *event)
{
    if (!isPageKey(event))
        return false;
    // Without the right to export, Ctrl+E is not the page's key.
    if (event->key() == Qt::Key_E && !mayExport())
        return false;
    event->accept();
    if (event->key() == Qt::Key_F) {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    } else if (event->key() == Qt::Key_R) {
        launch(refresh());
    } else {
        launch(exportCsv());
    }
    return true;
}

bool DesktopProcurementPage::event(QEvent *event)
{
    // Claimed before the shell's shortcuts while the focus is inside.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key) && (key->key() != Qt::Key_E || mayExport())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool DesktopProcurementPage::eventFilter(QObject *watched, QEvent *event)
{
    // The search field would take Ctrl+E and Ctrl+F for itself.
    if (watched == m_search &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key) && (key->key() != Qt::Key_E || mayExport())) {
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                handlePageKey(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopProcurementPage::keyPressEvent(QKeyEvent *event)
{
    if (!handlePageKey(event))
        QWidget::keyPressEvent(event);
}

void DesktopProcurementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

void DesktopProcurementPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateLayout();
    // The search takes the focus when the page opens, so its keys work at once.
    if (!event->spontaneous() && focusWidget() == nullptr)
        m_search->setFocus(Qt::OtherFocusReason);
}
