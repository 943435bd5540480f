/*
 * Keeps drawn icons in two static tables, one of pixmaps and one of icons, which share the same
 * form of text key. A lookup that misses has KorviIcons draw the glyph and stores it; entries are
 * not removed, so the tables grow with each new combination.
 */
#include "korvi_drawn_icons.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"

#include <QGuiApplication>
#include <QHash>

using korvi::design::KorviIcons;

namespace korvi::ui {

namespace {

qreal screenRatio()
{
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

QString keyOf(const QString &name, int size, const QColor &color, qreal ratio)
{
    // rgba() carries the alpha, so one colour at two opacities makes two entries. Opaque black at
    // size 20 and ratio 1 ends in "|20|ff000000|1".
    return name + u'|' + QString::number(size) + u'|' + QString::number(color.rgba(), 16) + u'|' +
           QString::number(ratio);
}

} // namespace

QPixmap drawnIconPixmap(const QString &name, int size, const QColor &color)
{
    static QHash<QString, QPixmap> drawn;
    const qreal ratio = screenRatio();
    const QString key = keyOf(name, size, color, ratio);
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd())
        found = drawn.insert(key, KorviIcons::pixmap(name, size, color, ratio));
    return *found;
}

QIcon drawnIcon(const QString &name, int size, const QColor &color)
{
    static QHash<QString, QIcon> drawn;
    // The ratio is not passed to KorviIcons::icon, but having it in the key makes the icon anew
    // when the ratio changes.
    const QString key = keyOf(name, size, color, screenRatio());
    auto found = drawn.constFind(key);
    if (found == drawn.constEnd())
        found = drawn.insert(key, KorviIcons::icon(name, color, size));
    return *found;
}

} // namespace korvi::ui
