/*
 * Draws a form that opens an account for a new staff member and sends it through the shared
 * TeamApi. The constructor builds three stacked parts, a head, a scrolling form and a foot with
 * the save button, then measures them to choose the opening size. Fields and permission chips are
 * created once; placeFields() and placeChips() only move them between layouts as the width
 * changes. save() checks the input, holds the dialog in its saving state while the request runs,
 * and accepts on success or keeps the form on failure. Closing goes through the discard guard, and
 * the passwords are cleared on every way out.
 */
#include "team_create_member_dialog.h"

#include "app/screens/account/account_password_field.h"
#include "app/screens/team/team_member_dialogs.h"
#include "app/security/korvi_access_policy.h"
#include "app/services/team_api.h"
#include "app/ui/korvi_digits_validator.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_pill.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

using korvi::design::KorviBusyButton;
using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::ui::textLabel;

namespace {

// Both the role line and the permission chips read this key, so they describe the same role. It is
// for display: save() puts no role in the request.
const QString staffRole = QStringLiteral("pharmacy_staff");

QColor rgb(QRgb value)
{
    // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor drops. A colour must
    // therefore carry its alpha: 0xff336699 is opaque, 0x00336699 would be invisible.
    return QColor::fromRgba(value);
}

} // namespace

QString TeamCreateMemberDialog::roleLine()
{
    return QStringLiteral("دور الحساب: ") + KorviAccessPolicy::roleLabel(staffRole);
}

QStringList TeamCreateMemberDialog::bundleKeys()
{
    QStringList keys = KorviAccessPolicy::effectivePermissions({}, {staffRole});
    // Sorted by key, not by the label shown, so the chips keep one order whatever order the policy
    // returns.
    std::sort(keys.begin(), keys.end());
    return keys;
}

TeamCreateMemberDialog::TeamCreateMemberDialog(std::shared_ptr<korvi::services::TeamApi> api,
                                               qint64 organizationId, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_organizationId(organizationId)
    , m_name(new KorviFormField(QStringLiteral("اسم الموظف")))
    , m_phone(new KorviFormField(QStringLiteral("رقم الهاتف")))
    , m_email(new KorviFormField(QStringLiteral("البريد الإلكتروني — اختياري")))
    , m_jobTitle(new KorviFormField(QStringLiteral("المسمى الوظيفي — اختياري")))
    , m_password(new AccountPasswordField(QStringLiteral("كلمة المرور المؤقتة"),
                                          QStringLiteral("team-create-password"), {}, true))
    , m_confirmation(new AccountPasswordField(QStringLiteral("تأكيد كلمة المرور"),
                                              QStringLiteral("team-create-confirmation"), {}, false))
{
    // The guard gets a callable rather than a value, so it can read the fields as they stand when
    // it asks.
    m_discard = new korvi::ui::KorviDiscardGuard(this, [this] { return hasTypedInput(); });
    setObjectName(QStringLiteral("team-create-dialog"));
    setWindowTitle(QStringLiteral("إضافة موظف جديد"));
    // The head with the close button and the save button under the form
    // stay in view however short the window: only the form between them
    // scrolls.
    auto *outer = new QVBoxLayout(this);
    // With no margins or spacing here, the heights of the three parts add up to the height of the
    // dialog, which the sizing at the end of the constructor relies on.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *headBar = new QWidget(this);
    headBar->setObjectName(QStringLiteral("team-create-head"));
    headBar->setMaximumWidth(maxContentWidth);
    outer->addWidget(headBar);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("team-create-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport. With the horizontal bar off, anything wider
    // could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);
    // Made without a parent because setWidget() below takes ownership of it.
    auto *content = new QWidget;
    content->setMaximumWidth(maxContentWidth);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 6, 24, 8);
    column->setSpacing(14);

    // The head.
    auto *head = new QHBoxLayout(headBar);
    head->setContentsMargins(24, 20, 24, 8);
    head->setSpacing(12);
    auto *icon = new KorviLabel(KorviIcons::glyph(u"person_add"), headBar);
    icon->setFont(KorviIcons::font(30));
    QPalette accent = icon->palette();
    accent.setColor(QPalette::WindowText, rgb(KorviTheme::primary));
    icon->setPalette(accent);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(QStringLiteral("إضافة موظف جديد"), 800, 18, KorviTheme::onSurface, headBar));
    titles->addWidget(textLabel(QStringLiteral("أنشئ حساباً مستقلاً بكلمة مرور مؤقتة وصلاحيات مضبوطة."), 500,
                                12.5, KorviTheme::onSurfaceVariant, headBar));
    head->addLayout(titles, 1);
    m_close = korvi::ui::dialogCloseButton(KorviTheme::suffixIcon, headBar);
    m_close->setObjectName(QStringLiteral("team-create-close"));
    connect(m_close, &QPushButton::clicked, this, &TeamCreateMemberDialog::reject);
    head->addWidget(m_close, 0, Qt::AlignTop);

    // The role panel: the staff role and its bundle, whatever the signed-in user's own role.
    QFrame *panel = korvi::ui::cardFrame(content);
    panel->setObjectName(QStringLiteral("team-create-role"));
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(14, 12, 14, 12);
    panelColumn->setSpacing(8);
    const QStringList keys = bundleKeys();
    auto *roleRow = new QHBoxLayout;
    roleRow->addWidget(textLabel(roleLine(), 800, 14, KorviTheme::onSurface, panel), 1);
    roleRow->addWidget(textLabel(QString::number(keys.size()) + QStringLiteral(" صلاحيات"), 700, 12.5,
                                 KorviTheme::primary, panel));
    panelColumn->addLayout(roleRow);
    // Stays empty until placeChips() runs, as the line breaks depend on the final width. The chips
    // already belong to the panel, so they outlive any row that holds them.
    m_chipRows = new QVBoxLayout;
    m_chipRows->setSpacing(chipSpacing);
    for (int i = 0; i < keys.size(); ++i) {
        auto *chip = new KorviPill(KorviAccessPolicy::permissionLabel(keys.at(i)), rgb(KorviTheme::primary),
                                   {}, panel);
        chip->setObjectName(QStringLiteral("team-create-chip"));
        m_chips.append(chip);
    }
    panelColumn->addLayout(m_chipRows);
    column->addWidget(panel);

    // The six fields.
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    korvi::ui::takePhoneNumbers(m_phone->edit());
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_name->setObjectName(QStringLiteral("team-create-name"));
    m_phone->setObjectName(QStringLiteral("team-create-phone"));
    m_email->setObjectName(QStringLiteral("team-create-email"));
    m_jobTitle->setObjectName(QStringLiteral("team-create-job"));
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(10);
    column->addLayout(m_grid);
    // This order is the path Enter takes, and it matches the order in placeFields(). A new field
    // has to go into both lists, and into hasTypedInput().
    QLineEdit *edits[] = {m_name->edit(),     m_phone->edit(),    m_email->edit(),
                          m_jobTitle->edit(), m_password->edit(), m_confirmation->edit()};
    // Enter moves on to the next field; in the last one it sends.
    for (int i = 0; i < 5; ++i) {
        // The loop stops at index 4, so the last link is from the password to the confirmation,
        // whose own Enter is connected separately below.
        QLineEdit *next = edits[i + 1];
        connect(edits[i], &QLineEdit::returnPressed, next, [next] { next->setFocus(Qt::TabFocusReason); });
    }
    connect(m_confirmation->edit(), &QLineEdit::returnPressed, this, [this] {
        if (!m_saving)
            QCoro::connect(save(), this, [] {});
    });
    // The confirmation has no state of its own: it copies the password field, so both are hidden
    // or readable together.
    const auto showHidden = [this] {
        const bool hidden = m_password->isTextHidden();
        m_confirmation->setTextHidden(hidden);
        m_password->visibilityAction()->setToolTip(hidden ? QStringLiteral("إظهار كلمة المرور")
                                                          : QStringLiteral("إخفاؤها"));
    };
    // The handler flips the password field itself; showHidden() then reads the new state, so the
    // order of the two calls matters.
    connect(m_password, &AccountPasswordField::visibilityToggled, this, [this, showHidden] {
        m_password->setTextHidden(!m_password->isTextHidden());
        showHidden();
    });
    // Run once now so that the tooltip and the confirmation match the starting state before the
    // first toggle.
    showHidden();

    column->addWidget(team_dialogs::securityNotice(
        QStringLiteral(
            "سيطلب النظام من الموظف تغيير كلمة المرور المؤقتة عند أول دخول. لا تستخدم كلمة مرور المالك أو "
            "أي حساب مشترك."),
        content));

    auto *footBar = new QWidget(this);
    footBar->setObjectName(QStringLiteral("team-create-foot"));
    footBar->setMaximumWidth(maxContentWidth);
    auto *foot = new QVBoxLayout(footBar);
    foot->setContentsMargins(24, 10, 24, 18);
    m_save = new KorviBusyButton(QStringLiteral("إنشاء الحساب الآمن"), QStringLiteral("person_add"),
                                 QStringLiteral("جاري إنشاء الحساب…"), rgb(KorviTheme::onPrimary), footBar);
    m_save->setObjectName(QStringLiteral("team-create-save"));
    KorviTheme::setRole(m_save, KorviTheme::Role::FilledButton);
    // Push buttons in a QDialog are auto-default, so Enter in the name field would otherwise also
    // press this one and send a half-filled form.
    m_save->setAutoDefault(false);
    // A field's Enter moves on to the next field; the button's own is a press.
    korvi::ui::pressWithEnter(m_save);
    m_save->setMinimumHeight(48);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (!m_saving)
            QCoro::connect(save(), this, [] {});
    });
    foot->addWidget(m_save);
    outer->addWidget(footBar);
    column->addStretch(1);

    // As tall as the whole form where the window has the room; a shorter
    // window scrolls the fields between the head and the save button. The
    // fields and chips take their places for the width first, as the form's
    // height follows them.
    const int width = korvi::ui::roomInWindow(parent, QSize(maxContentWidth, 0)).width();
    // placeFields() and placeChips() read width(), so the final width is set first. A hidden
    // widget gets its resize event only when shown, hence the two direct calls.
    resize(width, height());
    placeFields();
    placeChips();
    // Applies the style to the content and its children first, since fonts and padding from it
    // change the size hints measured next.
    content->ensurePolished();
    // Parts with wrapping text grow taller as they get narrower, so they are asked for their
    // height at this width; the plain size hint would assume another one.
    const auto heightOf = [width](const QWidget *part) {
        return part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    };
    resize(korvi::ui::roomInWindow(parent,
                                   QSize(width, heightOf(headBar) + heightOf(content) + heightOf(footBar))));
    // The dialog opens ready for typing; otherwise the first control in the
    // focus chain, the borderless close button, would take the focus unseen.
    m_name->edit()->setFocus(Qt::OtherFocusReason);
}

TeamCreateMemberDialog::~TeamCreateMemberDialog()
{
    // The child fields are still alive here, as QWidget deletes them after this body. This covers
    // a dialog destroyed without being accepted or rejected.
    wipe();
}

// Chooses one or two columns from the current width and refills the grid only when that choice
// changes, as this runs on every resize. The count() test lets the first call through even if
// m_twoColumns already has the right value.
void TeamCreateMemberDialog::placeFields()
{
    const bool two = width() >= twoColumnsMinWidth;
    if (two == m_twoColumns && m_grid->count() > 0)
        return;
    m_twoColumns = two;
    QWidget *fields[] = {m_name, m_phone, m_email, m_jobTitle, m_password, m_confirmation};
    for (QWidget *field : fields)
        m_grid->removeWidget(field);
    for (int i = 0; i < 6; ++i) {
        // In two columns the fields run row by row: the job title, index 3, lands in row 1, column
        // 1. In one column it is simply row 3.
        if (two)
            m_grid->addWidget(fields[i], i / 2, i % 2, Qt::AlignTop);
        else
            m_grid->addWidget(fields[i], i, 0, Qt::AlignTop);
    }
    m_grid->setColumnStretch(0, 1);
    // Column stretch outlives the removed widgets, so it must go back to 0, or the empty second
    // column would keep half the width.
    m_grid->setColumnStretch(1, two ? 1 : 0);
}

// Works in two passes: the first gives each chip a line number, the second rebuilds the rows from
// those numbers. If chipSpacing were 8 and 300 were available, chips of 120, 150 and 90 would give
// 120, then 278, then 376, which is too wide, so the lines would be 0, 0, 1.
void TeamCreateMemberDialog::placeChips()
{
    // The chips run on in lines as wide as the panel: a fixed number per
    // line would cut the longer labels of a narrower dialog.
    const int available = std::min(width(), maxContentWidth) - chipLineMargins;
    QList<int> lines;
    int line = 0;
    int used = 0;
    for (const QWidget *chip : std::as_const(m_chips)) {
        const int chipWidth = chip->sizeHint().width();
        // The used > 0 test keeps a chip wider than the whole line on a line of its own instead of
        // leaving an empty line before it.
        if (used > 0 && used + chipSpacing + chipWidth > available) {
            ++line;
            used = 0;
        }
        used += (used > 0 ? chipSpacing : 0) + chipWidth;
        lines.append(line);
    }
    // Equal line numbers mean equal rows, so most small resizes end here without touching the
    // layout.
    if (lines == m_chipLines && m_chipRows->count() > 0)
        return;
    m_chipLines = lines;
    while (QLayoutItem *row = m_chipRows->takeAt(0)) {
        if (QLayout *chips = row->layout()) {
            // takeAt() hands over the item, and deleting a layout item leaves its widget alone.
            // The chips survive and are placed again below.
            while (QLayoutItem *chip = chips->takeAt(0))
                delete chip;
        }
        delete row;
    }
    QHBoxLayout *row = nullptr;
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (row == nullptr || (i > 0 && lines.at(i) != lines.at(i - 1))) {
            if (row != nullptr)
                row->addStretch(1);
            row = new QHBoxLayout;
            row->setSpacing(chipSpacing);
            m_chipRows->addLayout(row);
        }
        row->addWidget(m_chips.at(i));
    }
    if (row != nullptr)
        row->addStretch(1);
}

void TeamCreateMemberDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeFields();
    placeChips();
}

void TeamCreateMemberDialog::wipe()
{
    m_password->clearText();
    m_confirmation->clearText();
}

// m_saving is what save(), reject() and closeEvent() consult, so the flag, the busy button and the
// close button are changed together here.
void TeamCreateMemberDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setBusy(saving);
    m_close->setEnabled(!saving);
}

// The text is not trimmed: a single space already counts as input.
bool TeamCreateMemberDialog::hasTypedInput() const
{
    const QLineEdit *edits[] = {m_name->edit(),     m_phone->edit(),    m_email->edit(),
                                m_jobTitle->edit(), m_password->edit(), m_confirmation->edit()};
    return std::any_of(std::begin(edits), std::end(edits),
                       [](const QLineEdit *edit) { return !edit->text().isEmpty(); });
}

// The first callable is the actual leaving, the second reports a running save. It calls
// QDialog::reject() directly, since calling reject() would enter the guard again.
void TeamCreateMemberDialog::reject()
{
    m_discard->leave(
        [this] {
            wipe();
            QDialog::reject();
        },
        [this] { return m_saving; });
}

void TeamCreateMemberDialog::closeEvent(QCloseEvent *event)
{
    // A running save keeps the window open. Otherwise QDialog::closeEvent() calls the virtual
    // reject(), so the window's own close button meets the same guard.
    if (m_saving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Runs in the order check, lock, send, unlock, report. Nothing is locked until every check has
// passed, so the early returns leave the form usable.
QCoro::Task<> TeamCreateMemberDialog::save()
{
    if (m_saving)
        co_return;
    const QString password = m_password->edit()->text();
    const QString confirmation = m_confirmation->edit()->text();
    const bool nameOk = !m_name->text().trimmed().isEmpty();
    // Surrounding spaces do not count towards the eight characters of the phone, while those of a
    // password do, as it is taken exactly as typed.
    const bool phoneOk = m_phone->text().trimmed().size() >= 8;
    const bool passwordOk = password.size() >= 8;
    const bool confirmationOk = confirmation == password;
    // All four results are set on each attempt, so every problem shows at once and a corrected
    // field loses its old message.
    m_name->setError(nameOk ? QString() : QStringLiteral("أدخل اسم الموظف."));
    m_phone->setError(phoneOk ? QString() : QStringLiteral("أدخل رقماً صحيحاً."));
    m_password->setError(passwordOk ? QString() : QStringLiteral("استخدم 8 أحرف على الأقل."));
    m_confirmation->setError(confirmationOk ? QString() : QStringLiteral("كلمتا المرور غير متطابقتين."));
    if (!nameOk || !phoneOk || !passwordOk || !confirmationOk || !m_api)
        co_return;

    setSaving(true);
    korvi::services::NewTeamMember member;
    member.organizationId = m_organizationId;
    member.name = m_name->text();
    member.phone = m_phone->text();
    // An empty field sends no value; a field of spaces is trimmed by the client.
    if (!m_email->text().isEmpty())
        member.email = m_email->text();
    if (!m_jobTitle->text().isEmpty())
        member.jobTitle = m_jobTitle->text();
    member.password = password;
    member.passwordConfirmation = confirmation;
    // The dialog may be destroyed while the request is awaited; this pointer then turns null,
    // which is checked before any member is touched again.
    const QPointer<TeamCreateMemberDialog> self(this);
    // A copy held by the coroutine keeps the client alive until the request ends, even if the
    // dialog and its m_api are gone.
    const std::shared_ptr<korvi::services::TeamApi> api = m_api;
    std::exception_ptr failure;
    try {
        auto creating = api->create(std::move(member));
        co_await std::move(creating);
    } catch (...) {
        // Kept for later so that success and failure both pass the check on self before using the
        // dialog.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Unlocked before either outcome. After a failure the fields, passwords included, keep their
    // text for another try.
    setSaving(false);
    if (failure) {
        KorviSnackBar::showError(this, team_dialogs::failureSentence(failure));
        co_return;
    }
    wipe();
    // accept() does not pass through reject(), so no discard question appears although the name
    // and phone are still filled in.
    accept();
}
