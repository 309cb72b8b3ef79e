// The whole client as the window shows it: the root view with the screen
// gate, from the splash to the shells, over a controller of fakes.
#include "app/ui/testing/controller_fixture.h"
#include "app/ui/testing/screen_scenes.h"
#include "tools/ui/render_views.h"

namespace {

using korvane::render::Request;
using korvane::testing::QmlRender;
namespace scenes = korvane::testing::scenes;

// Renders the root view from one QML string and lets the faked data behind it decide which screen
// appears. The load function splits the states in two: splash, login and plans build their own
// controller in showFixture, and the other three reuse the dashboard scenes through showWorld.
// Both paths end with the same snippet at the requested size.
constexpr const char* rootView = "import QtQuick\nimport Korvane\nItem { RootView { anchors.fill: parent } }\n";

bool showFixture(QmlRender& render, const QString& state, const Request& request) {
    // The render takes ownership, because the scope set below is a raw pointer into the fixture
    // and must outlive this function.
    auto& f = render.keep(std::make_unique<korvane::testing::ControllerFixture>());
    if (state == u"login") {
        f.signedOut();
    } else if (state == u"splash") {
        // The first list never arrives: the splash stays.
        f.api.catalog.push([] { return korvane::MembershipCatalog{}; }, &f.hold);
        // The held catalogue answer is queued before signing in, so it is already waiting when the
        // list is first asked for.
        f.signedIn({}, std::nullopt, korvane::ProxySettings::defaults(), false);
    } else {
        // The plans state signs in with an expired membership as the sole entry in its catalogue.
        f.signedIn(korvane::testing::catalogOf(
            {korvane::testing::plan(QStringLiteral("expired"), korvane::MembershipStatus::expired)}));
    }
    // The scope is set before the snippet loads, so bindings find the controller on their first
    // evaluation.
    render.setScope(f.scope.get());
    return render.loadSnippet(rootView, request.size);
}

const korvane::render::ViewRegistration appView{{
    .name = QStringLiteral("app"),
    .description = QStringLiteral("The whole client: splash, sign-in, plans, and the compact or wide shell by width"),
    .states = {QStringLiteral("splash"), QStringLiteral("login"), QStringLiteral("plans"),
               QStringLiteral("disconnected"), QStringLiteral("connected"), QStringLiteral("team")},
    .load =
        [](QmlRender& render, const Request& request) {
            if (request.state == u"splash" || request.state == u"login" || request.state == u"plans") {
                return showFixture(render, request.state, request);
            }
            return korvane::render::showWorld(render, scenes::dashboard(request.state), rootView, request.size);
        },
}};

} // namespace
