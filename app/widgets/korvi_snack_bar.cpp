#include "korvi_snack_bar.h"

#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtDebug>

#include <exception>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int kMargin = 16;    // from the window's bottom and sides
constexpr int kMaxWidth = 640; // wider bars are hard to read on a desktop
constexpr int kRadius = KorviTheme::snackBarRadius;

constexpr int kButtonGap = 8; // between the bar and a button it moves above

QWidget *hostOf(QWidget *widget)
{
    return widget != nullptr ? widget->window() : nullptr;
}

// Where the host's shown buttons lie, the bar's own left out: each as much as
// shows of it inside the views that clip it (a button scrolled out of its
// view takes no room).
QList<QRect> shownButtons(const QWidget *host, const QWidget *bar)
{
    QList<QRect> boxes;
    for (const QAbstractButton *button : host->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || bar->isAncestorOf(button))
            continue;
        QRect box(button->mapTo(host, QPoint(0, 0)), button->size());
        for (const QWidget *above = button->parentWidget(); above != nullptr && above != host;
             above = above->parentWidget())
            box &= QRect(above->mapTo(host, QPoint(0, 0)), above->size());
        if (!box.isEmpty())
            boxes.append(box);
    }
    return boxes;
}

// The foot of a bar of `size` at the bottom of the host, or, where buttons
// lie there (a dialog's button row, a page's last button), the nearest
// height above them that covers none. With no such room it stays at the
// bottom.
int footClearOfButtons(const QWidget *host, const QWidget *bar, int left, const QSize &size)
{
    const int lowest = host->height() - kMargin;
    const QList<QRect> buttons = shownButtons(host, bar);
    int foot = lowest;
    while (foot - size.height() >= kMargin) {
        const QRect placed(left, foot - size.height(), size.width(), size.height());
        int clear = foot;
        for (const QRect &button : buttons) {
            if (button.intersects(placed))
                clear = qMin(clear, button.top() - kButtonGap);
        }
        if (clear == foot)
            return foot;
        foot = clear;
    }
    return lowest;
}

} // namespace

KorviSnackBar::KorviSnackBar(QWidget *host)
    : QWidget(host)
    , m_host(host)
    , m_text(new korvi::design::KorviLabel(QString(), this))
    , m_action(new QPushButton(this))
{
    setObjectName(QStringLiteral("korviSnackBar"));
    // Lifted off the page like a floating bar; the effect draws outside the bar.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgba(KorviTheme::shadow));
    shadow->setOffset(0, 6);
    shadow->setBlurRadius(18);
    setGraphicsEffect(shadow);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 12, 12);
    row->setSpacing(12);

    m_text->setWordWrap(true);
    KorviTypography::style(700, QColor::fromRgba(KorviTheme::onInverseSurface), 13).applyTo(m_text);
    row->addWidget(m_text, 1);

    m_action->setObjectName(QStringLiteral("snackBarAction"));
    KorviTheme::setRole(m_action, KorviTheme::Role::TextButton);
    // The action reads on navy in the inverse primary colour.
    m_action->setStyleSheet(QStringLiteral("QPushButton { color: %1; }")
                                .arg(QColor::fromRgba(KorviTheme::inversePrimary).name()));
    m_action->hide();
    row->addWidget(m_action, 0, Qt::AlignVCenter);

    connect(m_action, &QPushButton::clicked, this, [this] {
        const std::function<void()> action = m_onAction;
        dismiss();
        if (!action)
            return;
        try {
            action();
        } catch (const std::exception &error) {
            qWarning("Snack bar action failed: %s", error.what());
        } catch (...) {
            qWarning("Snack bar action failed");
        }
    });

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &KorviSnackBar::dismiss);
    host->installEventFilter(this);
    QWidget::hide();
}

KorviSnackBar *KorviSnackBar::show(QWidget *anyWidgetInWindow, const QString &text, int durationMs)
{
    return show(anyWidgetInWindow, text, QString(), {}, durationMs);
}

KorviSnackBar *KorviSnackBar::show(QWidget *anyWidgetInWindow, const QString &text,
                                   const QString &actionLabel, std::function<void()> action, int durationMs)
{
    return showIn(anyWidgetInWindow, text, actionLabel, std::move(action), durationMs, false);
}

KorviSnackBar *KorviSnackBar::showError(QWidget *anyWidgetInWindow, const QString &text, int durationMs)
{
    return showIn(anyWidgetInWindow, text, QString(), {}, durationMs, true);
}

KorviSnackBar *KorviSnackBar::showIn(QWidget *anyWidgetInWindow, const QString &text,
                                     const QString &actionLabel, std::function<void()> action, int durationMs,
                                     bool error)
{
    QWidget *host = hostOf(anyWidgetInWindow);
    if (host == nullptr)
        return nullptr;
    KorviSnackBar *bar = current(host);
    if (bar == nullptr)
        bar = new KorviSnackBar(host);
    bar->present(text, actionLabel, std::move(action), durationMs, error);
    return bar;
}

KorviSnackBar *KorviSnackBar::current(QWidget *anyWidgetInWindow)
{
    QWidget *host = hostOf(anyWidgetInWindow);
    if (host == nullptr)
        return nullptr;
    return host->findChild<KorviSnackBar *>(QString(), Qt::FindDirectChildrenOnly);
}

void KorviSnackBar::present(const QString &text, const QString &actionLabel, std::function<void()> action,
                            int durationMs, bool error)
{
    m_error = error;
    ++m_shownMessage;
    m_text->setText(text);
    const bool hasAction = !actionLabel.isEmpty() && action;
    m_onAction = hasAction ? std::move(action) : std::function<void()>();
    m_action->setText(hasAction ? actionLabel : QString());
    m_action->setVisible(hasAction);
    setAccessibleName(text);
    place();
    QWidget::show();
    raise();
    update();
    if (durationMs > 0)
        m_timer.start(durationMs);
    else
        m_timer.stop();
}

QColor KorviSnackBar::background() const
{
    return QColor::fromRgba(m_error ? KorviTheme::error : KorviTheme::inverseSurface);
}

QString KorviSnackBar::text() const
{
    return m_text->text();
}

QString KorviSnackBar::actionLabel() const
{
    return m_action->isVisibleTo(this) ? m_action->text() : QString();
}

void KorviSnackBar::dismiss()
{
    m_timer.stop();
    if (isHidden())
        return;
    hide();
    Q_EMIT dismissed();
}

void KorviSnackBar::place()
{
    if (m_host == nullptr)
        return;
    const int available = m_host->width() - 2 * kMargin;
    const int barWidth = qMax(120, qMin(kMaxWidth, available));
    const int barHeight = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(barWidth)
                                                        : layout()->totalSizeHint().height();
    // Never over a button: the sheet or dialog the bar shows on keeps its
    // buttons in reach for the seconds the bar stands.
    const int left = (m_host->width() - barWidth) / 2;
    const int foot = footClearOfButtons(m_host, this, left, QSize(barWidth, barHeight));
    setGeometry(left, foot - barHeight, barWidth, barHeight);
}

bool KorviSnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && !isHidden())
        place();
    return QWidget::eventFilter(watched, event);
}

void KorviSnackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}
