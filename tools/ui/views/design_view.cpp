// The design system at a glance: text styles, tones, icons, flags, brand
// images, the spinner and the loading placeholders. Images skip Qt's image
// cache: Qt 6.4 keeps it in main-thread storage that is never freed, which
// the leak check reports.
#include "tools/ui/render_views.h"

namespace {

// Draws one static page of design samples from a single QML string, which the registration below
// loads at the requested size. A Flow wraps the blocks within a margin of 20 on both sides, so a
// page 800 wide leaves 760 for them. Repeaters turn the lists of tones, icon names and flag codes
// into delegates, and another sample of those kinds needs just another list entry. The brand
// images ask for twice their shown height, 80 for 40 and 56 for 28, which keeps their edges sharp
// on dense screens. A new Image needs cache: false like the others.
constexpr char designQml[] = R"(
import QtQuick
import Korvane

Rectangle {
    id: page
    color: KvPalette.background
    Flow {
        x: 20; y: 20; width: page.width - 40; spacing: 14
        Column {
            spacing: 6; width: 300
            KvLabel { textStyle: KvText.display; text: "Display 28" }
            KvLabel { textStyle: KvText.title; text: "Title 22" }
            KvLabel { textStyle: KvText.heading; text: "Heading 17" }
            KvLabel { textStyle: KvText.bodyStrong; text: "Body strong 15" }
            KvLabel { textStyle: KvText.body; text: "Body 14.5" }
            KvLabel { textStyle: KvText.bodyMuted; text: "Body muted 13.5" }
            KvLabel { textStyle: KvText.small; text: "Small 12.5" }
            KvLabel { textStyle: KvText.micro; text: "Micro 11.5" }
            KvLabel { textStyle: KvText.label; text: "LABEL 10.5" }
            KvLabel { textStyle: KvText.mono; size: 13.5; text: "Mono 0123456789" }
        }
        Row {
            spacing: 6
            Repeater {
                model: [KvTone.success, KvTone.warning, KvTone.danger, KvTone.info, KvTone.neutral, KvTone.purple]
                delegate: Rectangle {
                    required property int modelData
                    readonly property kvToneColors tone: KvTone.colors(modelData)
                    width: 56; height: 26; radius: 13
                    color: tone.background; border.color: tone.border
                    KvIcon { anchors.centerIn: parent; icon: KvIcons.check; size: 14; color: parent.tone.foreground }
                }
            }
        }
        Grid {
            columns: 10; spacing: 12
            Repeater {
                model: ["arrowRight", "arrowLeft", "chevronRight", "chevronDown", "search", "settings", "globe",
                        "server", "check", "x", "power", "clock", "shieldCheck", "logout", "pin", "refresh", "lock",
                        "external", "network", "map", "plus", "shuffle", "history", "eye", "eyeOff", "clipboard",
                        "layers", "dns", "key", "download"]
                delegate: KvIcon { required property string modelData; icon: modelData; size: 22; color: KvPalette.secondaryText }
            }
        }
        Grid {
            columns: 8; spacing: 8
            Repeater {
                model: ["us", "gb", "de", "fr", "jp", "kr", "br", "cn", "np", "ch", "ca", "za", "in", "ac", "ta", "ua"]
                delegate: Image {
                    required property string modelData
                    width: 26; height: 18.2; fillMode: Image.PreserveAspectFit; smooth: true
                    sourceSize: Qt.size(60, 45); cache: false
                    source: "qrc:/assets/flags/" + modelData + ".png"
                }
            }
        }
        Row {
            spacing: 16
            Image { cache: false; height: 40; fillMode: Image.PreserveAspectFit; sourceSize.height: 80; source: "qrc:/assets/brand/korvane-glyph.svg" }
            Image { cache: false; height: 28; fillMode: Image.PreserveAspectFit; sourceSize.height: 56; source: "qrc:/assets/brand/korvane-wordmark.svg" }
            KvSpinner { anchors.verticalCenter: parent.verticalCenter }
        }
        RowsSkeleton { width: 340; count: 4 }
    }
}
)";

// The single state is there for the request to name; load does not read it, so the page depends on
// the size alone. No properties are passed in and no scope is set, which means the QML can use
// just its own literals, the Korvane module and the bundled qrc assets. A sample that needs a
// controller or outside data would need a load function that supplies them first. The string is
// compiled when the view loads, so a QML mistake shows up then and not in the C++ build.
const korvane::render::ViewRegistration designView{{
    .name = QStringLiteral("design"),
    .description = QStringLiteral("Text styles, tones, icons, flags, brand images, spinner and skeletons"),
    .states = {QStringLiteral("default")},
    .load = [](korvane::testing::QmlRender& render,
               const korvane::render::Request& request) { return render.loadSnippet(designQml, request.size); },
}};

} // namespace
