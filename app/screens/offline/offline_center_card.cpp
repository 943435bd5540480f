/*
 * Draws the card that explains the offline runtime's state and lets the user settle operations the
 * server refused. The constructor builds the widgets once. After that, each status change runs
 * rebuild(), which fills in the headline, chips, times and button from one snapshot and then
 * starts a numbered read of the lists. loadLists() waits on the database and applies its result
 * only if the card still exists and no newer read has begun. The two issue actions run as
 * coroutines that share m_asking and m_busyId, so one runs at a time, and both finish in
 * endIssueAction(). Synchronising has its own flag, m_syncStarting, which rebuild() reads for the
 * button.
 */
#include "offline_center_card.h"

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/offline/last_sync_failure.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_status_snapshot.h"
#include "app/offline/outbox_operation.h"
#include "app/screens/offline/offline_issue_delegate.h"
#include "app/screens/offline/offline_issue_dialog.h"
#include "app/screens/offline/offline_issue_model.h"
#include "app/screens/offline/offline_issue_rules.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QJsonArray>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineStatusSnapshot;

namespace {

using korvi::ui::textLabel;

// Takes the internal text of failed reads and actions, which the card itself does not show.
Q_LOGGING_CATEGORY(lcOfflineCenter, "korvi.offline.centre")

constexpr int listLimit = 100;

// The top byte counts as alpha here, unlike in QColor's constructor from a QRgb. 0xFF37474F is
// opaque, while 0x37474F would come out fully transparent, so constants passed in need their
// leading FF.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// A Material icon drawn in one colour.
class GlyphIcon final : public QWidget
{
public:
    GlyphIcon(int size, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(size, size);
    }

    // One icon widget serves for the card's whole life: rebuild() calls this again with another
    // name and tint, and update() asks for the repaint that makes the change visible.
    void set(const QString &name, const QColor &tint)
    {
        m_name = name;
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        KorviIcons::paint(painter, QRectF(rect()), m_name, m_tint);
    }

private:
    QString m_name;
    QColor m_tint;
};

// A rounded box washed in one colour, for the last error.
class TintBox final : public QWidget
{
public:
    TintBox(const QColor &tint, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half pixel inset keeps the border whole. In a box 200 wide the path runs from 0.5 to
        // 199.5, so the pen of width 1 covers 0 to 200. Without the inset its outer half would be
        // clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor wash = m_tint;
        // Alpha runs to 255, so the wash is about 9% of the tint and the edge below, at 90, about
        // 35%. The text on top stays readable and the box still has a visible outline.
        wash.setAlpha(24);
        painter.fillPath(shape, wash);
        QColor edge = m_tint;
        edge.setAlpha(90);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(shape);
    }

private:
    QColor m_tint;
};

// A hairline across the card.
class Divider final : public QWidget
{
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), color(KorviTheme::outline));
    }
};

// Makes an empty chip. Its text and icon come from setChip() on every rebuild, so the same buttons
// stay in place while the numbers change.
QPushButton *chip(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    KorviTheme::setRole(button, KorviTheme::Role::Chip);
    // A state to read, not a control.
    button->setFocusPolicy(Qt::NoFocus);
    // Keeps hover and press effects away as well, since mouse events pass through to the widget
    // beneath.
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

// Leaving out the icon clears the one set before, so a chip that is refilled cannot keep a stale
// picture. The accessible name follows the text because screen readers should hear the current
// count.
void setChip(QPushButton *chip, const QString &text, const QString &icon = {})
{
    chip->setText(text);
    chip->setAccessibleName(text);
    chip->setIcon(icon.isEmpty() ? QIcon() : KorviIcons::icon(icon, color(KorviTheme::navy), 18));
}

// Sets up a list for either section. The view does not take ownership of the model or the
// delegate, so both need another owner that lives as long as the view; build() gives them the card
// as parent.
QListView *makeIssueList(OfflineIssueModel *model, OfflineIssueDelegate *delegate, const QString &objectName,
                         QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setObjectName(objectName);
    list->setModel(model);
    list->setItemDelegate(delegate);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    // The view measures one row and uses that size for all of them, which is quick but holds only
    // while the delegate gives every row the same height.
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves room for one whole tile with its gap, so the layout cannot squeeze the list down to
    // nothing in a low window.
    list->setMinimumHeight(OfflineIssueDelegate::tileHeight + OfflineIssueDelegate::tileGap);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    return list;
}

// The sentence a failure carries for the user, else the fixed one. SQLite's
// own messages and other internal texts are not for the screen.
QString failureText(const std::exception_ptr &failure, const QString &fallback)
{
    // A message meant for the user is returned as it is and not logged. Any other failure leaves
    // its own text in the log, or "?" if it has none, and the user reads the fallback.
    if (std::optional<QString> message = korvi::userMessageOf(failure))
        return *message;
    qCWarning(lcOfflineCenter) << "action failed:" << korvi::whatOf(failure).value_or(QStringLiteral("?"));
    return fallback;
}

// The name a record gives its item as one clean line; empty when it names none.
QString itemNameOf(const QJsonObject &record)
{
    // The order is the preference, and a name that is blank after cleaning counts as missing. With
    // name_ar blank and product_name "Syrup" the result is "Syrup", whatever name holds.
    for (const char *key : {"name_ar", "product_name", "name"}) {
        const QString name =
            korvi::ui::cleanedLine(korvi::json::recordText(record.value(QLatin1String(key))));
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// The name of an item of the local copy; empty when the copy does not hold it.
QCoro::Task<QString> localItemName(korvi::offline::OfflineDatabase &database, qint64 itemId)
{
    // The coroutine keeps just a reference to the database while it waits, so the database has to
    // outlive the read.
    QFuture<std::optional<QJsonObject>> read = database.inventoryByDisplayId(itemId);
    const std::optional<QJsonObject> item = co_await read;
    // An item that is found but carries no name gives the same empty string as an item that is not
    // found, and the callers treat both alike.
    co_return item ? itemNameOf(*item) : QString();
}

// The item a stock operation concerns, by name: the local copy's name of
// the item it changes, else the name its payload carries (a new item, or
// an edit that renames one).
QCoro::Task<QString> operationItemName(korvi::offline::OfflineDatabase &database, QString type,
                                       QJsonObject payload)
{
    // A new item's payload carries the name at its top level, whereas the other stock operations
    // are searched under "data" further down.
    if (type == QLatin1String("inventory.create"))
        co_return itemNameOf(payload);
    // The type and the payload are parameters by value, so the coroutine still has its own copies
    // after the wait below.
    const std::optional<qint64> itemId =
        korvi::json::recordInteger(payload.value(QLatin1String("server_id")));
    QString name;
    if (itemId) {
        auto reading = localItemName(database, *itemId);
        name = co_await std::move(reading);
    }
    // Reached with an empty name in three cases: the payload has no usable id, the local copy
    // lacks the item, or the item there has no name.
    if (name.isEmpty())
        name = itemNameOf(payload.value(QLatin1String("data")).toObject());
    co_return name;
}

// Rows with what tells one from another. A sale: its local record (its
// number, total and time) and the names of its first items from the local
// copy of the stock; a stock operation: the name of its item. A row whose
// record or item is gone keeps what its payload says.
QCoro::Task<QList<QJsonObject>> describeIssues(korvi::offline::OfflineDatabase &database,
                                               QList<QJsonObject> issues)
{
    // The rows are changed in place. The list is a parameter by value, so it lives in the
    // coroutine's frame and the reference to the current row stays valid across the waits in the
    // loop.
    for (QJsonObject &issue : issues) {
        const QString type = issue.value(QLatin1String("operation_type")).toString();
        const QJsonObject payload = issue.value(QLatin1String("payload")).toObject();
        if (type.startsWith(QLatin1String("inventory."))) {
            auto naming = operationItemName(database, type, payload);
            const QString name = co_await std::move(naming);
            // An empty name is not inserted, so the key's presence means there is a name to show.
            if (!name.isEmpty())
                issue.insert(QLatin1String(OfflineIssueRules::itemNameKey), name);
            continue;
        }
        // Other kinds of operation pass through unchanged.
        if (type != QLatin1String("sale.create"))
            continue;
        const QString localKey = payload.value(QLatin1String("_local_key")).toString().trimmed();
        if (!localKey.isEmpty()) {
            // A sale that is no longer in the local copy adds nothing here, and the row goes on to
            // its item names all the same.
            QFuture<std::optional<QJsonObject>> read = database.saleByLocalKey(localKey);
            if (const std::optional<QJsonObject> sale = co_await read)
                issue.insert(QLatin1String(OfflineIssueRules::localSaleKey), *sale);
        }
        QJsonArray lines;
        for (const QJsonValue &value : payload.value(QLatin1String("items")).toArray()) {
            // The limit counts the lines that got a name, not the lines looked at. With a limit of
            // 2 and four items of which the first has no id, the second and third are taken and
            // the loop stops at the fourth. It also bounds the result for a long sale, though
            // nameless items still cost a read each.
            if (lines.size() >= OfflineIssueRules::namedLines)
                break;
            const QJsonObject line = value.toObject();
            const std::optional<qint64> itemId =
                korvi::json::recordInteger(line.value(QLatin1String("inventory_item_id")));
            if (!itemId)
                continue;
            auto reading = localItemName(database, *itemId);
            const QString name = co_await std::move(reading);
            if (name.isEmpty())
                continue;
            // Falls back to "quantity" when the key "entered_quantity" is absent. A value that is
            // present, even zero, is taken as it stands.
            const QJsonValue quantity = line.value(QLatin1String("entered_quantity")).isUndefined()
                                            ? line.value(QLatin1String("quantity"))
                                            : line.value(QLatin1String("entered_quantity"));
            lines.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("quantity"), quantity}});
        }
        if (!lines.isEmpty())
            issue.insert(QLatin1String(OfflineIssueRules::itemLinesKey), lines);
    }
    co_return issues;
}

// Pads with zeros to at least two places: 7 gives "07" and 12 stays "12". A longer number is not
// cut.
QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

// Uses the application's shared runtime. The other constructor takes one by reference and keeps
// that reference, so the runtime passed there must outlive the card.
OfflineCenterCard::OfflineCenterCard(QWidget *parent)
    : OfflineCenterCard(OfflineRuntime::instance(), parent)
{}

OfflineCenterCard::OfflineCenterCard(OfflineRuntime &runtime, QWidget *parent)
    : QWidget(parent)
    , m_runtime(runtime)
{
    setObjectName(QStringLiteral("korvi-offline-center"));
    // Has to come first: the timer's handler and rebuild() both use widgets, models and delegates
    // that build() creates.
    build();
    // A step of 30 degrees every 60 ms makes a full turn in 12 steps, or 720 ms. The remainder
    // brings 330 + 30 back to 0. The timer is only prepared here; setBusy() starts and stops it.
    m_spin.setInterval(60);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinAngle = (m_spinAngle + 30) % 360;
        m_issueDelegate->setSpinnerAngle(m_spinAngle);
        // Changing the delegate's angle repaints nothing by itself, since a delegate is not a
        // widget. The view has to be told to draw its rows again.
        m_issueList->viewport()->update();
    });
    connect(&runtime.status(), &korvi::offline::OfflineStatusNotifier::changed, this,
            &OfflineCenterCard::rebuild);
    // The signal reports later changes, so the state at opening must be fetched once by hand.
    rebuild();
}

OfflineCenterCard::~OfflineCenterCard() = default;

// --- rules ---------------------------------------------------------------------

QColor OfflineCenterCard::statusColor(const OfflineStatusSnapshot &snapshot)
{
    // The checks run from most to least urgent and the first match wins. One failed operation on a
    // device without network gives red, not orange, because a decision is needed whether or not
    // the connection returns.
    if (snapshot.failed() > 0 || snapshot.conflicts() > 0)
        return color(red);
    if (!snapshot.networkAvailable() || !snapshot.online())
        return color(orange);
    // While a new attempt runs, the failure of the previous one no longer colours the card, and
    // the check below gives blue-grey instead.
    if (korvi::offline::lastSynchronizationFailed(snapshot) && !snapshot.syncing())
        return color(red);
    if (snapshot.pending() > 0 || snapshot.syncing())
        return color(blueGrey700);
    return color(teal);
}

// Icon and colour are ranked differently from the title. Operations that need review come first
// for the icon, but a missing connection comes first for the title. With no network and 2 failed
// operations the card shows the review icon in red beside the title about working without
// internet.
OfflineCenterCard::Headline OfflineCenterCard::headlineFor(const OfflineStatusSnapshot &snapshot)
{
    const bool needsReview = snapshot.failed() > 0 || snapshot.conflicts() > 0;
    const bool connected = snapshot.networkAvailable() && snapshot.online();
    Headline headline;
    if (needsReview)
        headline.icon = QStringLiteral("rule_folder");
    else if (connected && korvi::offline::lastSynchronizationFailed(snapshot) && !snapshot.syncing())
        headline.icon = QStringLiteral("sync_problem");
    else if (connected)
        headline.icon = snapshot.syncing() || snapshot.pending() > 0 ? QStringLiteral("sync")
                                                                     : QStringLiteral("cloud_done");
    else
        headline.icon = QStringLiteral("cloud_off");
    headline.color = statusColor(snapshot);
    // Follows the runtime's flag alone, so the spinner can stand beside an offline title if the
    // snapshot reports both.
    headline.progress = snapshot.syncing();

    // The explanation of the counts, also used while syncing.
    QString byCounts;
    // Review outranks waiting operations: with 1 conflict and 5 pending the text speaks of the
    // conflict.
    if (needsReview)
        byCounts = QStringLiteral(
            "استُقبلت البيانات المتاحة من الخادم، لكن بعض العمليات رُفضت أو تعارضت وتحتاج إصلاحاً "
            "أو قراراً صريحاً.");
    else if (snapshot.pending() > 0)
        byCounts = QStringLiteral("العمليات محفوظة بأرقام UUID وستُعاد وفق جدول محاولات آمن.");
    else
        byCounts = QStringLiteral("آخر مزامنة مكتملة لا تحتوي عمليات معلقة أو فاشلة أو متعارضة.");

    // The first matching branch gives both title and explanation, so the order carries the
    // meaning. Connection comes first, then a running synchronisation, then review. The two
    // particular failure reasons stand before the general failed synchronisation, which would
    // otherwise hide their more exact advice.
    if (!snapshot.networkAvailable()) {
        headline.title = QStringLiteral("وضع العمل دون إنترنت");
        headline.explanation =
            QStringLiteral("يمكن متابعة العمليات المدعومة محلياً. ستُعاد المحاولة تلقائياً عند عودة الشبكة.");
    } else if (!snapshot.online()) {
        headline.title = QStringLiteral("وضع العمل دون اتصال بالخادم");
        headline.explanation = QStringLiteral(
            "قد تبقى واجهة الشبكة ظاهرة في Windows، لكن فحص API فشل. يُعاد الفحص تلقائياً كل خمس ثوانٍ.");
    } else if (snapshot.syncing()) {
        headline.title = QStringLiteral("تجري مزامنة البيانات");
        headline.explanation = byCounts;
    } else if (needsReview) {
        headline.title = QStringLiteral("المزامنة جزئية وتحتاج مراجعة");
        headline.explanation = byCounts;
    } else if (snapshot.failure() == korvi::offline::OfflineFailureReason::SignInRevoked) {
        // Trying again changes nothing until the user signs in again.
        headline.title = QStringLiteral("انتهت جلسة الدخول");
        headline.explanation = QStringLiteral("لم يعد الخادم يقبل جلسة الدخول. العمليات المحلية محفوظة، "
                                              "وتُرسل بعد تسجيل الدخول من جديد.");
    } else if (snapshot.failure() == korvi::offline::OfflineFailureReason::CopyRefused) {
        // The account may not have the copy: no later attempt changes
        // that, so nothing here promises one.
        headline.title = QStringLiteral("العمل دون اتصال غير متاح لهذا الحساب");
        headline.explanation = QStringLiteral("يمكن متابعة العمل ما دام الخادم متاحاً، ويمنح مدير الصيدلية "
                                              "صلاحية البيع إن لزم العمل دون اتصال.");
    } else if (korvi::offline::lastSynchronizationFailed(snapshot)) {
        // What the last attempt found, not the state before it: its error
        // stands in the box below.
        headline.title = QStringLiteral("تعذرت آخر مزامنة");
        headline.explanation = QStringLiteral(
            "لم تكتمل آخر محاولة مزامنة مع الخادم. العمليات المحلية محفوظة، وستُعاد المحاولة تلقائياً أو عند "
            "الضغط على «مزامنة الآن».");
    } else if (snapshot.pending() > 0) {
        headline.title = QStringLiteral("عمليات بانتظار إعادة الإرسال");
        headline.explanation = byCounts;
    } else {
        headline.title = QStringLiteral("متصل — جميع العمليات متزامنة");
        headline.explanation = byCounts;
    }
    return headline;
}

// Converts to the zone before splitting into date and time, because the day itself may change:
// 22:30 UTC on the last day of a month is 01:30 on the first of the next at UTC+3. The parts are
// put together by hand, time first, so the digits and the order do not depend on the system's
// locale.
QString OfflineCenterCard::formatTime(const QDateTime &time, const QTimeZone &zone)
{
    const QDateTime local = time.toTimeZone(zone);
    const QDate date = local.date();
    const QTime clock = local.time();
    return twoDigits(clock.hour()) + QLatin1Char(':') + twoDigits(clock.minute()) + QLatin1Char(' ') +
           QString::number(date.year()) + QLatin1Char('/') + twoDigits(date.month()) + QLatin1Char('/') +
           twoDigits(date.day());
}

// Gives up to three texts, always in the order success, attempt, next retry, and leaves out times
// that are not known. rebuild() holds the same three prefixes for its labels, so a change of
// wording belongs in both places.
QStringList OfflineCenterCard::timeTexts(const OfflineStatusSnapshot &snapshot, const QTimeZone &zone)
{
    QStringList texts;
    if (snapshot.lastSyncAt())
        texts.append(QStringLiteral("آخر نجاح: ") + formatTime(*snapshot.lastSyncAt(), zone));
    if (snapshot.lastAttemptAt())
        texts.append(QStringLiteral("آخر محاولة: ") + formatTime(*snapshot.lastAttemptAt(), zone));
    if (snapshot.nextRetryAt())
        texts.append(QStringLiteral("المحاولة التالية: ") + formatTime(*snapshot.nextRetryAt(), zone));
    return texts;
}

QString OfflineCenterCard::acceptedText()
{
    return QStringLiteral("تم اعتماد نسخة الخادم وتحديث حالة المزامنة.");
}

QString OfflineCenterCard::repairedText()
{
    return QStringLiteral("تم تصحيح طريقة الدفع وإنشاء محاولة مزامنة جديدة.");
}

QString OfflineCenterCard::noIssuesText()
{
    return QStringLiteral("لا توجد عمليات تحتاج مراجعة.");
}

QString OfflineCenterCard::otherAccountsSalesText(qint64 count, qint64 accounts, qint64 totalIqd)
{
    // The three values go in with a single call of arg(), which replaces the markers in one pass.
    // A percent sign inside a value could then not be mistaken for a marker.
    return QStringLiteral("على هذا الجهاز %1 من عمليات البيع لم تصل إلى الخادم، سجّلها %2 من حسابات الصيدلية "
                          "الأخرى، بمجموع %3. تبقى في حسابات أصحابها، ولا تُرسل إلا بعد أن يسجّل صاحب "
                          "الحساب الدخول على هذا الجهاز.")
        .arg(QString::number(count), QString::number(accounts), iqFormat(totalIqd));
}

// Switching off hides the box at once, because a read that does not want the sales leaves the box
// alone. Switching on shows nothing until the read has found some. rebuild() also starts a new
// load number, so a read already under way cannot bring the box back.
void OfflineCenterCard::setShowsOtherAccountsSales(bool shows)
{
    if (m_showsOthers == shows)
        return;
    m_showsOthers = shows;
    if (!shows)
        m_othersBox->setVisible(false);
    rebuild();
}

// --- construction ----------------------------------------------------------------

void OfflineCenterCard::build()
{
    // Runs once, from the constructor. Every widget gets a parent, so the card's own destruction
    // frees them all, and the member pointers set here stay valid for the card's life.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    auto *card = new QFrame(this);
    KorviTheme::setRole(card, KorviTheme::Role::Card);
    outer->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);

    // 1. Headline.
    auto *headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(14);
    auto *icon = new GlyphIcon(40, card);
    icon->setObjectName(QStringLiteral("korvi-offline-headline-icon"));
    // The member has a general widget type, and rebuild() casts it back to GlyphIcon without a
    // check. Nothing but a GlyphIcon may be stored here.
    m_icon = icon;
    headlineRow->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    m_title = textLabel({}, 800, 20, KorviTheme::onSurface, card);
    m_title->setObjectName(QStringLiteral("korvi-offline-headline"));
    m_title->setWordWrap(false);
    titleRow->addWidget(m_title);
    m_headlineProgress = new KorviSpinner(18, color(blueGrey700), card);
    m_headlineProgress->setObjectName(QStringLiteral("korvi-offline-headline-progress"));
    titleRow->addWidget(m_headlineProgress);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    m_explanation = textLabel({}, 500, 14, KorviTheme::onSurfaceVariant, card);
    m_explanation->setObjectName(QStringLiteral("korvi-offline-explanation"));
    texts->addWidget(m_explanation);
    headlineRow->addLayout(texts, 1);
    column->addLayout(headlineRow);

    // 2. Last error.
    m_errorBox = new TintBox(color(red), card);
    m_errorBox->setObjectName(QStringLiteral("korvi-offline-error"));
    auto *errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(16, 10, 16, 10);
    m_errorLabel = textLabel({}, 700, 14, red, m_errorBox);
    errorRow->addWidget(m_errorLabel);
    column->addWidget(m_errorBox);

    // 3. Chips.
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The order is a contract with rebuild(), which addresses the chips by position: 0 pending, 1
    // failed, 2 conflicts, 3 network, 4 server. A name added in the middle would shift the texts
    // of those after it.
    for (const char *name : {"pending", "failed", "conflicts", "network", "server"}) {
        QPushButton *button = chip(QStringLiteral("korvi-offline-chip-") + QLatin1String(name), card);
        m_chips.append(button);
        chips->addWidget(button);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    // Sales of other accounts of the pharmacy that wait on this device.
    m_othersBox = new TintBox(color(blueGrey700), card);
    m_othersBox->setObjectName(QStringLiteral("korvi-offline-other-accounts"));
    auto *othersRow = new QHBoxLayout(m_othersBox);
    othersRow->setContentsMargins(16, 10, 16, 10);
    othersRow->setSpacing(10);
    auto *othersIcon = new GlyphIcon(20, m_othersBox);
    othersIcon->set(QStringLiteral("group"), color(blueGrey700));
    othersRow->addWidget(othersIcon, 0, Qt::AlignTop);
    m_othersLabel = textLabel({}, 600, 13.5, KorviTheme::onSurface, m_othersBox);
    m_othersLabel->setObjectName(QStringLiteral("korvi-offline-other-accounts-text"));
    othersRow->addWidget(m_othersLabel, 1);
    // Stays hidden until loadLists() has counted at least one such sale.
    m_othersBox->setVisible(false);
    column->addWidget(m_othersBox);

    // 4. Times.
    m_timesRow = new QWidget(card);
    m_timesRow->setObjectName(QStringLiteral("korvi-offline-times"));
    auto *times = new QHBoxLayout(m_timesRow);
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(18);
    // The glyphs stand for last success, last attempt and next retry, the order of the arrays in
    // rebuild(). m_timeItems and m_timeLabels grow together, so one index finds both the box to
    // hide and the label to fill.
    for (const char *glyph : {"check_circle", "history", "schedule"}) {
        auto *item = new QWidget(m_timesRow);
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        auto *mark = new GlyphIcon(18, item);
        mark->set(QLatin1String(glyph), color(KorviTheme::onSurfaceVariant));
        row->addWidget(mark);
        auto *label = textLabel({}, 600, 13, KorviTheme::onSurfaceVariant, item);
        label->setWordWrap(false);
        row->addWidget(label);
        m_timeItems.append(item);
        m_timeLabels.append(label);
        times->addWidget(item);
    }
    times->addStretch(1);
    column->addWidget(m_timesRow);

    // 5. Sync now.
    auto *actions = new QHBoxLayout;
    m_syncButton = new QPushButton(KorviIcons::icon(u"sync", color(KorviTheme::onPrimary), 20),
                                   QStringLiteral("مزامنة الآن"), card);
    m_syncButton->setObjectName(QStringLiteral("korvi-offline-sync-now"));
    connect(m_syncButton, &QPushButton::clicked, this, &OfflineCenterCard::synchronizeNow);
    actions->addWidget(m_syncButton);
    actions->addStretch(1);
    column->addLayout(actions);

    // 6. Operations that need a decision.
    m_issueModel = new OfflineIssueModel(OfflineIssueModel::Kind::Decision, this);
    m_issueDelegate = new OfflineIssueDelegate(this);
    m_issueSection = new QWidget(card);
    m_issueSection->setObjectName(QStringLiteral("korvi-offline-issues"));
    auto *issues = new QVBoxLayout(m_issueSection);
    issues->setContentsMargins(0, 0, 0, 0);
    issues->setSpacing(12);
    issues->addWidget(new Divider(m_issueSection));
    issues->addWidget(
        textLabel(QStringLiteral("عمليات تحتاج قراراً"), 800, 16, KorviTheme::onSurface, m_issueSection));
    // The pages are known by the order in which they are added: 0 the progress circle, 1 the
    // sentence for an empty list, 2 the list. rebuild(), loadLists(), issuesLoading() and
    // issuesEmptyShown() rely on these numbers.
    m_issueStack = new QStackedWidget(m_issueSection);
    auto *progressPage = new QWidget(m_issueStack);
    auto *progressLayout = new QVBoxLayout(progressPage);
    auto *progress = new KorviSpinner(32, color(KorviTheme::primary), progressPage);
    progress->setObjectName(QStringLiteral("korvi-offline-issues-progress"));
    progressLayout->addWidget(progress, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_issueStack->addWidget(progressPage);
    auto *emptyPage = new QWidget(m_issueStack);
    auto *emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    auto *empty = textLabel(noIssuesText(), 600, 14, KorviTheme::onSurfaceVariant, emptyPage);
    empty->setObjectName(QStringLiteral("korvi-offline-issues-empty"));
    emptyLayout->addWidget(empty);
    emptyLayout->addStretch(1);
    m_issueStack->addWidget(emptyPage);
    // The view is a child of the stack, but its model and delegate belong to the card, so either
    // can be refilled or repainted without rebuilding the page.
    m_issueList = makeIssueList(m_issueModel, m_issueDelegate, QStringLiteral("korvi-offline-issue-list"),
                                m_issueStack);
    m_issueStack->addWidget(m_issueList);
    issues->addWidget(m_issueStack, 1);
    column->addWidget(m_issueSection, 1);
    connect(m_issueDelegate, &OfflineIssueDelegate::buttonClicked, this,
            [this](const QModelIndex &index, OfflineIssueDelegate::Button button) {
                // Takes the whole record by value, so the action does not depend on the row, which
                // a later reload may move or remove. Every button other than Discard leads to the
                // payment repair, so a new kind of button would need its own branch here.
                const QJsonObject issue = index.data(OfflineIssueModel::IssueRole).toJsonObject();
                if (button == OfflineIssueDelegate::Button::Discard)
                    acceptServerVersion(issue);
                else
                    repairSalePaymentMethod(issue);
            });

    // Pending operations that the last synchronisation put back, with why.
    m_deferredModel = new OfflineIssueModel(OfflineIssueModel::Kind::Deferred, this);
    // A separate delegate, because the other one carries the spinner's angle and the connection to
    // the actions. Rows in this section start no action.
    m_deferredDelegate = new OfflineIssueDelegate(this);
    m_deferredSection = new QWidget(card);
    m_deferredSection->setObjectName(QStringLiteral("korvi-offline-deferred"));
    auto *deferred = new QVBoxLayout(m_deferredSection);
    deferred->setContentsMargins(0, 0, 0, 0);
    deferred->setSpacing(12);
    deferred->addWidget(new Divider(m_deferredSection));
    deferred->addWidget(textLabel(QStringLiteral("عمليات مؤجلة ستُعاد تلقائياً وسبب تأجيلها"), 800, 16,
                                  KorviTheme::onSurface, m_deferredSection));
    m_deferredList = makeIssueList(m_deferredModel, m_deferredDelegate,
                                   QStringLiteral("korvi-offline-deferred-list"), m_deferredSection);
    deferred->addWidget(m_deferredList, 1);
    column->addWidget(m_deferredSection, 1);

    // Keeps the content at the top while no list takes the room below.
    m_filler = new QWidget(card);
    m_filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(m_filler, 1);
}

// --- state -------------------------------------------------------------------------

void OfflineCenterCard::rebuild()
{
    // One copy serves the whole method, so the headline, chips, times and lists all describe the
    // same moment.
    const OfflineStatusSnapshot snapshot = m_runtime.status().value();
    m_headline = headlineFor(snapshot);
    static_cast<GlyphIcon *>(m_icon)->set(m_headline.icon, m_headline.color);
    m_title->setText(m_headline.title);
    m_explanation->setText(m_headline.explanation);
    m_headlineProgress->setVisible(m_headline.progress);

    // An error of blanks alone counts as none and keeps the box hidden.
    const QString error = snapshot.lastError().value_or(QString()).trimmed();
    m_errorLabel->setText(error);
    m_errorBox->setVisible(!error.isEmpty());
    // A failure that happens while the card is shown gets a notice once; one
    // found when the card opens is told by the headline alone.
    const bool failed = korvi::offline::lastSynchronizationFailed(snapshot) && !snapshot.syncing();
    // The attempt's time tells a new failure from one already handled. If the card opens on a
    // failed attempt of 10:00, this first pass just records 10:00. Another snapshot of that
    // attempt compares equal and stays quiet, while a failure of 10:05 differs and gets its
    // notice.
    if (failed && !error.isEmpty() && m_failureSeen && snapshot.lastAttemptAt() != m_noticedAttempt)
        showMessage(QStringLiteral("تعذرت المزامنة: ") + error);
    if (failed)
        m_noticedAttempt = snapshot.lastAttemptAt();
    // Set after the first pass whether or not it found a failure, so a card opened in good order
    // does announce the first failure that follows.
    m_failureSeen = true;

    setChip(m_chips[0], QStringLiteral("معلّق: ") + QString::number(snapshot.pending()));
    setChip(m_chips[1], QStringLiteral("فشل: ") + QString::number(snapshot.failed()));
    setChip(m_chips[2], QStringLiteral("تعارض: ") + QString::number(snapshot.conflicts()));
    if (snapshot.networkAvailable())
        setChip(m_chips[3], QStringLiteral("واجهة الشبكة متاحة"), QStringLiteral("wifi"));
    else
        setChip(m_chips[3], QStringLiteral("الشبكة مقطوعة"), QStringLiteral("wifi_off"));
    if (snapshot.online())
        setChip(m_chips[4], QStringLiteral("الخادم متاح"), QStringLiteral("cloud_done"));
    else
        setChip(m_chips[4], QStringLiteral("العمل دون اتصال"), QStringLiteral("cloud_off"));

    // These point into the snapshot held above, which is why that local copy must last until the
    // loop is done.
    const std::optional<QDateTime> *times[] = {&snapshot.lastSyncAt(), &snapshot.lastAttemptAt(),
                                               &snapshot.nextRetryAt()};
    const QStringList prefixes{QStringLiteral("آخر نجاح: "), QStringLiteral("آخر محاولة: "),
                               QStringLiteral("المحاولة التالية: ")};
    bool anyTime = false;
    for (int i = 0; i < 3; ++i) {
        const bool known = times[i]->has_value();
        anyTime = anyTime || known;
        // An unknown time also clears its label, so no old value is left behind in the hidden
        // item.
        m_timeLabels[i]->setText(known ? prefixes[i] + formatTime(**times[i]) : QString());
        m_timeItems[i]->setVisible(known);
    }
    m_timesRow->setVisible(anyTime);

    // The server need not be reachable, just the network: the user may try a synchronisation
    // before the next check finds the server. m_syncStarting covers the gap between the click and
    // the first snapshot that says syncing.
    m_syncButton->setEnabled(snapshot.networkAvailable() && !snapshot.syncing() && !m_syncStarting);

    const bool wantIssues = snapshot.failed() > 0 || snapshot.conflicts() > 0;
    const bool wantDeferred = snapshot.pending() > 0;
    m_issueSection->setVisible(wantIssues);
    if (!wantIssues) {
        // The next time the section appears it starts with its progress circle.
        m_issuesLoaded = false;
        // Emptied at once, without waiting for a read, because with both counts at zero there is
        // nothing left to decide.
        m_issueModel->setIssues({});
    } else if (!m_issuesLoaded) {
        // The circle shows for the first read alone. Once a list has loaded, later reads leave it
        // on screen until their result replaces it, so it does not flicker with each status
        // change.
        m_issueStack->setCurrentIndex(0);
    }
    // The opposite case changes nothing yet. Waiting operations may carry no error to explain, so
    // loadLists() decides whether the section appears.
    if (!wantDeferred) {
        m_deferredModel->setIssues({});
        m_deferredSection->setVisible(false);
    }
    // isVisibleTo() asks whether the section would show if the card did. isVisible() would be
    // false for every child while the card itself is hidden, as it is during construction.
    m_filler->setVisible(!wantIssues && !m_deferredSection->isVisibleTo(this));
    reloadLists(wantIssues, wantDeferred, m_showsOthers);
}

void OfflineCenterCard::reloadLists(bool wantIssues, bool wantDeferred, bool wantOthers)
{
    // Counted up before the early return as well, so a read still under way cannot fill lists that
    // have just been emptied. If read 4 is waiting when a new snapshot starts read 5, read 4 finds
    // 4 against 5 at its end and changes nothing.
    const quint64 load = ++m_load;
    if (!wantIssues && !wantDeferred && !wantOthers) {
        // Nothing to read: the (empty) lists already match the snapshot.
        Q_EMIT listsLoaded();
        return;
    }
    // The task is not awaited. It runs at once up to its first wait and carries on by itself, so
    // it must deal with its own errors.
    loadLists(load, wantIssues, wantDeferred, wantOthers);
}

QCoro::Task<> OfflineCenterCard::loadLists(quint64 load, bool wantIssues, bool wantDeferred, bool wantOthers)
{
    // The card may be destroyed during any of the waits below. The guarded pointer tells so
    // afterwards, and the local reference lets the later reads go on without touching the card's
    // members. At the end self is tested before m_load, because m_load can be read only on a
    // living card.
    const QPointer<OfflineCenterCard> self(this);
    OfflineRuntime &runtime = m_runtime;
    QList<QJsonObject> issues;
    QList<QJsonObject> deferred;
    if (wantIssues) {
        // A read that fails shows as an empty list.
        try {
            auto read = runtime.issues();
            issues = co_await std::move(read);
            // Stands in the same try block as the read, so a failure while looking up names also
            // empties the list instead of showing it half described.
            auto described = describeIssues(runtime.database(), std::move(issues));
            issues = co_await std::move(described);
        } catch (const std::exception &error) {
            qCWarning(lcOfflineCenter) << "issue list read failed:" << error.what();
            // The list may already hold rows, or have been moved from, when the failure comes, so
            // it is brought back to a known empty state.
            issues.clear();
        } catch (...) {
            issues.clear();
        }
    }
    if (wantDeferred) {
        try {
            QFuture<QList<korvi::offline::OutboxOperation>> read = runtime.database().pendingAll(true);
            const QList<korvi::offline::OutboxOperation> pending = co_await read;
            for (const korvi::offline::OutboxOperation &operation : pending) {
                // Waiting operations without a reason are left out: this section exists to say why
                // something was put back. With 8 waiting and 2 carrying an error, the chip says 8
                // and the list has 2 rows.
                if (operation.lastError && !operation.lastError->trimmed().isEmpty())
                    deferred.append(operation.toJson());
                // Checked after filtering, so the limit is 100 rows shown, not the first 100 that
                // wait. It comes before the names are looked up, which bounds those reads too.
                if (deferred.size() >= listLimit)
                    break;
            }
            auto described = describeIssues(runtime.database(), std::move(deferred));
            deferred = co_await std::move(described);
        } catch (const std::exception &error) {
            qCWarning(lcOfflineCenter) << "pending list read failed:" << error.what();
            deferred.clear();
        } catch (...) {
            deferred.clear();
        }
    }
    // Stays empty if the read fails, which the code below treats like a count of zero.
    std::optional<korvi::offline::OfflineDatabase::OtherAccountsSales> others;
    if (wantOthers) {
        // A failed read hides the line until the next snapshot reads again.
        try {
            QFuture<korvi::offline::OfflineDatabase::OtherAccountsSales> read =
                runtime.database().unsentSalesOfOtherAccounts();
            others = co_await read;
        } catch (const std::exception &error) {
            qCWarning(lcOfflineCenter) << "other accounts' sales read failed:" << error.what();
        } catch (...) {
        }
    }
    // Only the latest read of a card that is still there may change it.
    if (!self || load != m_load)
        co_return;
    // Each part is touched only if this read asked for it. The parts not asked for were already
    // settled by rebuild() or by setShowsOtherAccountsSales().
    if (wantOthers) {
        const bool any = others && others->count > 0;
        m_othersLabel->setText(any ? otherAccountsSalesText(others->count, others->accounts, others->totalIqd)
                                   : QString());
        m_othersBox->setVisible(any);
    }
    if (wantIssues) {
        m_issueModel->setIssues(issues);
        // From now on rebuild() keeps the list in view during later reads, until the section
        // disappears and resets the flag.
        m_issuesLoaded = true;
        m_issueStack->setCurrentIndex(issues.isEmpty() ? 1 : 2);
    }
    if (wantDeferred) {
        m_deferredModel->setIssues(deferred);
        m_deferredSection->setVisible(!deferred.isEmpty());
    }
    // Worked out again because the deferred section may just have appeared or gone, and the filler
    // would otherwise share the free height with it.
    m_filler->setVisible(!m_issueSection->isVisibleTo(this) && !m_deferredSection->isVisibleTo(this));
    // A read overtaken by a newer one returns before this point, so several quick rebuilds may end
    // in a single signal.
    Q_EMIT listsLoaded();
}

bool OfflineCenterCard::issuesLoading() const
{
    // Visibility is asked relative to the card, so the answer holds even while the card is not on
    // screen. The page alone is not enough, because the stack keeps its index while the section is
    // hidden.
    return m_issueSection->isVisibleTo(this) && m_issueStack->currentIndex() == 0;
}

bool OfflineCenterCard::issuesEmptyShown() const
{
    return m_issueSection->isVisibleTo(this) && m_issueStack->currentIndex() == 1;
}

// Reads the texts back from the labels, whereas timeTexts() works them out from a snapshot.
QStringList OfflineCenterCard::shownTimes() const
{
    QStringList shown;
    if (!m_timesRow->isVisibleTo(this))
        return shown;
    for (int i = 0; i < m_timeItems.size(); ++i) {
        if (m_timeItems[i]->isVisibleTo(this))
            shown.append(m_timeLabels[i]->text());
    }
    return shown;
}

// An empty id means that no action runs. The model learns which row is busy, and the timer that
// turns its spinner runs only as long as there is such a row, so an idle card does not repaint.
void OfflineCenterCard::setBusy(const QString &id)
{
    m_busyId = id;
    m_issueModel->setBusyOperationId(id);
    if (id.isEmpty())
        m_spin.stop();
    else
        m_spin.start();
}

void OfflineCenterCard::showMessage(const QString &text)
{
    KorviSnackBar::show(this, text, snackDurationMs);
}

void OfflineCenterCard::endIssueAction(const QString &id, bool done, const QString &doneText,
                                       std::exception_ptr failure, const QString &failedText)
{
    // Cleared here as well as after the question, since a question or suggestion that throws skips
    // the earlier reset and would block every later action.
    m_asking = false;
    // An action clears only its own mark. One that ended without becoming busy must not stop the
    // spinner of another operation.
    if (m_busyId == id)
        setBusy({});
    // With neither success nor failure, as when the user declines, no message appears. The signal
    // below is still sent, so a listener learns of every such end.
    if (done)
        showMessage(doneText);
    else if (failure)
        showMessage(failureText(failure, failedText));
    Q_EMIT actionFinished();
}

// --- actions -------------------------------------------------------------------------

void OfflineCenterCard::acceptServerVersion(const QJsonObject &issue)
{
    // An operation without an id is refused because the empty id stands for no action and could
    // not be marked busy. The other two tests keep a second click from starting anything while a
    // question is open or an action runs.
    if (OfflineIssueRules::operationIdOf(issue).isEmpty() || !m_busyId.isEmpty() || m_asking)
        return;
    runAcceptServerVersion(issue);
}

void OfflineCenterCard::repairSalePaymentMethod(const QJsonObject &issue)
{
    if (OfflineIssueRules::operationIdOf(issue).isEmpty() || !m_busyId.isEmpty() || m_asking)
        return;
    runRepair(issue);
}

void OfflineCenterCard::synchronizeNow()
{
    const OfflineStatusSnapshot &snapshot = m_runtime.status().value();
    // Repeats the button's conditions, so a call that does not come from a click obeys them too.
    // The flag is set before the coroutine starts, which makes a second call in the meantime
    // return here.
    if (m_syncStarting || !snapshot.networkAvailable() || snapshot.syncing())
        return;
    m_syncStarting = true;
    m_syncButton->setEnabled(false);
    runSynchronize();
}

QCoro::Task<> OfflineCenterCard::runAcceptServerVersion(QJsonObject issue)
{
    // The issue is a parameter by value and the id is copied from it, so neither depends on the
    // clicked row while the question is open. The card may go away during the waits, hence the
    // guard.
    const QPointer<OfflineCenterCard> self(this);
    OfflineRuntime &runtime = m_runtime;
    const QString id = OfflineIssueRules::operationIdOf(issue);
    std::exception_ptr failure;
    bool settled = false;
    // Set before the first wait, so the card already refuses other actions by the time control
    // returns to the event loop.
    m_asking = true;
    try {
        auto question = OfflineIssueDialog::confirmAcceptServerVersion(this);
        const bool confirmed = co_await std::move(question);
        if (!self)
            co_return;
        m_asking = false;
        // Another action may have begun while the question was open.
        if (confirmed && m_busyId.isEmpty()) {
            // Marks the row after the answer, not before, so no spinner turns while the question
            // is still open.
            setBusy(id);
            auto accept = runtime.acceptServerVersion(id);
            co_await std::move(accept);
            // Reached only if the wait did not throw. A refusal leaves it false, and together with
            // an empty failure that means nothing was done.
            settled = true;
        }
    } catch (...) {
        // Kept rather than shown here, because the card may be gone by now. The check below comes
        // first, and then one call reports every outcome.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    endIssueAction(id, settled, acceptedText(), failure, QStringLiteral("تعذر اعتماد نسخة الخادم."));
}

QCoro::Task<> OfflineCenterCard::runRepair(QJsonObject issue)
{
    const QPointer<OfflineCenterCard> self(this);
    OfflineRuntime &runtime = m_runtime;
    const QString id = OfflineIssueRules::operationIdOf(issue);
    std::exception_ptr failure;
    bool repaired = false;
    // Covers both waits that follow, the suggestion and the question, so no second action can slip
    // in while the suggestion is being worked out.
    m_asking = true;
    try {
        // Fetched before the question because the dialog takes it as input. If it throws, no
        // question is asked and the repair ends with the failure message.
        auto suggestion = runtime.suggestedSalePaymentMethod(issue);
        const QString suggested = co_await std::move(suggestion);
        if (!self)
            co_return;
        auto question = OfflineIssueDialog::choosePaymentMethod(this, suggested);
        const std::optional<QString> method = co_await std::move(question);
        if (!self)
            co_return;
        m_asking = false;
        // Without a chosen method nothing is sent to the runtime, and the row never becomes busy.
        if (method && m_busyId.isEmpty()) {
            setBusy(id);
            auto repair = runtime.repairFailedSalePaymentMethod(id, *method);
            co_await std::move(repair);
            repaired = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    endIssueAction(id, repaired, repairedText(), failure, QStringLiteral("تعذر إصلاح طريقة الدفع."));
}

QCoro::Task<> OfflineCenterCard::runSynchronize()
{
    const QPointer<OfflineCenterCard> self(this);
    OfflineRuntime &runtime = m_runtime;
    std::exception_ptr failure;
    try {
        auto sync = runtime.synchronize(true);
        co_await std::move(sync);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Must come before rebuild(), which reads the flag: in the other order the button would stay
    // disabled until the next status change.
    m_syncStarting = false;
    // Called by hand because a synchronisation that fails early may leave the status unchanged,
    // and then no signal would enable the button again.
    rebuild();
    // Tells of an exception from the call itself. A failure that the runtime records in its status
    // is announced by rebuild() instead.
    if (failure)
        showMessage(failureText(failure, QStringLiteral("تعذر بدء المزامنة.")));
}
