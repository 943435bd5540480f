/*
 * Runs a sign-in from the typed phone and password to the handover of the session. The scaffold's
 * submit signal starts one coroutine, which marks the page busy, awaits the backend, then awaits
 * the continuation given to the constructor. Errors thrown by either await end as one text in the
 * snack bar, after which the form is released. The page may be deleted during an await, so the
 * coroutine checks a guarded pointer before it touches a member again.
 */
#include "login_page.h"

#include "app/services/auth_api.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_transport_exception.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_auth_scaffold.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using korvi::design::KorviAuthFeature;
using korvi::design::KorviAuthScaffold;
using korvi::services::ApiException;
using korvi::services::ApiTransportException;

namespace {

KorviAuthScaffold::Content loginContent()
{
    KorviAuthScaffold::Content content;
    content.smallLabel = QStringLiteral("تطبيق إدارة الصيدلية");
    content.formSubtitle = QStringLiteral("استخدم حساب الإدارة المعتمد.");
    content.headline = QStringLiteral("إدارة صيدليتك من لوحة واحدة.");
    content.description =
        QStringLiteral("تابع المبيعات والمخزون والتقارير وإعادة التزويد مع صلاحيات آمنة لكل مستخدم.");
    content.icon = QStringLiteral("dashboard");
    content.features = {
        KorviAuthFeature{QStringLiteral("point_of_sale"), QStringLiteral("مبيعات")},
        KorviAuthFeature{QStringLiteral("inventory_2"), QStringLiteral("مخزون")},
        KorviAuthFeature{QStringLiteral("query_stats"), QStringLiteral("تقارير")},
        KorviAuthFeature{QStringLiteral("admin_panel_settings"), QStringLiteral("صلاحيات")},
    };
    content.submitLabel = QStringLiteral("دخول إلى لوحة الإدارة");
    return content;
}

} // namespace

LoginPage::LoginPage(korvi::services::AuthApi &authApi, SignedIn signedIn, QWidget *parent)
    : QWidget(parent)
    , m_authApi(authApi)
    , m_signedIn(std::move(signedIn))
    , m_scaffold(new KorviAuthScaffold(loginContent(), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);
    korvi::ui::takePhoneNumbers(m_scaffold->phoneField());
    // QCoro starts the coroutine at once; connect ties only the empty completion callback to the
    // page's lifetime, not the sign-in itself, which can outlive the page.
    connect(m_scaffold, &KorviAuthScaffold::submitRequested, this,
            [this] { QCoro::connect(submit(), this, [] {}); });
}

void LoginPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the page again leaves the focus where the user put it.
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // After the window has taken the page in, so the focus is not lost to
    // whatever the window gives it first.
    const QPointer<LoginPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->m_scaffold->phoneField()->setFocus(Qt::OtherFocusReason);
    });
}

QString LoginPage::failedText()
{
    return QStringLiteral("تعذر تسجيل الدخول. حاول مرة أخرى.");
}

QString LoginPage::timedOutText()
{
    return QStringLiteral("تعذر الوصول إلى الخادم ضمن المهلة. تحقق من الاتصال ثم أعد المحاولة.");
}

QString LoginPage::connectionFailedText()
{
    return QStringLiteral("تعذر الاتصال بالخادم. تحقق من الاتصال ثم أعد المحاولة.");
}

QCoro::Task<> LoginPage::submit()
{
    if (m_busy)
        co_return;
    // Set before the first await, so a second submit that arrives while the backend is working
    // meets the check above and returns.
    setBusy(true);
    QPointer<LoginPage> self(this);
    // Holds the text to show until the handlers are left, so that the page's survival is checked
    // once for all of them.
    std::optional<QString> failure;
    try {
        auto login = m_authApi.login(korvi::ui::phoneDigits(m_scaffold->phoneField()->text()),
                                     m_scaffold->passwordField()->text());
        AuthSession session = co_await std::move(login);
        // Deleted while the backend was answering: the session is dropped and the continuation is
        // not called.
        if (!self)
            co_return;
        // A copy: the continuation replaces (and deletes) this page.
        const SignedIn signedIn = m_signedIn;
        auto continuation = signedIn(std::move(session));
        co_await std::move(continuation);
    } catch (const ApiException &error) {
        failure = error.message();
    } catch (const ApiTransportException &error) {
        // Shown rather than left to a crash report: the user must learn that
        // nothing happened and may try again.
        switch (error.kind()) {
        case ApiTransportException::Kind::TimedOut:
            failure = timedOutText();
            break;
        case ApiTransportException::Kind::CertificateRejected:
            failure = error.message();
            break;
        case ApiTransportException::Kind::ConnectionFailed:
            failure = connectionFailedText();
            break;
        }
    } catch (const std::exception &error) {
        // The exception's own text goes to the log only; the user gets the general sentence.
        qWarning("Sign-in failed: %s", error.what());
        failure = failedText();
    } catch (...) {
        failure = failedText();
    }
    if (!self)
        co_return;
    if (failure)
        KorviSnackBar::show(this, *failure);
    // Reached after a success too, so a page that the continuation left in place can be used
    // again.
    setBusy(false);
}

void LoginPage::setBusy(bool busy)
{
    // The flag guards submit(), while the scaffold is told separately; setting both here keeps
    // them in step.
    m_busy = busy;
    m_scaffold->setBusy(busy);
}
