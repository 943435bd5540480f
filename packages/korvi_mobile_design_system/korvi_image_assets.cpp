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

// The common copies, then the sizes the sign-in page's badge is drawn at
// (220.8 logical pixels at 100, 125, 150 and 200 %): a copy of exactly the
// drawn size is not scaled at all, and scaling a mark of over 95 rows on
// the first frame would start the painter's thread pool.
constexpr std::array kCopySizes{128, 221, 256, 276, 331, 442, 512};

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
        if (copy.isEmpty())
            break;
        // Not every image has every copy.
        if (!QFile::exists(copy))
            continue;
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
