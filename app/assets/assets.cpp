/*
 * Reads bundled assets and disk files through the same QFile code, as Qt opens names starting with
 * ":/" as resources.
 */
#include "app/assets/assets.h"

#include <QFile>

namespace korvane {

QString assetPath(const QString& relative) {
    return QStringLiteral(":/assets/") + relative;
}

std::optional<QByteArray> readAsset(const QString& relative) {
    return readFileBytes(assetPath(relative));
}

std::optional<QByteArray> readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() reports no failure itself; without this check a broken read would pass for a short
    // or empty file. A truly empty file gives empty bytes, not none.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace korvane
