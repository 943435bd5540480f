#include "korvi_image_assets.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

#include <array>

namespace korvi::design {

namespace {

constexpr std::array kCopySizes{128, 256, 512};

// Failed reads are remembered too: a missing file stays missing.
QImage decodedOnce(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, QImage> decoded;
    QMutexLocker lock(&mutex);
    const auto found = decoded.constFind(path);
    if (found != decoded.constEnd())
        return *found;
    const QImage image = path.isEmpty() ? QImage() : KorviImageAssets::decode(path);
    decoded.insert(path, image);
    return image;
}

QString copyPath(const QString &path, int longest)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= path.lastIndexOf(QLatin1Char('/')))
        return {};
    return path.left(dot) + QLatin1Char('@') + QString::number(longest) + path.mid(dot);
}

} // namespace

QImage KorviImageAssets::forSize(const QString &path, QSize physical)
{
    const int wanted = qMax(physical.width(), physical.height());
    for (const int longest : kCopySizes) {
        if (longest < wanted)
            continue;
        const QString copy = copyPath(path, longest);
        if (copy.isEmpty() || !QFile::exists(copy))
            break;
        const QImage image = decodedOnce(copy);
        if (!image.isNull())
            return image;
        break;
    }
    return decodedOnce(path);
}

QImage KorviImageAssets::decode(const QString &path)
{
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace korvi::design
