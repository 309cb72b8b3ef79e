// The app library's entry point, run once by the engine that loads it.

#include "app/data/store.h"
#include "app/i18n/i18n.h"
#include "app/korvane_app.h"
#include "engine/binding.h"

namespace korvane {

// Takes no arguments: those the runner hands to the engine are ignored.
QCoro::Task<> main() {
    auto& binding = engine::Binding::ensureInitialized();
    ProxySettings settings = ProxySettings::defaults();
    try {
        PersistentStore store;
        auto reading = store.readSettings();
        settings = co_await reading;
    } catch (...) {
        // Never stops the start.
    }
    I18n::load(settings.language());
    binding.runApp(std::make_unique<KorvaneApp>(binding));
}

} // namespace korvane

namespace {

void start() {
    korvane::main();
}

} // namespace

KORVANE_ENGINE_ENTRY_POINT(start)
