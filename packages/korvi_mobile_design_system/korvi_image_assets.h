#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace korvi::design {

// Compiled-in images that widgets draw much smaller than they are stored.
// Beside such an image "<name>.png" stand smaller copies such as
// "<name>@128.png", "<name>@256.png" and "<name>@512.png" (their longest
// side in pixels, made by korvi_make_image_sizes), so a widget decodes and
// scales down the smallest copy still at least as large as it draws, not
// the whole image: a start-up frame does not wait on decoding and
// area-averaging a large image.
class KorviImageAssets final
{
public:
    KorviImageAssets() = delete;

    // The image to scale down to `physical` device pixels: the smallest copy
    // whose longest side is at least that of `physical`, or the image itself
    // when none is (or there are no copies). An empty `physical` gives the
    // smallest copy, enough to read the image's proportions. Each file is
    // decoded once per process; one that cannot be read gives a null image.
    static QImage forSize(const QString &path, QSize physical);

    // Decodes one compiled-in image with the reader its file name's suffix
    // names. QImage's own loading asks every image-format plugin about the
    // file first, loading each of them; a bundled PNG needs none.
    static QImage decode(const QString &path);
};

} // namespace korvi::design
