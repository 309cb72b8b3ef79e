/*
 * Keeps the registry that namespace-scope registrations fill and the tool searches by name, and
 * loads QML snippets over a presenter world.
 */
#include "tools/ui/render_views.h"

#include "app/ui/testing/presenter_world.h"

#include <utility>

namespace korvane::render {

// The local static is built on first use, so registrations in other source files work in whatever
// order they are initialised.
std::vector<View>& views() {
    static std::vector<View> all;
    return all;
}

// The pointer leads into the vector, so a later registration can invalidate it.
const View* findView(const QString& name) {
    for (const View& view : views()) {
        if (view.name == name) {
            return &view;
        }
    }
    return nullptr;
}

ViewRegistration::ViewRegistration(View view) {
    views().push_back(std::move(view));
}

bool showWorld(testing::QmlRender& render, std::unique_ptr<testing::PresenterWorld> world, const QByteArray& qml,
               QSize size) {
    if (!world->controller || world->controller->activeMembership() == nullptr) {
        return false;
    }
    // The render takes ownership first, because the scope that the snippet uses belongs to the
    // world.
    auto& kept = render.keep(std::move(world));
    render.setScope(kept.scope());
    if (!render.loadSnippet(qml, size)) {
        return false;
    }
    // Lists and answers arrive on the event loop.
    return testing::spinUntil([&] { return kept.controller->settled(); });
}

} // namespace korvane::render
