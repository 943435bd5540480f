#include "korvi_unavailable_page.h"

#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

KorviUnavailablePage::KorviUnavailablePage(const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_message(message)
    , m_card(new QFrame)
{
    setObjectName(QStringLiteral("desktop-unavailable-page"));
    KorviTheme::setRole(m_card, KorviTheme::Role::Card);
    m_card->setMaximumWidth(maximumCardWidth);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(10);
    column->addWidget(new KorviIconTile(QStringLiteral("info"), 48, 0, Qt::transparent, 44,
                                        QColor::fromRgba(KorviTheme::secondary)),
                      0, Qt::AlignHCenter);
    auto *heading = new KorviLabel(title);
    heading->setObjectName(QStringLiteral("desktop-unavailable-title"));
    KorviTypography::style(800, QColor::fromRgba(KorviTheme::navy), 18).applyTo(heading);
    heading->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto *text = new KorviLabel(message);
    text->setObjectName(QStringLiteral("desktop-unavailable-message"));
    KorviTypography::style(500, QColor::fromRgba(KorviTheme::onSurfaceVariant), 14).applyTo(text);
    text->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    text->setWordWrap(true);
    column->addWidget(text);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card, 100);
    row->addStretch(1);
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
