/*
 * Keeps one process-wide, non-owning pointer to the running binding, and ties an exit handler to
 * the lifetime of a listener object.
 */
#include "engine/binding.h"

#include <stdexcept>

namespace korvane::engine {

namespace {

Binding* running = nullptr;

} // namespace

Binding::Binding(QObject* parent) : QObject(parent) {}

Binding::~Binding() {
    // Only the registered binding clears the pointer; destroying a different one leaves the
    // registration in place.
    if (running == this) {
        running = nullptr;
    }
}

void Binding::setRunning(Binding* binding) {
    running = binding;
}

Binding& Binding::ensureInitialized() {
    if (running == nullptr) {
        throw std::logic_error("no engine runs this app");
    }
    return *running;
}

AppLifecycleListener::AppLifecycleListener(Binding& binding, ExitRequestHandler onExitRequested) : binding_(binding) {
    binding_.setExitRequestHandler(std::move(onExitRequested));
}

AppLifecycleListener::~AppLifecycleListener() {
    binding_.setExitRequestHandler({});
}

} // namespace korvane::engine
