/*
 * Builds the team page's dialogs and turns their outcomes into a bool, an accepted dialog or an
 * error message. The password dialog runs its request in a coroutine: it checks the texts, marks
 * itself busy, waits, and then either closes or stays open with the error. Its busy flag is what
 * blocks a second request and holds the dialog open in the meantime. The permissions dialog sends
 * nothing; its constructor lays out what it derives from the member it is given.
 */
#include "team_member_dialogs.h"

#include "app/models/failure_text.h"
#include "app/screens/account/account_password_field.h"
#include "app/screens/team/team_member_view.h"
#include "app/services/transport/api_exception.h"
#include "app/services/team_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::models::TeamMember;
using korvi::models::TeamPermission;
using korvi::ui::textLabel;

namespace {

QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// The glyph is a character that needs the icon font, so text and font have to be set together. The
// tint goes in through the palette's WindowText role, which labels draw their text with.
KorviLabel *iconLabel(const QString &icon, qreal size, QRgb tint, QWidget *parent)
{
    auto *label = new KorviLabel(KorviIcons::glyph(icon), parent);
    label->setFont(KorviIcons::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, rgb(tint));
    label->setPalette(palette);
    return label;
}

QPushButton *textButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    KorviTheme::setRole(button, KorviTheme::Role::TextButton);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter in a text
    // field could then press this one.
    button->setAutoDefault(false);
    // Not the dialog's Enter, but its own when it has the focus.
    korvi::ui::pressWithEnter(button);
    return button;
}

} // namespace

namespace team_dialogs {

// The frame is created under `parent`, but the caller still has to put it into a layout.
QFrame *securityNotice(const QString &text, QWidget *parent)
{
    QFrame *frame = korvi::ui::cardFrame(parent);
    frame->setObjectName(QStringLiteral("team-security-notice"));
    // Without this a plain child widget does not fill its background, and the Window colour set
    // below would not show.
    frame->setAutoFillBackground(true);
    QPalette tint = frame->palette();
    tint.setColor(QPalette::Window, rgb(KorviTheme::primaryContainer));
    frame->setPalette(tint);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // Aligned to the top so the icon stays beside the first line when the text takes several. The
    // text gets the remaining width through its stretch of 1.
    row->addWidget(iconLabel(QStringLiteral("shield"), 22, KorviTheme::primary, frame), 0, Qt::AlignTop);
    row->addWidget(textLabel(text, 600, 12.5, KorviTheme::onPrimaryContainer, frame), 1);
    return frame;
}

// The strings are taken by value because this is a coroutine: its frame then owns them, and a
// caller's temporaries may go while it is suspended.
QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString confirmText, bool danger)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("team-confirm"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto *heading = textLabel(title, 800, 17, KorviTheme::onSurface, dialog);
    column->addWidget(heading);
    auto *body = textLabel(text, 500, 13.5, KorviTheme::onSurfaceVariant, dialog);
    body->setLogicalAlignment(Qt::AlignHCenter);
    body->setMinimumWidth(420);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = textButton(QStringLiteral("إلغاء"), QStringLiteral("team-confirm-cancel"), dialog);
    auto *accept = new QPushButton(confirmText, dialog);
    accept->setObjectName(QStringLiteral("team-confirm-accept"));
    KorviTheme::setRole(accept, KorviTheme::Role::FilledButton);
    // Neither button takes Enter for the dialog as a whole, so confirming needs a click or the
    // focus on the button.
    accept->setAutoDefault(false);
    korvi::ui::pressWithEnter(accept);
    // The style sheet paints the filled role over any palette colour: the
    // red comes from its own rule.
    if (danger)
        accept->setProperty(KorviTheme::dangerProperty, true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    // Cancelling and Escape both end in reject(), so they give false; accept() gives true.
    co_return result == QDialog::Accepted;
}

// An exception_ptr can only be examined by throwing it again. `failure` must not be null, since
// rethrowing a null pointer is undefined.
QString failureSentence(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const korvi::services::ApiException &e) {
        // An ApiException with a blank message falls out of the try block and gets its sentence
        // the same way as other failures.
        if (!e.message().trimmed().isEmpty())
            return e.message();
    } catch (...) {
    }
    return korvi::userMessageOf(failure).value_or(QStringLiteral("تعذر تنفيذ العملية."));
}

} // namespace team_dialogs

// --- the temporary password ----------------------------------------------------

TeamPasswordResetDialog::TeamPasswordResetDialog(std::shared_ptr<korvi::services::TeamApi> api,
                                                 TeamMember member, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_member(std::move(member))
    , m_password(new AccountPasswordField(QStringLiteral("كلمة المرور المؤقتة"),
                                          QStringLiteral("team-reset-password"), {}, true, this))
    , m_confirmation(new AccountPasswordField(QStringLiteral("تأكيد كلمة المرور"),
                                              QStringLiteral("team-reset-confirmation"), {}, false, this))
    , m_issue(new KorviBusyButton(QStringLiteral("إصدار كلمة المرور"), QStringLiteral("key"),
                                  QStringLiteral("إصدار كلمة المرور"), rgb(KorviTheme::onPrimary), this))
    , m_cancel(textButton(QStringLiteral("إلغاء"), QStringLiteral("team-reset-cancel"), this))
{
    setObjectName(QStringLiteral("team-reset-dialog"));
    const QString title = QStringLiteral("كلمة مرور مؤقتة — ") + m_member.name;
    setWindowTitle(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(textLabel(title, 800, 17, KorviTheme::onSurface, this));
    column->addWidget(team_dialogs::securityNotice(
        QStringLiteral("سيتم إلغاء جميع جلسات الموظف، وسيُطلب منه تغيير كلمة المرور عند الدخول التالي."),
        this));
    column->addWidget(m_password);
    column->addWidget(m_confirmation);
    setMinimumWidth(480);
    // One eye for both fields.
    const auto showHidden = [this] {
        // The password field holds the state and the confirmation copies it, so the two cannot
        // drift apart as long as changes pass through here.
        const bool hidden = m_password->isTextHidden();
        m_confirmation->setTextHidden(hidden);
        m_password->visibilityAction()->setToolTip(hidden ? QStringLiteral("إظهار كلمة المرور")
                                                          : QStringLiteral("إخفاؤها"));
    };
    // The field's signal is taken as a request: the flip itself happens here, and showHidden()
    // then carries it to the second field and the tooltip.
    connect(m_password, &AccountPasswordField::visibilityToggled, this, [this, showHidden] {
        m_password->setTextHidden(!m_password->isTextHidden());
        showHidden();
    });
    // Run once at the start so that both fields agree and the tooltip is set before the first
    // click.
    showHidden();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_issue->setObjectName(QStringLiteral("team-reset-issue"));
    KorviTheme::setRole(m_issue, KorviTheme::Role::FilledButton);
    m_issue->setAutoDefault(false);
    korvi::ui::pressWithEnter(m_issue);
    connect(m_cancel, &QPushButton::clicked, this, &TeamPasswordResetDialog::reject);
    // issue() is a coroutine and returns to the event loop while the request runs. The empty
    // callback is enough because issue() deals with both success and failure itself.
    connect(m_issue, &QPushButton::clicked, this, [this] { QCoro::connect(issue(), this, [] {}); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_issue);
    column->addLayout(buttons);
}

// Covers a dialog destroyed without having been closed, for example along with its parent. The
// fields are child widgets, which ~QWidget deletes later, so they still exist here.
TeamPasswordResetDialog::~TeamPasswordResetDialog()
{
    wipe();
}

void TeamPasswordResetDialog::wipe()
{
    m_password->clearText();
    m_confirmation->clearText();
}

// The flag matters besides the buttons' look: Escape and the window's close do not go through a
// button, so reject() and closeEvent() read m_busy.
void TeamPasswordResetDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_issue->setBusy(busy);
    m_cancel->setEnabled(!busy);
}

void TeamPasswordResetDialog::reject()
{
    // Escape and "إلغاء" wait for the request that runs.
    if (m_busy)
        return;
    // Clearing comes before the base call, so the texts are gone by the time the dialog reports
    // its end.
    wipe();
    QDialog::reject();
}

// While busy the event is ignored, which keeps the window open. Otherwise QDialog::closeEvent()
// calls reject() on a visible dialog, and the texts are wiped there.
void TeamPasswordResetDialog::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QCoro::Task<> TeamPasswordResetDialog::issue()
{
    // A second call during a running request ends here without sending anything.
    if (m_busy)
        co_return;
    // Taken as typed, without trimming, so spaces count as characters. The local copies also
    // remain valid while the coroutine is suspended, whatever happens to the fields.
    const QString password = m_password->edit()->text();
    const QString confirmation = m_confirmation->edit()->text();
    // Eight characters pass and seven do not. Both checks run before either is reported, so one
    // try can mark both fields; seven characters typed twice the same fail on the length alone.
    const bool longEnough = password.size() >= 8;
    const bool same = confirmation == password;
    m_password->setError(longEnough ? QString() : QStringLiteral("استخدم 8 أحرف على الأقل."));
    m_confirmation->setError(same ? QString() : QStringLiteral("كلمتا المرور غير متطابقتين."));
    // Also stops when there is no api. The busy state has not begun yet, so nothing has to be
    // undone.
    if (!longEnough || !same || !m_api)
        co_return;
    setBusy(true);
    // The dialog can be destroyed during the wait, so `self` has to be tested before a member is
    // touched again.
    const QPointer<TeamPasswordResetDialog> self(this);
    // This copy keeps the api object alive until the request ends, even if the dialog and its
    // m_api go first.
    const std::shared_ptr<korvi::services::TeamApi> api = m_api;
    std::exception_ptr failure;
    try {
        auto sending = api->resetPassword(m_member.membershipId, password, confirmation);
        co_await std::move(sending);
    } catch (...) {
        // Kept instead of handled on the spot, so that success and failure both pass the check
        // that the dialog still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Has to come before both outcomes: after a failure the dialog stays open, and it could be
    // neither closed nor retried while still busy.
    setBusy(false);
    if (failure) {
        KorviSnackBar::showError(this, team_dialogs::failureSentence(failure));
        co_return;
    }
    // accept() does not pass through reject(), so the texts are wiped here on success.
    wipe();
    accept();
}

// --- the permissions --------------------------------------------------------------

TeamPermissionsDialog::TeamPermissionsDialog(const TeamMember &member, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("team-permissions"));
    setWindowTitle(member.name);
    // Limits the window; a longer list scrolls inside it.
    setMaximumSize(720, 680);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    // The avatar shows the first character of the trimmed name, or a question mark when the name
    // is blank, as on the card.
    const QString name = member.name.trimmed();
    auto *avatar = new KorviLabel(name.isEmpty() ? QStringLiteral("؟") : name.left(1), this);
    avatar->setFixedSize(64, 64);
    avatar->setLogicalAlignment(Qt::AlignCenter);
    KorviTypography::style(900, rgb(KorviTheme::primary), 24).applyTo(avatar);
    avatar->setAutoFillBackground(true);
    QPalette pale = avatar->palette();
    pale.setColor(QPalette::Window, rgb(KorviTheme::primaryContainer));
    avatar->setPalette(pale);
    head->addWidget(avatar, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(member.name, 800, 17, KorviTheme::onSurface, this));
    titles->addWidget(textLabel(team_view::roleText(member), 500, 12.5, KorviTheme::onSurfaceVariant, this));
    head->addLayout(titles, 1);
    m_close = textButton(QStringLiteral("إغلاق"), QStringLiteral("team-permissions-close"), this);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(head);

    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    const QList<TeamPermission> permissions = team_view::displayPermissions(member);
    // A list the server did not send is computed here from the role.
    m_notice =
        team_view::permissionsFromRoles(member) && !permissions.isEmpty()
            ? QStringLiteral("صلاحيات محسوبة حسب الدور؛ لم يُرجع الخادم قائمة لهذا الموظف.")
            : QStringLiteral("هذه هي الصلاحيات الفعلية المعادة من الخادم وفق دور الموظف. يتحقق الخادم منها "
                             "مرة أخرى عند كل إجراء محمي.");
    // The role-based wording needs both a list worked out from the role and at least one entry. An
    // empty list gets the other wording, followed by the extra label below.
    body->addWidget(team_dialogs::securityNotice(m_notice, content));
    body->addWidget(textLabel(QStringLiteral("الصلاحيات المتاحة (") + QString::number(permissions.size()) +
                                  QLatin1Char(')'),
                              800, 14, KorviTheme::onSurface, content));
    if (permissions.isEmpty()) {
        auto *none =
            textLabel(QStringLiteral("لم يُرجع الخادم صلاحيات لهذا الدور. سيمنع الخادم أي إجراء يحتاج "
                                     "إذناً غير متاح."),
                      600, 12.5, KorviTheme::onSurfaceVariant, content);
        none->setObjectName(QStringLiteral("team-permissions-empty"));
        body->addWidget(none);
    }
    for (const TeamPermission &permission : permissions) {
        // Recorded in the order of the rows, so shownKeys() matches what is on screen.
        m_keys.append(permission.name);
        QFrame *row = korvi::ui::cardFrame(content);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(10);
        line->addWidget(iconLabel(QStringLiteral("check_circle"), 20, KorviTheme::primary, row), 0,
                        Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(textLabel(permission.label, 700, 13, KorviTheme::onSurface, row));
        auto *key = textLabel(permission.name, 500, 10.5, KorviTheme::onSurfaceVariant, row);
        // Fixes the key's direction even when the dialog runs from right to left.
        key->setLayoutDirection(Qt::LeftToRight);
        texts->addWidget(key);
        line->addLayout(texts, 1);
        body->addWidget(row);
    }
    // Takes up the spare height, so a short list stays at the top and its rows are not stretched.
    body->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, which fits with the horizontal bar being
    // off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setMinimumWidth(560);
    // Read after the rows are added, because the hint depends on them. A content height of 200
    // gives a minimum of 200, while 900 gives 480 and the rest scrolls.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 480));
    column->addWidget(scroll, 1);
}
