#pragma once
// One running engine: the QML engine, the Quick window that shows the app,
// the app library with its entry point, the messenger between host and app,
// frame callbacks, exit requests and plug-in registrars.

#include "engine/binding.h"
#include "engine/method_channel.h"
#include "engine/project.h"

#include <QLibrary>
#include <QPointer>
#include <QSGRendererInterface>
#include <QSize>

#include <map>
#include <memory>
#include <vector>

class QEvent;
class QQuickWindow;

namespace korvane::engine {

// What a native plug-in gets from the engine: method channels on the host's
// side of the messenger, to answer the app; they live as long as the engine.
class PluginRegistrar final {
public:
    explicit PluginRegistrar(BinaryMessenger& messenger) : messenger_(messenger) {}
    [[nodiscard]] BinaryMessenger& messenger() const { return messenger_; }
    MethodChannel& addChannel(const QString& name) {
        return *channels_.emplace_back(std::make_unique<MethodChannel>(messenger_, name));
    }

private:
    BinaryMessenger& messenger_;
    std::vector<std::unique_ptr<MethodChannel>> channels_;
};

// Whether an OpenGL driver of this name (its GL_RENDERER) rasterises on the
// CPU; an empty name stands for no usable driver.
[[nodiscard]] bool drawsOnCpu(const QByteArray& openGlRenderer);
// The scene graph backend for the engine's window: the software renderer
// where Qt's default would draw on the CPU, else Unknown (Qt's default).
// Call before the first window exists.
[[nodiscard]] QSGRendererInterface::GraphicsApi chooseGraphicsApi();

class Engine final : public Binding {
    Q_OBJECT
public:
    // Loads the project's app library; see loaded().
    Engine(const EngineProject& project, QSize size);
    ~Engine() override;

    // Whether the app library and its entry point were found.
    [[nodiscard]] bool loaded() const { return entry_ != nullptr; }
    // Runs the app's entry point in the next turn of the event loop.
    void run();

    [[nodiscard]] QQuickWindow& view() const { return *window_; }
    [[nodiscard]] const EngineProject& project() const { return project_; }
    [[nodiscard]] BinaryMessenger& hostMessenger() { return messages_.host(); }
    [[nodiscard]] PluginRegistrar& registrarForPlugin(const QString& name);

    // The host's callback after the next frame that shows the app.
    void setNextFrameCallback(std::function<void()> callback);
    // Offered every event of the host's top-level window. A close is held
    // back and raised as an exit request to the app; once the app allows
    // it, the engine closes `window` again and lets that close through.
    // True when the event was handled here.
    bool handleTopLevelEvent(QObject* window, QEvent* event);
    // How the host ends the program when the app asks (exitApplication);
    // without one the event loop ends.
    void setApplicationExitHandler(std::function<void()> handler) { applicationExit_ = std::move(handler); }
    // The system's fonts changed; Qt reloads them itself.
    void reloadSystemFonts() {}

    // Binding
    [[nodiscard]] BinaryMessenger& messenger() override { return messages_.app(); }
    void addPostFrameCallback(std::function<void()> callback) override;
    void setExitRequestHandler(ExitRequestHandler handler) override;
    void exitApplication() override;
    void runApp(std::unique_ptr<RootView> root) override;
    [[nodiscard]] QList<QLocale> systemLocales() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void requestFrame();
    void frameDrawn();

    const EngineProject project_;
    MessengerPair messages_;
    std::unique_ptr<QQmlEngine> qml_;
    std::unique_ptr<QQuickWindow> window_;
    QLibrary library_;
    void (*entry_)() = nullptr;
    std::unique_ptr<RootView> root_;
    std::vector<std::function<void()>> frameCallbacks_;
    bool frameRequested_ = false;
    ExitRequestHandler exitHandler_;
    std::function<void()> applicationExit_;
    bool exitPending_ = false;
    bool exitAllowed_ = false;
    std::map<QString, std::unique_ptr<PluginRegistrar>> registrars_;
};

// Creates the engine and its view at a given size from a project, and runs
// the app; engine() is null when the app library could not be loaded.
class ViewController final {
public:
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    [[nodiscard]] Engine* engine() const { return engine_.get(); }
    [[nodiscard]] QQuickWindow* view() const { return engine_ ? &engine_->view() : nullptr; }
    // Draws the view again.
    void forceRedraw() const;

private:
    std::unique_ptr<Engine> engine_;
};

} // namespace korvane::engine
