/*
 * Shows a pharmacy's staff as cards and runs the changes made to them. What is on screen comes
 * from rebuild(): it filters m_members by query and status, feeds the model and picks one stacked
 * page, so load() and the filter setters change the fields first and call it afterwards. Slots
 * start coroutines through launch(); a change waits for its dialog, and once it has succeeded
 * load() fetches the list again. m_loadSequence discards outdated loads, while m_busy and
 * m_running record changes and dialogs in progress. The page can be destroyed during a wait, so
 * code that goes on using it after a co_await first checks a QPointer.
 */
#include "team_management_page.h"

#include "app/screens/printing/korvi_module_print_button.h"
#include "app/screens/team/team_create_member_dialog.h"
#include "app/screens/team/team_member_card_delegate.h"
#include "app/screens/team/team_member_dialogs.h"
#include "app/screens/team/team_member_list_model.h"
#include "app/screens/team/team_member_view.h"
#include "app/services/team_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>

#include <algorithm>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::models::TeamMember;
using korvi::services::TeamApi;
using korvi::ui::textLabel;

namespace {

// These values are the indexes of the pages in m_content, so their order must equal the order of
// the addWidget() calls in buildContent(). A page inserted in one place only would make rebuild()
// show the wrong one.
enum ContentPage {
    LoadingPage,
    FailedPage,
    EmptyPage,
    MembersPage,
    NoResultsPage,
};

// Stands in for any load failure that is not an ApiException, which brings its own message. The
// absence of a client also ends up here.
const QString loadFailure =
    QStringLiteral("تعذر تحميل الموظفين والصلاحيات. تحقق من الاتصال ثم أعد المحاولة.");

// fromRgba() keeps the alpha of the value, whereas the QColor(QRgb) constructor would make every
// colour opaque.
QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Four grey cards while the list loads.
class TeamLoadingCards final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The same threshold as in updateLayouts(), so the placeholders stand in as many columns
        // as the cards that replace them.
        const int columns = width() >= TeamManagementPage::twoCardsMinWidth ? 2 : 1;
        // The 14 pixel gaps are taken off before dividing: a width of 1200 gives two columns of
        // (1200 - 14) / 2 = 593, a width of 700 gives one card of 700.
        const int cardWidth = (width() - (columns - 1) * 14) / columns;
        for (int i = 0; i < 4; ++i) {
            // A row step of 150 is the card height of 136 plus a gap of 14. In two columns the
            // last card (i = 3) stands in column 1, row 1; in one column it starts at 450 and ends
            // at 586.
            const QRect card((i % columns) * (cardWidth + 14), (i / columns) * 150, cardWidth, 136);
            painter.setPen(QPen(rgb(KorviTheme::outline), 1));
            painter.setBrush(rgb(KorviTheme::surface));
            painter.drawRoundedRect(card, 16, 16);
            painter.setPen(Qt::NoPen);
            painter.setBrush(rgb(KorviTheme::surfaceContainerHighest));
            const QRect lines[] = {QRect(card.left() + 16, card.top() + 20, card.width() / 2, 14),
                                   QRect(card.left() + 16, card.top() + 46, card.width() / 3, 12),
                                   QRect(card.left() + 16, card.top() + 80, card.width() - 32, 36)};
            // The bars are laid out from the left edge and mirrored within their card for a
            // right-to-left layout. The cards need no mirroring, because they fill every column.
            for (const QRect &line : lines)
                painter.drawRoundedRect(QStyle::visualRect(layoutDirection(), card, line), 6, 6);
        }
    }
};

} // namespace

// The order matters: the model exists before buildContent() attaches it to the list, and all three
// parts are built before rebuild(), which touches widgets of each. The clock is kept by reference.
TeamManagementPage::TeamManagementPage(std::shared_ptr<TeamApi> api, QString organizationType,
                                       qint64 organizationId, QString organizationName, bool embedded,
                                       std::optional<qint64> currentUserId,
                                       const korvi::platform::Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_organizationType(std::move(organizationType))
    , m_organizationId(organizationId)
    , m_organizationName(std::move(organizationName))
    , m_embedded(embedded)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("team-management-page"));
    // Reads still running when the page goes end with it.
    if (m_api)
        m_api->abandonWith(this);
    m_model = new TeamMemberListModel(this);
    m_model->setCurrentUserId(currentUserId);
    // The page scrolls as one: the header and the toolbar go up with the
    // cards, which stand at their full height (the list has no scrolling of
    // its own), so a short window still gives the cards all of its height.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("team-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport but grows in height with its content. The minimum
    // height that updateLayouts() gives the list is therefore what makes the page scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    auto *body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildHero());
    column->addWidget(buildToolbar());
    column->addWidget(buildContent(), 1);
    m_scroll->setWidget(body);
    rebuild();
    // Comes last because a QCoro task starts running at once: load() already calls rebuild()
    // before its first wait.
    launch(load());
}

TeamManagementPage::~TeamManagementPage() = default;

// Lets ordinary slots start a coroutine without waiting for it. The task has already run up to its
// first suspension when it arrives here, and the empty callback means that nobody handles its end.
// Each coroutine must therefore report its own result and check for itself that the page still
// exists.
void TeamManagementPage::launch(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

// --- building ---------------------------------------------------------------

QWidget *TeamManagementPage::buildHero()
{
    QFrame *hero = korvi::ui::cardFrame(this);
    hero->setObjectName(QStringLiteral("team-hero"));
    auto *column = new QVBoxLayout(hero);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    // The direction is only a starting value; updateLayouts() stacks the row when the page is
    // narrow.
    m_heroRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_heroRow->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(QStringLiteral("الفريق والصلاحيات"), 800, 20, KorviTheme::onSurface, hero));
    titles->addWidget(textLabel(QStringLiteral("إدارة وصول فريق ") + m_organizationName +
                                    QStringLiteral(" بأدوار واضحة وجلسات آمنة."),
                                500, 12.5, KorviTheme::onSurfaceVariant, hero));
    m_heroRow->addLayout(titles, 1);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(new KorviModulePrintButton(
        KorviPrintModule::team, true, {.pharmacyId = m_organizationId, .pharmacyName = m_organizationName},
        hero));
    m_add = new QPushButton(KorviIcons::icon(u"person_add", rgb(KorviTheme::onPrimary), 20),
                            QStringLiteral("إضافة موظف"), hero);
    m_add->setObjectName(QStringLiteral("team-add"));
    KorviTheme::setRole(m_add, KorviTheme::Role::FilledButton);
    connect(m_add, &QPushButton::clicked, this, [this] { launch(openCreate()); });
    actions->addWidget(m_add);
    m_heroRow->addLayout(actions);
    column->addLayout(m_heroRow);

    auto *counters = new QHBoxLayout;
    counters->setSpacing(10);
    // The tiles are matched by position with values[] in rebuild(): total, active, suspended, must
    // change password. Reordering one list without the other puts numbers under the wrong
    // captions.
    const std::pair<const char16_t *, const char16_t *> tiles[] = {
        {u"groups", u"إجمالي الفريق"},
        {u"verified_user", u"نشط"},
        {u"block", u"موقوف"},
        {u"lock_reset", u"تغيير كلمة المرور"},
    };
    for (const auto &[icon, caption] : tiles) {
        auto *tile = new KorviMetricTile(QString::fromUtf16(icon), QString::fromUtf16(caption),
                                         QStringLiteral("0"), rgb(KorviTheme::primary), hero);
        m_counters.append(tile);
        counters->addWidget(tile, 1);
    }
    column->addLayout(counters);
    return hero;
}

QWidget *TeamManagementPage::buildToolbar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("team-toolbar"));
    m_toolbarRow = new QBoxLayout(QBoxLayout::LeftToRight, bar);
    m_toolbarRow->setContentsMargins(0, 0, 0, 0);
    m_toolbarRow->setSpacing(10);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("team-search"));
    m_search->setPlaceholderText(QStringLiteral("ابحث بالاسم أو الهاتف أو الدور أو الصلاحية…"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(KorviIcons::icon(u"search", rgb(KorviTheme::onSurfaceVariant), 20),
                        QLineEdit::LeadingPosition);
    // Runs at each keystroke and also when the clear button empties the field. It filters the
    // members already loaded and sends no request.
    connect(m_search, &QLineEdit::textChanged, this, &TeamManagementPage::setQuery);
    m_toolbarRow->addWidget(m_search, 1);

    auto *rest = new QHBoxLayout;
    rest->setSpacing(8);
    m_statusGroup = new QButtonGroup(bar);
    m_statusGroup->setExclusive(true);
    const std::pair<const char16_t *, const char16_t *> filters[] = {
        {u"all", u"كل الحالات"}, {u"active", u"النشطون"}, {u"suspended", u"الموقوفون"}};
    for (const auto &[key, label] : filters) {
        auto *choice = new QPushButton(QString::fromUtf16(label), bar);
        const QString filter = QString::fromUtf16(key);
        // The object name carries the filter key: rebuild() compares it with "team-status-" plus
        // m_statusFilter to find the button to mark. The prefix must stay the same in both places.
        choice->setObjectName(QStringLiteral("team-status-") + filter);
        choice->setCheckable(true);
        choice->setChecked(filter == m_statusFilter);
        KorviTheme::setRole(choice, KorviTheme::Role::Chip);
        m_statusGroup->addButton(choice);
        connect(choice, &QPushButton::clicked, this, [this, filter] { setStatusFilter(filter); });
        m_statusButtons.append(choice);
        rest->addWidget(choice);
    }
    m_resultCount = textLabel(QString(), 700, 12.5, KorviTheme::onSurfaceVariant, bar);
    m_resultCount->setObjectName(QStringLiteral("team-result-count"));
    m_resultCount->setWordWrap(false);
    rest->addWidget(m_resultCount);
    m_refresh = new QPushButton(bar);
    m_refresh->setObjectName(QStringLiteral("team-refresh"));
    m_refresh->setIcon(KorviIcons::icon(u"refresh", rgb(KorviTheme::primary), 22));
    m_refresh->setToolTip(QStringLiteral("تحديث الفريق"));
    m_refresh->setAccessibleName(QStringLiteral("تحديث الفريق"));
    KorviTheme::setRole(m_refresh, KorviTheme::Role::OutlinedButton);
    connect(m_refresh, &QPushButton::clicked, this, [this] { launch(load()); });
    rest->addWidget(m_refresh);
    m_toolbarRow->addLayout(rest);
    return bar;
}

QWidget *TeamManagementPage::buildContent()
{
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("team-content"));
    // The pages are added in the order of ContentPage, beginning here with index 0.
    m_content->addWidget(new TeamLoadingCards(m_content));

    m_errorPanel = new KorviErrorPanel(QString(), m_content);
    m_errorPanel->setTitle(QStringLiteral("تعذر تحميل الفريق"));
    connect(m_errorPanel, &KorviErrorPanel::retryRequested, this, [this] { launch(load()); });
    m_content->addWidget(m_errorPanel);

    m_empty = new KorviEmptyState(
        QStringLiteral("groups"), QStringLiteral("ابدأ ببناء فريق الصيدلية"),
        QStringLiteral(
            "لا يوجد موظفون مضافون بعد. أنشئ حساباً مستقلاً لكل موظف لتبقى الصلاحيات والجلسات قابلة للتدقيق."),
        QStringLiteral("إضافة أول موظف"), [this] { launch(openCreate()); }, m_content);
    m_content->addWidget(m_empty);

    m_list = new QListView(m_content);
    m_list->setObjectName(QStringLiteral("team-members"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setWrapping(true);
    m_list->setFlow(QListView::LeftToRight);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list never needs to scroll, since updateLayouts() makes it as tall as its rows. A scroll
    // bar of its own would also take width from the cards.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setMouseTracking(true);
    // The list can change its width after the page's own resizeEvent() has run, for example when
    // the outer scroll bar appears. The filter catches that and recomputes the card width.
    m_list->installEventFilter(this);
    m_delegate = new TeamMemberCardDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    // setModel() installs a new selection model, so the connection to currentChanged below has to
    // come after it.
    m_list->setModel(m_model);
    // The card the keyboard moves to comes into the page's view (a card
    // pressed with the mouse stays where it is, under the pointer).
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid() || QApplication::mouseButtons() != Qt::NoButton)
                    return;
                const QRect card = m_list->visualRect(current);
                // visualRect() is in the coordinates of the list's viewport, while ensureVisible()
                // expects those of the scrolled body, hence the mapping.
                const QPoint centre = m_list->viewport()->mapTo(m_scroll->widget(), card.center());
                // The margins are half the card's size, so the whole card comes into view and not
                // only its centre, with 8 pixels to spare above and below.
                m_scroll->ensureVisible(centre.x(), centre.y(), card.width() / 2, card.height() / 2 + 8);
            });
    connect(m_delegate, &TeamMemberCardDelegate::actionsRequested, this,
            [this](const QModelIndex &index, const QPoint &at) {
                // The membership id is passed on rather than the row, because a filter or a reload
                // can move the member to another row.
                openActions(m_model->memberAt(index.row()).membershipId, at);
            });
    connect(m_delegate, &TeamMemberCardDelegate::detailsRequested, this,
            [this](const QModelIndex &index) { launch(showPermissions(m_model->memberAt(index.row()))); });
    korvi::ui::arrowsFollowTheCards(m_list);
    // From the keyboard a card opens its actions menu under its button, or
    // its details when it offers no actions.
    korvi::ui::openItemsWithKeys(m_list, [this](const QModelIndex &index) {
        // The same conditions as in actionsOf(), so a busy card opens its details here instead of
        // asking for a menu that would not appear.
        if (m_model->hasActions(index.row()) && !m_model->isBusy(index.row())) {
            // The layout direction is passed along because the actions button changes sides in a
            // right-to-left layout.
            const QRect actions =
                TeamMemberCardDelegate::actionsRect(m_list->visualRect(index), m_list->layoutDirection());
            openActions(m_model->memberAt(index.row()).membershipId,
                        m_list->viewport()->mapToGlobal(actions.bottomLeft()));
        } else {
            launch(showPermissions(m_model->memberAt(index.row())));
        }
    });
    m_content->addWidget(m_list);

    m_content->addWidget(new KorviEmptyState(
        QStringLiteral("search_off"), QStringLiteral("لا توجد نتائج مطابقة"),
        QStringLiteral("غيّر عبارة البحث أو حالة الحساب لعرض موظفين آخرين."), {}, {}, m_content));
    return m_content;
}

// --- state ------------------------------------------------------------------

TeamManagementPage::Content TeamManagementPage::content() const
{
    switch (m_content->currentIndex()) {
    case LoadingPage:
        return Content::Loading;
    case FailedPage:
        return Content::Failed;
    case EmptyPage:
        return Content::Empty;
    case MembersPage:
        return Content::Members;
    // Stands for NoResultsPage; the other four indexes are handled above.
    default:
        return Content::NoResults;
    }
}

QList<TeamMember> TeamManagementPage::visibleMembers() const
{
    return team_view::visibleMembers(m_members, m_query, m_statusFilter);
}

bool TeamManagementPage::isIdle() const
{
    // The three parts cover each other's gaps. m_running counts open questions and forms, m_busy
    // holds a status change from its question to the end of its reload, and m_loading covers the
    // reads. In reset() and openCreate() m_running drops just before load() sets m_loading, with
    // no return to the event loop in between. The permissions view is not counted.
    return !m_loading && m_running == 0 && m_busy.isEmpty();
}

QList<std::pair<QString, QString>> TeamManagementPage::counterTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (const KorviMetricTile *tile : m_counters)
        texts.append({tile->label(), tile->value()});
    return texts;
}

QString TeamManagementPage::resultCountText() const
{
    return m_resultCount->text();
}

QStringList TeamManagementPage::actionsOf(const TeamMember &member) const
{
    const int row = m_model->rowOf(member.membershipId);
    // The model holds only the members that pass the filters, so one hidden by the search yields
    // row -1 and gets no actions, just like a busy one.
    if (row < 0 || !m_model->hasActions(row) || m_model->isBusy(row))
        return {};
    // openActions() reads these entries by position, so a new entry also needs its own branch
    // there. The own account gets this single entry; another active member gets three, ending with
    // the suspension.
    QStringList actions{QStringLiteral("عرض الصلاحيات")};
    // The signed-in user's own account is not suspended or reset from here.
    if (!m_model->isSelf(member)) {
        actions.append(QStringLiteral("إعادة كلمة المرور"));
        actions.append(team_view::isActive(member) ? QStringLiteral("إيقاف الحساب")
                                                   : QStringLiteral("تفعيل الحساب"));
    }
    return actions;
}

bool TeamManagementPage::cardsInTwoColumns() const
{
    // Reads back what updateLayouts() decided last, instead of measuring the widths again.
    return m_list->property("teamColumns").toInt() == 2;
}

bool TeamManagementPage::heroInOneRow() const
{
    return m_heroRow->direction() == QBoxLayout::LeftToRight ||
           m_heroRow->direction() == QBoxLayout::RightToLeft;
}

bool TeamManagementPage::toolbarInOneRow() const
{
    return m_toolbarRow->direction() == QBoxLayout::LeftToRight ||
           m_toolbarRow->direction() == QBoxLayout::RightToLeft;
}

void TeamManagementPage::setQuery(const QString &query)
{
    m_query = query;
    rebuild();
}

void TeamManagementPage::setStatusFilter(const QString &filter)
{
    m_statusFilter = filter;
    rebuild();
}

void TeamManagementPage::rebuild()
{
    // The counters cover all loaded members, the result line only the filtered ones: with 10
    // members and a search matching 3, the total stays 10 and the line shows 3.
    const team_view::Counters counters = team_view::countersOf(m_members);
    const int values[] = {counters.total, counters.active, counters.suspended, counters.mustChangePassword};
    for (int i = 0; i < m_counters.size(); ++i)
        m_counters.at(i)->valueLine()->setText(QString::number(values[i]));
    // Needed when the filter was set from code and not by a click. setChecked() does not emit
    // clicked, so this cannot lead back into setStatusFilter().
    for (int i = 0; i < m_statusButtons.size(); ++i)
        m_statusButtons.at(i)->setChecked(m_statusButtons.at(i)->objectName() ==
                                          QStringLiteral("team-status-") + m_statusFilter);
    const QList<TeamMember> visible = visibleMembers();
    m_resultCount->setText(QString::number(visible.size()) + QStringLiteral(" نتيجة"));
    // The time is taken from the clock at each rebuild, not continuously; between two rebuilds the
    // model keeps the older one.
    m_model->setNow(m_clock.now());
    m_model->setMembers(visible);
    // Busy members are kept by id and handed over again after the rows were replaced, since the
    // same member may now stand in another row.
    m_model->setBusy(m_busy);

    // The order of the tests decides. Loading hides even members that are already known. The error
    // comes before the empty page, because a failed first load also leaves m_members empty and
    // would otherwise invite the user to add a first employee. With 8 members and a search
    // matching none, no test applies and NoResultsPage stays.
    int page = NoResultsPage;
    if (m_loading)
        page = LoadingPage;
    else if (m_error)
        page = FailedPage;
    else if (m_members.isEmpty())
        page = EmptyPage;
    else if (!visible.isEmpty())
        page = MembersPage;
    m_content->setCurrentIndex(page);
    // Must follow setCurrentIndex() and setMembers(): the height of the list depends on the
    // current page and on the number of rows.
    updateLayouts();
}

void TeamManagementPage::updateLayouts()
{
    const int width = m_content->width();
    const int columns = width >= twoCardsMinWidth ? 2 : 1;
    // Four pixels are held back so that the cards of a row do not wrap for lack of space. A list
    // 1204 wide leaves 1200, which is 600 for each of two columns. Below 284 the minimum of 280
    // applies instead.
    const int room = m_list->width() - 4;
    const int cardWidth = std::max(280, room / columns);
    m_list->setProperty("teamColumns", columns);
    m_list->setProperty("teamCardWidth", cardWidth);
    const QSize grid(cardWidth, TeamMemberCardDelegate::cardHeight + TeamMemberCardDelegate::gap);
    // Only a real change is applied, since a new grid size makes the list lay out its items again.
    if (m_list->gridSize() != grid)
        m_list->setGridSize(grid);
    // The list is as tall as all of its cards; the page scrolls them.
    const int rows = (m_model->rowCount() + columns - 1) / columns;
    // The row count is rounded up: 5 cards in 2 columns give (5 + 1) / 2 = 3 rows. On any other
    // page the height is 0, because a stacked widget takes the largest minimum of all its pages,
    // hidden ones included, and a long list would leave empty scrolling space below a short
    // message.
    const int cardsHeight =
        m_content->currentWidget() == m_list ? rows * grid.height() + 2 * m_list->frameWidth() + 4 : 0;
    // A changed height resizes the list, which leads back here through eventFilter(). The
    // comparison ends that circle once the value has settled.
    if (m_list->minimumHeight() != cardsHeight)
        m_list->setMinimumHeight(cardsHeight);
    // LeftToRight serves both reading directions, as Qt mirrors a horizontal box layout when the
    // widget is right-to-left.
    const QBoxLayout::Direction row = QBoxLayout::LeftToRight;
    const QBoxLayout::Direction stacked = QBoxLayout::TopToBottom;
    // Header and toolbar go by the width of the page itself, the cards by that of the content
    // area. this-> is required because the local variable hides the method.
    const QBoxLayout::Direction hero = this->width() >= heroOneRowMinWidth ? row : stacked;
    if (m_heroRow->direction() != hero)
        m_heroRow->setDirection(hero);
    const QBoxLayout::Direction toolbar = this->width() >= toolbarOneRowMinWidth ? row : stacked;
    if (m_toolbarRow->direction() != toolbar)
        m_toolbarRow->setDirection(toolbar);
}

bool TeamManagementPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::Resize)
        updateLayouts();
    // The event is only observed; the list still receives it and lays itself out.
    return QWidget::eventFilter(watched, event);
}

void TeamManagementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayouts();
}

void TeamManagementPage::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example when the window is restored,
    // and must not move the focus. The same holds when a widget of the page already had it.
    QWidget::showEvent(event);
    // The search takes the focus when the page opens, so typing finds a member at once.
    if (!event->spontaneous() && focusWidget() == nullptr)
        m_search->setFocus(Qt::OtherFocusReason);
}

void TeamManagementPage::setBusy(qint64 membershipId, bool busy)
{
    // The set does not count: a second insert for the same id would be undone by one remove.
    // toggle() therefore refuses a member that is already in it.
    if (busy)
        m_busy.insert(membershipId);
    else
        m_busy.remove(membershipId);
    m_model->setBusy(m_busy);
}

void TeamManagementPage::message(const QString &text, bool)
{
    // A change that ends while the page is hidden gives no notice.
    if (isVisible())
        KorviSnackBar::show(this, text);
}

// --- loading ----------------------------------------------------------------------

QCoro::Task<> TeamManagementPage::load()
{
    // With load 1 still running, a press on refresh starts load 2. When 1 returns it finds 1 != 2
    // and leaves, whether it succeeded or failed, and m_loading stays true until 2 has ended.
    const int sequence = ++m_loadSequence;
    m_loading = true;
    m_error.reset();
    rebuild();
    const QPointer<TeamManagementPage> self(this);
    // A copy in the coroutine keeps the client alive during the wait even if the page, and its own
    // pointer, are gone.
    const std::shared_ptr<TeamApi> api = m_api;
    QList<TeamMember> received;
    // The exception is stored rather than handled in the catch block, so that a failure passes the
    // same check for an outdated load as a result does.
    std::exception_ptr failure;
    if (!api) {
        // Takes the ordinary failure path without any wait. The text is not shown, as loadFailure
        // replaces it.
        failure = std::make_exception_ptr(std::runtime_error("no team client"));
    } else {
        try {
            auto reading = api->list(m_organizationId);
            received = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Only the newest load changes the page.
    if (!self || sequence != m_loadSequence)
        co_return;
    m_loading = false;
    if (failure) {
        try {
            // Rethrowing is how the type of a stored exception is found out.
            std::rethrow_exception(failure);
        } catch (const korvi::services::ApiException &e) {
            m_error = e.message();
        } catch (...) {
            m_error = loadFailure;
        }
        // m_error has been set by either branch above, so reading it here is valid.
        m_errorPanel->setMessage(*m_error);
    } else {
        // Replaced only on success. After a failed reload the earlier members remain and the
        // counters still show them behind the error.
        m_members = std::move(received);
    }
    rebuild();
}

// --- changes ----------------------------------------------------------------------

QMenu *TeamManagementPage::openActions(qint64 membershipId, const QPoint &globalPosition)
{
    const int row = m_model->rowOf(membershipId);
    if (row < 0)
        return nullptr;
    // A copy taken when the menu opens. The entries call their operations with this same copy, so
    // toggle() does what the entry's text announced even if a reload changed the list in the
    // meantime.
    const TeamMember member = m_model->memberAt(row);
    const QStringList texts = actionsOf(member);
    if (texts.isEmpty())
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("team-member-actions"));
    menu->setToolTip(QStringLiteral("إجراءات الموظف"));
    // The menu deletes itself once closed, so the returned pointer must not be kept beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions stand in a fixed order (see actionsOf): the permissions,
    // then, for another member, the password reset and the suspension.
    for (qsizetype place = 0; place < texts.size(); ++place) {
        QAction *action = menu->addAction(texts.at(place));
        connect(action, &QAction::triggered, this, [this, member, place] {
            if (place == 0)
                launch(showPermissions(member));
            else if (place == 1)
                launch(reset(member));
            else
                launch(toggle(member));
        });
    }
    // popup() returns at once, unlike exec(), so the caller gets the menu while it is still open.
    menu->popup(globalPosition);
    return menu;
}

// The member is taken by value because the coroutine outlives the call; a reference could dangle
// after the first wait.
QCoro::Task<> TeamManagementPage::toggle(TeamMember member)
{
    if (m_busy.contains(member.membershipId) || member.membershipId < 1 || !m_api)
        co_return;
    // The status at the time of the press decides the direction: an active member is sent
    // "suspended", any other "active".
    const bool suspending = team_view::isActive(member);
    const QString status = suspending ? QStringLiteral("suspended") : QStringLiteral("active");
    const QString verb = suspending ? QStringLiteral("إيقاف") : QStringLiteral("تفعيل");
    const QString text = suspending ? QStringLiteral("سيتم إيقاف وصول ") + member.name +
                                          QStringLiteral(" وإلغاء جلساته الحالية. يمكن إعادة تفعيله لاحقاً.")
                                    : QStringLiteral("سيستعيد ") + member.name +
                                          QStringLiteral(" الوصول وفق صلاحيات دوره الحالية.");
    const QPointer<TeamManagementPage> self(this);
    // Busy from the first press: a second press finds the member busy and
    // neither asks again nor sends a second change.
    setBusy(member.membershipId, true);
    ++m_running;
    auto asking = team_dialogs::confirm(this, verb + QStringLiteral(" حساب الموظف"), text, verb, suspending);
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    // From here the busy mark alone keeps isIdle() false. Each way out below that still has a page
    // must clear it, or the card stays locked.
    --m_running;
    if (!confirmed) {
        setBusy(member.membershipId, false);
        co_return;
    }
    // Keeps the client alive until the request has ended, even if the page closes during it.
    const std::shared_ptr<TeamApi> api = m_api;
    std::exception_ptr failure;
    try {
        auto sending = api->setStatus(member.membershipId, status);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // No reload follows a failure; the card shows the earlier status again once the busy mark
        // is removed.
        message(team_dialogs::failureSentence(failure));
    } else {
        message(QStringLiteral("تم ") + verb + QStringLiteral(" حساب ") + member.name + QStringLiteral("."),
                true);
        // The reload is awaited while the member is still busy. Clearing the mark earlier would
        // offer the actions again with the old status, and a press would send the change a second
        // time.
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
    }
    setBusy(member.membershipId, false);
}

QCoro::Task<> TeamManagementPage::reset(TeamMember member)
{
    if (member.membershipId < 1 || !m_api)
        co_return;
    const QPointer<TeamManagementPage> self(this);
    ++m_running;
    // The dialog receives the client and works with it itself; this coroutine only waits for the
    // outcome and never marks the member busy.
    auto waiting = korvi::ui::openAndWait(new TeamPasswordResetDialog(m_api, member, this));
    const int result = co_await std::move(waiting);
    if (!self)
        co_return;
    --m_running;
    // Closing the dialog without success leaves the list as it is: no message, no reload.
    if (result != QDialog::Accepted)
        co_return;
    message(QStringLiteral("تم إصدار كلمة مرور مؤقتة وإلغاء الجلسات السابقة."), true);
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> TeamManagementPage::showPermissions(TeamMember member)
{
    // Nothing of the page is touched after the wait, so no check for its existence is needed, and
    // no reload follows because the view gets no client.
    auto showing = korvi::ui::openAndWait(new TeamPermissionsDialog(member, this));
    co_await std::move(showing);
}

QCoro::Task<> TeamManagementPage::openCreate()
{
    // Disabling m_add is not enough, as the button of the empty page leads here too.
    if (m_creating)
        co_return;
    const QPointer<TeamManagementPage> self(this);
    m_creating = true;
    m_add->setEnabled(false);
    ++m_running;
    auto waiting = korvi::ui::openAndWait(new TeamCreateMemberDialog(m_api, m_organizationId, this));
    const int result = co_await std::move(waiting);
    if (!self)
        co_return;
    // The state is restored before the result is looked at, so a cancelled form also frees the
    // button.
    --m_running;
    m_creating = false;
    m_add->setEnabled(true);
    if (result != QDialog::Accepted)
        co_return;
    message(QStringLiteral("تم إنشاء حساب الموظف وإرسال صلاحياته الأساسية."), true);
    auto reloading = load();
    // The last step of the coroutine; load() checks the page itself, so nothing has to be checked
    // afterwards.
    co_await std::move(reloading);
}
