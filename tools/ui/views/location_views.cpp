// The location pickers and the connect dashboard in the states of their
// tests, over a signed-in controller of fakes; the residential picker
// browses the shipped catalogue.
#include "app/data/geo_catalog.h"
#include "app/ui/testing/screen_scenes.h"
#include "tools/testsupport/wait_task.h"
#include "tools/ui/render_views.h"

namespace {

namespace scenes = korvane::testing::scenes;
using korvane::render::Request;
using korvane::testing::QmlRender;

bool show(QmlRender& render, std::unique_ptr<korvane::testing::PresenterWorld> world, const QByteArray& qml,
          const Request& request) {
    if (!world->controller || world->controller->activeMembership() == nullptr) {
        return false;
    }
    auto& kept = render.keep(std::move(world));
    render.setScope(kept.scope());
    if (!render.loadSnippet(qml, request.size)) {
        return false;
    }
    // The lists arrive on the event loop.
    return korvane::testing::spinUntil([&] { return kept.controller->settled(); });
}

const korvane::render::ViewRegistration ispPicker{{
    .name = QStringLiteral("isp_picker"),
    .description = QStringLiteral("The ISP picker of a plan with addresses in two countries"),
    .states = scenes::ispPickerStates,
    .load =
        [](QmlRender& render, const Request& request) {
            return show(render, scenes::ispPicker(request.state), "IspPicker { membershipId: \"isp\"; back: () => {} }",
                        request);
        },
}};

const korvane::render::ViewRegistration residentialPicker{{
    .name = QStringLiteral("residential_picker"),
    .description = QStringLiteral("The residential picker over the shipped catalogue"),
    .states = scenes::residentialStates,
    .load =
        [](QmlRender& render, const Request& request) {
            const korvane::GeoCatalog* catalog = korvane::testing::waitForTask(korvane::GeoCatalog::load());
            return show(render, scenes::residentialPicker(request.state, catalog), "LocationScreen { back: () => {} }",
                        request);
        },
}};

const korvane::render::ViewRegistration dashboard{{
    .name = QStringLiteral("home"),
    .description = QStringLiteral("The compact connect page with the dashboard"),
    .states = scenes::dashboardStates,
    .load =
        [](QmlRender& render, const Request& request) {
            return show(render, scenes::dashboard(request.state), "HomeScreen {}", request);
        },
}};

} // namespace
