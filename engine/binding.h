#pragma once
// What the app sees of the engine that runs it: its side of the messenger,
// callbacks after the next drawn frame, the exit request, the system's
// languages, and the place for its root view.

#include "engine/binary_messenger.h"

#include <QList>
#include <QLocale>
#include <QObject>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;

namespace korvane::engine {

enum class ExitResponse { exit, cancel };
// Called when the program is about to end; answers once, possibly later.
using ExitRequestHandler = std::function<void(std::function<void(ExitResponse)> respond)>;

// The app's root: given its place in the window once, by runApp.
class RootView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void mount(QQmlEngine& engine, QQuickItem& parent) = 0;
};

class Binding : public QObject {
    Q_OBJECT
public:
    // The binding of the engine that runs the app; throws std::logic_error
    // when no engine runs.
    static Binding& ensureInitialized();

    [[nodiscard]] virtual BinaryMessenger& messenger() = 0;
    // Runs once, after the next frame that shows the app's root view.
    virtual void addPostFrameCallback(std::function<void()> callback) = 0;
    // An empty handler lets every exit go ahead at once.
    virtual void setExitRequestHandler(ExitRequestHandler handler) = 0;
    // The app ends the program itself, as the host's own quit would, once
    // it has done its clean-up; no exit request is raised. Returns at once.
    virtual void exitApplication() = 0;
    // Takes the root view for the engine's lifetime and mounts it.
    virtual void runApp(std::unique_ptr<RootView> root) = 0;
    [[nodiscard]] virtual QList<QLocale> systemLocales() const = 0;

signals:
    // The system's preferred languages changed.
    void localesChanged(const QList<QLocale>& locales);

protected:
    explicit Binding(QObject* parent = nullptr);
    ~Binding() override;
    // The running engine registers itself; one at a time.
    static void setRunning(Binding* binding);
};

// Hears exit requests while it exists.
class AppLifecycleListener final {
public:
    AppLifecycleListener(Binding& binding, ExitRequestHandler onExitRequested);
    ~AppLifecycleListener();
    AppLifecycleListener(const AppLifecycleListener&) = delete;
    AppLifecycleListener& operator=(const AppLifecycleListener&) = delete;

private:
    Binding& binding_;
};

// Defines the app library's entry point, which the engine runs once.
#define KORVANE_ENGINE_ENTRY_POINT(function)                                                                           \
    extern "C" __attribute__((visibility("default"))) void korvane_engine_main(void) {                                 \
        function();                                                                                                    \
    }

inline constexpr const char* entryPointSymbol = "korvane_engine_main";

} // namespace korvane::engine
