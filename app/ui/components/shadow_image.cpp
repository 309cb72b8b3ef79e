#include "app/ui/components/shadow_image.h"

#include "app/ui/components/flag_image.h"

#include <QQmlEngine>

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

constexpr qreal maxSide = 4096;

// One pass of a box blur of width `box` (odd) along rows (or columns), with
// transparent pixels outside the image.
void boxBlur(QImage& image, int box, bool horizontal) {
    const int r = box / 2;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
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
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const qreal mIdeal =
        (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::vector<int> boxes;
    for (int i = 0; i < passes; ++i) {
        boxes.push_back(i < m ? lower : upper);
    }
    return boxes;
}

QString shadowRequestId(const ShadowRequest& request) {
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(request.width)
        .arg(request.height)
        .arg(request.radius)
        .arg(request.blur)
        .arg(request.color.rgba(), 8, 16, QLatin1Char('0'))
        .arg(request.dpr);
}

std::optional<ShadowRequest> parseShadowRequest(const QString& id) {
    const QStringList parts = id.split(u'/');
    if (parts.size() != 6) {
        return std::nullopt;
    }
    ShadowRequest r;
    qreal* fields[] = {&r.width, &r.height, &r.radius, &r.blur};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *fields[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(*fields[i]) || *fields[i] < 0 || *fields[i] > maxSide) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const uint argb = parts[4].toUInt(&ok, 16);
    if (!ok || parts[4].size() != 8) {
        return std::nullopt;
    }
    r.color = QColor::fromRgba(argb);
    r.dpr = parts[5].toDouble(&ok);
    if (!ok || !(r.dpr > 0 && r.dpr <= 8)) {
        return std::nullopt;
    }
    const qreal side = std::max(r.width, r.height) + 2 * shadowMargin(r.blur);
    if (side * r.dpr > maxSide) {
        return std::nullopt;
    }
    return r;
}

QImage renderShadow(const ShadowRequest& request) {
    const qreal dpr = request.dpr;
    const qreal margin = shadowMargin(request.blur);
    const QSize size(std::max(1, static_cast<int>(std::ceil((request.width + 2 * margin) * dpr))),
                     std::max(1, static_cast<int>(std::ceil((request.height + 2 * margin) * dpr))));
    QImage alpha(size, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const qreal radius = std::min({request.radius, request.width / 2, request.height / 2}) * dpr;
        shape.addRoundedRect(QRectF(margin * dpr, margin * dpr, request.width * dpr, request.height * dpr), radius,
                             radius);
        p.fillPath(shape, Qt::black);
    }
    if (request.blur > 0) {
        for (const int box : gaussianBoxes(request.blur / 2 * dpr)) {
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
            const int a = qAlpha(c) * in[x] / 255;
            row[x] = qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), a));
        }
    }
    return out;
}

ShadowGeometry shadowGeometry(qreal width, qreal height, qreal radius, qreal blur, qreal spread, const QColor& color) {
    const qreal margin = shadowMargin(blur);
    const qreal shapeW = std::max(0.0, width + 2 * spread);
    const qreal shapeH = std::max(0.0, height + 2 * spread);
    const qreal shapeRadius = std::max(0.0, radius + spread);
    // The blur reaches `margin` into the shape as well as out of it, so the
    // slices that stay fixed are margin + corner + margin deep.
    const qreal border = 2 * margin + std::ceil(shapeRadius);
    const qreal shared = 2 * (border - margin) + 2;
    ShadowRequest request{shared, shared, shapeRadius, blur, color, 1};
    ShadowGeometry g;
    g.outset = margin + spread;
    if (shapeW >= shared && shapeH >= shared) {
        g.border = border;
    } else {
        request.width = std::round(shapeW);
        request.height = std::round(shapeH);
        g.border = 0;
    }
    g.source = QStringLiteral("image://kvshadow/") + shadowRequestId(request);
    return g;
}

void installKvImageProviders(QQmlEngine& engine) {
    if (!engine.imageProvider(QStringLiteral("kvshadow"))) {
        engine.addImageProvider(QStringLiteral("kvshadow"), new ShadowImageProvider());
    }
    if (!engine.imageProvider(QStringLiteral("kvflag"))) {
        engine.addImageProvider(QStringLiteral("kvflag"), new FlagImageProvider());
    }
}

QImage ShadowImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
    QImage image;
    if (const auto request = parseShadowRequest(id)) {
        image = renderShadow(*request);
    } else {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace korvane
