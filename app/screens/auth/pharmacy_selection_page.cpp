/*
 * Lets the user pick a pharmacy or sign out, with both actions handed to callables given to the
 * constructor. Each runs as a coroutine: it records itself in m_choosingId or m_loggingOut, calls
 * refresh(), awaits the callable and, if the page still exists, clears the record and refreshes
 * again. Those two members also lock each other out, so one action runs at a time. The look of
 * tiles, button and notice follows the state only through refresh(), so code that changes the
 * state has to call it afterwards.
 */
#include "pharmacy_selection_page.h"

#include "app/models/failure_text.h"
#include "packages/korvi_mobile_design_system/korvi_centered_scroll.h"

#include "app/screens/auth/pharmacy_choice_tile.h"
#include "app/screens/auth/selection_notice.h"
#include "app/ui/korvi_brand_badge.h"
#include "app/ui/korvi_page_backdrop.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

using korvi::design::createCenteredScroll;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int maxCardWidth = 700;

// The failure's own text where it carries one for the user.
QString failureText(std::exception_ptr failure)
{
    if (std::optional<QString> message = korvi::userMessageOf(failure))
        return *message;
    qWarning("Pharmacy choice failed: %s", qPrintable(korvi::whatOf(failure).value_or(QStringLiteral("?"))));
    return PharmacySelectionPage::choiceFailedText();
}

} // namespace

PharmacySelectionPage::PharmacySelectionPage(AuthSession session, SelectPharmacy selectPharmacy,
                                             Logout logout, QWidget *parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_selectPharmacy(std::move(selectPharmacy))
    , m_logout(std::move(logout))
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("selectionCard"));
    KorviTheme::setRole(card, KorviTheme::Role::Card);
    card->setMaximumWidth(maxCardWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 22);
    column->setSpacing(10);

    column->addWidget(new KorviBrandBadge(56, card), 0, Qt::AlignLeading);
    column->addSpacing(6);
    auto *title = new KorviLabel(QStringLiteral("اختر الصيدلية التي تريد إدارتها"), card);
    title->setObjectName(QStringLiteral("title"));
    title->setWordWrap(true);
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::navy), 24).applyTo(title);
    column->addWidget(title);
    auto *greeting = new KorviLabel(QStringLiteral("مرحباً ") + m_session.name() +
                                        QStringLiteral(". لكل صيدلية بيانات محلية وطابور مزامنة مستقلان، "
                                                       "ويمكنك التبديل لاحقاً من صفحة الحساب."),
                                    card);
    greeting->setObjectName(QStringLiteral("greeting"));
    greeting->setWordWrap(true);
    KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurfaceVariant), 14).applyTo(greeting);
    column->addWidget(greeting);
    column->addSpacing(8);

    // With no pharmacy the page shows the notice in place of tiles, and signing out is the only
    // action left.
    if (m_session.approvedPharmacies().isEmpty()) {
        column->addWidget(
            new SelectionNotice(QStringLiteral("domain_disabled"), noPharmacyText(), true, card));
    }
    for (const ApprovedPharmacyMembership &pharmacy : m_session.approvedPharmacies()) {
        auto *tile = new PharmacyChoiceTile(pharmacy, card);
        const qint64 id = pharmacy.id;
        connect(tile, &QAbstractButton::clicked, this,
                [this, id] { QCoro::connect(select(id), this, [] {}); });
        m_tiles.append(tile);
        column->addWidget(tile);
    }

    // Stays empty until refresh() puts a notice here, which fixes the notice's place between the
    // tiles and the logout button.
    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_errorSlot);
    column->addSpacing(4);

    // Drawn by the kit's button, which keeps the icon at the start of the
    // label in a right-to-left page.
    m_logoutButton =
        new korvi::design::KorviBusyButton(QStringLiteral("تسجيل الخروج"), QStringLiteral("logout"), {},
                                           QColor::fromRgba(KorviTheme::primary), card);
    m_logoutButton->setObjectName(QStringLiteral("korvi-logout-button"));
    KorviTheme::setRole(m_logoutButton, KorviTheme::Role::TextButton);
    // The explicit this is needed because the constructor's parameter of the same name hides the
    // logout() method.
    connect(m_logoutButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(this->logout(), this, [] {}); });
    column->addWidget(m_logoutButton, 0, Qt::AlignHCenter);

    // The card takes its full width where there is room and shrinks with the
    // window below that.
    QScrollArea *scroll = createCenteredScroll(card, 24);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KorviPageBackdrop(scroll, this));
    // Comes last because refresh() uses the logout button and the tiles.
    refresh();
}

QString PharmacySelectionPage::noPharmacyText()
{
    return QStringLiteral("لا توجد عضوية صيدلية نشطة ومعتمدة في هذه الجلسة.");
}

QString PharmacySelectionPage::choiceFailedText()
{
    return QStringLiteral("تعذر تفعيل الصيدلية المختارة. حاول مرة أخرى.");
}

QString PharmacySelectionPage::logoutFailedText()
{
    return QStringLiteral("تعذر تسجيل الخروج. حاول مرة أخرى.");
}

QCoro::Task<> PharmacySelectionPage::select(qint64 pharmacyId)
{
    // Both tests look at whether an action is running; for the optional that means a value is
    // present, so an id of 0 would count too.
    if (m_choosingId || m_loggingOut)
        co_return;
    QPointer<PharmacySelectionPage> self(this);
    // For a press on pharmacy 7, tile 7 spins and every tile and the logout button are disabled
    // until the await ends; a notice left by an earlier failure is removed at the same time.
    m_choosingId = pharmacyId;
    m_error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        // A copy: on success the application replaces (and deletes) this page.
        const SelectPharmacy selectPharmacy = m_selectPharmacy;
        auto choosing = selectPharmacy(pharmacyId);
        co_await std::move(choosing);
    } catch (...) {
        // Kept for later, since the page has to be known alive before the failure can be written
        // to m_error.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Also after a success: should the page stay (the application kept it),
    // it must not be left spinning with every button disabled.
    m_choosingId.reset();
    if (failure)
        m_error = failureText(failure);
    refresh();
}

QCoro::Task<> PharmacySelectionPage::logout()
{
    if (m_choosingId || m_loggingOut)
        co_return;
    QPointer<PharmacySelectionPage> self(this);
    m_loggingOut = true;
    refresh();
    bool failed = false;
    try {
        // A copy for the same reason as in select(): deleting the page would destroy m_logout
        // while it is still running.
        const Logout logout = m_logout;
        auto signingOut = logout();
        co_await std::move(signingOut);
    } catch (const std::exception &error) {
        qWarning("Sign-out failed: %s", error.what());
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    m_loggingOut = false;
    // Told in the snack bar, not in the red notice, so m_error keeps describing the last pharmacy
    // choice alone.
    if (failed)
        KorviSnackBar::show(this, logoutFailedText());
    refresh();
}

void PharmacySelectionPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focusedOnce || m_tiles.isEmpty())
        return;
    m_focusedOnce = true;
    // The first pharmacy takes the keys, so Enter chooses it and Tab walks
    // the others; set after the window has taken the page in.
    const QPointer<PharmacySelectionPage> self(this);
    // A choice may have started before the timer fires; a disabled tile is then left alone.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && !self->m_tiles.isEmpty() && self->m_tiles.first()->isEnabled())
            self->m_tiles.first()->setFocus(Qt::OtherFocusReason);
    });
}

void PharmacySelectionPage::refresh()
{
    const bool idle = !m_choosingId && !m_loggingOut;
    for (PharmacyChoiceTile *tile : std::as_const(m_tiles)) {
        // An empty optional equals no id, so with nothing running every tile is set to not busy.
        tile->setBusy(m_choosingId == tile->pharmacy().id);
        tile->setEnabled(idle);
    }
    m_logoutButton->setEnabled(idle);

    const QString shown = m_errorNotice != nullptr ? m_errorNotice->text() : QString();
    // The second test separates an empty message from no message: with an error of "" and no
    // notice both texts are equal, yet a notice is still due. When text and presence both match,
    // the existing widget is kept.
    if (m_error.value_or(QString()) == shown && (m_errorNotice != nullptr) == m_error.has_value())
        return;
    // Deleting a widget also takes it out of its layout, and deleting null does nothing.
    delete m_errorNotice;
    m_errorNotice = nullptr;
    if (m_error) {
        // Needs no parent here: adding it to the slot, which is nested in the card's layout, makes
        // the card its parent and owner.
        m_errorNotice = new SelectionNotice(QStringLiteral("error_outline"), *m_error, true);
        m_errorSlot->addWidget(m_errorNotice);
    }
}
