// The location pickers and the connect dashboard in the states of their
// tests, over a signed-in controller of fakes; the residential picker
// browses the shipped catalogue.
#include "app/data/geo_catalog.h"
#include "app/ui/testing/screen_scenes.h"
#include "app/testing/wait_task.h"
#include "tools/ui/render_views.h"

namespace {

namespace scenes = korvane::testing::scenes;
using korvane::render::Request;
using korvane::testing::QmlRender;

// Renders three connect-related screens from scenes that are shared with the tests. Each load
// function builds the scene for the requested state, then gives it to showWorld with a one-element
// QML snippet and the size. The residential picker has one more step, as its scene needs the
// catalogue loaded first.
const korvane::render::ViewRegistration ispPickerView{{
    .name = QStringLiteral("isp_picker"),
    .description = QStringLiteral("The ISP picker of a plan with addresses in two countries"),
    .states = scenes::ispPickerStates,
    .load =
        [](QmlRender& render, const Request& request) {
            // The back action is an empty function, as there is no earlier page to return to.
            return korvane::render::showWorld(render, scenes::ispPicker(request.state),
                                              "IspPicker { membershipId: \"isp\"; back: () => {} }", request.size);
        },
}};

const korvane::render::ViewRegistration residentialPickerView{{
    .name = QStringLiteral("residential_picker"),
    .description = QStringLiteral("The residential picker over the shipped catalogue"),
    .states = scenes::residentialStates,
    .load =
        [](QmlRender& render, const Request& request) {
            // Loading is asynchronous but this function must return a finished result, so it waits
            // here. The scene receives the pointer only once the catalogue is ready.
            const korvane::GeoCatalog* catalog = korvane::testing::waitForTask(korvane::GeoCatalog::load());
            return korvane::render::showWorld(render, scenes::residentialPicker(request.state, catalog),
                                              "LocationScreen { back: () => {} }", request.size);
        },
}};

const korvane::render::ViewRegistration dashboardView{{
    .name = QStringLiteral("home"),
    .description = QStringLiteral("The compact connect page with the dashboard"),
    .states = scenes::dashboardStates,
    .load =
        [](QmlRender& render, const Request& request) {
            // The same dashboard scenes also feed the app view; here HomeScreen alone is shown,
            // without the root view and its gate.
            return korvane::render::showWorld(render, scenes::dashboard(request.state), "HomeScreen {}", request.size);
        },
}};

} // namespace
