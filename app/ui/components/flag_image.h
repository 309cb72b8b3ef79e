#pragma once
// Country flags drawn rounded: Qt Quick clips to rectangles only, so the
// provider renders the whole rounded box at the device pixel ratio.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace korvane {

// Folder of the flag images, "<code>.png" each; ":/assets/flags" unless set.
void setFlagAssetRoot(const QString& folder);
[[nodiscard]] QString flagAssetRoot();

// False for anything but two lower-case ASCII letters, so a code never
// steers the path, and for codes without an image.
[[nodiscard]] bool flagImageExists(const QString& code);

struct FlagRequest {
    QString code;
    qreal width = 0;  // logical box
    qreal height = 0; // logical box
    qreal radius = 0;
    qreal dpr = 1;
};
// "us/24/16.8/2.5/2" -> a request; none when a field is missing or out of range.
[[nodiscard]] std::optional<FlagRequest> parseFlagRequest(const QString& id);
[[nodiscard]] QString flagRequestId(const FlagRequest& request);

// The box at width x height device pixels: the flag centred, scaled down to
// fit and clipped to the rounded box; a null image when the flag is missing.
[[nodiscard]] QImage renderFlag(const FlagRequest& request);

// image://kvflag/<code>/<width>/<height>/<radius>/<dpr>
class FlagImageProvider final : public QQuickImageProvider {
public:
    FlagImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace korvane
