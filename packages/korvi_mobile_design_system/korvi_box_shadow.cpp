#include "korvi_box_shadow.h"

#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace korvi::design {

namespace {

// One pass of a running-sum box blur over the alpha bytes, along rows
// (horizontal) or columns. It walks the pixels by pointer: the splash blurs
// its card's shadow before its first frame, and a call per pixel would cost
// more than the blur itself.
void boxBlur(QImage &alpha, int radius, bool horizontal)
{
    const int lines = horizontal ? alpha.height() : alpha.width();
    const int length = horizontal ? alpha.width() : alpha.height();
    const int window = 2 * radius + 1;
    uchar *const bits = alpha.bits();
    const qsizetype stride = alpha.bytesPerLine();
    // From one pixel of a line to the next, and from one line to the next.
    const qsizetype along = horizontal ? 1 : stride;
    const qsizetype across = horizontal ? stride : 1;
    // A line's values with `radius + 1` zeros on either side: what lies
    // beyond the image counts as transparent.
    std::vector<int> padded(static_cast<size_t>(length + 2 * radius + 2), 0);
    int *const source = padded.data() + radius + 1;
    for (int line = 0; line < lines; ++line) {
        uchar *const first = bits + line * across;
        for (int i = 0; i < length; ++i)
            source[i] = first[i * along];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += source[i];
        for (int i = 0; i < length; ++i) {
            first[i * along] = static_cast<uchar>(sum / window);
            sum += source[i + radius + 1] - source[i - radius];
        }
    }
}

// The blurred shadow of a box of boxSize device pixels, with its margin.
QImage blurredShadow(QSize boxSize, qreal radius, qreal ratio, int pass, const QColor &color)
{
    const int margin = 3 * pass + 2;
    QImage alpha(boxSize + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter mask(&alpha);
        mask.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, boxSize.width(), boxSize.height()), radius * ratio,
                            radius * ratio);
        mask.fillPath(path, Qt::black);
    }
    for (int i = 0; i < 3 && pass > 0; ++i) {
        boxBlur(alpha, pass, true);
        boxBlur(alpha, pass, false);
    }

    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    const int a = color.alpha();
    const int red = color.red();
    const int green = color.green();
    const int blue = color.blue();
    const int width = alpha.width();
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar *in = alpha.constScanLine(y);
        auto *out = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int coverage = in[x] * a / 255;
            out[x] = qPremultiply(qRgba(red, green, blue, coverage));
        }
    }
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

// The shadows made last, by what they depend on: an animated or often
// repainted card (the start-up splash breathes about sixty times a second)
// draws the same shadow again instead of blurring it every frame.
struct ShadowKey
{
    QSize boxSize;
    qreal radius;
    qreal ratio;
    int pass;
    QRgb color;

    bool operator==(const ShadowKey &other) const
    {
        return boxSize == other.boxSize && radius == other.radius && ratio == other.ratio &&
               pass == other.pass && color == other.color;
    }
};

QImage cachedShadow(const ShadowKey &key, const QColor &color)
{
    constexpr qsizetype kKept = 16;
    // Per thread: documents may be painted off the interface thread.
    thread_local QList<std::pair<ShadowKey, QImage>> recent;
    for (qsizetype i = 0; i < recent.size(); ++i) {
        if (recent.at(i).first == key) {
            if (i > 0)
                recent.move(i, 0);
            return recent.first().second;
        }
    }
    QImage shadow = blurredShadow(key.boxSize, key.radius, key.ratio, key.pass, color);
    recent.prepend({key, shadow});
    if (recent.size() > kKept)
        recent.removeLast();
    return shadow;
}

} // namespace

void KorviBoxShadow::paint(QPainter &painter, const QRectF &box, qreal radius, const QColor &color,
                           const QPointF &offset, qreal blurRadius)
{
    if (box.isEmpty() || color.alpha() == 0)
        return;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // The sigma a blur radius usually stands for in box shadows;
    // three box passes of about 2 sigma approximate the Gaussian.
    const qreal sigma = blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
    const int pass = std::max(0, static_cast<int>(std::lround(sigma * ratio)));
    const int margin = 3 * pass + 2;
    const QSize boxSize(static_cast<int>(std::ceil(box.width() * ratio)),
                        static_cast<int>(std::ceil(box.height() * ratio)));
    const QImage shadow = cachedShadow(ShadowKey{boxSize, radius, ratio, pass, color.rgba()}, color);
    painter.drawImage(box.topLeft() + offset - QPointF(margin / ratio, margin / ratio), shadow);
}

} // namespace korvi::design
