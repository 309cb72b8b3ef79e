/*
 * Renders a rounded rectangle as a coverage mask, blurs it with box blurs, tints it and draws the
 * result at the requested size. paintShadow asks shadowSlices which image fits, gets it from
 * cachedShadow, which calls renderShadow on a miss, and then draws it whole or in nine slices.
 * shadowMargin ties the steps together: the same margin enlarges the rendered image, is subtracted
 * from the outer rectangle and sets the slice depth, so changing it affects all three.
 */
#include "app/ui/components/shadow_image.h"

#include <QCache>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Larger shapes than any window are drawn without blur rather than allocated.
constexpr qreal maxSide = 4096;

// One pass of a box blur of width `box` (odd) along rows (or columns), with
// transparent pixels outside the image.
void boxBlur(QImage& image, int box, bool horizontal) {
    const int r = box / 2;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // Scan lines may be padded, so moving down a column has to step by bytesPerLine rather than by
    // the width.
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    // Results are written in place, but the running sum still has to subtract original values
    // already overwritten, so each line is copied first.
    std::vector<uchar> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        uchar* first = horizontal ? bits + l * stride : bits + l;
        const qsizetype step = horizontal ? 1 : stride;
        for (int i = 0; i < length; ++i) {
            line[static_cast<size_t>(i)] = first[i * step];
        }
        int sum = 0;
        for (int i = 0; i <= std::min(r, length - 1); ++i) {
            sum += line[static_cast<size_t>(i)];
        }
        for (int i = 0; i < length; ++i) {
            // Dividing by the full box width even near the ends counts the pixels beyond them as
            // transparent; adding box / 2 first rounds to the nearest value.
            first[i * step] = static_cast<uchar>((sum + box / 2) / box);
            const int add = i + r + 1;
            const int drop = i - r;
            if (add < length) {
                sum += line[static_cast<size_t>(add)];
            }
            if (drop >= 0) {
                sum -= line[static_cast<size_t>(drop)];
            }
        }
    }
}

} // namespace

int shadowMargin(qreal blur) {
    return blur <= 0 ? 0 : static_cast<int>(std::ceil(1.5 * blur));
}

std::vector<int> gaussianBoxes(qreal sigma, int passes) {
    // A box of width w has variance (w * w - 1) / 12, and variances add up over the passes.
    // Solving for w gives the ideal width, which is rarely an odd integer, so the two odd widths
    // around it are mixed. For sigma 6 and three passes the ideal is 12.04, giving 11 and 13.
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    // The number of passes that take the lower width so that the total variance comes closest to
    // sigma squared. For sigma 6 it is -72 / -48 = 1.5, rounded to 2, so the boxes are 11, 11 and
    // 13. They reach 5 + 5 + 6 = 16 pixels, within the margin of 18 for blur 12.
    const qreal mIdeal =
        (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::vector<int> boxes;
    for (int i = 0; i < passes; ++i) {
        boxes.push_back(i < m ? lower : upper);
    }
    return boxes;
}

QImage renderShadow(const ShadowRequest& request) {
    const qreal margin = shadowMargin(request.blur);
    // At least one pixel each way, so an empty shape without blur still gives a valid image to
    // paint on.
    const QSize size(std::max(1, static_cast<int>(std::ceil((request.width + 2 * margin)))),
                     std::max(1, static_cast<int>(std::ceil((request.height + 2 * margin)))));
    QImage alpha(size, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The scope ends the painter before boxBlur writes to the same pixels directly.
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const qreal radius = std::min({request.radius, request.width / 2, request.height / 2});
        shape.addRoundedRect(QRectF(margin, margin, request.width, request.height), radius, radius);
        p.fillPath(shape, Qt::black);
    }
    if (request.blur > 0) {
        // A box blur is separable, so a row pass followed by a column pass equals a square box at
        // far lower cost.
        for (const int box : gaussianBoxes(request.blur / 2)) {
            boxBlur(alpha, box, true);
            boxBlur(alpha, box, false);
        }
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    const QRgb c = request.color.rgba();
    for (int y = 0; y < size.height(); ++y) {
        const uchar* in = alpha.constScanLine(y);
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Coverage scales the colour's own alpha: 0x99 (153) at coverage 128 gives 76. The
            // colour is then premultiplied because the output format stores it that way.
            const int a = qAlpha(c) * in[x] / 255;
            row[x] = qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), a));
        }
    }
    return out;
}

ShadowSlices shadowSlices(QSizeF outer, qreal radius, qreal blur, const QColor& color) {
    const qreal margin = shadowMargin(blur);
    const QSizeF shape(std::max(0.0, outer.width() - 2 * margin), std::max(0.0, outer.height() - 2 * margin));
    const qreal shapeRadius = std::max(0.0, radius);
    // The blur reaches `margin` into the shape as well as out of it, so the
    // slices that stay fixed are margin + corner + margin deep.
    const qreal border = 2 * margin + std::ceil(shapeRadius);
    // The smallest shape whose image holds two borders and a 2-pixel middle to stretch. Radius 2
    // and blur 24 give margin 36, border 74 and shared 78, so the image is 78 + 72 = 150 wide: 74
    // + 2 + 74.
    const qreal shared = 2 * (border - margin) + 2;
    if (shape.width() >= shared && shape.height() >= shared) {
        return {{shared, shared, shapeRadius, blur, color}, border};
    }
    // Rounding lets shapes of nearly equal size share a cached image; paintShadow stretches it to
    // the exact rectangle.
    return {{std::round(shape.width()), std::round(shape.height()), shapeRadius, blur, color}, 0};
}

QImage cachedShadow(const ShadowRequest& request) {
    static QCache<QString, QImage> cache(32 * 1024); // cost in KiB
    // The key has to cover every field that affects the rendering, so a field added to
    // ShadowRequest belongs here too.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(request.width)
                            .arg(request.height)
                            .arg(request.radius)
                            .arg(request.blur)
                            .arg(request.color.rgba(), 8, 16, QLatin1Char('0'));
    if (const QImage* hit = cache.object(key)) {
        return *hit;
    }
    const QImage image = renderShadow(request);
    // The cache owns the inserted copy and may delete it at once if it costs too much, so the
    // local image is returned instead. Both share their pixels.
    cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void paintShadow(QPainter& painter, const QRectF& outer, qreal radius, qreal blur, const QColor& color) {
    // Returns before anything is rendered or cached, so an oversized rectangle draws nothing at
    // all.
    if (outer.isEmpty() || color.alpha() == 0 || outer.width() > maxSide || outer.height() > maxSide) {
        return;
    }
    const ShadowSlices slices = shadowSlices(outer.size(), radius, blur, color);
    const QImage image = cachedShadow(slices.request);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal b = slices.border;
    if (b <= 0) {
        painter.drawImage(outer, image);
        painter.restore();
        return;
    }
    // Nine slices: corners as they are, edges and centre stretched.
    const qreal iw = image.width();
    const qreal ih = image.height();
    // Cuts in the image and, below, their places in the target. Corners are b by b in both, so
    // they are not scaled; only the middle column and row stretch.
    const qreal xs[] = {0, b, iw - b, iw};
    const qreal ys[] = {0, b, ih - b, ih};
    const qreal xt[] = {outer.left(), outer.left() + b, outer.right() - b, outer.right()};
    const qreal yt[] = {outer.top(), outer.top() + b, outer.bottom() - b, outer.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF source(xs[col], ys[row], xs[col + 1] - xs[col], ys[row + 1] - ys[row]);
            const QRectF target(xt[col], yt[row], xt[col + 1] - xt[col], yt[row + 1] - yt[row]);
            painter.drawImage(target, image, source);
        }
    }
    painter.restore();
}

KvShadowPaint::KvShadowPaint(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &KvShadowPaint::changed, this, [this] { update(); });
}

void KvShadowPaint::setRadius(qreal radius) {
    if (radius != radius_) {
        radius_ = radius;
        emit changed();
    }
}

void KvShadowPaint::setBlur(qreal blur) {
    if (blur != blur_) {
        blur_ = blur;
        emit changed();
    }
}

void KvShadowPaint::setColor(const QColor& color) {
    if (color != color_) {
        color_ = color;
        emit changed();
    }
}

void KvShadowPaint::paint(QPainter* painter) {
    paintShadow(*painter, boundingRect(), radius_, blur_, color_);
}

} // namespace korvane
