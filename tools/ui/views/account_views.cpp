// The sign-in, plans and settings screens in their states, over a
// controller of fakes.
#include "app/ui/testing/account_states.h"
#include "tools/ui/render_views.h"

namespace {

using korvane::render::Request;
using korvane::testing::QmlRender;

// Builds one namespace-scope constant per screen, so the registrations take place during static
// initialisation, without a call from this code. Each pairs a state list with a load function that
// hands the render, the request's state and its size to a testing helper and returns the helper's
// result. Nothing is drawn or set up until load runs.
const korvane::render::ViewRegistration loginView{{
    .name = QStringLiteral("login"),
    .description = QStringLiteral("The sign-in screen: compact below 840 wide, wide from there"),
    .states = korvane::testing::loginStates(),
    .load = [](QmlRender& render,
               const Request& request) { return korvane::testing::loadLogin(render, request.state, request.size); },
}};

// A new state must be known to both plansStates and loadPlans, as this entry passes the name on
// without checking it.
const korvane::render::ViewRegistration plansView{{
    .name = QStringLiteral("plans"),
    .description = QStringLiteral("The plans page, the embedded section and the plan switcher"),
    .states = korvane::testing::plansStates(),
    .load = [](QmlRender& render,
               const Request& request) { return korvane::testing::loadPlans(render, request.state, request.size); },
}};

const korvane::render::ViewRegistration settingsView{{
    .name = QStringLiteral("settings"),
    .description = QStringLiteral("The settings page with the language sheet and the sign-out dialog"),
    .states = korvane::testing::settingsStates(),
    .load = [](QmlRender& render,
               const Request& request) { return korvane::testing::loadSettings(render, request.state, request.size); },
}};

} // namespace
