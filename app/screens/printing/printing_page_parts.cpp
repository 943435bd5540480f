/*
 * Puts together a ready-made information card and turns a transport flag into its display word;
 * neither function keeps any state.
 */
#include "printing_page_parts.h"

#include "app/ui/korvi_page_parts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace korvi::printing {

QFrame *infoCard(QWidget *parent, const QString &text)
{
    QFrame *card = korvi::ui::cardFrame(parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto *icon = new QLabel(card);
    icon->setPixmap(
        KorviIcons::icon(QStringLiteral("info"), QColor::fromRgba(KorviTheme::primary), 20).pixmap(20, 20));
    // With no stretch and aligned to the top, the icon stays level with the first line, while the
    // text at stretch 1 takes the remaining width.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(korvi::ui::textLabel(text, 500, 13, KorviTheme::onSurfaceVariant, card), 1);
    return card;
}

QString transportLabel(bool usb)
{
    return usb ? QStringLiteral("USB") : QStringLiteral("Bluetooth");
}

} // namespace korvi::printing
