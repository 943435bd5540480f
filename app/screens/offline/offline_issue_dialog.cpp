/*
 * Asks the user one of two questions about a stuck offline operation and hands the answer back to
 * a coroutine. One constructor builds both shapes of the dialog, and the radio buttons exist only
 * in the repair shape. The static functions create the dialog, open it through openAndWait and
 * translate its result code: a bool for giving up the local operation, an optional method for a
 * repair. Both buttons end in QDialog's accept or reject, so the result code alone tells whether
 * the user confirmed.
 */
#include "offline_issue_dialog.h"

#include "app/ui/korvi_dialog_wait.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// Goes through fromRgba because building a QColor straight from a QRgb drops the alpha and makes
// the colour opaque.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

} // namespace

OfflineIssueDialog::OfflineIssueDialog(Question question, const QString &suggestedMethod, QWidget *parent)
    : QDialog(parent)
    , m_question(question)
{
    // The question is fixed for the dialog's lifetime, so this one flag picks the texts, the
    // object names and whether the choices are built.
    const bool repair = question == Question::RepairPaymentMethod;
    setObjectName(repair ? QStringLiteral("korvi-offline-repair-dialog")
                         : QStringLiteral("korvi-offline-accept-server-dialog"));
    const QString title =
        repair ? QStringLiteral("إصلاح طريقة دفع البيع") : QStringLiteral("اعتماد نسخة الخادم");
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(460);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *heading = new KorviLabel(title, this);
    heading->setObjectName(QStringLiteral("title"));
    KorviTypography::style(800, color(KorviTheme::onSurface), 18).applyTo(heading);
    column->addWidget(heading);
    auto *text = new KorviLabel(
        repair ? QStringLiteral(
                     "رفض الخادم العملية لأن طريقة الدفع مفقودة. اختر الطريقة الصحيحة، وسيُنشأ UUID جديد "
                     "مع الاحتفاظ بالسجل القديم للتدقيق.")
               : QStringLiteral(
                     "سيتم تجاهل التعديل المحلي المتعارض أو الفاشل، ثم تحديث البيانات من الخادم عند توفر "
                     "الاتصال. هذا الخيار يتجاهل العملية المحلية نهائياً، ولا يمكن التراجع عنه من داخل "
                     "التطبيق."),
        this);
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    KorviTypography::style(500, color(KorviTheme::onSurfaceVariant), 14).applyTo(text);
    column->addWidget(text);

    // Exactly "credit" marks the credit choice; another value, an empty one included, marks cash.
    // One choice is therefore marked from the start and confirming needs no check for a missing
    // answer.
    if (repair) {
        auto *group = new QButtonGroup(this);
        m_cash = new QRadioButton(QStringLiteral("نقدي"), this);
        m_cash->setObjectName(QStringLiteral("korvi-offline-method-cash"));
        m_credit = new QRadioButton(QStringLiteral("آجل"), this);
        m_credit->setObjectName(QStringLiteral("korvi-offline-method-credit"));
        for (QRadioButton *choice : {m_cash, m_credit}) {
            KorviTypography::style(700, color(KorviTheme::onSurface), 14).applyTo(choice);
            group->addButton(choice);
            column->addWidget(choice);
        }
        (suggestedMethod == QLatin1String("credit") ? m_credit : m_cash)->setChecked(true);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    m_cancel->setObjectName(QStringLiteral("korvi-offline-dialog-cancel"));
    KorviTheme::setRole(m_cancel, KorviTheme::Role::TextButton);
    m_confirm = new QPushButton(repair ? QStringLiteral("إصلاح وإعادة المحاولة")
                                       : QStringLiteral("تجاهل العملية واعتماد الخادم"),
                                this);
    m_confirm->setObjectName(QStringLiteral("korvi-offline-dialog-confirm"));
    if (repair)
        m_confirm->setIcon(KorviIcons::icon(u"build", color(KorviTheme::onPrimary), 20));
    // Giving up a change for good is never the answer to a stray Enter.
    m_confirm->setAutoDefault(false);
    // Push buttons inside a dialog are auto-default unless told otherwise, so this has to be
    // turned off on both buttons; left on for one of them, Enter could press it.
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // Escape ends in reject as well, so it gives the same result as the cancel button.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// Reads the marks live instead of keeping a copy. The null check covers the accept-server
// question, which has no radio buttons and gives "cash" here.
QString OfflineIssueDialog::chosenMethod() const
{
    return m_credit != nullptr && m_credit->isChecked() ? QStringLiteral("credit") : QStringLiteral("cash");
}

QCoro::Task<bool> OfflineIssueDialog::confirmAcceptServerVersion(QWidget *parent)
{
    // The suggested method is left empty because this question never reads it.
    auto question = korvi::ui::openAndWait(new OfflineIssueDialog(Question::AcceptServerVersion, {}, parent));
    co_return co_await std::move(question) == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> OfflineIssueDialog::choosePaymentMethod(QWidget *parent,
                                                                            QString suggestedMethod)
{
    auto *dialog = new OfflineIssueDialog(Question::RepairPaymentMethod, suggestedMethod, parent);
    // The answer lives in a shared string held by both the handler and this coroutine. It is
    // filled while the dialog emits accepted, so nothing after the wait has to touch the dialog.
    auto method = std::make_shared<QString>();
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, method] { *method = dialog->chosenMethod(); });
    auto question = korvi::ui::openAndWait(dialog);
    // Without confirmation the handler has not run and the string is still empty, so the result is
    // no value instead of an empty method.
    if (co_await std::move(question) != QDialog::Accepted)
        co_return std::nullopt;
    co_return *method;
}
