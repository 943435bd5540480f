// The procurement page's widgets: the workspace, hero, workflow steps, key
// figures, filters and the supplier and order panels.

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
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/ui/korvi_wrap_layout.h"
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

// The switch names the four sorts and has no default, so a compiler that warns about unhandled
// enumerators points here when a sort is added. A value outside them falls through to an empty
// string, which buildFilters() would show as a blank row in the sort list.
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

// The room inside the hero panel's own, at its sides.
constexpr int heroChildMargin = 22;

// The icon is painted in a fixed colour when the button is made, so it has to be chosen together
// with the role: onPrimary on a filled button, primary on an outlined one. Changing the role later
// would leave the icon in the old colour.
QPushButton *heroButton(const QString &text, const QString &icon, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setIcon(
        KorviIcons::icon(icon, QColor::fromRgba(primary ? KorviTheme::onPrimary : KorviTheme::primary), 18));
    KorviTheme::setRole(button, primary ? KorviTheme::Role::FilledButton : KorviTheme::Role::OutlinedButton);
    // The hero panel carries onPrimary text, so an outlined button gets a white ground of its own;
    // its primary-coloured icon would otherwise be drawn straight onto the panel.
    if (!primary)
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: white; }"));
    return button;
}

} // namespace

// Stacks the sections in reading order and leaves the finished widgets in member fields for later
// updates. It has to run once per page: the builders append to m_steps, m_tiles and m_chips
// without clearing them, and buildMetrics() picks a row from the size of m_tiles, so a second run
// would index past its two rows.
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
    // The text starts empty and the banner is hidden below, so whoever sets a warning has to show
    // the frame as well. While hidden it takes no room in the column, and the sections around it
    // close up.
    m_warningText = textLabel(QString(), 600, 13, 0xFF92400E, m_warnings);
    banner->addWidget(m_warningText, 1);
    m_warnings->hide();
    column->addWidget(m_warnings);

    column->addWidget(buildMetrics(content));
    column->addWidget(buildFilters(content));

    // Starts with the suppliers above the orders. Because the layout is a QBoxLayout kept in a
    // member, setDirection() can put the panels side by side without rebuilding them. It has no
    // parent until addLayout() below adopts it.
    m_panelsLayout = new QBoxLayout(QBoxLayout::TopToBottom);
    m_panelsLayout->setSpacing(12);
    // Without a stretch and aligned to the top, the supplier card keeps its own height beside a
    // taller orders panel, and the orders panel takes the spare room.
    m_panelsLayout->addWidget(buildSupplierPanel(content), 0, Qt::AlignTop);
    m_panelsLayout->addWidget(buildOrdersPanel(content), 1);
    column->addLayout(m_panelsLayout);
    // In a tall window the spare height gathers here at the bottom instead of being spread between
    // the sections.
    column->addStretch(1);
    return content;
}

// Lays out the titles, the action buttons and a status line in a plain widget, then hands that
// widget to a KorviHeroPanel. The m_onOpen callbacks are copied into the buttons while this runs,
// so they must be set beforehand; a callback assigned to the page afterwards would not reach its
// button.
QWidget *DesktopProcurementPage::buildHero(QWidget *parent)
{
    auto *child = new QWidget(parent);
    auto *column = new QVBoxLayout(child);
    column->setContentsMargins(heroChildMargin, 18, heroChildMargin, 18);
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
    // An empty layout that takes no width until a widget is added, so the titles and the reload
    // button can be placed now and a print button can be put between them later.
    m_printSlot = new QHBoxLayout();
    m_printSlot->setObjectName(QStringLiteral("procurement-print-slot"));
    top->addLayout(m_printSlot);
    m_reload = new QPushButton(child);
    m_reload->setObjectName(QStringLiteral("procurement-reload"));
    m_reload->setIcon(KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 22));
    m_reload->setToolTip(QStringLiteral("تحديث  Ctrl+R"));
    KorviTheme::setRole(m_reload, KorviTheme::Role::IconButton);
    m_reload->setFixedSize(KorviTheme::iconButtonSize, KorviTheme::iconButtonSize);
    // refresh() returns a task, not a result, so the click passes it to launch() rather than
    // waiting for it in the slot.
    connect(m_reload, &QPushButton::clicked, this, [this] { launch(refresh()); });
    top->addWidget(m_reload, 0, Qt::AlignTop);
    // The print and reload buttons stand clear of the brand mark in the
    // panel's top end corner at every width: drawn over it, the faint mark
    // would show through and around them.
    const int clearOfMark = qMax(0, KorviHeroPanel::markReach() - heroChildMargin + 8);
    // The child's side margin already covers 22 of the mark's reach, so the spacing adds just the
    // rest plus a gap of 8. A reach of 100 gives 100 - 22 + 8 = 86, and a reach of 14 or less
    // gives 0; qMax keeps a small mark from producing a negative spacing.
    top->addSpacing(clearOfMark);
    column->addLayout(top);

    // The buttons wrap onto a second row in a narrow window rather than
    // being squeezed or scrolled out of sight.
    auto *actions = new QWidget(child);
    actions->setObjectName(QStringLiteral("procurement-hero-actions"));
    auto *row = new KorviWrapLayout(8, actions);
    // Capturing everything by reference is fine here because the helper is called solely inside
    // this method. The click handler outlives the method, so it captures the callback by value
    // instead.
    const auto add = [&](const QString &text, const QString &icon, bool primary, const char *name,
                         const std::function<void()> &open) {
        QPushButton *button = heroButton(text, icon, primary, actions);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, [open] {
            // Calling an empty std::function throws std::bad_function_call, so a page that was
            // given no callback for this button ignores the click.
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
    // The permission is read once, while the page is built. m_export is assigned in this branch
    // alone, so code that uses it has to allow for a page built without the button.
    if (mayExport()) {
        m_export = heroButton(QStringLiteral("تصدير CSV"), QStringLiteral("download"), false, actions);
        m_export->setObjectName(QStringLiteral("procurement-export"));
        connect(m_export, &QPushButton::clicked, this, [this] { launch(exportCsv()); });
        row->addWidget(m_export);
    }
    // The first row of buttons still lies beside the mark, which reaches
    // below the titles: the rows keep the same room at their end.
    auto *actionsRow = new QHBoxLayout();
    actionsRow->setSpacing(0);
    // The wrapping row takes the full width less the room kept for the mark, and that width
    // decides where the buttons break onto the next line.
    actionsRow->addWidget(actions, 1);
    actionsRow->addSpacing(clearOfMark);
    column->addLayout(actionsRow);

    // Created empty as a place for text that changes; keeping the label in a member lets the line
    // be updated without rebuilding the hero.
    m_heroLine = textLabel(QString(), 700, 13, KorviTheme::onPrimary, child);
    m_heroLine->setObjectName(QStringLiteral("procurement-hero-line"));
    column->addWidget(m_heroLine);
    return new KorviHeroPanel(child, {}, parent);
}

// Builds four equal cards from a table and keeps them in m_steps in table order. As in the hero,
// the callbacks are copied here, so they must be set before this runs.
QWidget *DesktopProcurementPage::buildWorkflow(QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("procurement-workflow"));
    // The direction can be changed through the member, so the same cards can stand in a row or in
    // a column.
    m_workflowLayout = new QBoxLayout(QBoxLayout::LeftToRight, strip);
    m_workflowLayout->setContentsMargins(0, 0, 0, 0);
    m_workflowLayout->setSpacing(10);
    // The table holds pointers to members rather than the callbacks themselves, so it names which
    // callback a step uses and the loop looks it up on this page. A null pointer marks a step with
    // nothing to open, as the third one.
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
        // The two tests differ, and their order matters. A null member pointer means the step has
        // no action by design, and applying it to the page would be undefined, so it is ruled out
        // first. The second test finds a callback that the page was not given; that card is left
        // without an action too.
        if (step.action != nullptr && this->*step.action) {
            const std::function<void()> open = this->*step.action;
            card->setAction(open);
        }
        m_steps.append(card);
        m_workflowLayout->addWidget(card, 1);
    }
    // Index 2 is the third row of the table above, the receiving step. Reordering or inserting
    // steps moves this fixed value onto another card unless the index follows.
    m_steps.at(2)->setValue(QStringLiteral("طلبات"));
    return strip;
}

// Creates six tiles in two inner rows of three. With the outer layout running sideways the rows
// join into one line of six; turned to run downwards it gives two lines of three, and no tile has
// to move to another layout.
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
    // The order here is also the order of m_tiles, so code that fills in the figures by index
    // depends on it. Each tile shows "0" until it is given a value.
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
        // The size is read before the tile is appended, so sizes 0 to 2 give row 0 and sizes 3 to
        // 5 give row 1. This relies on m_tiles being empty at the start; a seventh tile would give
        // index 2, past the end of rows.
        rows[m_tiles.size() / 3]->addWidget(tile, 1);
        m_tiles.append(tile);
    }
    return grid;
}

// Sets out captions, controls and a hint in a grid, with the status chips beneath. The controls
// pass the user's choice on to setWarehouse(), setSort(), setFilter(), clearFilters() or redraw().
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
    // Clearing the field emits textChanged, so the handler below hides this icon and redraws the
    // list; nothing more is needed here than to give the focus back for the next search.
    connect(clear, &QAction::triggered, this, [this] {
        m_search->clear();
        m_search->setFocus(Qt::OtherFocusReason);
    });
    // textChanged also fires when code sets the text. m_fillingControls marks such a change, so
    // the clear icon still follows the text but the list is not redrawn halfway through. The two
    // combo boxes need no such guard, as activated is emitted for a choice by the user and not for
    // one made in code.
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString &text) {
        clear->setVisible(!text.isEmpty());
        if (!m_fillingControls)
            redraw();
    });
    // Routes the field's events through the page's eventFilter() first, so the page can act on a
    // key before the line edit uses it.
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
    // The id 0 stands for all suppliers. It is stored as a qint64, the type the handler reads
    // back, and any supplier added later has to carry its own non-zero id as item data.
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
    // The enum value travels as item data and the handler reads it from there, so the rows may
    // come in any order without the wrong sort being applied.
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
    // The search column takes the spare width; the lists and the clear button keep the width they
    // ask for.
    controls->setColumnStretch(0, 1);
    column->addLayout(controls);

    auto *chips = new QWidget(card);
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The chips get no text here, so a label has to be set once there is something to show. Each
    // is stored beside its filter, so an update can find it without relying on its position.
    for (const DesktopProcurementFilter filter : desktopProcurementFilters()) {
        auto *chip = new QPushButton(chips);
        chip->setObjectName(QStringLiteral("procurement-filter-") + desktopProcurementFilterName(filter));
        chip->setCheckable(true);
        KorviTheme::setRole(chip, KorviTheme::Role::Chip);
        // A checkable button has already toggled itself when clicked arrives, and no button group
        // keeps the chips exclusive, so the checked marks must be set again from the current
        // filter. Doing that with setChecked() emits no clicked and cannot start a loop.
        connect(chip, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        m_chips.append({filter, chip});
        row->addWidget(chip);
    }
    row->addStretch(1);
    column->addWidget(korvi::procurement::sidewaysScroll(chips, card));
    return card;
}

// Sets up the frame, header and an empty column for the supplier rows. The rows are kept in a
// layout of their own so they can be replaced without touching the header above or the note below.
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
    // Hidden while it has no text, so the card does not end in a blank line; setting the text
    // alone does not bring it back.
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
    // The subtitle line doubles as the order count: its label is fetched from the header and kept
    // in m_ordersCount. The single space is a placeholder until the count is written.
    auto *header =
        new KorviSectionHeader(QStringLiteral("أوامر الشراء والاستلام"), QStringLiteral(" "), card);
    m_ordersCount = header->subtitleLabel();
    m_ordersCount->setObjectName(QStringLiteral("procurement-orders-count"));
    column->addWidget(header);

    // Page 0 holds the table and page 1 the "no matching orders" message, in the order they are
    // added below. The stack starts on page 0, and code that switches by index depends on that
    // order.
    m_ordersBody = new QStackedWidget(card);
    auto *tablePage = new QWidget(m_ordersBody);
    auto *tableColumn = new QVBoxLayout(tablePage);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(6);
    // Neither setModel() nor setItemDelegate() takes ownership, so the model is given the page as
    // its parent and the delegate the table. Setting the model this early also matters: it creates
    // the columns that are sized below and the selection model whose signal is connected.
    m_model = new ProcurementOrdersModel(this);
    m_table = new QTableView(tablePage);
    m_table->setObjectName(QStringLiteral("procurement-orders-table"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new ProcurementOrdersDelegate(m_table));
    // Nothing can be selected, but the view still keeps a current index. The arrow keys move that
    // index and the row mark follows it.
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
    // Every row has the delegate's rowHeight and does not grow with its content, so wrapped text
    // has to fit that height. The table's full height can be worked out as the row count times
    // rowHeight.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(ProcurementOrdersDelegate::rowHeight);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionsClickable(false);
    // The widths go by column index, so they must be kept in the order of the model's columns.
    // They add up to 900 before the supplier column is stretched. Left short after a column is
    // added, the array would silently give the new column a width of 0.
    const int widths[ProcurementOrdersModel::ColumnCount] = {130, 190, 150, 80, 140, 140, 70};
    for (int i = 0; i < ProcurementOrdersModel::ColumnCount; ++i)
        columns->resizeSection(i, widths[i]);
    // This column ignores its width from the list and takes what the others leave. It is set by
    // section index, so the model must already be in place.
    columns->setSectionResizeMode(ProcurementOrdersModel::Warehouse, QHeaderView::Stretch);
    // The limit lies below the narrowest fixed column, 70, so it raises none of the widths above;
    // it mainly keeps the stretched column from vanishing in a narrow window.
    columns->setMinimumSectionSize(60);
    // The order comes out of the clicked index itself through OrderRole. No row number is looked
    // up in another list, so sorting or filtering cannot open the wrong order. The keyboard
    // handler below takes the same path.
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

    // The button in the empty state calls the same clearFilters() as the one in the filter card,
    // so the user can get back to the orders from either place.
    auto *empty = new KorviEmptyState(
        QStringLiteral("inventory_2"), QStringLiteral("لا توجد طلبات مطابقة"),
        QStringLiteral("غيّر حالة الطلب أو المورد أو امسح عبارة البحث لعرض بقية الطلبات."),
        QStringLiteral("مسح التصفية"), [this] { clearFilters(); }, m_ordersBody);
    empty->setObjectName(QStringLiteral("procurement-orders-empty"));
    m_ordersBody->addWidget(empty);
    column->addWidget(m_ordersBody);
    return card;
}
