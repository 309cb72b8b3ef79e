// An app library that shows nothing and says nothing: the runner's window
// tests play the app's end of the desktop channel themselves.

#include "engine/binding.h"

namespace {

class EmptyRoot final : public korvane::engine::RootView {
public:
    void mount(QQmlEngine&, QQuickItem&) override {}
};

void start() {
    korvane::engine::Binding::ensureInitialized().runApp(std::make_unique<EmptyRoot>());
}

} // namespace

KORVANE_ENGINE_ENTRY_POINT(start)
