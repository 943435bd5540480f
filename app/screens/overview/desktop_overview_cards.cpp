/*
 * Builds the sections of the pharmacy's overview dashboard as ready-made widget trees. Each public
 * builder takes a Build, reads the snapshot, session and widths from it, and returns one widget;
 * nothing is kept between calls, so new data or a new width means building again. Helper functions
 * turn the snapshot into figures and rows, while the code here picks wording, colours and the
 * arrangement for the available width. Clicks leave through callbacks copied out of the Build,
 * since handlers run long after the builder has returned. Several sections keep data that could
 * not be read apart from data that is empty, with a dash or a notice of its own.
 */
#include "desktop_overview_cards.h"

#include "app/desktop/korvi_desktop_donut.h"
#include "app/desktop/korvi_desktop_line_chart.h"
#include "app/models/checked_arithmetic.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_status_notifier.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/overview/desktop_overview_parts.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using namespace korvi::overview;

namespace korvi::overview::dashboard {

namespace {

// A section whose read failed (or that this member may not read): it is
// not empty, it is unknown; the warnings above say why.
QString unreadableSectionText()
{
    return QStringLiteral("تعذر عرض هذا القسم؛ انظر التنبيهات أعلاه.");
}

// A timeline marker: a dot with a faint halo, and the line to the next item.
class TimelineMarker final : public QWidget
{
public:
    TimelineMarker(const QColor &color, bool joinsNext, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
        , m_joinsNext(joinsNext)
    {
        // The width holds the halo: the dot's centre lies at x = 9, so a halo of radius 7 covers x
        // from 2 to 16. The minimum height leaves a visible stretch of joining line even beside a
        // short item, because the dot stays near the top at y = 10.
        setFixedWidth(18);
        setMinimumHeight(44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPointF centre(width() / 2.0, 10);
        // The line goes first so that the halo and dot are painted over its upper end: it starts
        // at y = 16, while the halo reaches down to y = 17. It runs to the widget's bottom edge,
        // so it grows with the height of the row beside it.
        if (m_joinsNext) {
            painter.setPen(QPen(rgba(kBorder), 1.2));
            painter.drawLine(QPointF(centre.x(), centre.y() + 6), QPointF(centre.x(), height()));
        }
        painter.setPen(Qt::NoPen);
        QColor halo = m_color;
        // An alpha of 40 out of 255 leaves about 16% of the colour, applied to a copy so that the
        // dot itself keeps m_color at its own strength.
        halo.setAlpha(40);
        painter.setBrush(halo);
        painter.drawEllipse(centre, 7, 7);
        painter.setBrush(m_color);
        painter.drawEllipse(centre, 4, 4);
    }

private:
    QColor m_color;
    bool m_joinsNext;
};

} // namespace

// Builds the greeting and the action buttons first, then places both groups in one row or in two
// lines depending on contentWidth. The period menu and the buttons report through the Build's
// callbacks; the toolbar does not update itself, so its period text and check mark stay those of
// the snapshot it was built from.
QWidget *toolbar(const Build &b, QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("overview-toolbar"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    KorviTextLine *greeting = line(
        QStringLiteral("مرحباً، ") + firstName(b.session.name()) + QStringLiteral(" 👋"), 800, 22, kInk, bar);
    greeting->setObjectName(QStringLiteral("greeting"));
    texts->addWidget(greeting);
    // A session without an approved pharmacy name falls back to the general word for a pharmacy,
    // so the sentence still reads as complete.
    KorviTextLine *where = line(QStringLiteral("الأعمال والتنبيهات الفعلية في ") +
                                    b.session.approvedPharmacyName().value_or(QStringLiteral("الصيدلية")),
                                500, 13, kGrey, bar);
    where->setObjectName(QStringLiteral("greeting-line"));
    texts->addWidget(where);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *refresh = button(QStringLiteral("تحديث"), QStringLiteral("refresh"), false, bar);
    refresh->setObjectName(QStringLiteral("refresh"));
    onClick(refresh, b.context, b.refresh);
    buttons->addWidget(refresh);

    // A bordered box: calendar icon, the period and the menu's down arrow.
    QPushButton *period = button(DesktopOverviewPage::periodText(b.snapshot.days),
                                 QStringLiteral("calendar_today"), false, bar);
    period->setObjectName(QStringLiteral("period-selector"));
    period->setToolTip(QStringLiteral("تغيير الفترة الزمنية"));
    // The button is given as parent because QPushButton::setMenu does not take ownership; this way
    // the menu is destroyed together with the button.
    auto *menu = new QMenu(period);
    menu->setObjectName(QStringLiteral("period-menu"));
    for (int days : {7, 30, 90}) {
        QAction *choice = menu->addAction(DesktopOverviewPage::periodText(days));
        choice->setData(days);
        choice->setCheckable(true);
        // The mark follows the loaded snapshot, not the last click. A snapshot whose period is not
        // 7, 30 or 90 days leaves the three choices unmarked, and the menu then opens without a
        // preselected entry.
        choice->setChecked(days == b.snapshot.days);
        if (days == b.snapshot.days)
            menu->setActiveAction(choice);
        // The change is put off to the next turn of the event loop, so it runs after the menu has
        // finished emitting triggered. Run directly, a callback that rebuilds the page could
        // destroy this menu and its action in the middle of their own signal. With context as the
        // timer's receiver, the call is dropped if context is destroyed first. The lambda copies
        // what it needs, because b is only a reference and need not live until the click.
        QObject::connect(choice, &QAction::triggered, b.context,
                         [context = b.context, change = b.changePeriod, days] {
                             QTimer::singleShot(0, context, [change, days] { change(days); });
                         });
    }
    period->setMenu(menu);
    buttons->addWidget(period);

    // Permission is asked while building: a module the session may not open gets no button at all,
    // and a later change of permissions shows once the toolbar is built again.
    if (b.session.canOpenModule(QStringLiteral("reports"))) {
        QPushButton *reports =
            button(QStringLiteral("التقارير والتصدير"), QStringLiteral("share"), false, bar);
        reports->setObjectName(QStringLiteral("open-reports"));
        onClick(reports, b.context, [open = b.open] { open(QStringLiteral("reports")); });
        buttons->addWidget(reports);
    }
    if (b.session.canOpenModule(QStringLiteral("sales"))) {
        QPushButton *sale = button(QStringLiteral("فاتورة بيع جديدة"), QStringLiteral("add"), true, bar);
        sale->setObjectName(QStringLiteral("new-sale"));
        sale->setMinimumSize(142, 42);
        onClick(sale, b.context, [open = b.open] { open(QStringLiteral("sales")); });
        buttons->addWidget(sale);
    }

    // The two groups are layouts without a parent up to here, though their widgets already belong
    // to bar. Exactly one branch installs bar's top layout and adopts both groups. In the row the
    // texts have the stretch, so the buttons keep their natural width.
    if (b.contentWidth >= DesktopOverviewPage::toolbarRowMinWidth) {
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addLayout(texts, 1);
        row->addLayout(buttons);
    } else {
        auto *column = new QVBoxLayout(bar);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        column->addLayout(texts);
        // The buttons stand at the end of the line.
        buttons->insertStretch(0, 1);
        column->addLayout(buttons);
    }
    return bar;
}

// Builds two cards, the day's work panel and the brief, and joins them side by side or stacked.
// The same sideBySide flag also sets how many quick actions are offered and how wide the panel is
// taken to be, so these have to change together.
QWidget *dailyPanel(const Build &b, QWidget *parent)
{
    const DailyFigures figures = dailyFigures(b.snapshot, b.now);
    const bool sideBySide = b.contentWidth >= DesktopOverviewPage::dailyRowMinWidth;

    auto *card = new TintedBox(Qt::white, rgba(kBorder), 18, parent);
    card->setObjectName(QStringLiteral("daily-panel"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(6);
    column->addWidget(line(QStringLiteral("مركز عمل اليوم"), 700, 12, KorviTheme::primary, card));
    auto *headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(10);
    // Sales the page could not read are no day without sales.
    const bool salesKnown = b.snapshot.salesRead;
    // Whether the sales were read is tested before the count. In the other order, unread sales
    // with a count of 0 would fall through to the invitation to make the first sale, as if the day
    // were known to be empty.
    KorviTextLine *headline = line(!salesKnown ? QStringLiteral("— فاتورة مكتملة اليوم")
                                   : figures.todayCount > 0 ? QString::number(figures.todayCount) +
                                                                  QStringLiteral(" فاتورة مكتملة اليوم")
                                                            : QStringLiteral("ابدأ أول عملية بيع بثقة"),
                                   800, 20, kInk, card);
    headline->setObjectName(QStringLiteral("daily-headline"));
    headlineRow->addWidget(headline, 1);
    auto *role = new KorviPill(b.session.primaryRoleLabel(), rgba(KorviTheme::primary),
                               QStringLiteral("shield"), card);
    role->setObjectName(QStringLiteral("role-chip"));
    headlineRow->addWidget(role, 0, Qt::AlignVCenter);
    column->addLayout(headlineRow);
    // Uses the same three cases in the same order as the headline, so the two texts cannot
    // contradict each other.
    KorviLabel *under = korvi::ui::textLabel(
        !salesKnown ? QStringLiteral("تعذر قراءة مبيعات الفترة؛ الأرقام غير معروفة.")
        : figures.todayCount > 0 ? QStringLiteral("إجمالي اليوم ") + iqFormat(figures.todayTotal) +
                                       QStringLiteral(" — وإجمالي الفترة ") + iqFormat(figures.periodTotal)
                                 : QStringLiteral("المخزون والطلبات والعملاء جاهزون من لوحة واحدة."),
        500, 13, kGrey, card);
    under->setObjectName(QStringLiteral("daily-line"));
    column->addWidget(under);
    column->addSpacing(8);

    // quickActionModules decides both the choice and the order of the actions; cutting the list
    // keeps its first entries, at most six beside the brief and four when stacked.
    QStringList modules = DesktopOverviewPage::quickActionModules(b.session);
    const int limit = sideBySide ? 6 : 4;
    if (modules.size() > limit)
        modules.resize(limit);
    // Estimates the inner width of the card, which has no geometry yet at this point. The 0.7
    // matches the 7 to 3 split passed to rowOf below, and 36 is the sum of the card's left and
    // right margins of 18. Changing either of those means changing this line too.
    const double panelWidth = (sideBySide ? (b.contentWidth - b.layout.gap) * 0.7 : b.contentWidth) - 36;
    // n tiles of 150 with gaps of 9 need 150n + 9(n - 1), so n fits when it is at most (width + 9)
    // / 159. A width of 793 gives 802 / 159, which is 5. The upper bound is kept at 1 or more
    // because std::clamp requires its low limit not to exceed the high one, and the list of
    // modules may be empty.
    const int fit = std::clamp(int((panelWidth + 9) / (150 + 9)), 1, std::max<int>(1, int(modules.size())));
    // Rows that wrap are balanced: six that do not fit in one row stand as
    // two rows of three.
    const int rowCount = std::max(1, int((modules.size() + fit - 1) / fit));
    // Spreads the modules over those rows, again rounded up: six in two rows give (6 + 1) / 2 = 3
    // columns, so the grid is three and three rather than five and one. Four modules with three
    // fitting become two and two.
    const int columns = std::max(1, int((modules.size() + rowCount - 1) / rowCount));
    auto *grid = new QGridLayout;
    grid->setSpacing(9);
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // Title and icon come from the kDailyActions entry with the same module id, so an id added
        // to quickActionModules needs an entry in that table as well.
        const auto *action =
            std::find_if(std::begin(kDailyActions), std::end(kDailyActions),
                         [&](const DailyAction &a) { return modules[i] == QStringView(a.moduleId); });
        const bool sale = modules[i] == u"sales";
        QPushButton *tile =
            button(QString::fromUtf16(action->title), QString::fromUtf16(action->icon), sale, card);
        tile->setObjectName(QStringLiteral("quick-") + modules[i]);
        // This minimum and the grid spacing of 9 are the numbers used in the fit calculation
        // above; they must stay equal to it, or the chosen columns may no longer fit the card.
        tile->setMinimumWidth(150);
        onClick(tile, b.context, [open = b.open, id = modules[i]] { open(id); });
        grid->addWidget(tile, int(i / columns), int(i % columns));
    }
    column->addLayout(grid);
    column->addStretch(1);

    // The brief card.
    auto *brief = new TintedBox(Qt::white, rgba(kBorder), 18, parent);
    brief->setObjectName(QStringLiteral("today-brief"));
    auto *briefColumn = new QVBoxLayout(brief);
    briefColumn->setContentsMargins(16, 14, 16, 14);
    briefColumn->setSpacing(4);
    briefColumn->addWidget(line(QStringLiteral("ملخص يحتاج انتباهك"), 800, 15, kInk, brief));
    briefColumn->addWidget(
        line(QStringLiteral("الأولوية الآن، مرتبة للتنفيذ السريع."), 500, 12, kGrey, brief));
    // One line of the brief: the count is already text, so that an unknown figure can be a dash,
    // and module is what a click on the line opens.
    struct BriefRow
    {
        QString label;
        QString count;
        QRgb color;
        QString icon;
        QString module;
    };
    // A list that could not be read (one this user may not read among
    // them) is counted as unknown, never as 0.
    auto countOf = [](bool wasRead, qint64 count) {
        return wasRead ? QString::number(count) : QStringLiteral("—");
    };
    // The permissions count passes true because it comes from the session and not from a read of
    // the snapshot, so it has no unknown state. The order here also fixes the object names brief-0
    // to brief-3.
    const QList<BriefRow> rows = {
        {QStringLiteral("مواد منخفضة"), lowStockCountText(b.snapshot), 0xFFEF4444,
         QStringLiteral("warning_amber"), QStringLiteral("inventory")},
        {QStringLiteral("منتهية أو قريبة الانتهاء"), expiringCountText(b.snapshot), 0xFFF4A340,
         QStringLiteral("event_busy"), QStringLiteral("inventory")},
        {QStringLiteral("فواتير اليوم"), countOf(b.snapshot.salesRead, figures.todayCount),
         KorviTheme::primary, QStringLiteral("receipt_long"), QStringLiteral("reports")},
        {QStringLiteral("صلاحيات دورك"), countOf(true, b.session.effectivePermissions().size()), 0xFF16A34A,
         QStringLiteral("verified_user"), QStringLiteral("account")},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const BriefRow &r = rows[i];
        // The id is copied into the handler: r refers into the local list rows, which is gone once
        // this function returns, long before a click.
        auto *rowCard = new ClickableCard([open = b.open, id = r.module] { open(id); }, brief);
        rowCard->setObjectName(QStringLiteral("brief-%1").arg(i));
        rowCard->setProperty("moduleId", r.module);
        auto *row = new QHBoxLayout(rowCard);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        row->addWidget(iconSquare(r.icon, r.color, 32, rowCard));
        row->addWidget(line(r.label, 600, 13, kInk, rowCard), 1);
        KorviTextLine *count = line(r.count, 800, 14, r.color, rowCard);
        count->setObjectName(QStringLiteral("brief-count"));
        row->addWidget(count);
        row->addWidget(icon(QStringLiteral("chevron_left"), 18, kGrey, rowCard));
        briefColumn->addWidget(rowCard);
    }

    if (sideBySide)
        return rowOf({{card, 7}, {brief, 3}}, b.layout.gap, parent);
    return columnOf({card, brief}, b.layout.gap, parent);
}

// Joins the snapshot's notice and its errors into one text. With neither present it would still
// return a strip, only with empty text, so the decision whether to show one lies with the caller.
QWidget *warningStrip(const Build &b, QWidget *parent)
{
    auto *strip = new TintedBox(rgba(0xFFFFF7E6), rgba(0xFFF8D9A0), 12, parent);
    strip->setObjectName(QStringLiteral("warning-strip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(icon(QStringLiteral("info_outline"), 20, 0xFFB45309, strip), 0, Qt::AlignTop);
    // The notice first (why the figures are not the server's latest), then
    // every read that failed, each on its line: naming one alone would hide
    // the others.
    QStringList texts;
    if (!b.snapshot.notice.isEmpty())
        texts.append(b.snapshot.notice);
    if (!b.snapshot.errors.isEmpty())
        texts.append(QStringLiteral("تعذر تحديث جزء من البيانات، وتم عرض البيانات المتاحة: ") +
                     b.snapshot.errors.join(QLatin1Char('\n')));
    // The allowance grows by two for each error, as a message may wrap, and stops at 12 so that
    // many failures cannot push the dashboard down the page. No errors give 3, two give 7, and
    // five would give 13 and are held to 12.
    KorviLabel *text = lines(texts.join(QLatin1Char('\n')), 600, 13, 0xFF92400E,
                             int(std::min<qsizetype>(12, 3 + 2 * b.snapshot.errors.size())), strip);
    text->setObjectName(QStringLiteral("warning-text"));
    row->addWidget(text, 1);
    return strip;
}

// Lays out one clickable tile for each record from metrics, filling row by row. The text, colour,
// direction and target module come with the record, so adding a figure is done in metrics and not
// here.
QWidget *kpiGrid(const Build &b, QWidget *parent)
{
    const int columns = b.contentWidth >= 1280 ? 6 : (b.contentWidth >= 880 ? 3 : 2);
    // All tiles share this height so that the rows stay even. A metricHeight of 90 would give 124
    // and is raised to 132, while 110 gives 144.
    const int height = std::max(b.layout.metricHeight + 34, 132);
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("kpi-grid"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(b.layout.gap);
    const QList<Metric> records = metrics(b.snapshot, b.now);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Metric &m = records[i];
        auto *tile = new ClickableCard([open = b.open, id = m.moduleId] { open(id); }, grid);
        tile->setObjectName(QStringLiteral("metric-%1").arg(i));
        tile->setProperty("moduleId", m.moduleId);
        tile->setFixedHeight(height);
        // Ignoring the horizontal size hint keeps a long value or caption from widening its tile;
        // the width then comes from the equal column stretches set after the loop.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        auto *column = new QVBoxLayout(tile);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(line(m.title, 600, 12, kGrey, tile));
        KorviTextLine *value = line(m.value, 800, 19, kInk, tile);
        value->setObjectName(QStringLiteral("metric-value"));
        texts->addWidget(value);
        top->addLayout(texts, 1);
        top->addWidget(new KorviIconTile(m.icon, 38, 19, tint(m.color, 30), 20, rgba(m.color), tile), 0,
                       Qt::AlignTop);
        column->addLayout(top);
        column->addWidget(line(m.caption, 500, 11, kGrey, tile));
        column->addStretch(1);
        auto *trend = new QHBoxLayout;
        trend->setSpacing(4);
        // The record's positive flag drives both the arrow and the colour of the footnote, so the
        // two always agree; the footnote text itself is not examined.
        const QRgb trendColor = m.positive ? kGreen : kRed;
        trend->addWidget(icon(m.positive ? QStringLiteral("trending_up") : QStringLiteral("trending_down"),
                              16, trendColor, tile));
        KorviTextLine *footnote = line(isolatedLeadingNumber(m.footnote), 600, 11, trendColor, tile);
        footnote->setObjectName(QStringLiteral("metric-footnote"));
        trend->addWidget(footnote, 1);
        column->addLayout(trend);
        layout->addWidget(tile, int(i / columns), int(i % columns));
    }
    // The stretch is given to each planned column, even one that received no tile. With fewer
    // records than columns the tiles keep their normal width instead of spreading over the row.
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    return grid;
}

namespace {

// Converts the page's segments to the chart's own type one for one. Order and values stay as they
// are, zero and negative ones included, so the chart's colours match the legend built from the
// same list.
QList<KorviDonutSegment> donutSegments(const QList<Segment> &segments)
{
    QList<KorviDonutSegment> made;
    for (const Segment &s : segments)
        made.append({s.label, s.value, rgba(s.color)});
    return made;
}

// Places a legend beside a donut, both made from the same segments. legendValues is matched to
// segments by position, so the caller must build it in the same order. The stretches above and
// below the entries keep the legend centred in the fixed height.
QWidget *donutSummary(const QList<Segment> &segments, const QStringList &legendValues, const QString &centre,
                      const QString &caption, QWidget *parent)
{
    auto *summary = new QWidget(parent);
    summary->setFixedHeight(246);
    auto *row = new QHBoxLayout(summary);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *legend = new QVBoxLayout;
    legend->setSpacing(10);
    legend->addStretch(1);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto *entry = new QHBoxLayout;
        entry->setSpacing(8);
        auto *dot = new TintedBox(rgba(segments[i].color), QColor(), 4, summary);
        dot->setFixedSize(8, 8);
        entry->addWidget(dot, 0, Qt::AlignVCenter);
        entry->addWidget(line(segments[i].label, 600, 12, kInk, summary), 1);
        // QList::value returns an empty string for an index past the end, so a shorter
        // legendValues leaves an entry without a figure instead of reading out of range.
        KorviTextLine *value = line(legendValues.value(i), 700, 12, kGrey, summary);
        value->setObjectName(QStringLiteral("legend-value"));
        entry->addWidget(value);
        legend->addLayout(entry);
    }
    legend->addStretch(1);
    row->addLayout(legend, 1);
    // Sums the positive values only, to learn whether there is anything to draw. Values of 4 and
    // -4 give 4 and keep the caller's centre text, where a plain sum would be 0 and replace it.
    double positive = 0;
    for (const Segment &s : segments)
        positive += s.value > 0 ? s.value : 0;
    // Nothing to draw shows "0", unless the figures themselves are unknown.
    const QString shownCentre = positive > 0 || centre == QStringLiteral("—") ? centre : QStringLiteral("0");
    auto *donut = new KorviDesktopDonut(donutSegments(segments), shownCentre, caption, 152, summary);
    row->addWidget(donut, 0, Qt::AlignVCenter);
    return summary;
}

} // namespace

// Builds the orders, sales trend and payments panels in full, then chooses their arrangement by
// width. The orders come from the dashboard object, the other two from the sales list, so one
// source can be unknown while the other still shows its figures.
QWidget *analyticsRow(const Build &b, QWidget *parent)
{
    // Order status.
    const QList<Segment> orders = orderSegments(b.snapshot.dashboard);
    // Without the dashboard's orders (not read, or figures of the local
    // copy, which holds no orders) their counts are unknown, not 0.
    const bool ordersKnown = b.snapshot.dashboard.value(QLatin1String("orders")).isObject();
    const QString unknown = QStringLiteral("—");
    QStringList orderValues;
    // The legend gets one text for each segment even when the orders are unknown, which keeps
    // orderValues aligned with orders as donutSummary expects.
    for (const Segment &s : orders)
        orderValues.append(ordersKnown ? QString::number(wholeNumber(s.value)) : unknown);
    Panel order = panel(QStringLiteral("حالة الطلبات"), QStringLiteral("توزيع الطلبات حسب الحالة الحالية"),
                        periodPill(QStringLiteral("كل الطلبات"), nullptr), parent);
    order.frame->setObjectName(QStringLiteral("orders-panel"));
    order.body->addWidget(donutSummary(orders, orderValues, ordersKnown ? orderTotalText(orders) : unknown,
                                       QStringLiteral("إجمالي الطلبات"), order.frame));

    // Sales trend.
    const QList<ChartValue> trendPoints = salesTrend(b.snapshot.sales, b.snapshot.days, b.now);
    QList<double> values;
    QStringList labels;
    for (const ChartValue &point : trendPoints) {
        // Values and labels are filled in the same step because the chart pairs them by index.
        values.append(double(point.value));
        labels.append(point.label);
    }
    QWidget *trendPill = periodPill(QStringLiteral("آخر %1 يوماً").arg(b.snapshot.days), nullptr);
    trendPill->setObjectName(QStringLiteral("trend-pill"));
    Panel trend = panel(QStringLiteral("اتجاه المبيعات"), QStringLiteral("المبيعات اليومية بالدينار العراقي"),
                        trendPill, parent);
    trend.frame->setObjectName(QStringLiteral("trend-panel"));
    // The chart receives the text for having too little to draw in advance: unread sales get the
    // unreadable notice, so a failed read is not presented as a period without movement.
    trend.body->addWidget(new KorviDesktopLineChart(
        values, labels, 224,
        b.snapshot.salesRead ? QStringLiteral("لا توجد حركة كافية لعرض المخطط.") : unreadableSectionText(),
        trend.frame));
    trend.body->addSpacing(8);
    trend.body->addWidget(divider(trend.frame));
    trend.body->addSpacing(8);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(line(QStringLiteral("إجمالي الفترة"), 600, 13, kGrey, trend.frame), 1);
    KorviTextLine *total = line(b.snapshot.salesRead ? trendTotalText(trendPoints) : QStringLiteral("—"), 800,
                                14, kInk, trend.frame);
    total->setObjectName(QStringLiteral("trend-total"));
    totalRow->addWidget(total);
    trend.body->addLayout(totalRow);

    // Payment distribution.
    const QList<ChartValue> breakdown = paymentBreakdown(b.snapshot.sales);
    const QList<Segment> payments = paymentSegments(breakdown);
    QStringList paymentValues;
    for (const Segment &s : payments)
        paymentValues.append(iqFormat(wholeNumber(s.value)));
    Panel payment = panel(QStringLiteral("توزيع المبيعات"), QStringLiteral("حسب طريقة الدفع"),
                          periodPill(QStringLiteral("الفترة"), nullptr), parent);
    payment.frame->setObjectName(QStringLiteral("payments-panel"));
    payment.body->addWidget(donutSummary(
        payments, paymentValues, b.snapshot.salesRead ? paymentTotalText(breakdown) : QStringLiteral("—"),
        QStringLiteral("إجمالي المبيعات"), payment.frame));

    const int gap = b.layout.gap;
    // The widest layout is one row in the proportions 4, 7 and 4. A merely wide one gives the
    // trend and orders the first line and the payments a line of their own. Otherwise all three
    // are stacked, with the orders first.
    if (b.layout.effectiveWidth >= 1180)
        return rowOf({{order.frame, 4}, {trend.frame, 7}, {payment.frame, 4}}, gap, parent);
    if (b.layout.wide) {
        QWidget *top = rowOf({{trend.frame, 6}, {order.frame, 4}}, gap, parent);
        return columnOf({top, payment.frame}, gap, parent);
    }
    return columnOf({order.frame, trend.frame, payment.frame}, gap, parent);
}

namespace {

// The link is made without a parent because its callers create it as an argument to panel(),
// before the frame it will stand in exists.
QPushButton *viewAll(const Build &b, const QString &moduleId)
{
    auto *link = new QPushButton(QStringLiteral("عرض الكل"));
    link->setObjectName(QStringLiteral("view-all-") + moduleId);
    KorviTheme::setRole(link, KorviTheme::Role::TextButton);
    link->setCursor(Qt::PointingHandCursor);
    onClick(link, b.context, [open = b.open, moduleId] { open(moduleId); });
    return link;
}

// Puts dividers between the rows but not before the first or after the last: three rows get two
// dividers. The closing stretch takes up spare height, so the rows stay at the top when a
// neighbouring panel is taller.
void addRows(QVBoxLayout *body, const QList<QWidget *> &rows, QWidget *owner)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            body->addWidget(divider(owner));
        body->addWidget(rows[i]);
    }
    body->addStretch(1);
}

// Shows the items from recentActivity as a timeline in the order given, or a single message when
// there are none. The early return leaves that message as the only thing the panel adds to its
// body.
QWidget *activityPanel(const Build &b, QWidget *parent)
{
    Panel p =
        panel(QStringLiteral("النشاط الأخير"), QStringLiteral("آخر الأحداث المستخلصة من بيانات التشغيل"),
              viewAll(b, QStringLiteral("operations")), parent);
    p.frame->setObjectName(QStringLiteral("activity-panel"));
    const QList<ActivityItem> items = recentActivity(b.snapshot);
    if (items.isEmpty()) {
        p.body->addWidget(
            inlineEmpty(QStringLiteral("history"), QStringLiteral("لا يوجد نشاط حديث ضمن الفترة."), p.frame));
        return p.frame;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *item = new QWidget(p.frame);
        item->setObjectName(QStringLiteral("activity-item"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // Every item but the last is joined to the next one: with three items the first two draw a
        // line and the third has only its dot.
        row->addWidget(new TimelineMarker(rgba(items[i].color), i + 1 < items.size(), item));
        auto *texts = new QVBoxLayout;
        // The gap between items is a margin under the texts, while the row itself has none. The
        // marker therefore spans the gap as well and its line is not broken there.
        texts->setContentsMargins(0, 0, 0, 10);
        texts->setSpacing(2);
        texts->addWidget(lines(items[i].title, 700, 13, kInk, 2, item));
        texts->addWidget(line(items[i].subtitle, 500, 12, kGrey, item));
        row->addLayout(texts, 1);
        p.body->addWidget(item);
    }
    p.body->addStretch(1);
    return p.frame;
}

// Shows the recent sales as a grid of five columns with dividers between the rows, or one of two
// messages when there is nothing to list.
QWidget *salesPanel(const Build &b, QWidget *parent)
{
    Panel p = panel(QStringLiteral("أحدث الفواتير"), QStringLiteral("آخر عمليات البيع المسجلة"),
                    viewAll(b, QStringLiteral("sales")), parent);
    p.frame->setObjectName(QStringLiteral("sales-panel"));
    const QList<SaleRow> rows = recentSaleRows(b.snapshot, b.now);
    // This test must come before the one for empty rows: sales that were not read can also give no
    // rows, and the panel would then claim that the period has no invoices.
    if (!b.snapshot.salesRead) {
        p.body->addWidget(inlineEmpty(QStringLiteral("receipt_long"), unreadableSectionText(), p.frame));
        return p.frame;
    }
    if (rows.isEmpty()) {
        p.body->addWidget(inlineEmpty(QStringLiteral("receipt_long"),
                                      QStringLiteral("لا توجد فواتير ضمن الفترة المحددة."), p.frame));
        return p.frame;
    }
    auto *table = new QWidget(p.frame);
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const QStringList heads = {QStringLiteral("#"), QStringLiteral("رقم الفاتورة"), QStringLiteral("العميل"),
                               QStringLiteral("القيمة"), QStringLiteral("الوقت")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(line(heads[c], 700, 12, kGrey, table), 0, c);
    grid->setColumnMinimumWidth(0, 28);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(4, 2);
    grid->addWidget(divider(table), 1, 0, 1, 5);
    // Row 0 holds the headings and row 1 the divider under them. Each later sale first takes a row
    // for its divider: the first sale stands in row 2, the second has its divider in row 3 and
    // stands in row 4, so sale i lands in row 2 + 2i.
    int r = 2;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            grid->addWidget(divider(table), r++, 0, 1, 5);
        const SaleRow &sale = rows[i];
        grid->addWidget(line(QString::number(sale.position), 700, 12, kGrey, table), r, 0);
        KorviTextLine *invoice = line(sale.invoice, 700, 12, kInk, table);
        invoice->setObjectName(QStringLiteral("sale-invoice"));
        grid->addWidget(invoice, r, 1);
        KorviTextLine *customer = line(sale.customer, 500, 12, kInk, table);
        customer->setObjectName(QStringLiteral("sale-customer"));
        grid->addWidget(customer, r, 2);
        auto *chip = new TintedBox(tint(sale.amountColor, 28), QColor(), 8, table);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 2, 8, 2);
        KorviTextLine *amount = line(sale.amount, 800, 12, sale.amountColor, chip);
        amount->setObjectName(QStringLiteral("sale-amount"));
        chipRow->addWidget(amount);
        // The chip takes whatever width the value column has, so a long amount does not widen that
        // column at the expense of the invoice number and the customer.
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        grid->addWidget(chip, r, 3);
        grid->addWidget(line(sale.time, 500, 12, kGrey, table), r, 4);
        ++r;
    }
    p.body->addWidget(table);
    p.body->addStretch(1);
    return p.frame;
}

QWidget *alertsPanel(const Build &b, QWidget *parent)
{
    Panel p = panel(QStringLiteral("تنبيهات المخزون"), stockAlertCountText(b.snapshot),
                    viewAll(b, QStringLiteral("inventory")), parent);
    p.frame->setObjectName(QStringLiteral("alerts-panel"));
    const QList<StockAlert> alerts = stockAlerts(b.snapshot);
    // An empty list means that there are no alerts only if both stock reads succeeded; one failed
    // read is enough to make it unknown. Alerts from the list that was read are still shown when
    // the other failed, since this test applies to an empty result only.
    if (alerts.isEmpty() && (!b.snapshot.lowStockRead || !b.snapshot.expiringRead)) {
        p.body->addWidget(inlineEmpty(QStringLiteral("inventory_2"), unreadableSectionText(), p.frame));
        return p.frame;
    }
    if (alerts.isEmpty()) {
        p.body->addWidget(inlineEmpty(QStringLiteral("inventory_2"),
                                      QStringLiteral("لا توجد تنبيهات مخزون حالياً."), p.frame));
        return p.frame;
    }
    QList<QWidget *> rows;
    for (const StockAlert &alert : alerts) {
        auto *item = new QWidget(p.frame);
        item->setObjectName(QStringLiteral("alert-row"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(10);
        row->addWidget(iconSquare(QStringLiteral("warning_amber"), alert.color, 34, item));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(line(alert.title, 700, 13, kInk, item));
        texts->addWidget(line(alert.detail, 500, 11, kGrey, item));
        row->addLayout(texts, 1);
        row->addWidget(new KorviPill(alert.status, rgba(alert.color), QString(), item));
        rows.append(item);
    }
    addRows(p.body, rows, p.frame);
    return p.frame;
}

// Lists the best sellers with rank, name, quantity and revenue. The rank is the position in the
// list, so the order in which topProducts returns them is the ranking the user sees.
QWidget *productsPanel(const Build &b, QWidget *parent)
{
    Panel p = panel(QStringLiteral("أفضل المنتجات مبيعاً"), QStringLiteral("حسب الكمية ضمن الفترة المحددة"),
                    viewAll(b, QStringLiteral("reports")), parent);
    p.frame->setObjectName(QStringLiteral("products-panel"));
    const QList<TopProduct> products = topProducts(b.snapshot.sales);
    if (products.isEmpty()) {
        p.body->addWidget(inlineEmpty(QStringLiteral("medication"),
                                      QStringLiteral("لا تتوفر تفاصيل منتجات الفواتير للفترة الحالية."),
                                      p.frame));
        return p.frame;
    }
    QList<QWidget *> rows;
    for (qsizetype i = 0; i < products.size(); ++i) {
        const TopProduct &product = products[i];
        auto *item = new QWidget(p.frame);
        item->setObjectName(QStringLiteral("product-row"));
        auto *row = new QHBoxLayout(item);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(10);
        auto *badge = new TintedBox(tint(kGreen, 30), QColor(), 8, item);
        badge->setFixedSize(24, 24);
        auto *badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        KorviTextLine *position = line(QString::number(i + 1), 800, 11, kGreen, badge);
        position->setAlignment(Qt::AlignCenter);
        badgeRow->addWidget(position);
        row->addWidget(badge);
        row->addWidget(icon(QStringLiteral("medication"), 20, KorviTheme::primary, item));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        KorviTextLine *name = line(product.name, 700, 13, kInk, item);
        name->setObjectName(QStringLiteral("product-name"));
        texts->addWidget(name);
        texts->addWidget(
            line(QString::number(product.quantity) + QStringLiteral(" وحدة مباعة"), 500, 11, kGrey, item));
        row->addLayout(texts, 1);
        auto *money = new QVBoxLayout;
        money->setSpacing(1);
        money->addWidget(line(iqFormat(product.revenue), 800, 13, kInk, item));
        money->addWidget(line(QStringLiteral("مبيعات"), 500, 11, kGrey, item));
        row->addLayout(money);
        rows.append(item);
    }
    addRows(p.body, rows, p.frame);
    return p.frame;
}

} // namespace

// Builds the four panels once and then arranges them for the width: one row from 1420, two rows of
// two when wide, and otherwise a single column. The wide layout puts the sales before the
// activity, while the other two begin with the activity.
QWidget *operationsGrid(const Build &b, QWidget *parent)
{
    QWidget *activity = activityPanel(b, parent);
    QWidget *sales = salesPanel(b, parent);
    QWidget *alerts = alertsPanel(b, parent);
    QWidget *products = productsPanel(b, parent);
    const int gap = b.layout.gap;
    if (b.layout.effectiveWidth >= 1420)
        return rowOf({{activity, 3}, {sales, 6}, {alerts, 3}, {products, 4}}, gap, parent);
    if (b.layout.wide) {
        QWidget *top = rowOf({{sales, 7}, {activity, 4}}, gap, parent);
        QWidget *bottom = rowOf({{alerts, 1}, {products, 1}}, gap, parent);
        return columnOf({top, bottom}, gap, parent);
    }
    return columnOf({activity, sales, alerts, products}, gap, parent);
}

} // namespace korvi::overview::dashboard
