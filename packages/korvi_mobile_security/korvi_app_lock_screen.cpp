/*
 * Draws an opaque veil with a centred card on it and reports button clicks as signals. The
 * constructor builds the whole card once; from then on present() is the single place where texts,
 * error visibility and the busy state change, and it replaces all of them on each call.
 * messageFor() turns the last authentication result into the message shown, while the error text
 * comes ready-made from the caller.
 */
#include "korvi_app_lock_screen.h"

#include "packages/korvi_mobile_design_system/korvi_centered_scroll.h"

#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace korvi::security {

namespace {

using design::createCenteredScroll;
using design::KorviIcons;
using design::KorviLabel;
using design::KorviTheme;
using design::KorviTypography;

constexpr int maxWidth = 440;

// QColor's own QRgb constructor drops the alpha byte, while fromRgba() keeps it: 0x80102030 gives
// alpha 128 here. The veil in paintEvent() is therefore opaque only if both of its theme colours
// carry alpha 255.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

KorviLabel *centred(const QString &text, int weight, qreal size, QRgb tint, QWidget *parent)
{
    auto *label = new KorviLabel(text, parent);
    label->setWordWrap(true);
    label->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignTop);
    KorviTypography::style(weight, color(tint), size).applyTo(label);
    return label;
}

// The fingerprint on a rounded teal tile.
class FingerprintTile final : public QWidget
{
public:
    explicit FingerprintTile(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(84, 84);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(KorviTheme::primaryContainer));
        painter.drawRoundedRect(QRectF(rect()), 26, 26);
        // An inset of 20 on each side of the 84 pixel tile leaves 44 by 44 for the icon.
        KorviIcons::paint(painter, QRectF(rect()).adjusted(20, 20, -20, -20), u"fingerprint",
                          color(KorviTheme::primary));
    }
};

} // namespace

KorviAppLockScreen::KorviAppLockScreen(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("korvi-app-lock-screen"));
    setAutoFillBackground(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("lockCard"));
    KorviTheme::setRole(card, KorviTheme::Role::Card);
    card->setMaximumWidth(maxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 30, 28, 24);
    // With no spacing of its own the layout adds nothing to the addSpacing() calls, so each gap is
    // exactly the number given.
    column->setSpacing(0);
    column->addWidget(new FingerprintTile(card), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto *titleLabel = centred(title, 900, 20, KorviTheme::navy, card);
    titleLabel->setObjectName(QStringLiteral("title"));
    column->addWidget(titleLabel);
    column->addSpacing(8);
    m_message = centred({}, 500, 14, KorviTheme::onSurfaceVariant, card);
    m_message->setObjectName(QStringLiteral("message"));
    column->addWidget(m_message);
    m_error = centred({}, 700, 13, KorviTheme::error, card);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->hide();
    // Spacers stay when the error label is hidden, so message and retry button are then 10 + 14 =
    // 24 apart. A visible error sits between the two gaps and pushes the buttons down.
    column->addSpacing(10);
    column->addWidget(m_error);
    column->addSpacing(14);

    m_retry =
        new design::KorviBusyButton(QStringLiteral("إعادة التحقق"), QStringLiteral("lock_open"),
                                    QStringLiteral("جارٍ التحقق..."), color(KorviTheme::onPrimary), card);
    m_retry->setObjectName(QStringLiteral("korvi-app-lock-retry"));
    column->addWidget(m_retry);
    column->addSpacing(6);
    m_serverLogin = new QPushButton(QStringLiteral("استخدام تسجيل دخول الخادم"), card);
    m_serverLogin->setObjectName(QStringLiteral("korvi-app-lock-server-login"));
    KorviTheme::setRole(m_serverLogin, KorviTheme::Role::TextButton);
    column->addWidget(m_serverLogin);

    // The card takes its full width where there is room and shrinks with the
    // window below that.
    outer->addWidget(createCenteredScroll(card, 24, this));

    connect(m_retry, &QPushButton::clicked, this, &KorviAppLockScreen::retryRequested);
    connect(m_serverLogin, &QPushButton::clicked, this, &KorviAppLockScreen::serverLoginRequested);
    // Must come after all four member widgets are created, because present() uses each of them and
    // the pointers have no initial value.
    present(std::nullopt, std::nullopt, false);
}

QString KorviAppLockScreen::messageFor(const std::optional<KorviDeviceAuthenticationResult> &lastResult)
{
    // No result yet is read as Authenticated, so both cases end in the neutral prompt at the
    // bottom. A default-constructed result would not do, since its status is Failed and would
    // report a failed attempt at the first showing.
    const KorviDeviceAuthenticationStatus status =
        lastResult ? lastResult->status : KorviDeviceAuthenticationStatus::Authenticated;
    // There is no default case: a status added to the enum without a case here would show the
    // neutral prompt.
    switch (status) {
    case KorviDeviceAuthenticationStatus::Authenticated:
        break;
    case KorviDeviceAuthenticationStatus::Cancelled:
        return QStringLiteral("تم إلغاء التحقق. تبقى بيانات الجلسة مقفلة.");
    case KorviDeviceAuthenticationStatus::Unavailable:
        return QStringLiteral("تحقق الجهاز غير متاح. يمكنك استخدام تسجيل دخول الخادم.");
    case KorviDeviceAuthenticationStatus::Failed:
        return QStringLiteral("لم ينجح التحقق من الهوية. أعد المحاولة.");
    }
    return QStringLiteral("استخدم بصمة الجهاز أو رمز القفل للمتابعة بأمان.");
}

// The arguments describe the full state, so nothing from an earlier call remains. A missing error
// empties and hides its label, whereas an error that is present but empty still shows it. Busy
// also blocks the server sign-in.
void KorviAppLockScreen::present(const std::optional<KorviDeviceAuthenticationResult> &lastResult,
                                 const std::optional<QString> &error, bool busy)
{
    m_message->setText(messageFor(lastResult));
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_retry->setBusy(busy);
    m_serverLogin->setEnabled(!busy);
}

QString KorviAppLockScreen::message() const
{
    return m_message->text();
}

QString KorviAppLockScreen::error() const
{
    return m_error->text();
}

void KorviAppLockScreen::paintEvent(QPaintEvent *)
{
    // An opaque veil: nothing of the locked page may be read through it.
    QPainter painter(this);
    // The gradient is built on each paint from the current height, so it spans the whole widget
    // after a resize.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, color(KorviTheme::background));
    gradient.setColorAt(1, color(KorviTheme::primaryContainer));
    painter.fillRect(rect(), gradient);
}

} // namespace korvi::security
