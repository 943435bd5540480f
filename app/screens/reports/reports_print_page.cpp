/*
 * Runs the reports page as three bodies that replace one another: loading, failed and loaded. A
 * load starts from a date range, reads one snapshot, derives the report entries from it and swaps
 * the body; a number drawn at its start lets a newer load make it stale. The loaded body is built
 * from m_snapshot and m_entries, and relayout() then rearranges its grids as the width changes. A
 * card's click goes through openReport() for the choice and runPrint() for the work, with m_busy
 * keeping prints from overlapping. Coroutines that use the page after waiting test a QPointer to
 * it first.
 */
#include "reports_print_page.h"

#include "app/models/detached_work.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/operations_settled_watch.h"
#include "app/screens/reports/reports_print_cards.h"
#include "app/services/korvi_module_print_service.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/korvi_print_values.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_figures_watch.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/ui/korvi_page_load.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_report_print_route.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::leftToRightRun;
using korvi::ui::textLabel;

namespace {

// relayout() computes widths from these two, so the grids' spacing and the content's side margins
// must stay the same constants, or tiles are sized for a width they don't have.
constexpr int kGap = 10;
constexpr int kPadding = 16;

QJsonObject mapOf(const QJsonObject &record, const QString &key)
{
    // A missing key or a value of another type gives an empty object, so a lookup in a failed
    // read's empty answer needs no check.
    return record.value(key).toObject();
}

QList<QJsonObject> objectsOf(const QJsonValue &value)
{
    // Entries that are not objects are skipped, and a value that is not an array gives an empty
    // list. The tiles count the result, so such entries are not counted either.
    QList<QJsonObject> objects;
    for (const QJsonValue &entry : value.toArray()) {
        if (entry.isObject())
            objects.append(entry.toObject());
    }
    return objects;
}

QLabel *iconLabel(const QString &icon, QRgb color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(KorviIcons::pixmap(icon, size, QColor::fromRgba(color), parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QScrollArea *scrollAreaFor(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, since there is no horizontal scroll bar to reach
    // what would stick out. It must have its layout before setWidget(), which also makes the
    // scroll area its owner.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

constexpr int kPrintCardMinHeight = 110;

// Columns of the print cards for the width the grid has.
int printGridColumns(int width)
{
    // Tested from the widest down, limits included: 760 gives 3 columns and 759 gives 2. A fifth
    // column would also need the stretch loop in relayout(), which covers four.
    if (width >= 1100)
        return 4;
    if (width >= 760)
        return 3;
    if (width >= 520)
        return 2;
    return 1;
}

} // namespace

ReportsPrintPage::ReportsPrintPage(AuthSession session, korvi::platform::PreferencesStore *preferences,
                                   QWidget *parent)
    : ReportsPrintPage(std::move(session),
                       ReportsPrintClients{std::make_shared<korvi::services::PharmacyManagementApi>(),
                                           std::make_shared<korvi::services::PharmacyApi>(),
                                           std::make_shared<korvi::services::ReplenishmentApi>(),
                                           std::make_shared<korvi::services::TeamApi>()},
                       preferences, parent)
{}

ReportsPrintPage::ReportsPrintPage(AuthSession session, ReportsPrintClients clients,
                                   korvi::platform::PreferencesStore *preferences, QWidget *parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_clients(std::move(clients))
    , m_preferences(preferences)
    , m_today([] { return QDate::currentDate(); })
{
    // Checked before anything is built or requested, since the lines below and
    // loadReportsSnapshot() use the clients without a test.
    if (!m_clients.management || !m_clients.pharmacy || !m_clients.replenishment || !m_clients.team)
        throw std::invalid_argument("The reports screen needs its four clients");
    setObjectName(QStringLiteral("reports-print-page"));
    // The page's own clients: reads still running when it goes end with it.
    m_clients.management->abandonWith(this);
    m_clients.pharmacy->abandonWith(this);
    m_clients.replenishment->abandonWith(this);
    m_clients.team->abandonWith(this);

    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);

    // load() reads m_range and puts its body into m_outer, so both must be ready first. The range
    // is the month up to today, with no chip remembered; selectedChip() finds the chip from the
    // dates.
    const QDate today = m_today();
    m_range = {QDate(today.year(), today.month(), 1), today};
    auto loading = load();
    korvi::runDetached(std::move(loading), "Reports load failed");
    // Sales this device sent since the figures were read are not in them.
    korvi::offline::watchSettledOperations(m_clients.management->runtime().status(), this, [this] {
        auto again = reload();
        korvi::runDetached(std::move(again), "Reports load failed");
    });
    // A sale or change made on this device since is not in them either.
    korvi::ui::reloadWhenFiguresChange(m_clients.management->runtime(), this, [this] {
        auto again = reload();
        korvi::runDetached(std::move(again), "Reports load failed");
    });
    // Fonts and logo ready before the first print; nobody waits for it.
    korvi::ui::reportPrintRoute().warmup();
}

ReportsPrintPage::~ReportsPrintPage() = default;

// Both ends count as days of the range, hence 6 and 29 rather than 7 and 30. On 10 May seven days
// are 4 to 10 May and thirty days are 11 April to 10 May.
ReportsDateRange ReportsPrintPage::chipRange(RangeChip chip, const QDate &today)
{
    switch (chip) {
    case RangeChip::Today:
        return {today, today};
    case RangeChip::SevenDays:
        return {today.addDays(-6), today};
    case RangeChip::ThirtyDays:
        return {today.addDays(-29), today};
    case RangeChip::ThisMonth:
        break;
    }
    return {QDate(today.year(), today.month(), 1), today};
}

QString ReportsPrintPage::chipLabel(RangeChip chip)
{
    switch (chip) {
    case RangeChip::Today:
        return QStringLiteral("اليوم");
    case RangeChip::SevenDays:
        return QStringLiteral("7 أيام");
    case RangeChip::ThirtyDays:
        return QStringLiteral("30 يوماً");
    case RangeChip::ThisMonth:
        break;
    }
    return QStringLiteral("هذا الشهر");
}

QString ReportsPrintPage::requiredIssuesTitle(qsizetype count)
{
    return QStringLiteral("تعذر تحميل ") + QString::number(count) +
           QStringLiteral(" قسم أساسي بسبب الاتصال أو الصلاحيات");
}

QString ReportsPrintPage::optionalIssuesTitle()
{
    return QStringLiteral("بعض الأقسام الاختيارية غير متاحة لهذا الحساب");
}

QString ReportsPrintPage::permissionRefusalText()
{
    return QStringLiteral("لا يملك حسابك صلاحية طباعة المستندات أو حفظها PDF.");
}

QString ReportsPrintPage::lockedTitle()
{
    return QStringLiteral("الطباعة غير متاحة لهذا الحساب");
}

QString ReportsPrintPage::noDataText()
{
    return QStringLiteral("لا توجد بيانات متاحة");
}

void ReportsPrintPage::setTodayProvider(std::function<QDate()> today)
{
    // An empty function is ignored, so m_today can be called without a test. The first load has
    // already used the system date; a provider set here counts from the next use.
    if (today)
        m_today = std::move(today);
}

void ReportsPrintPage::setRange(const ReportsDateRange &range)
{
    startLoad(range, std::nullopt);
}

void ReportsPrintPage::chooseChip(RangeChip chip)
{
    startLoad(chipRange(chip, m_today()), chip);
}

void ReportsPrintPage::startLoad(const ReportsDateRange &range, std::optional<RangeChip> chip)
{
    // Both are set before load(), which copies m_range at once; the range card built afterwards
    // reads them too.
    m_range = range;
    m_chip = chip;
    auto loading = load();
    korvi::runDetached(std::move(loading), "Reports load failed");
}

std::optional<ReportsPrintPage::RangeChip> ReportsPrintPage::selectedChip() const
{
    // The clicked chip comes first because ranges can coincide: on 7 May the last seven days and
    // this month are both 1 to 7 May, and comparing dates would mark the seven days although this
    // month was clicked.
    if (m_chip)
        return m_chip;
    const QDate today = m_today();
    for (const RangeChip chip :
         {RangeChip::Today, RangeChip::SevenDays, RangeChip::ThirtyDays, RangeChip::ThisMonth}) {
        const ReportsDateRange range = chipRange(chip, today);
        if (range.start == m_range.start && range.end == m_range.end)
            return chip;
    }
    return std::nullopt;
}

QCoro::Task<> ReportsPrintPage::chooseCustomRange()
{
    // The page can be destroyed while the dialog is open, and `this` must not be touched after the
    // await unless this pointer still holds.
    const QPointer<ReportsPrintPage> self(this);
    // The latest day the picker offers: the one 24 hours from now.
    auto picking = ReportsRangeDialog::pick(this, m_range, m_today().addDays(1));
    const std::optional<ReportsDateRange> picked = co_await std::move(picking);
    if (!self || !picked)
        co_return;
    self->setRange(*picked);
}

QCoro::Task<> ReportsPrintPage::reload()
{
    // Repeats the load with m_range as it stands; the dates are not worked out again from today. A
    // caller that awaits this resumes when the load has ended.
    auto loading = load();
    co_await std::move(loading);
}

QString ReportsPrintPage::pharmacyFallback() const
{
    return m_session.approvedPharmacyName().value_or(QString());
}

QCoro::Task<> ReportsPrintPage::load()
{
    // A later load makes this number stale. If the load for today is slow and the user picks this
    // month, the second load fills the page, and when the first returns it is dropped without a
    // signal.
    const quint64 number = m_loads.begin();
    const QPointer<ReportsPrintPage> self(this);
    // Copied because m_range can change while the reads run; the entries must describe the period
    // that was read.
    const ReportsDateRange range = m_range;
    const QString fallbackName = pharmacyFallback();
    m_state = State::Loading;
    // The old body goes at once, and with the state at Loading openReport() and relayout() do
    // nothing until the new one stands.
    showLoading();

    std::optional<ReportsPrintSnapshot> snapshot;
    QList<ReportsDocumentEntry> entries;
    QString failure;
    try {
        // A read that fails by itself is listed in the snapshot's issues and still ends here as a
        // success. The catch below is for a failure of the load as a whole or of building the
        // documents.
        auto reading = korvi::reports::loadReportsSnapshot(m_clients, range, m_session.approvedPharmacyId());
        ReportsPrintSnapshot loaded = co_await std::move(reading);
        // Built once per load: they depend on the snapshot and range only.
        entries = korvi::reports::buildReportDocuments(loaded, range, fallbackName);
        // Filled after the documents are built: if that throws, `snapshot` stays empty and the
        // failed body is shown.
        snapshot = std::move(loaded);
    } catch (...) {
        failure = korvi::reports::readableError(std::current_exception());
    }
    // Only the newest load of a page that is still there changes it.
    if (!self || !self->m_loads.isLatest(number))
        co_return;
    if (snapshot) {
        m_snapshot = std::move(*snapshot);
        m_entries = std::move(entries);
        m_failureText.clear();
        // Set before showLoaded(), whose relayout() returns early in another state and would leave
        // the tiles out of the grid.
        m_state = State::Loaded;
        showLoaded();
    } else {
        // The previous snapshot and entries are left as they were; openReport() refuses them while
        // the state is Failed.
        m_failureText = failure;
        m_state = State::Failed;
        showFailed();
    }
    Q_EMIT loadFinished();
}

void ReportsPrintPage::forgetBody()
{
    // These point into the body that is about to be replaced, so a show method calls this first
    // and then fills in what it builds. m_chipWithFocus is not reset here: it has to outlast the
    // loading body.
    m_requiredCard = nullptr;
    m_optionalCard = nullptr;
    m_lockedCard = nullptr;
    m_printCards.clear();
    m_metrics.clear();
    m_chips.clear();
    m_customRange = nullptr;
    m_metricGrid = nullptr;
    m_printGrid = nullptr;
    m_printArea = nullptr;
    m_previews = nullptr;
    m_failurePanel = nullptr;
    m_scroll = nullptr;
    // Zero differs from a real column count, so relayout() places the tiles and cards in the new,
    // still empty grids.
    m_metricColumns = 0;
    m_printColumns = 0;
}

void ReportsPrintPage::replaceBody(QWidget *body)
{
    // The call can come from a click inside the old body, on a chip or on the retry button, so
    // that body must outlive it: it is hidden now and deleted when control is back in the event
    // loop.
    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    m_outer->addWidget(body);
    korvi::ui::takeTabPlace(body);
    // Made while the page may already show: a child then needs its own show.
    body->show();
}

void ReportsPrintPage::showLoading()
{
    forgetBody();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, 180, kPadding, kPadding);
    column->setSpacing(14);
    column->addWidget(new korvi::design::KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), content), 0,
                      Qt::AlignHCenter);
    auto *text =
        textLabel(QStringLiteral("جارٍ تجهيز التقارير..."), 700, 12, KorviTheme::onSurfaceVariant, content);
    text->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(text);
    column->addStretch(1);
    QScrollArea *scroll = scrollAreaFor(content, this);
    scroll->setObjectName(QStringLiteral("reports-loading"));
    replaceBody(scroll);
    m_scroll = scroll;
}

void ReportsPrintPage::showFailed()
{
    forgetBody();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, 60, kPadding, kPadding);
    const QPointer<ReportsPrintPage> self(this);
    auto *panel = new KorviEmptyState(
        QStringLiteral("error_outline"), QStringLiteral("تعذر تشغيل مركز التقارير"), m_failureText,
        QStringLiteral("إعادة المحاولة"),
        [self] {
            if (!self)
                return;
            auto retry = self->reload();
            korvi::runDetached(std::move(retry), "Reports load failed");
        },
        content);
    panel->setObjectName(QStringLiteral("reports-failure"));
    if (panel->actionButton() != nullptr)
        panel->actionButton()->setIcon(
            KorviIcons::icon(u"refresh", QColor::fromRgba(KorviTheme::onPrimary), 20));
    column->addWidget(panel, 0, Qt::AlignHCenter);
    column->addStretch(1);
    QScrollArea *scroll = scrollAreaFor(content, this);
    scroll->setObjectName(QStringLiteral("reports-failed"));
    replaceBody(scroll);
    m_scroll = scroll;
    m_failurePanel = panel;
}

QWidget *ReportsPrintPage::rangeCard(QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("reports-range-card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("calendar_month"), KorviTheme::primary, 22, card));
    // Each date kept left to right: at the line's end one would show reversed.
    auto *period =
        textLabel(QStringLiteral("الفترة: ") + leftToRightRun(korvi::reports::isoDate(m_range.start)) +
                      QStringLiteral(" إلى ") + leftToRightRun(korvi::reports::isoDate(m_range.end)),
                  800, 12, KorviTheme::onSurface, card);
    period->setObjectName(QStringLiteral("reports-period"));
    row->addWidget(period, 1);
    m_customRange =
        new QPushButton(KorviIcons::icon(u"edit_calendar", QColor::fromRgba(KorviTheme::primary), 20),
                        QStringLiteral("تخصيص"), card);
    m_customRange->setObjectName(QStringLiteral("reports-custom-range"));
    KorviTheme::setRole(m_customRange, KorviTheme::Role::TextButton);
    m_customRange->setCursor(Qt::PointingHandCursor);
    const QPointer<ReportsPrintPage> self(this);
    connect(m_customRange, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        auto picking = self->chooseCustomRange();
        korvi::runDetached(std::move(picking), "Reports range dialog failed");
    });
    row->addWidget(m_customRange);
    column->addLayout(row);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Exclusive, so a click on the chip already selected leaves it selected
    // until the new load redraws the card.
    auto *group = new QButtonGroup(card);
    const std::optional<RangeChip> selected = selectedChip();
    for (const RangeChip chip :
         {RangeChip::Today, RangeChip::SevenDays, RangeChip::ThirtyDays, RangeChip::ThisMonth}) {
        auto *button = new QPushButton(chipLabel(chip), card);
        button->setObjectName(QStringLiteral("reports-chip"));
        KorviTheme::setRole(button, KorviTheme::Role::Chip);
        button->setCheckable(true);
        button->setChecked(selected == chip);
        group->addButton(button);
        button->setCursor(Qt::PointingHandCursor);
        // clicked is used, not toggled, since toggled would also come for the chip that loses its
        // mark. A click on the chip already selected reads its range again.
        connect(button, &QPushButton::clicked, this, [this, button, chip] {
            // The loaded page gives the focus back to the chip it was on.
            m_chipWithFocus = button->hasFocus() ? int(chip) : -1;
            // Comes last, because it swaps the body and hides this button, after which the focus
            // could no longer be read. The number kept above serves later as an index into
            // m_chips, so the loop must list the chips in the order of their enum values.
            chooseChip(chip);
        });
        chips->addWidget(button);
        m_chips.append(button);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    return card;
}

QWidget *ReportsPrintPage::previewCard(const QString &icon, const QString &title, const QStringList &entries,
                                       QWidget *parent)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    card->setObjectName(QStringLiteral("reports-preview"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(icon, KorviTheme::primary, 22, card));
    auto *heading = textLabel(title, 800, 12, KorviTheme::onSurface, card);
    heading->setObjectName(QStringLiteral("preview-title"));
    row->addWidget(heading, 1);
    column->addLayout(row);
    if (entries.isEmpty()) {
        auto *none = textLabel(QStringLiteral("لا توجد بيانات ضمن الفترة."), 500, 10.5,
                               KorviTheme::onSurfaceVariant, card);
        none->setObjectName(QStringLiteral("preview-line"));
        column->addWidget(none);
    }
    for (const QString &entry : entries) {
        auto *line = textLabel(QStringLiteral("• ") + entry, 500, 10.5, KorviTheme::onSurface, card);
        line->setObjectName(QStringLiteral("preview-line"));
        column->addWidget(line);
    }
    // Keeps the lines at the top when the cards stand side by side and a neighbour is taller.
    column->addStretch(1);
    return card;
}

void ReportsPrintPage::showLoaded()
{
    forgetBody();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reports-content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, 28);
    column->setSpacing(12);
    QScrollArea *scroll = scrollAreaFor(content, this);
    scroll->setObjectName(QStringLiteral("reports-loaded"));
    m_scroll = scroll;

    column->addWidget(rangeCard(content));
    const QString source =
        korvi::ui::figuresSourceText(m_snapshot.fromLocalCopy, m_snapshot.keptServerAnswer);
    if (!source.isEmpty())
        column->addWidget(
            korvi::ui::figuresSourceNotice(source, QStringLiteral("reports-local-notice"), content));
    if (!m_snapshot.issues.isEmpty()) {
        m_requiredCard = new ReportsIssueCard(ReportsIssueCard::Tone::Amber, QStringLiteral("warning_amber"),
                                              requiredIssuesTitle(m_snapshot.issues.size()), QString(),
                                              m_snapshot.issues, content);
        column->addWidget(m_requiredCard);
    }
    if (!m_snapshot.optionalIssues.isEmpty()) {
        m_optionalCard = new ReportsIssueCard(
            ReportsIssueCard::Tone::Teal, QStringLiteral("shield"), optionalIssuesTitle(),
            QStringLiteral("لا يؤثر ذلك على تقارير البيع والمخزون والطباعة الأساسية."),
            m_snapshot.optionalIssues, content);
        column->addWidget(m_optionalCard);
    }

    // The period's figures.
    const QJsonObject sales = mapOf(m_snapshot.reports, QStringLiteral("sales"));
    const QJsonObject stock = mapOf(m_snapshot.reports, QStringLiteral("inventory"));
    // A list the answer cut at its limit is not a count: the whole count
    // where the dashboard gives it (of the same moment as the list), else
    // "at least" the list's length. A figure of a read that failed is
    // unknown, never 0.
    const QJsonObject whole =
        m_snapshot.dashboardRead && m_snapshot.dashboardSource != korvi::FigureSource::KeptServerAnswer
            ? mapOf(m_snapshot.dashboard, QStringLiteral("inventory"))
            : QJsonObject();
    // Figures of the local copy know no stock movements and no profit.
    const bool localReports = m_snapshot.reportsSource == korvi::FigureSource::LocalCopy;
    const bool reportsKnown = m_snapshot.reportsRead;
    const QString unknown = QStringLiteral("—");
    // The dashboard's count is handed on beside the list's length: with 50 low stock entries and a
    // low_stock_count of 73, listCountText() gets 73 too. Without a usable dashboard `whole` is
    // empty, and it has just the length 50 and the limit 50 to go by. With a null key no whole
    // count is looked up.
    const auto count = [&whole](bool known, qsizetype length, qsizetype limit, const char *wholeKey) {
        std::optional<qint64> wholeCount;
        if (wholeKey != nullptr && whole.contains(QLatin1String(wholeKey)))
            wholeCount = korvi::json::asInt(whole.value(QLatin1String(wholeKey)));
        return listCountText(wholeCount, known, length, limit);
    };
    // A failed read gives a dash, so that 0 is left to mean no sales.
    const auto money = [&](const char *key) {
        return reportsKnown ? iqFormat(korvi::json::asInt(sales.value(QLatin1String(key)))) : unknown;
    };
    constexpr qsizetype reportListLimit = 50;
    // An inventory answer without a cap is passed on below with the largest possible limit, so its
    // length stands as the full count.
    const qsizetype inventoryLimit = m_snapshot.inventoryCap.value_or(200);
    // One row for each tile, in the order shown. For figures of the local copy the profit and the
    // stock movements are replaced by the dash before they reach the tile.
    const struct
    {
        const char16_t *icon;
        const char16_t *label;
        QString value;
        QRgb color;
    } metrics[] = {
        {u"receipt_long", u"عدد المبيعات",
         reportsKnown ? QString::number(korvi::json::asInt(sales.value(QStringLiteral("count")))) : unknown,
         KorviTheme::primary},
        {u"payments", u"إجمالي المبيعات", money("total_iqd"), 0xFF2563EB},
        {u"trending_up", u"الربح الإجمالي", localReports ? unknown : money("gross_profit_iqd"), 0xFF16A34A},
        {u"pending_actions", u"غير المدفوع", money("outstanding_iqd"), 0xFFDC2626},
        {u"inventory_2", u"مواد المخزون",
         count(m_snapshot.inventoryRead, m_snapshot.inventory.size(),
               m_snapshot.inventoryCap ? inventoryLimit : std::numeric_limits<qsizetype>::max(),
               "items_count"),
         KorviTheme::primary},
        {u"warning", u"نواقص",
         count(reportsKnown, objectsOf(stock.value(QStringLiteral("low_stock"))).size(), reportListLimit,
               "low_stock_count"),
         KorviTheme::amber},
        {u"event_busy", u"قريبة الانتهاء",
         count(reportsKnown, objectsOf(stock.value(QStringLiteral("expiring_soon"))).size(), reportListLimit,
               "expiring_soon_count"),
         0xFF7C5AC7},
        {u"swap_vert", u"حركات المخزون",
         localReports
             ? unknown
             : count(reportsKnown, objectsOf(m_snapshot.reports.value(QStringLiteral("movements"))).size(),
                     reportListLimit, nullptr),
         0xFF334155},
    };
    for (const auto &metric : metrics) {
        // The tile gets its parent here but no cell; relayout() places it once the column count is
        // known.
        auto *tile = new KorviMetricTile(QString::fromUtf16(metric.icon), QString::fromUtf16(metric.label),
                                         metric.value, QColor::fromRgba(metric.color), content);
        tile->setObjectName(QStringLiteral("reports-metric"));
        m_metrics.append(tile);
    }
    m_metricGrid = new QGridLayout;
    m_metricGrid->setSpacing(kGap);
    column->addLayout(m_metricGrid);

    // Decides what is shown; runPrint() tests the same permission again before it prints.
    if (m_session.hasPermission(QStringLiteral("documents.print"))) {
        column->addWidget(new KorviSectionHeader(QStringLiteral("الطباعة في جميع الوحدات"),
                                                 QStringLiteral("افتح الطابعة أو احفظ نسخة PDF لكل قسم"),
                                                 content));
        m_printArea = new QWidget(content);
        m_printArea->setObjectName(QStringLiteral("reports-print-grid"));
        m_printGrid = new QGridLayout(m_printArea);
        m_printGrid->setContentsMargins(0, 0, 0, 0);
        m_printGrid->setSpacing(kGap);
        const QPointer<ReportsPrintPage> self(this);
        for (int index = 0; index < m_entries.size(); ++index) {
            auto *card = new ReportsPrintCard(m_entries.at(index), m_printArea);
            // The handler keeps the position, not the entry. That works because a load that
            // replaces m_entries has already taken these cards away and builds new ones.
            connect(card, &QAbstractButton::clicked, this, [self, index] {
                if (!self)
                    return;
                auto opening = self->openReport(index);
                korvi::runDetached(std::move(opening), "Report print failed");
            });
            m_printCards.append(card);
        }
        column->addWidget(m_printArea);
    } else {
        QFrame *locked = korvi::ui::cardFrame(content);
        locked->setObjectName(QStringLiteral("reports-print-locked"));
        auto *row = new QHBoxLayout(locked);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        row->addWidget(iconLabel(QStringLiteral("lock"), KorviTheme::onSurfaceVariant, 26, locked), 0,
                       Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(lockedTitle(), 800, 12, KorviTheme::onSurface, locked));
        texts->addWidget(textLabel(
            QStringLiteral("يمكنك مراجعة التقارير، بينما تحتاج الطباعة وحفظ PDF إلى صلاحية مستقلة."), 500,
            10.5, KorviTheme::onSurfaceVariant, locked));
        row->addLayout(texts, 1);
        m_lockedCard = locked;
        column->addWidget(locked);
    }

    column->addWidget(new KorviSectionHeader(
        QStringLiteral("ملخص التقرير"),
        QStringLiteral("البيانات الواردة من الخادم أو النسخة المحلية عند الانقطاع"), content));
    using korvi::json::asInt;
    // One line each: a name that holds tabs or line breaks is cleaned as on paper.
    const auto text = [](const QJsonObject &record, const QString &key, const QString &fallback) {
        // Line breaks become spaces, so an item keeps to one line, and a value that is empty after
        // cleaning gives way to the fallback. For a date or a movement type the fallback is itself
        // empty.
        const QString cleaned = KorviPrintService::sanitizeTextForPrint(
                                    KorviModulePrintService::textOf(record.value(key), fallback))
                                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
        return cleaned.isEmpty() ? fallback : cleaned;
    };
    QStringList top;
    // mid() cuts to five and takes a shorter list as it is; an item reads as the name, a dash and
    // the quantity, such as "X - 12".
    for (const QJsonObject &item : objectsOf(m_snapshot.reports.value(QStringLiteral("top_items"))).mid(0, 5))
        top.append(text(item, QStringLiteral("product_name_snapshot"), QStringLiteral("مادة")) +
                   QStringLiteral(" - ") +
                   QString::number(asInt(item.value(QStringLiteral("total_quantity")))));
    QStringList moves;
    // The sign of the change is kept, so a movement of -3 ends in (-3).
    for (const QJsonObject &move : objectsOf(m_snapshot.reports.value(QStringLiteral("movements"))).mid(0, 5))
        moves.append(
            text(move, QStringLiteral("product_name"), QStringLiteral("مادة")) + QStringLiteral(" - ") +
            korvi::print::movementWord(text(move, QStringLiteral("movement_type"), QString())) +
            QStringLiteral(" (") + QString::number(asInt(move.value(QStringLiteral("quantity_delta")))) +
            QStringLiteral(")"));
    QStringList days;
    for (const QJsonObject &day :
         objectsOf(m_snapshot.reports.value(QStringLiteral("daily_sales"))).mid(0, 7))
        days.append(text(day, QStringLiteral("date"), QString()) + QStringLiteral(": ") +
                    iqFormat(asInt(day.value(QStringLiteral("total_iqd")))));
    // A QBoxLayout rather than a fixed column, since relayout() turns its direction; the equal
    // stretch of 1 then gives the three cards an equal share of the width.
    m_previews = new QBoxLayout(QBoxLayout::TopToBottom);
    m_previews->setSpacing(kGap);
    m_previews->addWidget(previewCard(QStringLiteral("star"), QStringLiteral("الأكثر مبيعاً"), top, content),
                          1);
    m_previews->addWidget(
        previewCard(QStringLiteral("swap_vert"), QStringLiteral("آخر حركات المخزون"), moves, content), 1);
    m_previews->addWidget(
        previewCard(QStringLiteral("calendar_view_day"), QStringLiteral("المبيعات اليومية"), days, content),
        1);
    column->addLayout(m_previews);
    column->addStretch(1);
    // Shown once whole, so every part is visible as the page shows it.
    replaceBody(scroll);
    relayout();
    // The clicked chip went away with the old body, so its successor at the same position takes
    // the focus. The value is then reset, and a reload that no chip started does not claim the
    // focus.
    if (m_chipWithFocus >= 0 && m_chipWithFocus < m_chips.size())
        m_chips.at(m_chipWithFocus)->setFocus(Qt::OtherFocusReason);
    m_chipWithFocus = -1;
}

void ReportsPrintPage::relayout()
{
    if (m_state != State::Loaded || m_scroll == nullptr || m_metricGrid == nullptr)
        return;
    // The width the content has inside the scroll area, without a scroll
    // bar's room (it comes and goes with the content's height).
    const int inner =
        std::max(1, m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width() - 2 * kPadding);

    const int metricColumns = width() >= 900 ? 4 : 2;
    // The gaps lie between the columns, one fewer than there are columns: (954 - 3 * 10) / 4 is
    // 231. A tile would be 159 high by its shape; if its hint is 96 it gets 96, and 90 is the
    // least.
    const int tileWidth = (inner - (metricColumns - 1) * kGap) / metricColumns;
    // The tiles keep their shape (1.45 as wide as high) but never grow
    // past what their content needs: a wide window would otherwise give
    // each one a band of empty card and push the print cards out of the
    // page's short scrolling area.
    for (KorviMetricTile *tile : m_metrics)
        tile->setFixedHeight(
            std::max(90, std::min(int(std::lround(tileWidth / 1.45)), tile->sizeHint().height())));
    // The cells change with the column count alone, so while a window is dragged the heights
    // follow and the grid stays put.
    if (metricColumns != m_metricColumns) {
        m_metricColumns = metricColumns;
        for (KorviMetricTile *tile : m_metrics)
            m_metricGrid->removeWidget(tile);
        // Row by row, counted from 0: with 4 columns tile 5 goes to row 1, column 1, and with 2
        // columns to row 2, column 1.
        for (int index = 0; index < m_metrics.size(); ++index)
            m_metricGrid->addWidget(m_metrics.at(index), index / metricColumns, index % metricColumns);
    }

    if (m_printGrid != nullptr) {
        // An inner width of 954 gives 3 columns of (954 - 20) / 3 = 311.
        const int columns = printGridColumns(inner);
        const int cardWidth = (inner - (columns - 1) * kGap) / columns;
        // The cards are as tall as the tallest one's content at this width,
        // all alike: a height from the width alone left most of each card
        // empty and pushed the summary far down in a small window.
        int cardHeight = 0;
        // heightForWidth() gives -1 when a layout has no such height; the 0 above then wins and
        // the minimum of 110 below applies.
        for (ReportsPrintCard *card : m_printCards)
            cardHeight = std::max(cardHeight, card->heightForWidth(cardWidth));
        for (ReportsPrintCard *card : m_printCards)
            card->setFixedHeight(std::max(kPrintCardMinHeight, cardHeight));
        if (columns != m_printColumns) {
            m_printColumns = columns;
            for (ReportsPrintCard *card : m_printCards)
                m_printGrid->removeWidget(card);
            // Columns no longer used are set back to 0. Going from 4 to 2 columns, the last two
            // would otherwise keep their stretch and leave part of the width empty.
            for (int column = 0; column < 4; ++column)
                m_printGrid->setColumnStretch(column, column < columns ? 1 : 0);
            for (int index = 0; index < m_printCards.size(); ++index)
                m_printGrid->addWidget(m_printCards.at(index), index / columns, index % columns);
        }
    }
    if (m_previews != nullptr)
        m_previews->setDirection(width() >= 900 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ReportsPrintPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the arrangement follows the width; the reports stay as built.
    relayout();
}

void ReportsPrintPage::setBusy(bool busy)
{
    // The cards stay enabled while a print runs; the cursor alone changes, and openReport() and
    // runPrint() refuse a second print by m_busy.
    m_busy = busy;
    for (ReportsPrintCard *card : m_printCards)
        card->setCursor(busy || !card->hasData() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QCoro::Task<> ReportsPrintPage::openReport(int index)
{
    // The index is tested before at(), which must not be called out of range. The data test
    // repeats what the disabled card ensures, for a call that does not come from a card.
    if (m_busy || m_state != State::Loaded || index < 0 || index >= m_entries.size() ||
        !m_entries.at(index).document.hasData())
        co_return;
    const QPointer<ReportsPrintPage> self(this);
    // m_busy is still off while the sheet is open; runPrint() tests it again and sets it.
    auto choosing = ReportsPrintChoiceDialog::choose(this, m_entries.at(index).document.title);
    const std::optional<bool> share = co_await std::move(choosing);
    // `!share` asks whether a choice was made, not which: false stands for the print window and
    // goes on to runPrint().
    if (!self || !share)
        co_return;
    auto printing = self->runPrint(index, *share);
    co_await std::move(printing);
}

QCoro::Task<> ReportsPrintPage::runPrint(int index, bool share)
{
    // Tested anew, because the sheet was open in between and a load may have changed the number of
    // entries.
    if (m_busy || index < 0 || index >= m_entries.size())
        co_return;
    if (!m_session.hasPermission(QStringLiteral("documents.print"))) {
        KorviSnackBar::showError(this, permissionRefusalText());
        co_return;
    }
    // Set before the first await, so a second call finds it. The catches below swallow what the
    // print throws, which is why the page comes back out of this state as long as it exists.
    setBusy(true);
    const QPointer<ReportsPrintPage> self(this);
    // Copies for the whole print: a load can replace the entries, the snapshot and the range
    // during the awaits, and the page itself can go.
    const ReportsPrintDocument document = m_entries.at(index).document;
    const QJsonObject profile = m_snapshot.profile;
    const QString pharmacy = m_snapshot.pharmacyName(pharmacyFallback());
    const ReportsDateRange range = m_range;
    korvi::platform::PreferencesStore *preferences = m_preferences;
    std::optional<QString> failure;
    try {
        KorviPrintSettings settings;
        if (preferences != nullptr) {
            const KorviPrintSettingsRepository repository =
                korvi::offline::OfflineRuntime::hasInstance()
                    ? KorviPrintSettingsRepository::activeScope(*preferences)
                    : KorviPrintSettingsRepository(*preferences, QString());
            auto loading = repository.load();
            settings = co_await std::move(loading);
        }
        // The header from the profile this load read; no new request.
        settings = settings.resolveWithProfile(profile);
        const KorviPrintPairs metadata{
            {QStringLiteral("الصيدلية"), pharmacy},
            {QStringLiteral("الفترة"), korvi::reports::isoDate(range.start) + QStringLiteral(" - ") +
                                           korvi::reports::isoDate(range.end)},
            {QStringLiteral("تاريخ الإنشاء"), korvi::reports::dateTimeText(QDateTime::currentDateTime())},
        };
        // A roll paper only changes the page: the screen never prints on a
        // thermal printer itself.
        const KorviPageFormat format = settings.paperSize() == KorviPaperSize::a4
                                           ? document.pageFormat()
                                           : KorviPrintService::pageFormatFor(settings.paperSize());
        KorviPrintDocument printed;
        printed.title = document.title;
        printed.subtitle = document.subtitle;
        printed.metadata = metadata;
        printed.sections = document.sections;
        KorviReportPrintRoute &route = korvi::ui::reportPrintRoute();
        // `format` was taken from the settings earlier, because the settings are moved away here.
        if (share) {
            auto sharing = route.shareDocument(std::move(printed), format, std::move(settings));
            co_await std::move(sharing);
        } else {
            auto printing = route.printDocument(std::move(printed), format, std::move(settings));
            co_await std::move(printing);
        }
    } catch (const KorviPrintException &error) {
        // Kept as text instead of shown, since the page may be gone by now; the check follows
        // below. This message is shown as it is, while another failure gets a general opening.
        failure = error.message();
    } catch (...) {
        failure =
            QStringLiteral("تعذر تجهيز الطباعة: ") + korvi::reports::readableError(std::current_exception());
    }
    // The test comes before the first use of a member after the awaits.
    if (!self)
        co_return;
    if (failure)
        KorviSnackBar::showError(self, *failure);
    // Busy ends before the signal, so a listener can start the next print at once.
    self->setBusy(false);
    Q_EMIT self->printFinished();
}
