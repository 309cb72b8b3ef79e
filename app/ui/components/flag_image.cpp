#include "app/ui/components/flag_image.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <algorithm>
#include <optional>

namespace korvane {

namespace {

QString& rootFolder() {
    static QString folder = QStringLiteral(":/assets/flags");
    return folder;
}

bool validCode(const QString& code) {
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'a' && c <= u'z'; });
}

QString flagPath(const QString& code) {
    return rootFolder() + u'/' + code + QStringLiteral(".png");
}

// Larger boxes than any screen needs are refused rather than allocated.
constexpr qreal maxSide = 4096;

} // namespace

void setFlagAssetRoot(const QString& folder) {
    rootFolder() = folder;
}

QString flagAssetRoot() {
    return rootFolder();
}

bool flagImageExists(const QString& code) {
    return validCode(code) && QFile::exists(flagPath(code));
}

std::optional<FlagRequest> parseFlagRequest(const QString& id) {
    const QStringList parts = id.split(u'/');
    if (parts.size() != 5 || !validCode(parts[0])) {
        return std::nullopt;
    }
    FlagRequest r{parts[0]};
    qreal* fields[] = {&r.width, &r.height, &r.radius, &r.dpr};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        *fields[i] = parts[i + 1].toDouble(&ok);
        if (!ok || !std::isfinite(*fields[i]) || *fields[i] < 0) {
            return std::nullopt;
        }
    }
    if (r.dpr <= 0 || r.dpr > 8 || r.width * r.dpr > maxSide || r.height * r.dpr > maxSide) {
        return std::nullopt;
    }
    return r;
}

QString flagRequestId(const FlagRequest& request) {
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(request.code)
        .arg(request.width)
        .arg(request.height)
        .arg(request.radius)
        .arg(request.dpr);
}

QImage renderFlag(const FlagRequest& request) {
    if (!validCode(request.code)) {
        return {};
    }
    QImage flag(flagPath(request.code));
    if (flag.isNull()) {
        return {};
    }
    const QSize box(std::max(1, static_cast<int>(std::ceil(request.width * request.dpr))),
                    std::max(1, static_cast<int>(std::ceil(request.height * request.dpr))));
    QImage out(box, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);

    QImage fittedFlag(box, QImage::Format_ARGB32_Premultiplied);
    fittedFlag.fill(Qt::transparent);
    {
        QPainter p(&fittedFlag);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF fitted = QSizeF(flag.size()).scaled(QSizeF(box), Qt::KeepAspectRatio);
        p.drawImage(QRectF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height()),
                    flag);
    }
    // A clip path is not anti-aliased; filling the shape with the flag is.
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const qreal r = request.radius * request.dpr;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), r, r);
    p.fillPath(shape, QBrush(fittedFlag));
    p.end();
    return out;
}

QImage FlagImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
    QImage image;
    if (const auto request = parseFlagRequest(id)) {
        image = renderFlag(*request);
    }
    if (image.isNull()) {
        // The view checks flagImageExists first; a transparent pixel keeps
        // a stale or bad address from raising load warnings.
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace korvane
