#include "account_security_page.h"

#include "app/services/account_security_api.h"
#include "app/services/api_exception.h"
#include "app/ui/korvi_page_backdrop.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using korvi::design::KorviLabel;

namespace {

QLineEdit *passwordField(const QString &placeholder, const QString &name)
{
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->setObjectName(name);
    return field;
}

} // namespace

AccountSecurityPage::AccountSecurityPage(std::unique_ptr<korvi::services::AccountSecurityApi> api,
                                         bool forced, PasswordChanged passwordChanged, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_forced(forced)
    , m_passwordChanged(std::move(passwordChanged))
    , m_current(
          passwordField(QStringLiteral("كلمة المرور الحالية"), QStringLiteral("korvi-current-password")))
    , m_new(passwordField(QStringLiteral("كلمة المرور الجديدة"), QStringLiteral("korvi-new-password")))
    , m_confirmation(passwordField(QStringLiteral("تأكيد كلمة المرور الجديدة"),
                                   QStringLiteral("korvi-confirm-password")))
    , m_submit(new QPushButton(QStringLiteral("تغيير كلمة المرور")))
{
    setObjectName(QStringLiteral("korvi-account-security"));
    auto *content = new QWidget;
    content->setMaximumWidth(520);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(12);
    column->addWidget(new KorviLabel(QStringLiteral("تغيير كلمة المرور")));
    if (m_forced)
        column->addWidget(
            new KorviLabel(QStringLiteral("يجب تغيير كلمة المرور قبل متابعة استخدام التطبيق.")));
    column->addWidget(m_current);
    column->addWidget(m_new);
    column->addWidget(m_confirmation);
    m_submit->setObjectName(QStringLiteral("korvi-change-password"));
    column->addWidget(m_submit);
    column->addStretch(1);
    connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });

    auto *center = new QWidget;
    auto *centerLayout = new QVBoxLayout(center);
    centerLayout->addWidget(content, 0, Qt::AlignHCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KorviPageBackdrop(center, this));
}

AccountSecurityPage::~AccountSecurityPage() = default;

QString AccountSecurityPage::mismatchText()
{
    return QStringLiteral("تعذر تغيير كلمة المرور: كلمتا المرور الجديدتان غير متطابقتين.");
}

QString AccountSecurityPage::failedText()
{
    return QStringLiteral("تعذر تغيير كلمة المرور. حاول مرة أخرى.");
}

QCoro::Task<> AccountSecurityPage::submit()
{
    if (m_busy)
        co_return;
    if (m_new->text() != m_confirmation->text() || m_new->text().isEmpty()) {
        KorviSnackBar::show(this, mismatchText());
        co_return;
    }
    m_busy = true;
    m_submit->setEnabled(false);
    QPointer<AccountSecurityPage> self(this);
    PasswordChanged passwordChanged = m_passwordChanged;
    std::optional<QString> failure;
    try {
        auto changing = m_api->changePassword(m_current->text(), m_new->text(), m_confirmation->text());
        co_await std::move(changing);
    } catch (const korvi::services::ApiException &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        qWarning("Password change failed: %s", error.what());
        failure = failedText();
    } catch (...) {
        failure = failedText();
    }
    if (!self)
        co_return;
    self->m_busy = false;
    self->m_submit->setEnabled(true);
    if (failure) {
        KorviSnackBar::show(self, *failure);
        co_return;
    }
    // The continuation replaces this page: nothing of it is touched after.
    if (passwordChanged) {
        try {
            auto continuing = passwordChanged();
            co_await std::move(continuing);
        } catch (...) {
            qWarning("Continuing after the password change failed");
        }
    }
}
