// Makes the host program's Windows icon from the brand mark: one .ico with
// seven square images, each stored as PNG (Windows 10 and 11 read PNG images
// of any size in an icon). Run it again when the mark changes, from the
// source folder:
//   korvi_make_app_icon app/ui/assets/branding/korvi_mark.png
//                       host/resources/korvi_pharma_management.ico

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>
#include <array>
#include <cstdio>

namespace {

constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};

void appendLittleEndian16(QByteArray &out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof(le));
}

void appendLittleEndian32(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof(le));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: korvi_make_app_icon <square logo.png> <output.ico>\n");
        return 2;
    }
    const QImage logo = QImage(arguments.at(1)).convertToFormat(QImage::Format_ARGB32);
    if (logo.isNull() || logo.width() != logo.height()) {
        std::fprintf(stderr, "korvi_make_app_icon: %s is not a square image\n", qPrintable(arguments.at(1)));
        return 1;
    }

    QList<QByteArray> images;
    for (int size : kSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
        images.append(png);
    }

    QByteArray icon;
    appendLittleEndian16(icon, 0); // reserved
    appendLittleEndian16(icon, 1); // an icon, not a cursor
    appendLittleEndian16(icon, quint16(kSizes.size()));
    quint32 offset = quint32(6 + 16 * kSizes.size());
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const int size = kSizes[i];
        icon.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        icon.append(char(size >= 256 ? 0 : size));
        icon.append(char(0)); // no palette
        icon.append(char(0));
        appendLittleEndian16(icon, 1);  // colour planes
        appendLittleEndian16(icon, 32); // bits per pixel
        appendLittleEndian32(icon, quint32(images.at(qsizetype(i)).size()));
        appendLittleEndian32(icon, offset);
        offset += quint32(images.at(qsizetype(i)).size());
    }
    for (const QByteArray &png : images)
        icon.append(png);

    QFile out(arguments.at(2));
    if (!out.open(QIODevice::WriteOnly) || out.write(icon) != icon.size()) {
        std::fprintf(stderr, "korvi_make_app_icon: cannot write %s\n", qPrintable(arguments.at(2)));
        return 1;
    }
    return 0;
}
