// The page scaffold over the animated background, idle or connected: a top
// bar and a body of the text styles.
#include "tools/ui/render_views.h"

namespace {

// Shows one scaffold page whose only outside input is whether it is connected. The load function
// turns the state name into that boolean and passes it with the snippet, and the headline chooses
// its text from it. The property is marked required, so the page cannot be created unless the
// value is supplied at load. The top bar and body take the same padding from LayoutX, which keeps
// their left edges aligned; the body subtracts it twice to leave an equal margin on the right.
constexpr char scaffoldQml[] = R"(
import QtQuick
import Korvane

PageScaffold {
    id: page

    required property bool connected

    atmosphere: true
    background: KvPalette.background

    topBar: Item {
        height: 56
        KvLabel {
            x: LayoutX.pagePadding(page.width)
            anchors.verticalCenter: parent.verticalCenter
            textStyle: KvText.heading
            text: "Korvane"
        }
    }

    body: Item {
        Column {
            x: LayoutX.pagePadding(page.width)
            y: 24
            width: parent.width - 2 * x
            spacing: 10
            KvLabel { textStyle: KvText.label; text: "STATUS" }
            KvLabel { textStyle: KvText.display; text: page.connected ? I18n.tr("Connected") : I18n.tr("Not connected") }
            KvLabel {
                width: parent.width
                wrapMode: Text.Wrap
                textStyle: KvText.bodyMuted
                text: "Display, title, heading, body and mono styles over the halo and the grid."
            }
            KvLabel { textStyle: KvText.mono; size: 13.5; text: "203.0.113.42  00:12:07" }
        }
    }
}
)";

const korvane::render::ViewRegistration scaffoldView{{
    .name = QStringLiteral("scaffold"),
    .description = QStringLiteral("A page scaffold with a top bar over the atmosphere"),
    .states = {QStringLiteral("idle"), QStringLiteral("connected")},
    .load =
        [](korvane::testing::QmlRender& render, const korvane::render::Request& request) {
            // "connected" gives true, and "idle", like any other name, gives false. The key must
            // match the required property's name.
            return render.loadSnippet(scaffoldQml, request.size,
                                      {{QStringLiteral("connected"), request.state == u"connected"}});
        },
}};

} // namespace
