// The update dialog in its phases over the settings page, and the page's
// "App updates" entry, over a coordinator of our own.
#include "app/ui/testing/update_scenes.h"
#include "tools/ui/render_views.h"

namespace {

using korvane::render::Request;
using korvane::testing::QmlRender;

const korvane::render::ViewRegistration updateView{{
    .name = QStringLiteral("update"),
    .description = QStringLiteral("The update dialog: available, downloading, ready while connected, required, "
                                  "unavailable; the settings entry"),
    .states = korvane::testing::updateDialogStates(),
    .load =
        [](QmlRender& render, const Request& request) {
            return korvane::testing::loadUpdateDialog(render, request.state, request.size);
        },
}};

} // namespace
