#pragma once
// Where the app's bundled assets (catalogues, images) live and how to read
// one: they are compiled into the binary under one resource root.

#include <QByteArray>
#include <QString>

#include <optional>

namespace korvane {

// The resource path of an asset, given relative to the assets folder
// ("i18n/de.json" gives ":/assets/i18n/de.json").
[[nodiscard]] QString assetPath(const QString& relative);

// The bytes of an asset, or none when it is missing or unreadable.
[[nodiscard]] std::optional<QByteArray> readAsset(const QString& relative);

// The bytes of any file (resource or disk path), or none.
[[nodiscard]] std::optional<QByteArray> readFileBytes(const QString& path);

} // namespace korvane
