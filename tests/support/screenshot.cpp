/*
 * Renders a widget into a PNG file and hands its path back only when Qt reports the image as
 * written, creating the folder first.
 */
#include "screenshot.h"

#include <QDir>
#include <QImage>
#include <QWidget>

namespace korvi::test {

QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVI_SCREENSHOTS");
    if (folder.isEmpty() || widget == nullptr)
        return {};
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().toImage().save(path))
        return {};
    return path;
}

} // namespace korvi::test
