/*
 * Builds the page shown in place of a module: a card centred in the page with a lock tile, a
 * title, a message naming the role and one button. The page takes the module and role label as
 * given and checks no permission itself. Both texts are composed once during construction by
 * titleFor and messageFor and then kept, so title() and message() return the same strings the
 * labels were given. After construction the button's click is the one thing handled here: it runs
 * the openAccount callback.
 */
#include "korvi_access_denied_page.h"

#include "app/screens/shell/korvi_shell_logging.h"
#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace {

constexpr QRgb lockTile = 0xFFFFF3E4;

} // namespace

// The module's id and label are copied into strings here, so the module need not outlive the call.
// The card and button start without a parent and get one from the layouts below.
KorviAccessDeniedPage::KorviAccessDeniedPage(const KorviDesktopModule &module, const QString &roleLabel,
                                             std::function<void()> openAccount, QWidget *parent)
    : QWidget(parent)
    , m_moduleId(module.id)
    , m_title(titleFor(module.label))
    , m_message(messageFor(roleLabel))
    , m_openAccount(std::move(openAccount))
    , m_card(new QFrame)
    , m_accountButton(new QPushButton(QStringLiteral("عرض الحساب والصلاحيات")))
{
    setObjectName(QStringLiteral("desktop-access-denied-page"));
    KorviTheme::setRole(m_card, KorviTheme::Role::Card);
    m_card->setMaximumWidth(maximumCardWidth);
    // The height is capped at what the contents ask for, so a tall page gives its spare height to
    // the stretches around the card.
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    column->addWidget(new KorviIconTile(QStringLiteral("lock_person"), 72, 20, QColor::fromRgba(lockTile), 34,
                                        QColor::fromRgba(KorviTheme::amber)),
                      0, Qt::AlignHCenter);
    auto *heading = korvi::ui::textLabel(m_title, 800, 20, KorviTheme::navy, m_card);
    heading->setObjectName(QStringLiteral("desktop-access-denied-title"));
    heading->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(heading);
    auto *text = korvi::ui::textLabel(m_message, 500, 14, KorviTheme::onSurfaceVariant, m_card);
    text->setObjectName(QStringLiteral("desktop-access-denied-message"));
    text->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(text);

    m_accountButton->setObjectName(QStringLiteral("desktop-access-denied-account"));
    KorviTheme::setRole(m_accountButton, KorviTheme::Role::OutlinedButton);
    m_accountButton->setIcon(
        KorviIcons::icon(QStringLiteral("manage_accounts"), QColor::fromRgba(KorviTheme::primary), 20));
    // An empty callback leaves the button without effect. The exception is caught and logged here
    // because Qt does not support exceptions leaving a slot.
    connect(m_accountButton, &QPushButton::clicked, this, [this] {
        if (!m_openAccount)
            return;
        try {
            m_openAccount();
        } catch (const std::exception &error) {
            qCWarning(lcShell) << "Opening the account failed:" << error.what();
        }
    });
    column->addSpacing(4);
    column->addWidget(m_accountButton, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The card takes about 100/102 of the row until it reaches maximumCardWidth. In a row 1000
    // wide it stops at 560 and the two stretches share the rest, 220 on each side.
    row->addWidget(m_card, 100);
    row->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
}

QString KorviAccessDeniedPage::title() const
{
    return m_title;
}

QString KorviAccessDeniedPage::message() const
{
    return m_message;
}

QString KorviAccessDeniedPage::titleFor(const QString &moduleLabel)
{
    // The literal ends in a space, so the label follows as a separate word.
    return QStringLiteral("لا يمكن فتح ") + moduleLabel;
}

QString KorviAccessDeniedPage::messageFor(const QString &roleLabel)
{
    return QStringLiteral("الدور الحالي «") + roleLabel +
           QStringLiteral("» لا يملك الصلاحية المطلوبة. لم تُرسل أي بيانات حساسة لهذه الشاشة.");
}
