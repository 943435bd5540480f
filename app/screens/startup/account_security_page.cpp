/*
 * Shows the signed-in account's profile and lets the user change the password, end the sessions of
 * other devices and, when the application supplies the work for it, sign out. The constructor
 * builds a stack of a spinner and a scrolling form, then starts the first profile read, which
 * decides when the form appears. Button presses and the return key start coroutines on the page's
 * API client, and their outcomes come back as snack bar messages. The page can be deleted while
 * any of them waits, so each holds a guarded pointer to it and tests that before touching a member
 * again.
 */
#include "account_security_page.h"

#include "app/security/korvi_access_policy.h"

#include "app/screens/account/account_password_field.h"
#include "app/screens/account/other_devices_logout_dialog.h"
#include "app/services/account_security_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_busy_press.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWheelEvent>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::AccountProfile;
using korvi::services::ApiException;

namespace {

using korvi::ui::cardFrame;
using korvi::ui::PageTitleBar;
using korvi::ui::textLabel;

constexpr int listPadding = 16;
constexpr int contentMaxWidth = 640;

const QString loadFailedText = QStringLiteral("تعذر قراءة بيانات الحساب.");
const QString changeFailedText = QStringLiteral("تعذر تغيير كلمة المرور.");
const QString otherDevicesFailedText = QStringLiteral("تعذر إنهاء جلسات الأجهزة الأخرى.");

QColor color(QRgb rgb)
{
    // fromRgba keeps the alpha in the top byte, which the plain QColor constructor from a QRgb
    // would drop.
    return QColor::fromRgba(rgb);
}

KorviLabel *iconLabel(const QString &name, int size, QRgb tint, QWidget *parent)
{
    auto *label = new KorviLabel(KorviIcons::glyph(name), parent);
    label->setFont(KorviIcons::font(size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color(tint));
    label->setPalette(palette);
    // The box is a little larger than the glyph: the warning icon of 26 gets a square of 30.
    label->setFixedSize(size + 4, size + 4);
    label->setLogicalAlignment(Qt::AlignCenter);
    return label;
}

// A failure other than the client's ApiException: its text is not for the
// user, so it is logged (it names no password) and a fixed sentence is shown.
QString unexpectedFailure(const char *what, const QString &shown)
{
    // The bare throw raises the exception being handled again so that its type can be told apart
    // here. This must therefore be called from inside a catch block; with no exception in flight,
    // the throw ends the program.
    try {
        throw;
    } catch (const std::exception &error) {
        qWarning("%s: %s", what, error.what());
    } catch (...) {
        qWarning("%s", what);
    }
    return shown;
}

} // namespace

AccountSecurityPage::AccountSecurityPage(std::unique_ptr<korvi::services::AccountSecurityApi> api,
                                         bool forced, PasswordChanged passwordChanged, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_forced(forced)
    , m_passwordChanged(std::move(passwordChanged))
{
    setObjectName(QStringLiteral("korvi-account-security"));
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new PageTitleBar(title(), this);
    layout->addWidget(m_titleBar);

    m_stack = new QStackedWidget(this);
    auto *progress = new QWidget(m_stack);
    auto *progressLayout = new QVBoxLayout(progress);
    auto *spinner = new KorviSpinner(40, color(KorviTheme::primary), progress);
    spinner->setObjectName(QStringLiteral("korvi-account-security-loading"));
    progressLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // The order of insertion matters: the spinner is index 0 and the form index 1, and setLoading
    // picks between them by number.
    m_stack->addWidget(progress);
    m_stack->addWidget(buildList());
    layout->addWidget(m_stack, 1);

    setLoading(true);
    // The read runs on its own and the constructor returns at its first wait. The page given here
    // only guards the empty callback; it does not stop the coroutine when the page goes, which is
    // why load checks for that itself.
    QCoro::connect(load(), this, [] {});
}

// Defined here, where AccountSecurityApi is a complete type, as destroying a unique_ptr to it
// requires.
AccountSecurityPage::~AccountSecurityPage() = default;

// Builds the scrolling form and connects its controls. It fills the members that load, validate
// and the visibility handlers use, so it has to run before the first read starts.
QWidget *AccountSecurityPage::buildList()
{
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("korvi-account-security-list"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel events over the list reach the viewport and not the scroll area itself, so the filter
    // sits there.
    m_scroll->viewport()->installEventFilter(this);

    auto *page = new QWidget;
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(listPadding, listPadding, listPadding, listPadding);
    auto *content = new QWidget(page);
    content->setMaximumWidth(contentMaxWidth);
    pageLayout->addStretch(1);
    // The stretch of 1000 against 1 on each side gives the content nearly all the width until it
    // meets its maximum; what is left is then shared by the two sides. In a viewport 1000 wide,
    // 968 remain inside the padding, the content takes 640 and about 164 stay free on each side.
    pageLayout->addWidget(content, 1000, Qt::AlignTop);
    pageLayout->addStretch(1);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(buildWarningCard());
    m_profileCard = buildProfileCard();
    column->addWidget(m_profileCard);

    auto *heading = textLabel(QStringLiteral("تغيير كلمة المرور"), 800, 17, KorviTheme::onSurface, content);
    column->addWidget(heading);

    m_current = new AccountPasswordField(QStringLiteral("كلمة المرور الحالية"),
                                         QStringLiteral("korvi-current-password"), {}, true, content);
    m_new =
        new AccountPasswordField(QStringLiteral("كلمة المرور الجديدة"), QStringLiteral("korvi-new-password"),
                                 QStringLiteral("8 أحرف على الأقل."), true, content);
    // Shown or hidden together with the new password; no eye button of its own.
    m_confirmation = new AccountPasswordField(QStringLiteral("تأكيد كلمة المرور الجديدة"),
                                              QStringLiteral("korvi-confirm-password"), {}, false, content);
    column->addWidget(m_current);
    column->addWidget(m_new);
    column->addWidget(m_confirmation);
    connect(m_current, &AccountPasswordField::visibilityToggled, this,
            [this] { m_current->setTextHidden(!m_current->isTextHidden()); });
    connect(m_new, &AccountPasswordField::visibilityToggled, this, [this] {
        // The new state is worked out once from the new password and given to both fields, so the
        // two can't drift apart as they could if each were flipped by itself.
        const bool hidden = !m_new->isTextHidden();
        m_new->setTextHidden(hidden);
        m_confirmation->setTextHidden(hidden);
    });

    m_submit = new KorviBusyButton(QStringLiteral("تغيير كلمة المرور"), QStringLiteral("lock_reset"),
                                   QString(), color(KorviTheme::onPrimary), content);
    m_submit->setObjectName(QStringLiteral("korvi-change-password"));
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_submit);
    connect(m_submit, &QPushButton::clicked, this, [this] { QCoro::connect(changePassword(), this, [] {}); });
    for (AccountPasswordField *field : {m_current, m_new, m_confirmation}) {
        // Return in any of the three fields submits the form just as the button does.
        connect(field->edit(), &QLineEdit::returnPressed, this, [this] {
            if (!m_saving)
                QCoro::connect(changePassword(), this, [] {});
        });
    }

    // The spacer adds to the column's own spacing: 18 - 14 = 4 extra, for a gap of 18 before the
    // next button.
    column->addSpacing(18 - column->spacing());
    // Drawn as one group of icon and label: the style sheet's own drawing
    // puts the icon of a wide right-to-left button far from its label.
    const QString otherDevicesLabel = QStringLiteral("تسجيل خروج الأجهزة الأخرى");
    m_otherDevices = new KorviBusyButton(otherDevicesLabel, QStringLiteral("devices"), otherDevicesLabel,
                                         color(KorviTheme::navy), content);
    m_otherDevices->setObjectName(QStringLiteral("korvi-logout-other-devices"));
    KorviTheme::setRole(m_otherDevices, KorviTheme::Role::OutlinedButton);
    column->addWidget(m_otherDevices);
    connect(m_otherDevices, &QPushButton::clicked, this, &AccountSecurityPage::confirmLogoutOtherDevices);

    m_signOut = new KorviBusyButton(QStringLiteral("تسجيل الخروج"), QStringLiteral("logout"), {},
                                    color(KorviTheme::primary), content);
    m_signOut->setObjectName(QStringLiteral("korvi-account-security-sign-out"));
    KorviTheme::setRole(m_signOut, KorviTheme::Role::TextButton);
    // Stays hidden until setSignOut supplies something to run.
    m_signOut->hide();
    column->addWidget(m_signOut, 0, Qt::AlignHCenter);
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        korvi::ui::runBusy({m_signOut, m_submit}, [this] { return signOut(); });
    });

    // The scroll area takes ownership of the page here. Qt wants the widget's layout in place
    // before this call, so it comes last.
    m_scroll->setWidget(page);
    return m_scroll;
}

// Sets the work behind the sign-out button. An empty function hides the button again.
void AccountSecurityPage::setSignOut(SignOut signOut)
{
    m_signOutWork = std::move(signOut);
    m_signOut->setVisible(bool(m_signOutWork));
}

// Runs the application's sign-out. Success shows nothing here; a failure of whatever type is
// reduced to one fixed sentence, and only if the page still exists.
QCoro::Task<> AccountSecurityPage::signOut()
{
    if (!m_signOutWork)
        co_return;
    QPointer<AccountSecurityPage> self(this);
    bool failed = false;
    try {
        // A copy: the application replaces (and deletes) this page.
        const SignOut work = m_signOutWork;
        auto signingOut = work();
        co_await std::move(signingOut);
    } catch (...) {
        failed = true;
    }
    if (self && failed)
        message(QStringLiteral("تعذر تسجيل الخروج. حاول مرة أخرى."));
}

QWidget *AccountSecurityPage::buildWarningCard()
{
    // Created without a parent; the layout that buildList adds it to gives it one.
    QFrame *frame = cardFrame(nullptr);
    frame->setObjectName(QStringLiteral("korvi-account-security-warning"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(12);
    row->addWidget(iconLabel(QStringLiteral("warning_amber"), 26, KorviTheme::amber, frame), 0, Qt::AlignTop);
    row->addWidget(textLabel(warningText(), 700, 14, KorviTheme::onSurface, frame), 1);
    return frame;
}

QWidget *AccountSecurityPage::buildProfileCard()
{
    QFrame *frame = cardFrame(nullptr);
    frame->setObjectName(QStringLiteral("korvi-account-profile"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(0);
    m_name = textLabel({}, 800, 20, KorviTheme::onSurface, frame);
    m_name->setObjectName(QStringLiteral("korvi-account-name"));
    m_phone = textLabel({}, 600, 14, KorviTheme::onSurfaceVariant, frame);
    m_phone->setObjectName(QStringLiteral("korvi-account-phone"));
    m_email = textLabel({}, 600, 14, KorviTheme::onSurfaceVariant, frame);
    m_email->setObjectName(QStringLiteral("korvi-account-email"));
    m_roles = textLabel({}, 700, 13, KorviTheme::primary, frame);
    m_roles->setObjectName(QStringLiteral("korvi-account-roles"));
    column->addWidget(m_name);
    column->addSpacing(6);
    column->addWidget(m_phone);
    column->addWidget(m_email);
    column->addSpacing(8);
    column->addWidget(m_roles);
    // Hidden until showProfile has a profile to put in it, so no empty card shows if the first
    // read fails.
    frame->hide();
    return frame;
}

QString AccountSecurityPage::title()
{
    return QStringLiteral("أمان الحساب");
}

QString AccountSecurityPage::warningText()
{
    return QStringLiteral("لأمان الحساب، يجب تغيير كلمة المرور المؤقتة قبل متابعة العمل.");
}

// Joins the roles' labels in the order given, separated by the Arabic comma. An empty list yields
// the wording for unspecified permissions instead of a bare heading.
QString AccountSecurityPage::rolesLine(const QStringList &roles)
{
    QStringList labels;
    for (const QString &role : roles)
        labels.append(KorviAccessPolicy::roleLabel(role));
    return QStringLiteral("الصلاحيات: ") +
           (labels.isEmpty() ? QStringLiteral("غير محددة") : labels.join(QStringLiteral("، ")));
}

QString AccountSecurityPage::currentRequiredText()
{
    return QStringLiteral("أدخل كلمة المرور الحالية.");
}

QString AccountSecurityPage::tooShortText()
{
    return QStringLiteral("أدخل 8 أحرف على الأقل.");
}

QString AccountSecurityPage::mismatchText()
{
    return QStringLiteral("تأكيد كلمة المرور غير مطابق.");
}

QString AccountSecurityPage::changedText()
{
    return QStringLiteral("تم تغيير كلمة المرور بنجاح.");
}

QString AccountSecurityPage::sessionsEndedText(qint64 count)
{
    return QStringLiteral("تم إنهاء ") + QString::number(count) + QStringLiteral(" جلسة على أجهزة أخرى.");
}

QLineEdit *AccountSecurityPage::currentField() const
{
    return m_current->edit();
}

QLineEdit *AccountSecurityPage::newField() const
{
    return m_new->edit();
}

QLineEdit *AccountSecurityPage::confirmationField() const
{
    return m_confirmation->edit();
}

QString AccountSecurityPage::currentError() const
{
    return m_current->error();
}

QString AccountSecurityPage::newError() const
{
    return m_new->error();
}

QString AccountSecurityPage::confirmationError() const
{
    return m_confirmation->error();
}

// Reads the profile again without waiting for the result. A call during a running read is allowed:
// the newer read wins.
void AccountSecurityPage::reload()
{
    QCoro::connect(load(), this, [] {});
}

bool AccountSecurityPage::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop form of pulling the list down: the wheel turned upwards
    // while the list already stands at its top.
    if (m_scroll != nullptr && watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A wheel turned away from the user gives a positive delta, commonly 120 for one notch.
        // High-resolution devices send smaller steps, so the steps are summed until they reach the
        // threshold.
        const int delta = wheel->angleDelta().y();
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        if (delta > 0 && bar->value() == bar->minimum()) {
            m_pulled += delta;
            if (m_pulled >= pullToReloadDelta && !m_loading) {
                m_pulled = 0;
                reload();
            }
        } else {
            // A turn downwards, or one made while the list is not yet at its top, starts the count
            // anew. Scrolling up to the top therefore adds nothing to the pull until the top has
            // been reached.
            m_pulled = 0;
        }
    }
    // The event is passed on even when it started a reload, so ordinary scrolling is unaffected.
    return QWidget::eventFilter(watched, event);
}

void AccountSecurityPage::setLoading(bool loading)
{
    m_loading = loading;
    // Dropped at both the start and the end of a read, so that turns left over from before it
    // can't count towards another reload.
    m_pulled = 0;
    m_stack->setCurrentIndex(loading ? 0 : 1);
}

void AccountSecurityPage::setSaving(bool saving)
{
    // The flag is what refuses a second submission in changePassword; the button's busy state only
    // shows it.
    m_saving = saving;
    m_submit->setBusy(saving);
}

void AccountSecurityPage::showProfile()
{
    // Without any profile read so far the card goes away, while the password form below it stays
    // usable.
    if (!m_profile) {
        m_profileCard->hide();
        return;
    }
    m_name->setText(m_profile->name());
    m_phone->setText(m_profile->phone());
    // A missing email and an empty one are treated alike: the label is hidden and leaves no blank
    // row.
    const QString email = m_profile->email().value_or(QString());
    m_email->setText(email);
    m_email->setVisible(!email.isEmpty());
    m_roles->setText(rolesLine(m_profile->roles()));
    m_profileCard->show();
}

// Checks all three fields on every call, so each wrong field shows its message at once, and an
// empty text clears an earlier error. With everything blank, the current and the new password are
// marked but not the confirmation, since it equals the new one.
bool AccountSecurityPage::validate()
{
    const QString current = m_current->edit()->text();
    const QString next = m_new->edit()->text();
    // Checked as typed: a current password of blanks is the server's to
    // judge, and lengths count UTF-16 code units.
    m_current->setError(current.isEmpty() ? currentRequiredText() : QString());
    // Seven letters are refused and eight pass. Four emoji outside the basic plane also pass, as
    // each takes two code units.
    m_new->setError(next.size() < 8 ? tooShortText() : QString());
    m_confirmation->setError(m_confirmation->edit()->text() != next ? mismatchText() : QString());
    return m_current->error().isEmpty() && m_new->error().isEmpty() && m_confirmation->error().isEmpty();
}

void AccountSecurityPage::message(const QString &text)
{
    KorviSnackBar::show(this, text);
}

QCoro::Task<> AccountSecurityPage::load()
{
    QPointer<AccountSecurityPage> self(this);
    // Numbers this read so that a slower, older one can be recognised. If read 1 is still waiting
    // when read 2 starts, read 1 finds 2 in the member on its return and leaves without touching
    // the profile or the spinner.
    const quint64 sequence = ++m_loadSequence;
    setLoading(true);
    std::optional<AccountProfile> read;
    std::optional<QString> failure;
    try {
        auto reading = m_api->profile();
        read = co_await std::move(reading);
    } catch (const ApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = unexpectedFailure("Reading the account profile failed", loadFailedText);
    }
    // The page pointer has to be tested first, because the sequence is a member of the page. An
    // overtaken read also drops its error message; the newest read is the one that ends the
    // loading state.
    if (!self || sequence != m_loadSequence)
        co_return;
    // Only a successful read replaces the profile. After a failed reload the card goes on showing
    // the previous data, next to the message.
    if (read)
        m_profile = std::move(read);
    showProfile();
    if (failure)
        message(*failure);
    setLoading(false);
}

// Sends the change, then clears the fields, reads the profile again, runs the application's
// continuation and finally reports success. The saving flag stays set through all of these steps,
// so no second change can start between them.
QCoro::Task<> AccountSecurityPage::changePassword()
{
    // The flag is tested first, so a repeated press during a change doesn't even alter the error
    // texts.
    if (m_saving || !validate())
        co_return;
    QPointer<AccountSecurityPage> self(this);
    setSaving(true);
    std::optional<QString> failure;
    bool changed = false;
    {
        // The texts live only as long as the request.
        QString current = m_current->edit()->text();
        QString next = m_new->edit()->text();
        QString confirmation = m_confirmation->edit()->text();
        try {
            auto changing =
                m_api->changePassword(std::move(current), std::move(next), std::move(confirmation));
            co_await std::move(changing);
            changed = true;
        } catch (const ApiException &error) {
            failure = error.message();
        } catch (...) {
            failure = unexpectedFailure("Changing the password failed", changeFailedText);
        }
    }
    if (!self)
        co_return;
    if (!changed) {
        // The failure always holds a text here: the request either sets the changed flag or ends
        // in one of the two handlers, and both fill it. The typed passwords stay in the fields for
        // another try.
        message(*failure);
        setSaving(false);
        co_return;
    }

    m_current->clearText();
    m_new->clearText();
    m_confirmation->clearText();
    // The form gives way to the spinner during this read. A read that fails shows its own message
    // and does not stop the steps below.
    auto reading = load();
    co_await std::move(reading);
    // Tested anew after each wait, since the page may have gone during the read as well as during
    // the request.
    if (!self)
        co_return;
    // A copy: the continuation may replace this page.
    const PasswordChanged passwordChanged = m_passwordChanged;
    if (passwordChanged) {
        try {
            auto continuing = passwordChanged();
            co_await std::move(continuing);
        } catch (...) {
            // Logged only, and the returned text is ignored: the password has already been
            // changed, so the success message still follows.
            unexpectedFailure("Continuing after the password change failed", {});
        }
    }
    if (!self)
        co_return;
    // Shown although the page is about to be replaced: the message belongs
    // to the window and stays when the page goes.
    message(changedText());
    setSaving(false);
}

// Asks before ending the other sessions. While the question is open, another press brings it to
// the front instead of opening a second one.
void AccountSecurityPage::confirmLogoutOtherDevices()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    m_dialog = new OtherDevicesLogoutDialog(this);
    // Closing deletes the dialog whether it was accepted or rejected. The test at the top counts
    // on m_dialog reading null afterwards, so that a later press builds a new one.
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QDialog::accepted, this,
            [this] { QCoro::connect(logoutOtherDevices(), this, [] {}); });
    // open() returns at once and leaves the event loop running, so the answer arrives through the
    // accepted signal connected above.
    m_dialog->open();
}

// Ends the sessions of the other devices and reports how many there were. It has a flag of its
// own, apart from the one for saving, so it neither blocks a password change nor waits for one.
QCoro::Task<> AccountSecurityPage::logoutOtherDevices()
{
    // The request is a change: a second press while it runs sends nothing.
    if (m_endingOtherSessions)
        co_return;
    QPointer<AccountSecurityPage> self(this);
    m_endingOtherSessions = true;
    m_otherDevices->setBusy(true);
    QString text;
    try {
        auto ending = m_api->logoutOtherDevices();
        const qint64 count = co_await std::move(ending);
        // Success and both kinds of failure put their sentence in the same variable, so the
        // clean-up and the message below are shared by all outcomes.
        text = sessionsEndedText(count);
    } catch (const ApiException &error) {
        text = error.message();
    } catch (...) {
        text = unexpectedFailure("Ending the other sessions failed", otherDevicesFailedText);
    }
    if (!self)
        co_return;
    // Reached after a failure too; otherwise the button would stay busy and refuse every later
    // press.
    m_endingOtherSessions = false;
    m_otherDevices->setBusy(false);
    message(text);
}

// Hides the page's own title bar when embedded and shows it otherwise. The bar's state is the only
// record of the mode.
void AccountSecurityPage::setEmbedded(bool embedded)
{
    m_titleBar->setVisible(!embedded);
}

bool AccountSecurityPage::isEmbedded() const
{
    // isHidden tells whether the bar itself was hidden explicitly. isVisible would not do, as it
    // is also false while the page around the bar has not been shown.
    return m_titleBar->isHidden();
}
