/*
 * Asks the cashier small questions in dialogs and lets a coroutine wait for the answer. Both
 * dialogs turn their buttons into a QDialog result code; the static ask() functions create the
 * dialog, await that code through korvi::ui::openAndWait and convert it to a typed answer. The
 * number dialog also needs its field's text, which is copied out while the accepted signal is
 * delivered. The leave dialog needs no such copy, since its answer is the result code itself. A
 * result that confirms nothing comes back as nullopt or Stay.
 */
#include "desktop_pos_dialogs.h"

#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_digits_validator.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

KorviLabel *titleLabel(const QString &text)
{
    auto *label = new KorviLabel(text);
    label->setFont(KorviTypography::font(800, 17));
    label->setWordWrap(true);
    return label;
}

// The buttons and the row have no parent here; adding the row to a dialog's layout gives them one.
// The returned row can still be extended, as the leave dialog does with its third button.
QHBoxLayout *buttonRow(QPushButton *no, QPushButton *yes)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    KorviTheme::setRole(no, KorviTheme::Role::TextButton);
    row->addWidget(no);
    row->addWidget(yes);
    return row;
}

} // namespace

DesktopPosNumberDialog::DesktopPosNumberDialog(const QString &title, const QString &caption,
                                               const QString &helper, qint64 value, QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(QString::number(value)))
    , m_cancel(new QPushButton(QStringLiteral("إلغاء")))
    , m_apply(new QPushButton(QStringLiteral("تطبيق")))
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("pos-number-dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    column->addWidget(titleLabel(title));
    auto *captionLabel = new KorviLabel(caption);
    captionLabel->setFont(KorviTypography::font(700, 13));
    column->addWidget(captionLabel);
    korvi::ui::takeWholeNumbers(m_field);
    m_field->setLayoutDirection(Qt::LeftToRight);
    // With the current figure selected, the first digit typed replaces it instead of being added
    // to it.
    m_field->selectAll();
    column->addWidget(m_field);
    if (!helper.isEmpty()) {
        auto *helperLabel = new KorviLabel(helper);
        helperLabel->setFont(KorviTypography::font(500, 12));
        column->addWidget(helperLabel);
    }
    column->addSpacing(6);
    column->addLayout(buttonRow(m_cancel, m_apply));
    setMinimumWidth(380);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Return in a line edit travels on to the dialog, which would click a default button as well.
    // With no default or auto-default button, returnPressed is the one way Enter in the field
    // reaches accept().
    m_apply->setDefault(false);
    m_apply->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    setFocusProxy(m_field);
    m_field->setFocus();
}

std::optional<qint64> DesktopPosNumberDialog::readInteger(const QString &text)
{
    // Digits are converted first because toLongLong reads by the C locale. The sign and size of
    // the figure are not judged here: "0" gives 0 and "-5" gives -5, so a caller with a narrower
    // range must test for it.
    const QString trimmed = korvi::ui::latinDigits(text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<qint64> DesktopPosNumberDialog::value() const
{
    return readInteger(m_field->text());
}

QCoro::Task<std::optional<qint64>> DesktopPosNumberDialog::ask(QWidget *parent, QString title,
                                                               QString caption, QString helper, qint64 value)
{
    auto *dialog = new DesktopPosNumberDialog(title, caption, helper, value, parent);
    // The lambda and the coroutine share this value, so the text is read while the dialog surely
    // exists and nothing after the wait touches the dialog pointer.
    auto answer = std::make_shared<std::optional<qint64>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->value(); });
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

QString DesktopPosLeaveDialog::title()
{
    return QStringLiteral("الفاتورة الحالية غير مكتملة");
}

QString DesktopPosLeaveDialog::text()
{
    return QStringLiteral("في الفاتورة مواد لم تُبع. علّقها لتجدها في الفواتير المعلقة على هذا الجهاز، "
                          "أو تابع دون حفظها.");
}

DesktopPosLeaveDialog::DesktopPosLeaveDialog(QWidget *parent)
    : QDialog(parent)
    , m_stay(new QPushButton(QStringLiteral("إلغاء")))
    , m_drop(new QPushButton(QStringLiteral("متابعة دون تعليق")))
    , m_hold(new QPushButton(QStringLiteral("تعليق ومتابعة")))
{
    setWindowTitle(title());
    setObjectName(QStringLiteral("pos-leave-dialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(titleLabel(title()));
    auto *body = new KorviLabel(text());
    body->setWordWrap(true);
    column->addWidget(body);
    // The drop button goes in as the row's last one and the hold button is appended after it, so
    // the reading order is stay, drop, hold.
    QHBoxLayout *row = buttonRow(m_stay, m_drop);
    KorviTheme::setRole(m_drop, KorviTheme::Role::OutlinedButton);
    row->addWidget(m_hold);
    column->addLayout(row);
    setMinimumWidth(460);
    connect(m_stay, &QPushButton::clicked, this, &QDialog::reject);
    // The enum's numbers serve as result codes: Stay is 0, Hold 1 and Drop 2. Stay has to keep the
    // value of QDialog::Rejected, 0; if Hold or Drop had it, dismissing the dialog would count as
    // that choice.
    connect(m_drop, &QPushButton::clicked, this, [this] { done(int(Choice::Drop)); });
    connect(m_hold, &QPushButton::clicked, this, [this] { done(int(Choice::Hold)); });
    // Focus starts on the choice that keeps the invoice, so pressing the focused button at once
    // does not drop the lines.
    m_hold->setFocus();
}

QCoro::Task<DesktopPosLeaveDialog::Choice> DesktopPosLeaveDialog::ask(QWidget *parent)
{
    auto waiting = korvi::ui::openAndWait(new DesktopPosLeaveDialog(parent));
    const int result = co_await std::move(waiting);
    if (result == int(Choice::Hold) || result == int(Choice::Drop))
        co_return Choice(result);
    co_return Choice::Stay;
}
