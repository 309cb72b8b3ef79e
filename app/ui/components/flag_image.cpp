/*
 * Finds, caches and paints flag images. A code is validated before it becomes a path under a root
 * folder shared by the whole process, and the decoded image is cached under that full path, so
 * changing the root does not bring back images of the old folder.
 */
#include "app/ui/components/flag_image.h"

#include <QCache>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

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

// Decoded flags, by path; a list of 250 countries fits easily.
QImage loadFlag(const QString& code) {
    // The limit is 64 MiB. A 30 x 20 flag at 4 bytes a pixel is 2400 bytes and costs 2; the
    // minimum of 1 below keeps tiny images from counting as free.
    static QCache<QString, QImage> cache(64 * 1024); // cost in KiB
    const QString path = flagPath(code);
    if (const QImage* hit = cache.object(path)) {
        return *hit;
    }
    QImage image(path);
    // A failed load is not cached, so the next call tries the file again. The cache owns the
    // inserted copy and may delete it at any insert; the returned image shares the pixels and
    // stays valid.
    if (!image.isNull()) {
        cache.insert(path, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    return image;
}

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

bool paintFlag(QPainter& painter, const QRectF& box, const QString& code, qreal radius) {
    if (!validCode(code) || box.isEmpty()) {
        return false;
    }
    const QImage flag = loadFlag(code);
    if (flag.isNull()) {
        return false;
    }
    // A 30 x 20 flag in a 24.5 x 17.15 box becomes 24.5 x 16.33, which leaves a strip of about
    // 0.41 above and below.
    const QSizeF fitted = QSizeF(flag.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    // A clip path is not anti-aliased; filling the rounded box with the flag is.
    QBrush brush(flag);
    // Points are scaled first and then moved, so the image's top left pixel lands on the target's
    // corner.
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y())
                           .scale(target.width() / flag.width(), target.height() / flag.height()));
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // A textured brush repeats, so without the intersection the strips beside the flag would show
    // parts of a second copy.
    painter.fillPath(shape.intersected([&] {
        QPainterPath fit;
        fit.addRect(target);
        return fit;
    }()),
                     brush);
    painter.restore();
    return true;
}

KvFlagPaint::KvFlagPaint(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &KvFlagPaint::changed, this, [this] { update(); });
}

void KvFlagPaint::setCode(const QString& code) {
    if (code != code_) {
        code_ = code;
        emit changed();
    }
}

void KvFlagPaint::setRadius(qreal radius) {
    if (radius != radius_) {
        radius_ = radius;
        emit changed();
    }
}

void KvFlagPaint::paint(QPainter* painter) {
    paintFlag(*painter, boundingRect(), code_, radius_);
}

} // namespace korvane
