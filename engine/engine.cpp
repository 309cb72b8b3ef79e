#include "engine/engine.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace korvane::engine {

namespace {

// The OpenGL driver's name, lower case; empty when there is no usable driver.
QByteArray openGlRenderer() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        return {};
    }
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QByteArray renderer = name != nullptr ? QByteArray(name).toLower() : QByteArray();
    context.doneCurrent();
    return renderer;
}

} // namespace

bool drawsOnCpu(const QByteArray& openGlRenderer) {
    static constexpr const char* rasterisers[] = {"llvmpipe", "softpipe", "swrast", "swiftshader", "software"};
    return openGlRenderer.isEmpty() || std::any_of(std::begin(rasterisers), std::end(rasterisers),
                                                   [&](const char* r) { return openGlRenderer.toLower().contains(r); });
}

QSGRendererInterface::GraphicsApi chooseGraphicsApi() {
    // The environment's choice stands (QT_QUICK_BACKEND, QSG_RHI_BACKEND).
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND")) {
        return QSGRendererInterface::Unknown;
    }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return QSGRendererInterface::Unknown;
#else
    // Where Qt's default draws through OpenGL, a driver that rasterises on
    // the CPU redraws the whole window every frame; the software renderer
    // redraws only the region that changed.
    return drawsOnCpu(openGlRenderer()) ? QSGRendererInterface::Software : QSGRendererInterface::Unknown;
#endif
}

Engine::Engine(const EngineProject& project, QSize size) : project_(project) {
    if (const auto api = chooseGraphicsApi(); api != QSGRendererInterface::Unknown) {
        QQuickWindow::setGraphicsApi(api);
    }
    qml_ = std::make_unique<QQmlEngine>();
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(size);
    QObject::connect(window_.get(), &QQuickWindow::frameSwapped, this, &Engine::frameDrawn, Qt::QueuedConnection);
    qApp->installEventFilter(this);

    library_.setFileName(QString::fromStdString(project_.appLibrary().string()));
    if (library_.load()) {
        entry_ = reinterpret_cast<void (*)()>(library_.resolve(entryPointSymbol));
    }
    setRunning(this);
}

Engine::~Engine() {
    qApp->removeEventFilter(this);
    // The app's views go before the window and the QML engine they live in.
    root_.reset();
    window_.reset();
    qml_.reset();
    setRunning(nullptr);
    // The library stays loaded: its code may still be referenced by
    // objects and resources registered with Qt.
}

void Engine::run() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (entry_ != nullptr) {
                entry_();
            }
        },
        Qt::QueuedConnection);
}

PluginRegistrar& Engine::registrarForPlugin(const QString& name) {
    auto& registrar = registrars_[name];
    if (!registrar) {
        registrar = std::make_unique<PluginRegistrar>(messages_.host());
    }
    return *registrar;
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    addPostFrameCallback(std::move(callback));
}

void Engine::addPostFrameCallback(std::function<void()> callback) {
    frameCallbacks_.push_back(std::move(callback));
    requestFrame();
}

void Engine::requestFrame() {
    if (!root_ || frameRequested_) {
        return;
    }
    frameRequested_ = true;
    if (window_->isExposed()) {
        window_->update();
        return;
    }
    // A window that is not on screen draws nothing by itself: draw its
    // frame off screen, so that a host can wait for it before showing it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (frameRequested_ && !window_->isExposed()) {
                [[maybe_unused]] const QImage frame = window_->grabWindow();
                frameDrawn();
            }
        },
        Qt::QueuedConnection);
}

void Engine::frameDrawn() {
    if (!root_) {
        return;
    }
    frameRequested_ = false;
    auto callbacks = std::move(frameCallbacks_);
    frameCallbacks_.clear();
    for (auto& callback : callbacks) {
        callback();
    }
}

bool Engine::handleTopLevelEvent(QObject* window, QEvent* event) {
    if (event->type() != QEvent::Close || exitAllowed_ || !exitHandler_) {
        return false;
    }
    event->ignore();
    if (exitPending_) {
        return true;
    }
    exitPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, target = QPointer<QObject>(window)] {
            if (!exitHandler_) {
                exitPending_ = false;
                return;
            }
            auto answered = std::make_shared<bool>(false);
            exitHandler_([self = QPointer<Engine>(this), target, answered](ExitResponse response) {
                if (*answered) {
                    return;
                }
                *answered = true;
                QMetaObject::invokeMethod(
                    self,
                    [self, target, response] {
                        // Qt drops the call once the engine is gone; the test lets
                        // the optimiser see that too.
                        Engine* const engine = self.data();
                        if (engine == nullptr) {
                            return;
                        }
                        engine->exitPending_ = false;
                        if (response == ExitResponse::exit && target) {
                            engine->exitAllowed_ = true;
                            QMetaObject::invokeMethod(target, "close");
                        }
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
    return true;
}

void Engine::setExitRequestHandler(ExitRequestHandler handler) {
    exitHandler_ = std::move(handler);
}

void Engine::exitApplication() {
    // From the event loop: the host may take the engine down.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (applicationExit_) {
                applicationExit_();
            } else {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);
}

void Engine::runApp(std::unique_ptr<RootView> root) {
    root_ = std::move(root);
    root_->mount(*qml_, *window_->contentItem());
    requestFrame();
}

QList<QLocale> Engine::systemLocales() const {
    QList<QLocale> locales;
    for (const auto& name : QLocale::system().uiLanguages()) {
        locales.append(QLocale(name));
    }
    return locales;
}

bool Engine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::LocaleChange) {
        emit localesChanged(systemLocales());
    }
    return false;
}

ViewController::ViewController(int width, int height, const EngineProject& project)
    : engine_(std::make_unique<Engine>(project, QSize(width, height))) {
    if (!engine_->loaded()) {
        engine_.reset();
        return;
    }
    engine_->run();
}

ViewController::~ViewController() = default;

void ViewController::forceRedraw() const {
    if (engine_) {
        engine_->view().update();
    }
}

} // namespace korvane::engine
