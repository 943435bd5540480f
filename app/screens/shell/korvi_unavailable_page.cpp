/*
 * Lays out a message card in the middle of the stage and supplies the fixed Arabic texts for the
 * usual reasons a module has no page. The constructor keeps title and message as given, so they
 * can be read back without asking the labels.
 */
#include "korvi_unavailable_page.h"

#include "app/ui/korvi_icon_tile.h"
#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using korvi::design::KorviTheme;

KorviUnavailablePage::KorviUnavailablePage(const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_message(message)
    , m_card(new QFrame)
{
    setObjectName(QStringLiteral("desktop-unavailable-page"));
    KorviTheme::setRole(m_card, KorviTheme::Role::Card);
    m_card->setMaximumWidth(maximumCardWidth);
    // The card takes the width it is offered up to its limit, but grows no taller than its
    // contents.
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(10);
    column->addWidget(new KorviIconTile(QStringLiteral("info"), 48, 0, Qt::transparent, 44,
                                        QColor::fromRgba(KorviTheme::secondary)),
                      0, Qt::AlignHCenter);
    auto *heading = korvi::ui::textLabel(title, 800, 18, KorviTheme::navy, m_card);
    heading->setObjectName(QStringLiteral("desktop-unavailable-title"));
    heading->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(heading);
    auto *text = korvi::ui::textLabel(message, 500, 14, KorviTheme::onSurfaceVariant, m_card);
    text->setObjectName(QStringLiteral("desktop-unavailable-message"));
    text->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    column->addWidget(text);

    // The stretches of 1, 100 and 1 give a narrow page's width almost wholly to the card. In a row
    // of 952 pixels the card stops at 520 and the remaining 432 are split into 216 on each side.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card, 100);
    row->addStretch(1);
    // Installing this layout also makes the card, created without a parent, a child of the page.
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
}

QString KorviUnavailablePage::unknownModuleTitle()
{
    return QStringLiteral("الوحدة غير متاحة");
}

QString KorviUnavailablePage::unknownModuleMessage()
{
    return QStringLiteral("تعذر تحديد الوحدة المطلوبة.");
}

QString KorviUnavailablePage::noPharmacyMessage()
{
    return QStringLiteral("لا يوجد رقم صيدلية معتمد في الجلسة الحالية.");
}

QString KorviUnavailablePage::notAvailableYetMessage()
{
    return QStringLiteral("هذه الوحدة غير متاحة بعد في هذه النسخة من البرنامج.");
}
