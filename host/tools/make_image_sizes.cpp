// Makes smaller copies of a brand image for the widgets that draw it small:
// "<name>@<N>.png" beside "<name>.png", its longest side N pixels, area
// averaged and stored without interlacing (an interlaced PNG decodes several
// times slower). A widget decodes the smallest copy at least as large as it
// draws, not the whole image, so the first frame does not wait on a large
// decode. Run it again when an image changes, from the source folder:
//   korvi_make_image_sizes packages/korvi_mobile_design_system/assets/branding/korvi_mark.png
//       128 221 256 276 331 442 512
//   korvi_make_image_sizes app/ui/assets/branding/korvi_logo_full.png 128 256 512

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: korvi_make_image_sizes IMAGE.png SIZE...\n");
        return 2;
    }
    const QString sourcePath = arguments.at(1);
    const QImage source(sourcePath);
    if (source.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(sourcePath));
        return 1;
    }
    const QFileInfo info(sourcePath);
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        bool ok = false;
        const int longest = arguments.at(i).toInt(&ok);
        if (!ok || longest <= 0 || longest >= qMax(source.width(), source.height())) {
            std::fprintf(stderr, "size %s is not smaller than the image\n", qPrintable(arguments.at(i)));
            return 2;
        }
        const QImage scaled = source.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const QString target = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('@') +
                               QString::number(longest) + QStringLiteral(".png");
        QImageWriter writer(target, "png");
        if (!writer.write(scaled)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(target),
                         qPrintable(writer.errorString()));
            return 1;
        }
    }
    return 0;
}
