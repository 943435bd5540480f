/*
 * Drives the dashboard page: it starts loads, decides which figures to keep and builds the widgets
 * for the loading, failed and loaded states. startLoad numbers a load, shows the skeleton and runs
 * runLoad, which stores its result and calls showBody once the answers are in. A load overtaken by
 * a newer one, or outliving the page, changes nothing. showBody builds a fresh body from m_state
 * and m_snapshot, and replaceBody swaps it in. Resizing rebuilds a loaded page when arrangementKey
 * no longer matches the key of the last build.
 */
#include "desktop_overview_page.h"

#include "app/desktop/korvi_desktop_layout.h"
#include "app/models/checked_arithmetic.h"
#include "app/models/json_readers.h"
#include "app/offline/last_sync_failure.h"
#include "app/offline/offline_status_notifier.h"
#include "app/offline/operations_settled_watch.h"
#include "app/screens/overview/desktop_overview_cards.h"
#include "app/screens/overview/desktop_overview_load.h"
#include "app/screens/overview/desktop_overview_parts.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_figures_watch.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/widgets/korvi_error_panel.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cmath>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTextLine;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using namespace korvi::overview;
using namespace korvi::overview::dashboard;

Q_LOGGING_CATEGORY(lcOverview, "korvi.overview")

namespace {

// The offline sync state: follows the runtime's status notifier; a click
// opens the offline centre.
class SyncPanel final : public ClickableCard
{
public:
    SyncPanel(korvi::offline::OfflineStatusNotifier *status, std::function<void()> open, QWidget *parent)
        : ClickableCard(std::move(open), parent)
    {
        setObjectName(QStringLiteral("sync-panel"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        m_icon = new IconSquare(42, this);
        row->addWidget(m_icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = line(QString(), 800, 14, kInk, this);
        m_title->setObjectName(QStringLiteral("sync-title"));
        m_line = line(QString(), 500, 12, kGrey, this);
        m_line->setObjectName(QStringLiteral("sync-line"));
        texts->addWidget(m_title);
        texts->addWidget(m_line);
        row->addLayout(texts, 1);
        m_spinner = new korvi::design::KorviSpinner(18, rgba(KorviTheme::primary), this);
        m_chevron = icon(QStringLiteral("chevron_left"), 22, kGrey, this);
        row->addWidget(m_spinner);
        row->addWidget(m_chevron);
        if (status != nullptr) {
            // The signal reports later changes, so the present value is shown by hand right after
            // connecting. The panel is the receiver, so the connection ends when a rebuild deletes
            // it.
            connect(status, &korvi::offline::OfflineStatusNotifier::changed, this,
                    [this](const korvi::offline::OfflineStatusSnapshot &value) { show(value); });
            show(status->value());
        } else {
            show(korvi::offline::OfflineStatusSnapshot());
        }
    }

private:
    void show(const korvi::offline::OfflineStatusSnapshot &status)
    {
        const DesktopOverviewPage::SyncState state = DesktopOverviewPage::syncStateFor(status);
        m_title->setText(state.title);
        m_line->setText(state.line);
        // Icon shape and colour answer separate questions: the shape tells whether the server is
        // reachable, the colour also reflects failed work. A reachable server with one conflict
        // shows cloud_done in red.
        m_icon->set(state.reachable ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"),
                    rgba(state.color));
        m_spinner->setVisible(status.syncing());
        m_chevron->setVisible(!status.syncing());
    }

    IconSquare *m_icon;
    KorviTextLine *m_title;
    KorviTextLine *m_line;
    korvi::design::KorviSpinner *m_spinner;
    QLabel *m_chevron;
};

// The loading state: rounded blocks where the content will stand, no text.
class DashboardSkeleton final : public QWidget
{
public:
    explicit DashboardSkeleton(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("overview-skeleton"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(rect(), rgba(kBackground));
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgba(kSkeleton));
        const KorviDesktopLayout layout = KorviDesktopLayout::resolve(1.0, width());
        const double inset = layout.padding;
        const double gap = layout.gap;
        const double inner = width() - 2 * inset;
        double y = inset;
        painter.drawRoundedRect(QRectF(inset, y, inner, 58), 14, 14);
        y += 58 + gap;
        // Three tiles share a row unless that makes them narrower than 170. With width 1000, inset
        // 24 and gap 16 a tile is (1000 - 48 - 32) / 3 = 306.67 wide. At width 500 the share would
        // be 140, so 170 is used and two tiles fit in the inner 452.
        const double tile = std::max(170.0, (width() - 2 * inset - 2 * gap) / 3);
        double x = 0;
        for (int i = 0; i < 6; ++i) {
            // The half pixel absorbs rounding, since three equal shares and two gaps add up to
            // exactly `inner`. The x > 0 test keeps a tile wider than the row in place instead of
            // leaving an empty row above it.
            if (x > 0 && x + tile > inner + 0.5) {
                x = 0;
                y += 108 + gap;
            }
            // Right to left: the first tile stands at the right.
            painter.drawRoundedRect(QRectF(width() - inset - x - tile, y, tile, 108), 14, 14);
            x += tile + gap;
        }
        y += 108 + gap;
        painter.drawRoundedRect(QRectF(inset, y, inner, 300), 16, 16);
        y += 300 + gap;
        painter.drawRoundedRect(QRectF(inset, y, inner, 310), 16, 16);
    }
};

} // namespace

DesktopOverviewPage::DesktopOverviewPage(const AuthSession &session,
                                         std::function<void(const QString &)> openModule, bool compact,
                                         std::shared_ptr<korvi::services::PharmacyManagementApi> client,
                                         korvi::offline::OfflineStatusNotifier *status, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_openModule(std::move(openModule))
    , m_compact(compact)
    , m_client(std::move(client))
    , m_status(status)
{
    setObjectName(QStringLiteral("overview-page"));
    // The page's reads end with it, so a closed tab pins no scope and holds
    // back no sign-out while the server is slow.
    if (m_client)
        m_client->abandonWith(this);
    // The layout has to exist before startLoad, because replaceBody adds the body through
    // layout().
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Sales this device sent since the figures were read are not in them;
    // a load still running may have read before they arrived, so it is
    // replaced too.
    if (m_status)
        korvi::offline::watchSettledOperations(*m_status, this, [this] { refresh(); });
    // A sale or change made on this device since is not in them either.
    if (m_client)
        korvi::ui::reloadWhenFiguresChange(m_client->runtime(), this, [this] { refresh(); });
    // A coroutine runs at once up to its first wait. Without a client there is none, so the
    // failure body is already in place and loadSettled already emitted when the constructor
    // returns.
    startLoad();
}

DesktopOverviewPage::~DesktopOverviewPage() = default;

// Arabic uses the plural of "day" after 3 to 10 and the singular after 11 to 99, so 7 takes one
// word and 30 and 90 the other. The test matches 7 alone; another period from 3 to 10 needs adding
// to it.
QString DesktopOverviewPage::periodText(int days)
{
    return QStringLiteral("آخر %1 ").arg(days) +
           (days == 7 ? QStringLiteral("أيام") : QStringLiteral("يوماً"));
}

QStringList DesktopOverviewPage::quickActionModules(const AuthSession &session)
{
    QStringList modules;
    for (const DailyAction &action : kDailyActions) {
        const QString id = QString::fromUtf16(action.moduleId);
        if (session.canOpenModule(id))
            modules.append(id);
    }
    return modules;
}

// The first matching case wins, so the order is a ranking: a missing network comes before an
// unreachable server, that before failed operations, and waiting operations are named when nothing
// worse applies. The colour is worked out separately at the end.
DesktopOverviewPage::SyncState
DesktopOverviewPage::syncStateFor(const korvi::offline::OfflineStatusSnapshot &status)
{
    SyncState state;
    const qint64 troubled = saturatingAdd(status.failed(), status.conflicts());
    if (!status.networkAvailable()) {
        state.title = QStringLiteral("العمل دون إنترنت");
        state.line = QStringLiteral("العمليات المدعومة محفوظة محلياً لحين عودة الشبكة.");
    } else if (!status.online()) {
        state.title = QStringLiteral("الخادم غير متاح");
        state.line = QStringLiteral("الشبكة متاحة لكن API لم يؤكد الاتصال بعد.");
    } else if (troubled >= 1) {
        state.title = QStringLiteral("المزامنة تحتاج مراجعة");
        state.line = QString::number(saturatingAdd(status.pending(), troubled)) +
                     QStringLiteral(" عملية فاشلة أو متعارضة تحتاج قراراً.");
    } else if (korvi::offline::connectionStandingOf(status) ==
               korvi::offline::ConnectionStanding::SignInRevoked) {
        state.title = QStringLiteral("انتهت جلسة الدخول");
        state.line = QStringLiteral("سجّل الدخول من جديد لإرسال العمليات المحفوظة.");
    } else if (korvi::offline::lastSynchronizationFailed(status) && !status.syncing()) {
        // A run in progress suppresses this case, so an earlier failure is not announced while the
        // next attempt is under way.
        state.title = QStringLiteral("تعذرت آخر مزامنة");
        state.line = QStringLiteral("لم تكتمل آخر محاولة مزامنة مع الخادم، وستُعاد تلقائياً.");
    } else if (status.pending() >= 1) {
        state.title = QStringLiteral("عمليات بانتظار الإرسال");
        state.line = QString::number(status.pending()) + QStringLiteral(" عملية محفوظة وستُعاد تلقائياً.");
    } else {
        state.title = QStringLiteral("متصل بالخادم");
        state.line = QStringLiteral("جميع العمليات متزامنة ومحدثة.");
    }
    state.reachable = status.online();
    const bool runFailed = status.networkAvailable() && status.online() &&
                           korvi::offline::lastSynchronizationFailed(status) && !status.syncing();
    // Red outranks reachability: with no network and two failed operations the title speaks of
    // working offline while the colour is red. Without failures the colour is green when online
    // and amber otherwise.
    state.color = troubled >= 1 || runFailed ? kRed : (status.online() ? kGreen : kAmber);
    return state;
}

void DesktopOverviewPage::changePeriod(int days)
{
    if (days == m_period)
        return;
    m_period = days;
    startLoad();
}

void DesktopOverviewPage::refresh()
{
    startLoad();
}

void DesktopOverviewPage::showSnapshot(const DesktopSnapshot &snapshot)
{
    // Dropping makes a running load count as outdated when it returns. No loadSettled is emitted
    // here, unlike at the end of a load.
    m_loads.drop();
    m_period = snapshot.days;
    m_snapshot = snapshot;
    m_failure.clear();
    m_state = LoadState::Loaded;
    showBody();
}

// m_snapshot is left alone here, so runLoad can fall back to the earlier figures if the new load
// fails. The skeleton goes up before runLoad, which may finish before it returns.
void DesktopOverviewPage::startLoad()
{
    const quint64 load = m_loads.begin();
    m_state = LoadState::Loading;
    showBody();
    // The returned task is not kept: the coroutine goes on by itself, which is why it checks the
    // page and its load number after waiting.
    runLoad(load, m_period);
}

QCoro::Task<> DesktopOverviewPage::runLoad(quint64 load, int days)
{
    // `this` may be deleted during the wait. The pointer lives in the coroutine and turns null
    // then, so it has to be tested before any member is touched, m_loads included.
    const QPointer<DesktopOverviewPage> self(this);
    std::optional<DesktopSnapshot> snapshot;
    QString failure;
    try {
        if (!m_client)
            throw DesktopOverviewLoadFailure(QStringLiteral("لا توجد بيانات متاحة للوحة المؤشرات."));
        auto task = korvi::overview::loadDesktopSnapshot(m_client, days, QDate::currentDate());
        snapshot = co_await std::move(task);
    } catch (const DesktopOverviewLoadFailure &error) {
        failure = error.message();
    } catch (...) {
        failure = readFailureText(std::current_exception());
    }
    // Only the latest load of a page that is still there changes it.
    if (!self || !m_loads.isLatest(load))
        co_return;
    // Nothing awaits this task, so an exception while building the body is logged here rather than
    // lost.
    try {
        // The server's last figures for this period, when the page has them:
        // kept rather than replaced by the local copy's or by nothing.
        const bool haveServerFigures = m_snapshot && !m_snapshot->fromLocalCopy && m_snapshot->days == days;
        const QString keptNotice = korvi::ui::keptServerFiguresText();
        // The old figures stay and take over the new load's error lines. They still count as
        // server figures afterwards, so repeated local answers keep them too.
        if (snapshot && snapshot->fromLocalCopy && haveServerFigures) {
            m_snapshot->notice = keptNotice;
            m_snapshot->errors = snapshot->errors;
            m_failure.clear();
            m_state = LoadState::Loaded;
        } else if (snapshot) {
            if (snapshot->fromLocalCopy)
                snapshot->notice = korvi::ui::localCopyFiguresText();
            else if (snapshot->keptServerAnswer)
                snapshot->notice = korvi::ui::keptServerFiguresText();
            m_snapshot = std::move(snapshot);
            m_failure.clear();
            m_state = LoadState::Loaded;
        } else if (haveServerFigures) {
            m_snapshot->notice = keptNotice;
            // loadDesktopSnapshot joins its failure lines with newlines, so splitting restores one
            // entry per line for the warning strip.
            m_snapshot->errors = failure.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            m_failure.clear();
            m_state = LoadState::Loaded;
        } else {
            m_failure = failure;
            m_state = LoadState::Failed;
        }
        showBody();
        Q_EMIT loadSettled();
    } catch (const std::exception &error) {
        qCWarning(lcOverview) << "the dashboard could not be drawn:" << error.what();
    }
}

// Joins the width-dependent choices into one string, so that two widths with the same key can
// share a body. A new breakpoint in the body builders needs an entry here, or resizing across it
// leaves the old arrangement. With content 1000 the toolbar test fails, the daily test holds, and
// the third entry is 3.
QString DesktopOverviewPage::arrangementKey() const
{
    if (m_state != LoadState::Loaded)
        return QStringLiteral("state-%1").arg(int(m_state));
    const KorviDesktopLayout layout = KorviDesktopLayout::resolve(1.0, width(), m_compact);
    const double content = layout.width - 2.0 * layout.padding;
    const double effective = layout.effectiveWidth;
    // The last entry counts whole steps of 159 beyond 36: content 1000 gives 964 / 159 = 6.06, cut
    // to 6, and it changes next at 1149, where the quotient reaches 7.
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
        .arg(content >= toolbarRowMinWidth)
        .arg(content >= dailyRowMinWidth)
        .arg(content >= 1280 ? 6 : (content >= 880 ? 3 : 2))
        .arg(effective >= 1180)
        .arg(layout.wide)
        .arg(effective >= 1420)
        .arg(layout.padding)
        .arg(layout.gap)
        .arg(int((content - 36) / 159));
}

// Hiding takes the old body out of the layout's space at once, although it stays alive until the
// event loop deletes it. The new body joins the page's layout, which gives it the page as parent.
void DesktopOverviewPage::replaceBody(QWidget *body)
{
    if (m_body != nullptr) {
        // Later: the old body may hold the button whose click led here.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    layout()->addWidget(body);
    korvi::ui::takeTabPlace(body);
    body->show();
}

void DesktopOverviewPage::showBody()
{
    m_builtKey = arrangementKey();
    if (m_state == LoadState::Loading) {
        replaceBody(new DashboardSkeleton(this));
        return;
    }
    if (m_state == LoadState::Failed) {
        auto *holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("overview-failure"));
        auto *centre = new QVBoxLayout(holder);
        centre->setContentsMargins(24, 24, 24, 24);
        auto *card = new TintedBox(Qt::white, rgba(kBorder), 20, holder);
        card->setMaximumWidth(520);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(0, 0, 0, 0);
        auto *panel = new KorviErrorPanel(m_failure, card);
        panel->setTitle(QStringLiteral("تعذر تحميل لوحة المؤشرات"));
        // Caps a long failure at five lines: a line spacing of 17.5 gives 87.5, rounded up to 88,
        // plus 2 makes 90. If the panel has no label named "message" the cap is skipped.
        if (auto *message = panel->findChild<QLabel *>(QStringLiteral("message"))) {
            message->setMaximumHeight(int(std::ceil(QFontMetricsF(message->font()).lineSpacing() * 5)) + 2);
        }
        // The retry waits for the event loop, because refresh replaces the body that contains the
        // emitting panel.
        connect(panel, &KorviErrorPanel::retryRequested, this,
                [this] { QTimer::singleShot(0, this, [this] { refresh(); }); });
        cardLayout->addWidget(panel);
        centre->addStretch(1);
        centre->addWidget(card, 0, Qt::AlignHCenter);
        centre->addStretch(1);
        replaceBody(holder);
        return;
    }

    const KorviDesktopLayout layout = KorviDesktopLayout::resolve(1.0, width(), m_compact);
    const QPointer<DesktopOverviewPage> self(this);
    // The values are matched by position, so their order has to follow the fields of Build. The
    // callbacks go through `self`, so one that runs after the page is gone does nothing.
    Build b{m_session,
            *m_snapshot,
            layout,
            layout.width - 2.0 * layout.padding,
            QDateTime::currentDateTime(),
            [self](const QString &id) {
                if (self)
                    self->open(id);
            },
            [self] {
                if (self)
                    self->refresh();
            },
            [self](int days) {
                if (self)
                    self->changePeriod(days);
            },
            m_status.data(),
            this};

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("overview-content"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("overview-list"));
    content->setAutoFillBackground(false);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(layout.padding, layout.padding, layout.padding, 34);
    list->setSpacing(layout.gap);
    list->addWidget(toolbar(b, content));
    list->addWidget(dailyPanel(b, content));
    if (!m_snapshot->errors.isEmpty() || !m_snapshot->notice.isEmpty())
        list->addWidget(warningStrip(b, content));
    list->addWidget(kpiGrid(b, content));
    list->addWidget(analyticsRow(b, content));
    list->addWidget(operationsGrid(b, content));
    list->addWidget(new SyncPanel(
        m_status.data(),
        [self] {
            if (self)
                self->open(QStringLiteral("offline"));
        },
        content));
    // The stretch absorbs spare height, so on a tall window the cards stay together at the top.
    list->addStretch(1);
    scroll->setWidget(content);
    replaceBody(scroll);
}

void DesktopOverviewPage::open(const QString &moduleId)
{
    if (m_openModule)
        m_openModule(moduleId);
}

// Fills the page's background, since the scroll viewport and its content have automatic filling
// turned off and show it through.
void DesktopOverviewPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), rgba(kBackground));
}

// The skeleton recomputes its blocks when painted and the failure card is centred by its layout,
// so those two states need no rebuild.
void DesktopOverviewPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The arrangement follows the width's breakpoints; within one the
    // layouts stretch on their own.
    if (m_state == LoadState::Loaded && arrangementKey() != m_builtKey)
        showBody();
}
