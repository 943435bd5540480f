#include "desktop_overview_page.h"

#include "app/desktop/korvi_desktop_donut.h"
#include "app/desktop/korvi_desktop_layout.h"
#include "app/desktop/korvi_desktop_line_chart.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_status_notifier.h"
#include "app/models/checked_arithmetic.h"
#include "app/screens/overview/desktop_overview_load.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/formats/number_format.h"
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

Q_LOGGING_CATEGORY(lcOverview, "korvi.overview")

namespace {

constexpr QRgb kBackground = 0xFFF7F9FC;
constexpr QRgb kSkeleton = 0xFFE9EDF5;
constexpr QRgb kBorder = 0xFFE5E7EB;
constexpr QRgb kGrey = 0xFF4B5563;
constexpr QRgb kInk = 0xFF111827;
constexpr QRgb kGreen = 0xFF16A34A;
constexpr QRgb kRed = 0xFFEF4444;
constexpr QRgb kAmber = 0xFFF3A63A;

// A text that starts with a signed number ("-73.0% عن ...") keeps the sign
// before the digits on a right-to-left line: the number is isolated as a
// left-to-right run.
QString isolatedLeadingNumber(const QString &text)
{
    if (!text.startsWith(u'+') && !text.startsWith(u'-'))
        return text;
    const qsizetype end = text.indexOf(u' ');
    const qsizetype cut = end < 0 ? text.size() : end;
    return QChar(0x2066) + text.left(cut) + QChar(0x2069) + text.mid(cut);
}

// A legend value to the nearest whole number.
qint64 wholeNumber(double value)
{
    return korvi::json::truncateToInt64(std::round(value));
}

QColor rgba(quint32 value)
{
    return QColor::fromRgba(value);
}

QColor tint(quint32 value, int alpha)
{
    QColor color = rgba(value);
    color.setAlpha(alpha);
    return color;
}

// The quick actions of the daily work panel, in their order.
struct DailyAction
{
    const char16_t *title;
    const char16_t *moduleId;
    const char16_t *icon;
};
constexpr DailyAction kDailyActions[] = {
    {u"بيع جديد", u"sales", u"point_of_sale"},
    {u"بحث عن دواء", u"catalog", u"search"},
    {u"المواد والمخزون", u"inventory", u"inventory_2"},
    {u"طلب من مذخر", u"cart", u"shopping_cart"},
    {u"المشتريات", u"procurement", u"local_shipping"},
    {u"العملاء والديون", u"customers", u"people"},
    {u"كشف الحساب", u"statement", u"account_balance_wallet"},
    {u"التقارير", u"reports", u"analytics"},
};

// A rounded box in one fill and an optional border.
class TintedBox : public QWidget
{
public:
    TintedBox(const QColor &fill, const QColor &border, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_border(border)
        , m_radius(radius)
    {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(m_border.isValid() ? QPen(m_border, 1) : QPen(Qt::NoPen));
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

// A white card that runs an action when clicked.
class ClickableCard : public TintedBox
{
public:
    ClickableCard(std::function<void()> action, QWidget *parent)
        : TintedBox(Qt::white, rgba(kBorder), 16, parent)
        , m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            // Queued: the action may rebuild the page under this card.
            QTimer::singleShot(0, parentWidget(), m_action);
        TintedBox::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_action;
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, rgba(kBorder));
    line->setPalette(palette);
    return line;
}

KorviTextLine *line(const QString &text, int weight, qreal size, QRgb color, QWidget *parent)
{
    auto *label = new KorviTextLine(text, parent);
    KorviTypography::style(weight, rgba(color), size).applyTo(label);
    return label;
}

// A wrapping text cut to `maxLines` lines.
KorviLabel *lines(const QString &text, int weight, qreal size, QRgb color, int maxLines, QWidget *parent)
{
    KorviLabel *label = korvi::ui::textLabel(text, weight, size, color, parent);
    label->setMaximumHeight(int(std::ceil(QFontMetricsF(label->font()).lineSpacing() * maxLines)) + 2);
    return label;
}

QLabel *icon(const QString &name, int size, QRgb color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(KorviIcons::pixmap(name, size, rgba(color), parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

QPushButton *button(const QString &text, const QString &iconName, bool filled, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    KorviTheme::setRole(push, filled ? KorviTheme::Role::FilledButton : KorviTheme::Role::OutlinedButton);
    push->setIcon(KorviIcons::icon(iconName, filled ? Qt::white : rgba(KorviTheme::primary), 20));
    push->setIconSize(QSize(20, 20));
    push->setCursor(Qt::PointingHandCursor);
    return push;
}

// Connects a button to an action that runs once the click is over, since
// the action may rebuild the page around the button.
void onClick(QAbstractButton *button, QObject *context, std::function<void()> action)
{
    QObject::connect(button, &QAbstractButton::clicked, context,
                     [context, action = std::move(action)] { QTimer::singleShot(0, context, action); });
}

// A panel: white card, a header of title and subtitle with an optional
// element at its end, the content under it.
struct Panel
{
    QWidget *frame = nullptr;
    QVBoxLayout *body = nullptr;
};

Panel panel(const QString &title, const QString &subtitle, QWidget *trailing, QWidget *parent)
{
    Panel made;
    made.frame = new TintedBox(Qt::white, rgba(kBorder), 18, parent);
    auto *column = new QVBoxLayout(made.frame);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    KorviTextLine *titleLine = line(title, 800, 16, kInk, made.frame);
    titleLine->setObjectName(QStringLiteral("panel-title"));
    texts->addWidget(titleLine);
    KorviTextLine *subtitleLine = line(subtitle, 500, 12, kGrey, made.frame);
    subtitleLine->setObjectName(QStringLiteral("panel-subtitle"));
    texts->addWidget(subtitleLine);
    header->addLayout(texts, 1);
    if (trailing != nullptr) {
        trailing->setParent(made.frame);
        header->addWidget(trailing, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    made.body = new QVBoxLayout;
    made.body->setSpacing(0);
    column->addLayout(made.body, 1);
    return made;
}

QWidget *periodPill(const QString &text, QWidget *parent)
{
    auto *box = new TintedBox(Qt::white, rgba(kBorder), 10, parent);
    box->setObjectName(QStringLiteral("period-pill"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 3, 10, 3);
    KorviTextLine *label = line(text, 700, 11, kGrey, box);
    label->setObjectName(QStringLiteral("pill-text"));
    row->addWidget(label);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QWidget *inlineEmpty(const QString &iconName, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("inline-empty"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 22, 8, 22);
    column->setSpacing(8);
    column->addWidget(icon(iconName, 30, 0xFF9CA3AF, box), 0, Qt::AlignHCenter);
    KorviLabel *label = korvi::ui::textLabel(text, 600, 13, kGrey, box);
    label->setObjectName(QStringLiteral("empty-text"));
    label->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(label);
    return box;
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
        setFixedWidth(18);
        setMinimumHeight(44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QPointF centre(width() / 2.0, 10);
        if (m_joinsNext) {
            painter.setPen(QPen(rgba(kBorder), 1.2));
            painter.drawLine(QPointF(centre.x(), centre.y() + 6), QPointF(centre.x(), height()));
        }
        painter.setPen(Qt::NoPen);
        QColor halo = m_color;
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

// A square in a faint tint of a colour with an icon of that colour.
class IconSquare final : public QWidget
{
public:
    IconSquare(int side, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(side, side);
    }
    void set(const QString &name, const QColor &color)
    {
        m_name = name;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        QColor fill = m_color;
        fill.setAlpha(30);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const qreal glyph = width() * 0.56;
        KorviIcons::paint(painter, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                          m_name, m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

QWidget *iconSquare(const QString &name, QRgb color, int side, QWidget *parent)
{
    auto *square = new IconSquare(side, parent);
    square->set(name, rgba(color));
    return square;
}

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
        const double tile = std::max(170.0, (width() - 2 * inset - 2 * gap) / 3);
        double x = 0;
        for (int i = 0; i < 6; ++i) {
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

// Lays `parts` side by side with the given stretch, aligned at the top.
QWidget *rowOf(const QList<std::pair<QWidget *, int>> &parts, int gap, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    for (const auto &[widget, stretch] : parts) {
        widget->setParent(row);
        widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(widget, stretch, Qt::AlignTop);
    }
    return row;
}

QWidget *columnOf(const QList<QWidget *> &parts, int gap, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    for (QWidget *widget : parts) {
        widget->setParent(column);
        layout->addWidget(widget);
    }
    return column;
}

// Everything one drawing of the content needs.
struct Build
{
    const AuthSession &session;
    const DesktopSnapshot &snapshot;
    KorviDesktopLayout layout;
    double contentWidth;
    QDateTime now;
    std::function<void(const QString &)> open;
    std::function<void()> refresh;
    std::function<void(int)> changePeriod;
    korvi::offline::OfflineStatusNotifier *status;
    QObject *context;
};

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
    auto *menu = new QMenu(period);
    menu->setObjectName(QStringLiteral("period-menu"));
    for (int days : {7, 30, 90}) {
        QAction *choice = menu->addAction(DesktopOverviewPage::periodText(days));
        choice->setData(days);
        choice->setCheckable(true);
        choice->setChecked(days == b.snapshot.days);
        if (days == b.snapshot.days)
            menu->setActiveAction(choice);
        QObject::connect(choice, &QAction::triggered, b.context,
                         [context = b.context, change = b.changePeriod, days] {
                             QTimer::singleShot(0, context, [change, days] { change(days); });
                         });
    }
    period->setMenu(menu);
    buttons->addWidget(period);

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
    KorviTextLine *headline = line(figures.todayCount > 0 ? QString::number(figures.todayCount) +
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
    KorviLabel *under = korvi::ui::textLabel(
        figures.todayCount > 0 ? QStringLiteral("إجمالي اليوم ") + iqFormat(figures.todayTotal) +
                                     QStringLiteral(" — وإجمالي الفترة ") + iqFormat(figures.periodTotal)
                               : QStringLiteral("المخزون والطلبات والعملاء جاهزون من لوحة واحدة."),
        500, 13, kGrey, card);
    under->setObjectName(QStringLiteral("daily-line"));
    column->addWidget(under);
    column->addSpacing(8);

    QStringList modules = DesktopOverviewPage::quickActionModules(b.session);
    const int limit = sideBySide ? 6 : 4;
    if (modules.size() > limit)
        modules.resize(limit);
    const double panelWidth = (sideBySide ? (b.contentWidth - b.layout.gap) * 0.7 : b.contentWidth) - 36;
    const int fit = std::clamp(int((panelWidth + 9) / (150 + 9)), 1, std::max<int>(1, int(modules.size())));
    // Rows that wrap are balanced: six that do not fit in one row stand as
    // two rows of three.
    const int rowCount = std::max(1, int((modules.size() + fit - 1) / fit));
    const int columns = std::max(1, int((modules.size() + rowCount - 1) / rowCount));
    auto *grid = new QGridLayout;
    grid->setSpacing(9);
    for (qsizetype i = 0; i < modules.size(); ++i) {
        const auto *action =
            std::find_if(std::begin(kDailyActions), std::end(kDailyActions),
                         [&](const DailyAction &a) { return modules[i] == QStringView(a.moduleId); });
        const bool sale = modules[i] == u"sales";
        QPushButton *tile =
            button(QString::fromUtf16(action->title), QString::fromUtf16(action->icon), sale, card);
        tile->setObjectName(QStringLiteral("quick-") + modules[i]);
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
    struct BriefRow
    {
        QString label;
        qint64 count;
        QRgb color;
        QString icon;
        QString module;
    };
    const QList<BriefRow> rows = {
        {QStringLiteral("مواد منخفضة"), b.snapshot.lowStock.size(), 0xFFEF4444,
         QStringLiteral("warning_amber"), QStringLiteral("inventory")},
        {QStringLiteral("قريبة الصلاحية"), b.snapshot.expiring.size(), 0xFFF4A340,
         QStringLiteral("event_busy"), QStringLiteral("inventory")},
        {QStringLiteral("فواتير اليوم"), figures.todayCount, KorviTheme::primary,
         QStringLiteral("receipt_long"), QStringLiteral("reports")},
        {QStringLiteral("صلاحيات دورك"), b.session.effectivePermissions().size(), 0xFF16A34A,
         QStringLiteral("verified_user"), QStringLiteral("account")},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const BriefRow &r = rows[i];
        auto *rowCard = new ClickableCard([open = b.open, id = r.module] { open(id); }, brief);
        rowCard->setObjectName(QStringLiteral("brief-%1").arg(i));
        rowCard->setProperty("moduleId", r.module);
        auto *row = new QHBoxLayout(rowCard);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(10);
        row->addWidget(iconSquare(r.icon, r.color, 32, rowCard));
        row->addWidget(line(r.label, 600, 13, kInk, rowCard), 1);
        KorviTextLine *count = line(QString::number(r.count), 800, 14, r.color, rowCard);
        count->setObjectName(QStringLiteral("brief-count"));
        row->addWidget(count);
        row->addWidget(icon(QStringLiteral("chevron_left"), 18, kGrey, rowCard));
        briefColumn->addWidget(rowCard);
    }

    if (sideBySide)
        return rowOf({{card, 7}, {brief, 3}}, b.layout.gap, parent);
    return columnOf({card, brief}, b.layout.gap, parent);
}

QWidget *warningStrip(const Build &b, QWidget *parent)
{
    auto *strip = new TintedBox(rgba(0xFFFFF7E6), rgba(0xFFF8D9A0), 12, parent);
    strip->setObjectName(QStringLiteral("warning-strip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(icon(QStringLiteral("info_outline"), 20, 0xFFB45309, strip), 0, Qt::AlignTop);
    KorviLabel *text = lines(QStringLiteral("تعذر تحديث جزء من البيانات، وتم عرض البيانات المتاحة: ") +
                                 b.snapshot.errors.first(),
                             600, 13, 0xFF92400E, 2, strip);
    text->setObjectName(QStringLiteral("warning-text"));
    row->addWidget(text, 1);
    return strip;
}

QWidget *kpiGrid(const Build &b, QWidget *parent)
{
    const int columns = b.contentWidth >= 1280 ? 6 : (b.contentWidth >= 880 ? 3 : 2);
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
        const QRgb trendColor = m.positive ? kGreen : kRed;
        trend->addWidget(icon(m.positive ? QStringLiteral("trending_up") : QStringLiteral("trending_down"),
                              16, trendColor, tile));
        KorviTextLine *footnote = line(isolatedLeadingNumber(m.footnote), 600, 11, trendColor, tile);
        footnote->setObjectName(QStringLiteral("metric-footnote"));
        trend->addWidget(footnote, 1);
        column->addLayout(trend);
        layout->addWidget(tile, int(i / columns), int(i % columns));
    }
    for (int c = 0; c < columns; ++c)
        layout->setColumnStretch(c, 1);
    return grid;
}

QList<KorviDonutSegment> donutSegments(const QList<Segment> &segments)
{
    QList<KorviDonutSegment> made;
    for (const Segment &s : segments)
        made.append({s.label, s.value, rgba(s.color)});
    return made;
}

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
        KorviTextLine *value = line(legendValues.value(i), 700, 12, kGrey, summary);
        value->setObjectName(QStringLiteral("legend-value"));
        entry->addWidget(value);
        legend->addLayout(entry);
    }
    legend->addStretch(1);
    row->addLayout(legend, 1);
    double positive = 0;
    for (const Segment &s : segments)
        positive += s.value > 0 ? s.value : 0;
    auto *donut = new KorviDesktopDonut(donutSegments(segments), positive > 0 ? centre : QStringLiteral("0"),
                                        caption, 152, summary);
    row->addWidget(donut, 0, Qt::AlignVCenter);
    return summary;
}

QWidget *analyticsRow(const Build &b, QWidget *parent)
{
    // Order status.
    const QList<Segment> orders = orderSegments(b.snapshot.dashboard);
    QStringList orderValues;
    for (const Segment &s : orders)
        orderValues.append(QString::number(wholeNumber(s.value)));
    Panel order = panel(QStringLiteral("حالة الطلبات"), QStringLiteral("توزيع الطلبات حسب الحالة الحالية"),
                        periodPill(QStringLiteral("اليوم"), nullptr), parent);
    order.frame->setObjectName(QStringLiteral("orders-panel"));
    order.body->addWidget(donutSummary(orders, orderValues, orderTotalText(orders),
                                       QStringLiteral("إجمالي الطلبات"), order.frame));

    // Sales trend.
    const QList<ChartValue> trendPoints = salesTrend(b.snapshot.sales, b.snapshot.days, b.now);
    QList<double> values;
    QStringList labels;
    for (const ChartValue &point : trendPoints) {
        values.append(double(point.value));
        labels.append(point.label);
    }
    QWidget *trendPill = periodPill(QStringLiteral("آخر %1 يوماً").arg(b.snapshot.days), nullptr);
    trendPill->setObjectName(QStringLiteral("trend-pill"));
    Panel trend = panel(QStringLiteral("اتجاه المبيعات"), QStringLiteral("المبيعات اليومية بالدينار العراقي"),
                        trendPill, parent);
    trend.frame->setObjectName(QStringLiteral("trend-panel"));
    trend.body->addWidget(new KorviDesktopLineChart(
        values, labels, 224, QStringLiteral("لا توجد حركة كافية لعرض المخطط."), trend.frame));
    trend.body->addSpacing(8);
    trend.body->addWidget(divider(trend.frame));
    trend.body->addSpacing(8);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(line(QStringLiteral("إجمالي الفترة"), 600, 13, kGrey, trend.frame), 1);
    KorviTextLine *total = line(trendTotalText(trendPoints), 800, 14, kInk, trend.frame);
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
    payment.body->addWidget(donutSummary(payments, paymentValues, paymentTotalText(breakdown),
                                         QStringLiteral("إجمالي المبيعات"), payment.frame));

    const int gap = b.layout.gap;
    if (b.layout.effectiveWidth >= 1180)
        return rowOf({{order.frame, 4}, {trend.frame, 7}, {payment.frame, 4}}, gap, parent);
    if (b.layout.wide) {
        QWidget *top = rowOf({{trend.frame, 6}, {order.frame, 4}}, gap, parent);
        return columnOf({top, payment.frame}, gap, parent);
    }
    return columnOf({order.frame, trend.frame, payment.frame}, gap, parent);
}

QPushButton *viewAll(const Build &b, const QString &moduleId)
{
    auto *link = new QPushButton(QStringLiteral("عرض الكل"));
    link->setObjectName(QStringLiteral("view-all-") + moduleId);
    KorviTheme::setRole(link, KorviTheme::Role::TextButton);
    link->setCursor(Qt::PointingHandCursor);
    onClick(link, b.context, [open = b.open, moduleId] { open(moduleId); });
    return link;
}

void addRows(QVBoxLayout *body, const QList<QWidget *> &rows, QWidget *owner)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            body->addWidget(divider(owner));
        body->addWidget(rows[i]);
    }
    body->addStretch(1);
}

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
        row->addWidget(new TimelineMarker(rgba(items[i].color), i + 1 < items.size(), item));
        auto *texts = new QVBoxLayout;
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

QWidget *salesPanel(const Build &b, QWidget *parent)
{
    Panel p = panel(QStringLiteral("أحدث الفواتير"), QStringLiteral("آخر عمليات البيع المسجلة"),
                    viewAll(b, QStringLiteral("sales")), parent);
    p.frame->setObjectName(QStringLiteral("sales-panel"));
    const QList<SaleRow> rows = recentSaleRows(b.snapshot, b.now);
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
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    startLoad();
}

DesktopOverviewPage::~DesktopOverviewPage() = default;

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
    } else if (status.pending() >= 1) {
        state.title = QStringLiteral("عمليات بانتظار الإرسال");
        state.line = QString::number(status.pending()) + QStringLiteral(" عملية محفوظة وستُعاد تلقائياً.");
    } else {
        state.title = QStringLiteral("متصل بالخادم");
        state.line = QStringLiteral("جميع العمليات متزامنة ومحدثة.");
    }
    state.reachable = status.online();
    state.color = troubled >= 1 ? kRed : (status.online() ? kGreen : kAmber);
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
    ++m_load;
    m_period = snapshot.days;
    m_snapshot = snapshot;
    m_failure.clear();
    m_state = LoadState::Loaded;
    showBody();
}

void DesktopOverviewPage::startLoad()
{
    const quint64 load = ++m_load;
    m_state = LoadState::Loading;
    showBody();
    runLoad(load, m_period);
}

QCoro::Task<> DesktopOverviewPage::runLoad(quint64 load, int days)
{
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
    if (!self || load != m_load)
        co_return;
    try {
        if (snapshot) {
            m_snapshot = std::move(snapshot);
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

QString DesktopOverviewPage::arrangementKey() const
{
    if (m_state != LoadState::Loaded)
        return QStringLiteral("state-%1").arg(int(m_state));
    const KorviDesktopLayout layout = KorviDesktopLayout::resolve(1.0, width(), m_compact);
    const double content = layout.width - 2.0 * layout.padding;
    const double effective = layout.effectiveWidth;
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

void DesktopOverviewPage::replaceBody(QWidget *body)
{
    if (m_body != nullptr) {
        // Later: the old body may hold the button whose click led here.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = body;
    layout()->addWidget(body);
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
        if (auto *message = panel->findChild<QLabel *>(QStringLiteral("message"))) {
            message->setMaximumHeight(int(std::ceil(QFontMetricsF(message->font()).lineSpacing() * 5)) + 2);
        }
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
    if (!m_snapshot->errors.isEmpty())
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
    list->addStretch(1);
    scroll->setWidget(content);
    replaceBody(scroll);
}

void DesktopOverviewPage::open(const QString &moduleId)
{
    if (m_openModule)
        m_openModule(moduleId);
}

void DesktopOverviewPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), rgba(kBackground));
}

void DesktopOverviewPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The arrangement follows the width's breakpoints; within one the
    // layouts stretch on their own.
    if (m_state == LoadState::Loaded && arrangementKey() != m_builtKey)
        showBody();
}
