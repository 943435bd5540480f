/*
 * Loads the sales and report totals of a period and shows them as customer accounts, debts and
 * cash. refresh is a coroutine that fills a bundle and a computed view; redraw derives the screen
 * from that pair and the current search, filter and sort without reading again. A new period is
 * the control change that needs a fresh load. Loads, exports and the sale dialog wait while the
 * page may be closed, so they hold a guarded pointer and look at it before touching the page
 * again. Loads are also numbered, so an overtaken one leaves the page alone.
 */
#include "desktop_customers_finance_page.h"

#include "app/screens/customers/shown_page_stack.h"

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/operations_settled_watch.h"
#include "app/screens/customers/desktop_cash_section.h"
#include "app/screens/customers/desktop_customer_details.h"
#include "app/screens/customers/desktop_customer_table_model.h"
#include "app/screens/customers/desktop_finance_sale_dialog.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_figures_watch.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_brand_badge.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_load.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;
using korvi::ui::textLabel;

namespace {

const QString unexpectedError = QStringLiteral("حدث خطأ غير متوقع.");
constexpr int tableRowHeight = 46;
constexpr int tableRowsShown = 10;

// Gives the failure's user message, or the general text when there is none or it is blank, so a
// notice does not end after its colon.
QString messageOf(const std::exception_ptr &failure)
{
    const QString text = korvi::userMessageOf(failure).value_or(QString()).trimmed();
    return text.isEmpty() ? unexpectedError : text;
}

// Ctrl+F and Ctrl+E, the page's own keys (the keypad modifier is ignored).
bool isPageKey(const QKeyEvent *event)
{
    // The remaining modifiers must be exactly Ctrl, so Ctrl+Shift+F is not a page key, while
    // Ctrl+F with the keypad flag set still is.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    return event->key() == Qt::Key_F || event->key() == Qt::Key_E;
}

// The filter box is filled in this order and its index is looked up here again. "All" must stay
// first, because clearFilters resets the box to index 0.
const QList<std::pair<DesktopCustomerFilter, QString>> &filterChoices()
{
    static const QList<std::pair<DesktopCustomerFilter, QString>> choices = {
        {DesktopCustomerFilter::all, QStringLiteral("كل العملاء")},
        {DesktopCustomerFilter::outstanding, QStringLiteral("لديهم رصيد")},
        {DesktopCustomerFilter::settled, QStringLiteral("مسددون")},
        {DesktopCustomerFilter::active30, QStringLiteral("نشطون خلال 30 يوماً")},
        {DesktopCustomerFilter::debtOver90, QStringLiteral("رصيد أقدم من 90 يوماً")},
    };
    return choices;
}

// Paired with the sort box by index in the same way; the highest balance must stay first to agree
// with clearFilters, which sets that sort together with index 0.
const QList<std::pair<DesktopCustomerSort, QString>> &sortChoices()
{
    static const QList<std::pair<DesktopCustomerSort, QString>> choices = {
        {DesktopCustomerSort::outstandingDescending, QStringLiteral("الأعلى رصيداً")},
        {DesktopCustomerSort::latestActivity, QStringLiteral("الأحدث تعاملاً")},
        {DesktopCustomerSort::totalDescending, QStringLiteral("الأعلى تعاملاً")},
        {DesktopCustomerSort::nameAscending, QStringLiteral("الاسم أبجدياً")},
    };
    return choices;
}

// The index in this list is the index in the period box, both when a choice is read and when
// changePeriod sets the box. A period missing here would give -1 and leave the box without a
// selection.
const QList<DesktopFinancePeriod> periods = {DesktopFinancePeriod::sevenDays,
                                             DesktopFinancePeriod::thirtyDays,
                                             DesktopFinancePeriod::ninetyDays, DesktopFinancePeriod::year};

// A caption over a control.
QWidget *captioned(const QString &caption, QWidget *control, QWidget *parent)
{
    // The box becomes the control's parent once it is added to the layout, so callers place just
    // the returned widget.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(caption, 700, 12, KorviTheme::onSurfaceVariant, box));
    column->addWidget(control);
    return box;
}

QPushButton *outlinedButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 20));
    KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

} // namespace

// Builds the three states of the page, sets up the automatic reloads and starts the first load.
// The order counts: refresh touches the stack and the error panel as soon as it is called.
DesktopCustomersFinancePage::DesktopCustomersFinancePage(
    std::shared_ptr<PharmacyManagementApi> api, const DesktopCustomerFinanceExportService &exportService,
    std::function<void()> onNewSale, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_exportService(exportService)
    , m_onNewSale(std::move(onNewSale))
{
    setObjectName(QStringLiteral("desktop-customers-finance-page"));
    // Lets the page itself hold the focus, which its key handling needs when no field or button
    // inside it is in use.
    setFocusPolicy(Qt::StrongFocus);
    // The page's reads end with it, so a closed tab pins no scope and holds
    // back no sign-out while the server is slow.
    if (m_api)
        m_api->abandonWith(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Pages are added in the order loading, error, content; showState casts its State to this
    // index, so the two orders must agree.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    m_spinner = new KorviSpinner(36, QColor::fromRgba(KorviTheme::primary), loading);
    loadingColumn->addWidget(m_spinner, 0, Qt::AlignHCenter);
    auto *loadingText = textLabel(QStringLiteral("جاري تحميل العملاء والمبيعات..."), 600, 14,
                                  KorviTheme::onSurfaceVariant, loading);
    loadingText->setLogicalAlignment(Qt::AlignHCenter);
    loadingColumn->addWidget(loadingText);
    loadingColumn->addStretch(1);
    m_states->addWidget(loading);

    m_errorPanel = new KorviErrorPanel(QString(), m_states);
    connect(m_errorPanel, &KorviErrorPanel::retryRequested, this, [this] { launch(refresh()); });
    m_states->addWidget(m_errorPanel);

    m_scroll = new QScrollArea(m_states);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(buildContent());
    m_states->addWidget(m_scroll);

    // Sales this device sent since the figures were read are not in them;
    // a load still running may have read before they arrived, so it is
    // replaced too.
    if (m_api) {
        // Both watches are tied to the page as their context and lead to an ordinary refresh.
        // Several may come close together; the load numbering then lets the last one win.
        korvi::offline::watchSettledOperations(m_api->runtime().status(), this,
                                               [this] { launch(refresh()); });
        // A sale or change made on this device since is not in them either.
        korvi::ui::reloadWhenFiguresChange(m_api->runtime(), this, [this] { launch(refresh()); });
    }
    // The coroutine runs at once up to its first wait, so this call stays after everything refresh
    // uses has been built.
    launch(refresh());
}

DesktopCustomersFinancePage::~DesktopCustomersFinancePage() = default;

// Starts a coroutine whose result nobody waits for. Tying it to the page covers just the empty
// callback: the coroutine itself goes on if the page is destroyed, which is why the tasks guard
// their own access.
void DesktopCustomersFinancePage::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// --- building ---------------------------------------------------------------

QWidget *DesktopCustomersFinancePage::buildContent()
{
    // Lays out the scrolled content: header, warnings, cards, controls, section switch and the two
    // sections. It is called once, and the members it sets are used without null checks by redraw.
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("customers-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildHeader());

    m_warningBanner = new QFrame(content);
    m_warningBanner->setObjectName(QStringLiteral("customers-warnings"));
    KorviTheme::setRole(m_warningBanner, KorviTheme::Role::Card);
    auto *banner = new QHBoxLayout(m_warningBanner);
    banner->setContentsMargins(14, 10, 14, 10);
    auto *info = new QLabel(m_warningBanner);
    info->setPixmap(KorviIcons::pixmap(u"info", 22, QColor::fromRgba(KorviTheme::amber)));
    banner->addWidget(info, 0, Qt::AlignTop);
    m_warningText = textLabel(QString(), 600, 13, 0xFF92400E, m_warningBanner);
    banner->addWidget(m_warningText, 1);
    column->addWidget(m_warningBanner);

    auto *cards = new QHBoxLayout();
    cards->setSpacing(10);
    // These five texts, the colours below and the values array in redraw are matched by position,
    // so a tile can only be added or moved in all three.
    const std::pair<const char *, const char16_t *> tileTexts[] = {
        {"people_alt", u"العملاء المسجلون"},   {"person_search", u"عملاء لديهم رصيد"},
        {"account_balance", u"إجمالي الذمم"},  {"payments", u"المقبوض في الفترة"},
        {"receipt_long", u"الفواتير المحملة"},
    };
    const QRgb colours[] = {KorviTheme::primary, KorviTheme::amber, KorviTheme::error, KorviTheme::secondary,
                            KorviTheme::tertiary};
    for (int i = 0; i < 5; ++i) {
        auto *card = new KorviMetricTile(QString::fromLatin1(tileTexts[i].first),
                                         QString::fromUtf16(tileTexts[i].second), QStringLiteral("0"),
                                         QColor::fromRgba(colours[i]), content);
        m_cards.append(card);
        cards->addWidget(card, 1);
    }
    column->addLayout(cards);
    column->addWidget(buildControls());

    auto *switchRow = new QHBoxLayout();
    // The button ids 0 and 1 are also the indexes of the two sections in m_sections, which lets
    // setSection use one number for both.
    m_sectionGroup = new QButtonGroup(this);
    m_sectionGroup->setExclusive(true);
    const QString sectionLabels[] = {QStringLiteral("العملاء والذمم"), QStringLiteral("الصندوق والمقبوضات")};
    for (int i = 0; i < 2; ++i) {
        auto *button = new QPushButton(sectionLabels[i], content);
        button->setCheckable(true);
        button->setChecked(i == 0);
        KorviTheme::setRole(button, KorviTheme::Role::Chip);
        m_sectionGroup->addButton(button, i);
        switchRow->addWidget(button);
    }
    switchRow->addStretch(1);
    // idClicked comes from user clicks and not from setChecked, so setSection can check a button
    // without calling itself again.
    connect(m_sectionGroup, &QButtonGroup::idClicked, this, &DesktopCustomersFinancePage::setSection);
    column->addLayout(switchRow);

    m_sections = new ShownPageStack(content);
    m_sections->addWidget(buildCustomersSection());
    m_cash = new DesktopCashSection(m_sections);
    // The page filters this field's keys, as it does for the search field, so that Ctrl+F and
    // Ctrl+E work while cash is being counted.
    m_cash->countedField()->installEventFilter(this);
    m_sections->addWidget(m_cash);
    column->addWidget(m_sections);
    column->addStretch(1);
    return content;
}

// Builds the title band with the export and new-sale buttons. The period line stays empty until
// redraw knows the dates of a load.
QWidget *DesktopCustomersFinancePage::buildHeader()
{
    QFrame *band = korvi::ui::cardFrame(this);
    band->setObjectName(QStringLiteral("customers-header"));
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    row->addWidget(new KorviBrandBadge(48, band), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        textLabel(QStringLiteral("العملاء والديون والصندوق"), 800, 20, KorviTheme::onSurface, band));
    m_periodLine = textLabel(QString(), 700, 13, KorviTheme::primary, band);
    titles->addWidget(m_periodLine);
    titles->addWidget(
        textLabel(QStringLiteral("متابعة العملاء والذمم والمقبوضات من المبيعات الفعلية الحالية."), 500, 12,
                  KorviTheme::onSurfaceVariant, band));
    row->addLayout(titles, 1);

    m_export = outlinedButton(QStringLiteral("تصدير العملاء"), QStringLiteral("download"), band);
    m_export->setObjectName(QStringLiteral("customers-export"));
    m_exportSpinner = new KorviSpinner(18, QColor::fromRgba(KorviTheme::primary), m_export);
    m_exportSpinner->hide();
    // A layout inside the button puts the spinner at its leading edge, where the icon was;
    // updateExportButton shows one or the other.
    auto *exportRow = new QHBoxLayout(m_export);
    exportRow->setContentsMargins(14, 0, 14, 0);
    exportRow->addWidget(m_exportSpinner, 0, Qt::AlignLeading | Qt::AlignVCenter);
    exportRow->addStretch(1);
    connect(m_export, &QPushButton::clicked, this, [this] { launch(exportShown()); });
    row->addWidget(m_export, 0, Qt::AlignVCenter);

    m_newSale = new QPushButton(QStringLiteral("بيع جديد F2"), band);
    m_newSale->setObjectName(QStringLiteral("customers-new-sale"));
    m_newSale->setIcon(KorviIcons::icon(u"point_of_sale", QColor::fromRgba(KorviTheme::onPrimary), 20));
    KorviTheme::setRole(m_newSale, KorviTheme::Role::FilledButton);
    connect(m_newSale, &QPushButton::clicked, this, [this] {
        // The callback is optional, and calling an empty std::function would throw.
        if (m_onNewSale)
            m_onNewSale();
    });
    row->addWidget(m_newSale, 0, Qt::AlignVCenter);
    return band;
}

// Builds the row of search, period, filter and sort controls. Filter and sort work on the sales
// already loaded and need just a redraw, while the period and the refresh button start a new read.
QWidget *DesktopCustomersFinancePage::buildControls()
{
    QFrame *card = korvi::ui::cardFrame(this);
    card->setObjectName(QStringLiteral("customers-controls"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("customers-search"));
    m_search->setPlaceholderText(QStringLiteral("بحث بالاسم أو الهاتف"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
                        QLineEdit::LeadingPosition);
    m_search->installEventFilter(this);
    // textChanged also covers the field's clear button and clearFilters, so the table follows the
    // text however it was changed.
    connect(m_search, &QLineEdit::textChanged, this, [this] { redraw(); });
    row->addWidget(captioned(QStringLiteral("بحث بالاسم أو الهاتف"), m_search, card), 3);

    m_periodBox = new QComboBox(card);
    for (const DesktopFinancePeriod period : periods)
        m_periodBox->addItem(financePeriodLabel(period));
    // Set before the connection and without a load: the page's first load uses m_period as it
    // stands.
    m_periodBox->setCurrentIndex(int(periods.indexOf(m_period)));
    // activated is sent for a user's choice and not for setCurrentIndex, so changePeriod can set
    // the box without being called a second time.
    connect(m_periodBox, &QComboBox::activated, this, [this](int index) { changePeriod(periods.at(index)); });
    row->addWidget(captioned(QStringLiteral("الفترة"), m_periodBox, card), 2);

    m_filterBox = new QComboBox(card);
    for (const auto &choice : filterChoices())
        m_filterBox->addItem(choice.second);
    connect(m_filterBox, &QComboBox::activated, this, [this](int index) {
        m_filter = filterChoices().at(index).first;
        redraw();
    });
    row->addWidget(captioned(QStringLiteral("حالة العميل"), m_filterBox, card), 2);

    m_sortBox = new QComboBox(card);
    for (const auto &choice : sortChoices())
        m_sortBox->addItem(choice.second);
    connect(m_sortBox, &QComboBox::activated, this, [this](int index) {
        m_sort = sortChoices().at(index).first;
        redraw();
    });
    row->addWidget(captioned(QStringLiteral("الترتيب"), m_sortBox, card), 2);

    m_clear = outlinedButton(QStringLiteral("مسح الفلاتر"), QStringLiteral("filter_alt_off"), card);
    connect(m_clear, &QPushButton::clicked, this, &DesktopCustomersFinancePage::clearFilters);
    row->addWidget(m_clear, 0, Qt::AlignBottom);
    m_refresh = outlinedButton(QStringLiteral("تحديث"), QStringLiteral("refresh"), card);
    connect(m_refresh, &QPushButton::clicked, this, [this] { launch(refresh()); });
    row->addWidget(m_refresh, 0, Qt::AlignBottom);
    return card;
}

// Returns a stack with the table and details at index 0 and the "no results" page at index 1;
// shownKey, showsNoCustomers and redrawCustomers depend on these numbers.
QWidget *DesktopCustomersFinancePage::buildCustomersSection()
{
    m_customersStack = new ShownPageStack(this);

    m_customersBody = new QWidget(m_customersStack);
    // The filter watches this widget's resize events to place the table and details side by side
    // or one under the other.
    m_customersBody->installEventFilter(this);
    auto *body = new QBoxLayout(QBoxLayout::LeftToRight, m_customersBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);

    QFrame *tableCard = korvi::ui::cardFrame(m_customersBody);
    tableCard->setObjectName(QStringLiteral("customer-table"));
    auto *tableColumn = new QVBoxLayout(tableCard);
    tableColumn->setContentsMargins(14, 12, 14, 12);
    tableColumn->setSpacing(8);
    auto *heading = new QHBoxLayout();
    heading->addWidget(
        textLabel(QStringLiteral("دليل العملاء والحسابات"), 800, 16, KorviTheme::onSurface, tableCard), 1);
    m_tableCount = textLabel(QString(), 700, 13, KorviTheme::onSurfaceVariant, tableCard);
    m_tableCount->setWordWrap(false);
    heading->addWidget(m_tableCount, 0);
    tableColumn->addLayout(heading);

    m_model = new DesktopCustomerTableModel(this);
    m_table = new QTableView(tableCard);
    m_table->setObjectName(QStringLiteral("customer-table-view"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(tableRowHeight);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(true);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView *header = m_table->horizontalHeader();
    header->setMinimumSectionSize(96);
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(DesktopCustomerTableModel::InvoicesColumn, QHeaderView::ResizeToContents);
    m_table->setMinimumWidth(520);
    // Needed besides the row-change signal below: clicking a row that is already current does not
    // change the row. Such a row may be shown merely because it is the first, and the click makes
    // it the kept choice.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        chooseAccount(index.data(DesktopCustomerTableModel::KeyRole).toString());
    });
    // Connected after setModel, which gives the view a new selection model. Arrow keys choose
    // accounts through this signal; m_applying holds it back while redrawCustomers sets the row
    // itself, which would otherwise start another redraw from inside the first.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!m_applying && current.isValid())
                    chooseAccount(current.data(DesktopCustomerTableModel::KeyRole).toString());
            });
    tableColumn->addWidget(m_table);
    body->addWidget(tableCard, 7, Qt::AlignTop);

    m_details = new DesktopCustomerDetails(m_customersBody);
    connect(m_details, &DesktopCustomerDetails::saleChosen, this,
            [this](const QJsonObject &sale) { launch(showSale(sale)); });
    connect(m_details, &DesktopCustomerDetails::newSaleRequested, this, [this] {
        if (m_onNewSale)
            m_onNewSale();
    });
    body->addWidget(m_details, 4, Qt::AlignTop);
    // Third item of the layout, with index 2. It takes no share side by side, and the resize
    // handling gives it the spare height when the two stand one under the other.
    body->addStretch(0);
    m_customersStack->addWidget(m_customersBody);

    auto *empty =
        new KorviEmptyState(QStringLiteral("people_outline"), QStringLiteral("لا توجد نتائج مطابقة"),
                            QStringLiteral("غيّر الفترة أو الفلاتر أو سجّل مبيعات بأسماء العملاء."),
                            QStringLiteral("فتح نقطة البيع"), [this] {
                                if (m_onNewSale)
                                    m_onNewSale();
                            });
    empty->setParent(m_customersStack);
    empty->setMinimumHeight(320);
    m_customersStack->addWidget(empty);
    return m_customersStack;
}

// --- state ------------------------------------------------------------------

QString DesktopCustomersFinancePage::shownKey() const
{
    // The details panel keeps its last account when no customer matches, so its key counts only
    // while the table is in view and has rows.
    return m_customersStack->currentIndex() == 0 && m_model->rowCount() > 0 ? m_details->account().key
                                                                            : QString();
}

// The panel's message is a title line followed by the reason. This returns the part after the
// first line break, or the whole message when it has no break.
QString DesktopCustomersFinancePage::errorText() const
{
    const QString message = m_errorPanel->message();
    const qsizetype lineBreak = message.indexOf(QLatin1Char('\n'));
    return lineBreak < 0 ? message : message.mid(lineBreak + 1);
}

QStringList DesktopCustomersFinancePage::warnings() const
{
    // The last bundle outlives a later failed load, so its warnings are reported just while its
    // figures are on screen.
    return m_lastBundle && m_state == State::Shown ? m_lastBundle->warnings : QStringList();
}

QList<std::pair<QString, QString>> DesktopCustomersFinancePage::cardTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *card : m_cards)
        texts.append({card->label(), card->value()});
    return texts;
}

bool DesktopCustomersFinancePage::sideBySide() const
{
    return static_cast<QBoxLayout *>(m_customersBody->layout())->direction() == QBoxLayout::LeftToRight;
}

QPushButton *DesktopCustomersFinancePage::sectionButton(int section) const
{
    // Gives null for a number that has no button, since the group finds none and the cast passes
    // null through.
    return qobject_cast<QPushButton *>(m_sectionGroup->button(section));
}

bool DesktopCustomersFinancePage::showsNoCustomers() const
{
    return m_customersStack->currentIndex() == 1;
}

void DesktopCustomersFinancePage::showState(State state)
{
    m_state = state;
    m_states->setCurrentIndex(int(state));
}

// Keeps quiet while the page is not visible, for example when an export ends after the user has
// moved to another tab.
void DesktopCustomersFinancePage::snack(const QString &message, bool error)
{
    if (!isVisible())
        return;
    if (error)
        KorviSnackBar::showError(this, message);
    else
        KorviSnackBar::show(this, message);
}

// Sets label, icon, spinner and enabled state together from m_section and m_exporting. Call it
// after changing either one, or the button shows the old state.
void DesktopCustomersFinancePage::updateExportButton()
{
    m_export->setText(m_section == 1 ? QStringLiteral("تصدير الصندوق") : QStringLiteral("تصدير العملاء"));
    m_export->setEnabled(!m_exporting);
    m_export->setIcon(m_exporting ? QIcon()
                                  : KorviIcons::icon(u"download", QColor::fromRgba(KorviTheme::primary), 20));
    m_exportSpinner->setVisible(m_exporting);
}

// --- loading ----------------------------------------------------------------

QCoro::Task<> DesktopCustomersFinancePage::refresh()
{
    // Takes a number for this load. A later call takes a newer one, and the check after the waits
    // then makes this load stop without changing the page.
    const quint64 sequence = m_loads.begin();
    showState(State::Loading);
    // Becomes null when the page is destroyed during a wait, so the coroutine can find out without
    // touching the page.
    const QPointer<DesktopCustomersFinancePage> self(this);
    // An own share of the client keeps it alive across the waits, even if the page and its member
    // go first.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;

    DesktopCustomerFinanceBundle bundle;
    // The clock is read once, so the period's start, its end and the view built from the sales
    // agree even if midnight passes during the load.
    bundle.loadedAt = QDateTime::currentDateTime();
    bundle.from = financePeriodStart(m_period, bundle.loadedAt);
    bundle.to = bundle.loadedAt;
    // The server is asked by calendar day: the times of both ends are dropped and just the dates
    // are sent.
    const PharmacyManagementApi::DateRange range{financeDateOnlyText(bundle.from.date()),
                                                 financeDateOnlyText(bundle.loadedAt.date())};
    // Without a client there is nothing to wait for; the page goes straight to the error state and
    // still emits loadFinished, as a failed read does.
    if (!api) {
        m_errorPanel->setMessage(QStringLiteral("تعذر تحميل بيانات العملاء\n") +
                                 korvi::ui::pageReadFailureText(std::make_exception_ptr(
                                     std::runtime_error("no pharmacy-management client"))));
        showState(State::Failed);
        Q_EMIT loadFinished();
        co_return;
    }

    // Both reads start together and share the page's limit.
    korvi::ui::PageLoad load(api->runtime().scheduler());
    auto salesRead = load.read(QStringLiteral("المبيعات"), api->readSales(range, load.limit()));
    auto reportRead = load.read(QStringLiteral("إجماليات التقارير"), api->readReports(range, load.limit()));
    // Waiting one after the other costs no extra time, because both reads were started above. The
    // report is awaited even if the sales failed.
    const korvi::ui::PageRead<QList<QJsonObject>> sales = co_await std::move(salesRead);
    const korvi::ui::PageRead<QJsonObject> report = co_await std::move(reportRead);
    // Only the newest load may change the page.
    if (!self || !self->m_loads.isLatest(sequence))
        co_return;
    // The sales are what the page is built from, so their failure fails the load, whereas a
    // missing report merely adds a warning further down.
    if (!sales.known()) {
        m_errorPanel->setMessage(QStringLiteral("تعذر تحميل بيانات العملاء\n") +
                                 sales.failure.section(QStringLiteral(": "), 1));
        // section from field 1 keeps what follows the first ": ", so "a: b: c" becomes "b: c". The
        // title set above already says what failed.
        showState(State::Failed);
        Q_EMIT loadFinished();
        co_return;
    }

    const QList<QJsonObject> &received = sales.answer->value;
    // Counts the kept sales that still wait to be sent from this device; they are part of the
    // figures, and a warning says so.
    qsizetype awaiting = 0;
    for (const QJsonObject &sale : received) {
        // Sales that are not completed are left out of debts and cash alike; the difference in the
        // list sizes later tells the user how many.
        if (financeSaleIsCompleted(sale)) {
            bundle.sales.append(sale);
            if (financeSaleAwaitsSync(sale))
                ++awaiting;
        }
    }
    // The report's totals stand beside the table only when they are of the
    // same sales: the same source (a stored earlier report would leave out
    // what the device sold since).
    if (report.known() && report.answer->source == sales.answer->source)
        bundle.report = report.answer->value;
    if (!report.known())
        bundle.warnings.append(QStringLiteral("تعذر تحميل إجماليات التقارير: ") +
                               report.failure.section(QStringLiteral(": "), 1));
    // Figures of the local copy hold the sales this device has not sent
    // yet; the page says where they came from.
    bundle.fromLocalCopy = sales.fromLocalCopy();
    // Put in front, so the source of the figures is read before the warnings already collected.
    if (bundle.fromLocalCopy)
        bundle.warnings.prepend(korvi::ui::localCopyFiguresText());
    if (awaiting > 0)
        bundle.warnings.append(
            QStringLiteral("تشمل الأرقام %1 فاتورة محفوظة على هذا الجهاز بانتظار المزامنة.").arg(awaiting));
    // With 40 sales received and 37 kept, the text reports 3 left out.
    if (bundle.sales.size() < received.size())
        bundle.warnings.append(QStringLiteral("تم استبعاد %1 فاتورة غير مكتملة من حساب الذمم والصندوق.")
                                   .arg(received.size() - bundle.sales.size()));
    // The accounts and cash figures of the load are worked out once, by
    // its first redraw, and shared by every later one.
    m_loadedView = DesktopCustomerFinanceView(bundle.sales, {}, DesktopCustomerFilter::all,
                                              DesktopCustomerSort::outstandingDescending, bundle.loadedAt);
    // Moved last, after the view above has used the bundle's sales and time. redraw needs both
    // members, and takes a set bundle as the sign that the view is there too.
    m_lastBundle = std::move(bundle);
    // Drawn before the content is shown, so the page does not appear with the figures of the
    // previous load.
    redraw();
    showState(State::Shown);
    Q_EMIT loadFinished();
}

// Sets the box as well, so a call from elsewhere in the program leaves it in agreement. Choosing
// the period already in use stops there and starts no load.
void DesktopCustomersFinancePage::changePeriod(DesktopFinancePeriod period)
{
    m_periodBox->setCurrentIndex(int(periods.indexOf(period)));
    if (period == m_period)
        return;
    m_period = period;
    // The account choice is dropped with the old period, so the new figures open on the first row.
    m_selectedKey.reset();
    launch(refresh());
}

// Puts search, filter, sort and chosen account back to their starting values and leaves the period
// and the section alone. Members are set before the search field is cleared, since clearing it
// redraws at once from them.
void DesktopCustomersFinancePage::clearFilters()
{
    m_filter = DesktopCustomerFilter::all;
    m_sort = DesktopCustomerSort::outstandingDescending;
    m_selectedKey.reset();
    // Setting the boxes from code does not send activated, so these two lines change what is
    // displayed and cause no redraws.
    m_filterBox->setCurrentIndex(0);
    m_sortBox->setCurrentIndex(0);
    // Emptying the field redraws the page once; the line below covers a
    // field that was already empty.
    if (m_search->text().isEmpty())
        redraw();
    else
        m_search->clear();
    // Leaves the cursor in the search field, ready for the next search.
    m_search->setFocus(Qt::OtherFocusReason);
}

// Treats a number other than 1 as 0, the customers section. The button is checked here too,
// because a call from code has not passed through a click.
void DesktopCustomersFinancePage::setSection(int section)
{
    m_section = section == 1 ? 1 : 0;
    if (QAbstractButton *button = m_sectionGroup->button(m_section))
        button->setChecked(true);
    m_sections->setCurrentIndex(m_section);
    updateExportButton();
}

// Remembers the key and not the row, since a redraw may sort or filter the rows differently. An
// empty key, as an invalid index gives, is ignored and keeps the current choice.
void DesktopCustomersFinancePage::chooseAccount(const QString &key)
{
    if (key.isEmpty())
        return;
    m_selectedKey = key;
    redraw();
}

// --- drawing ----------------------------------------------------------------

DesktopCustomerFinanceView DesktopCustomersFinancePage::shownView() const
{
    // Applies the current search, filter and sort to the view of the load. It must not be called
    // before a load has succeeded; redraw and exportShown make sure of that by checking
    // m_lastBundle first.
    return m_loadedView->withControls(m_search->text(), m_filter, m_sort);
}

// Redraws from memory whatever depends on the load or the controls: period line, warnings, cards,
// customers and cash. Before the first successful load it does nothing, so typing in the search
// field early is harmless.
void DesktopCustomersFinancePage::redraw()
{
    if (!m_lastBundle)
        return;
    const DesktopCustomerFinanceBundle &bundle = *m_lastBundle;
    const DesktopCustomerFinanceView view = shownView();
    const DesktopCashSnapshot cash = view.cashSnapshot();

    m_periodLine->setText(financePeriodLabel(m_period) + QStringLiteral(" • ") +
                          korvi::ui::leftToRightRun(financeDateOnlyText(bundle.from.date())) +
                          QStringLiteral(" إلى ") +
                          korvi::ui::leftToRightRun(financeDateOnlyText(bundle.to.date())));
    m_warningBanner->setVisible(!bundle.warnings.isEmpty());
    m_warningText->setText(bundle.warnings.join(QLatin1Char('\n')));

    // The report's totals cover the whole period; without them the cards
    // fall back to what the loaded sales show.
    const QJsonObject reportSales = bundle.report.value(QLatin1String("sales")).toObject();
    // An absent report, or one without a "sales" object, leads to the totals of the view; a report
    // that is present is used even where it says 0.
    const qint64 outstanding = reportSales.isEmpty()
                                   ? view.totalOutstandingIqd()
                                   : korvi::json::asInt(reportSales.value(QLatin1String("outstanding_iqd")));
    const qint64 paid = reportSales.isEmpty()
                            ? cash.paidIqd
                            : korvi::json::asInt(reportSales.value(QLatin1String("paid_iqd")));
    const QString values[] = {numberFormat(view.customersCount()),
                              numberFormat(view.customersWithDebtCount()), iqFormat(outstanding),
                              iqFormat(paid), numberFormat(cash.invoiceCount)};
    // The values above stand in the order in which buildContent made the tiles.
    for (int i = 0; i < m_cards.size(); ++i)
        m_cards.at(i)->valueLine()->setText(values[i]);

    redrawCustomers(view);
    // Passes the figures to the cash section on every redraw, even while it is hidden, so
    // switching sections needs no work. The counted amount typed there is not affected.
    m_cash->setSnapshot(cash);
    updateExportButton();
}

// Fills the table, sets its current row and shows that row's account in the details. With no
// matches it empties the model, turns to the "no results" page and leaves the details untouched.
void DesktopCustomersFinancePage::redrawCustomers(const DesktopCustomerFinanceView &view)
{
    const QList<DesktopCustomerAccount> accounts = view.customers();
    m_tableCount->setText(numberFormat(accounts.size()) + QStringLiteral(" نتيجة"));
    if (accounts.isEmpty()) {
        m_model->setAccounts({});
        m_customersStack->setCurrentIndex(1);
        return;
    }
    m_customersStack->setCurrentIndex(0);

    // Raised for as long as the model is reset and the row set, because those row changes come
    // from the page and must not be taken for a user's choice.
    m_applying = true;
    m_model->setAccounts(accounts);
    // The chosen account while it is listed, else the first row; the choice
    // itself is kept, so it comes back when the filter is set back.
    int row = m_selectedKey ? m_model->rowOf(*m_selectedKey) : -1;
    // The first row stands in without being stored in m_selectedKey. The index is valid because an
    // empty list has returned above.
    if (row < 0)
        row = 0;
    // The reset has cleared the selection, so the whole row is selected again along with the
    // current index; later arrow keys go on from there.
    m_table->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                           QItemSelectionModel::Rows);
    const int rows = int(qMin<qsizetype>(accounts.size(), tableRowsShown));
    // The table is as tall as its rows, up to ten: 3 accounts take 138 pixels of rows, while 25
    // take 460 and scroll inside the table. Room for the horizontal scroll bar is included, so it
    // does not cover the last row.
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() + 4 + rows * tableRowHeight +
                            m_table->horizontalScrollBar()->sizeHint().height());
    m_applying = false;
    // The index refers to the same list the model was given, so table and details show the same
    // account.
    m_details->setAccount(accounts.at(row));
}

// --- exports and the sale dialog ----------------------------------------------

QCoro::Task<> DesktopCustomersFinancePage::exportShown()
{
    // One export at a time: a second Ctrl+E is ignored while a file is being written, and before
    // the first load there is nothing to export. exportFinished is not emitted in these cases.
    if (m_exporting || !m_lastBundle)
        co_return;
    // Bundle, view and section are taken as copies before the wait. A reload, a new filter or a
    // switch of section meanwhile does not change what goes into the file.
    const DesktopCustomerFinanceBundle bundle = *m_lastBundle;
    const DesktopCustomerFinanceView view = shownView();
    const int section = m_section;
    m_exporting = true;
    updateExportButton();

    const QPointer<DesktopCustomersFinancePage> self(this);
    const DesktopCustomerFinanceExportService &service = m_exportService;
    QString path;
    std::optional<QString> error;
    // A failure is turned into text here and shown further down, after the check that the page
    // still exists.
    try {
        if (section == 1) {
            // The cash export gets the loaded sales besides the snapshot; the customers export
            // gets the accounts as filtered and sorted on screen.
            auto writing = service.exportCashCsv(view.cashSnapshot(), bundle.sales);
            path = co_await std::move(writing);
        } else {
            auto writing = service.exportCustomersCsv(view.customers());
            path = co_await std::move(writing);
        }
    } catch (const korvi::services::CsvExportError &e) {
        error = e.message();
    } catch (...) {
        error = messageOf(std::current_exception());
    }
    if (!self)
        co_return;
    if (error)
        snack(QStringLiteral("تعذر تصدير الملف: ") + *error, true);
    else
        snack(QStringLiteral("تم التصدير إلى:\n") + korvi::ui::leftToRightRun(path));
    // Reached after success and failure alike; otherwise one failed export would leave the button
    // disabled.
    m_exporting = false;
    updateExportButton();
    Q_EMIT exportFinished();
}

// Takes the sale by value because the coroutine goes on after the signal that brought the
// reference has returned.
QCoro::Task<> DesktopCustomersFinancePage::showSale(QJsonObject sale)
{
    const QPointer<DesktopCustomersFinancePage> self(this);
    auto *dialog = new DesktopFinanceSaleDialog(sale, this);
    auto waiting = korvi::ui::openAndWait(dialog);
    // Waits for the dialog without blocking; the page can be reloaded or destroyed before the
    // answer arrives.
    const int result = co_await std::move(waiting);
    if (!self)
        co_return;
    // An accepted dialog is treated as a request for a new sale; closing it in another way does
    // nothing more.
    if (result == QDialog::Accepted && m_onNewSale)
        m_onNewSale();
}

// --- keys and layout ----------------------------------------------------------

bool DesktopCustomersFinancePage::handlePageKey(QKeyEvent *event)
{
    // False tells the caller that the key is not the page's and should go its normal way.
    if (!isPageKey(event))
        return false;
    event->accept();
    if (event->key() == Qt::Key_F) {
        m_search->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next letter typed replace it.
        m_search->selectAll();
    } else {
        launch(exportShown());
    }
    return true;
}

bool DesktopCustomersFinancePage::event(QEvent *event)
{
    // Claimed before any shortcut: the keys stay with the page while the
    // focus is inside it.
    if (event->type() == QEvent::ShortcutOverride && isPageKey(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which then
        // reaches keyPressEvent, instead of setting off a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Serves two purposes: page keys inside the two text fields, and the layout of the customers
// section when its width changes. The null check on m_cash is needed because the search field has
// its filter before the cash section is made.
bool DesktopCustomersFinancePage::eventFilter(QObject *watched, QEvent *event)
{
    // The text fields would take Ctrl+E (end of line) and Ctrl+F for
    // themselves: the page's keys win inside them.
    if ((watched == m_search || (m_cash != nullptr && watched == m_cash->countedField())) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isPageKey(key)) {
            // A key press arrives here twice, first as an override and then as the press itself.
            // The first is just claimed and the second acts, so an export starts once.
            if (event->type() == QEvent::ShortcutOverride)
                event->accept();
            else
                handlePageKey(key);
            // Stops the event before the field sees it, so the cursor and the text stay as they
            // are.
            return true;
        }
    }
    if (watched == m_customersBody && event->type() == QEvent::Resize) {
        auto *body = static_cast<QBoxLayout *>(m_customersBody->layout());
        // Measured on the section's body, which is narrower than the window by the margins around
        // it.
        const QBoxLayout::Direction direction = m_customersBody->width() >= sideBySideMinWidth
                                                    ? QBoxLayout::LeftToRight
                                                    : QBoxLayout::TopToBottom;
        // Acts when the limit is crossed and not on every resize, which saves laying out again
        // while a window is dragged.
        if (body->direction() != direction) {
            body->setDirection(direction);
            // Side by side the two share the width 7 to 4; one under the
            // other each takes its own height, the details right under the
            // table, and what is left stays below them.
            const bool row = direction == QBoxLayout::LeftToRight;
            // The indexes 0, 1 and 2 are the table card, the details and the stretch, in the order
            // buildCustomersSection added them.
            body->setStretch(0, row ? 7 : 0);
            body->setStretch(1, row ? 4 : 0);
            body->setStretch(2, row ? 0 : 1);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handles page keys that no child has taken; others go to the base class, so that a parent can
// still use them.
void DesktopCustomersFinancePage::keyPressEvent(QKeyEvent *event)
{
    if (!handlePageKey(event))
        QWidget::keyPressEvent(event);
}

void DesktopCustomersFinancePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page takes the focus when first shown, so its keys work at once.
    if (!m_focusedOnce) {
        // Set before the timer runs, so a page hidden and shown again does not pull the focus away
        // a second time.
        m_focusedOnce = true;
        const QPointer<DesktopCustomersFinancePage> self(this);
        // Waits until the show has been dealt with, then takes the focus only if it is not already
        // in one of the page's own widgets, such as a field the user has clicked.
        QTimer::singleShot(0, this, [self] {
            if (self && !self->isAncestorOf(QApplication::focusWidget()))
                self->setFocus(Qt::OtherFocusReason);
        });
    }
}
