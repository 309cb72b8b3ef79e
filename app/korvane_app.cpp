// The root view: it makes the app's objects, answers the desktop channel and
// the exit request, and mounts the view tree.

#include "app/korvane_app.h"

#include "app/app_objects.h"
#include "app/controller_for_updates.h"
#include "app/i18n/i18n.h"
#include "app/proxy/system_proxy.h"
#include "app/state/app_controller.h"
#include "app/theme/theme.h"
#include "app/theme/tokens.h"
#include "app/ui/plugin/import_plugin.h"
#include "app/ui/presenter/app_scope.h"
#include "app/ui/update/update_scope.h"
#include "app/ui/widgets/app_lifecycle.h"
#include "app/update/update_host.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace korvane {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Frees the objects, users first, once nothing they started still runs.
// When the event loop has already ended they are left to the process's end
// rather than freed under a suspended operation.
QCoro::Task<> release(std::unique_ptr<UpdateHost> host, std::unique_ptr<AppForUpdates> link,
                      std::unique_ptr<AppController> controller, std::unique_ptr<AppObjects> objects) {
    if (host) {
        auto disposing = host->dispose();
        co_await disposing;
        host.reset();
    }
    link.reset();
    if (controller) {
        auto disposing = controller->dispose();
        co_await disposing;
        controller.reset();
    }
    objects.reset();
}

} // namespace

KorvaneApp::KorvaneApp(engine::Binding& binding, Create create, CreateUpdateHost createUpdateHost)
    : binding_(binding),
      create_(std::move(create)),
      channel_(binding.messenger(), QString::fromUtf8(desktopChannel::name)) {
    localesSub_ = QObject::connect(&binding_, &engine::Binding::localesChanged, this, &KorvaneApp::didChangeLocales);
    languageSub_ = QObject::connect(&I18n::changes(), &LanguageChanges::changed, this, &KorvaneApp::onLanguage);
    channel_.setMethodCallHandler(
        [this](const engine::MethodCall& call, const engine::MethodResult& result) { handleCall(call, result); });
    controllerSub_ = QObject::connect(&controller(), &AppController::changed, this, &KorvaneApp::sendConnectionState);
    binding_.addPostFrameCallback([self = QPointer<KorvaneApp>(this)] {
        if (self) {
            self->sendConnectionState();
        }
    });
    lifecycle_ = std::make_unique<engine::AppLifecycleListener>(
        binding_, [this](std::function<void(engine::ExitResponse)> respond) { exitRequested(std::move(respond)); });
    if (createUpdateHost || !create_) {
        updateLink_ = std::make_unique<ControllerForUpdates>(controller());
    }
    if (createUpdateHost) {
        updateHost_ = createUpdateHost(*updateLink_);
    } else if (!create_) {
        UpdateHostSetup setup;
        setup.extraCaFiles = objects_->appConfig.extraCaFiles;
        updateHost_ = std::make_unique<UpdateHost>(*updateLink_, std::move(setup));
    }
    if (updateHost_) {
        // After a hand-off the preparation has already restored the proxy
        // settings: the program ends as a quit ends it, and the installer's
        // updater applies the package and starts the new version.
        QObject::connect(updateHost_.get(), &UpdateHost::handedOff, this, [this] { endAfterHandOff(); });
    }
}

KorvaneApp::~KorvaneApp() {
    QObject::disconnect(localesSub_);
    QObject::disconnect(languageSub_);
    QObject::disconnect(controllerSub_);
    channel_.setMethodCallHandler({});
    lifecycle_.reset();
    // The views go before the controller that they read.
    delete root_;
    lifecycleWatch_.reset();
    updateScope_.reset();
    scope_.reset();
    release(std::move(updateHost_), std::move(updateLink_), std::move(controller_), std::move(objects_));
}

QCoro::Task<> KorvaneApp::dispose() {
    const QPointer<KorvaneApp> self(this);
    if (updateHost_) {
        auto disposing = updateHost_->dispose();
        co_await disposing;
    }
    if (self && controller_) {
        auto disposing = controller_->dispose();
        co_await disposing;
    }
}

QCoro::Task<> KorvaneApp::endAfterHandOff() {
    const QPointer<KorvaneApp> self(this);
    auto disposing = dispose();
    co_await disposing;
    if (self) {
        binding_.exitApplication();
    }
}

std::unique_ptr<AppController> KorvaneApp::create() {
    objects_ = std::make_unique<AppObjects>(AppConfig::builtIn());
    return std::make_unique<AppController>(objects_->api, *objects_->engine, objects_->store, ControllerTimings{},
                                           updateRestartRecord());
}

AppController& KorvaneApp::controller() {
    if (!controller_) {
        controller_ = create_ ? create_() : create();
    }
    return *controller_;
}

void KorvaneApp::mount(QQmlEngine& engine, QQuickItem& parent) {
    if (root_) {
        return;
    }
    qml_ = &engine;
    importKorvaneModule();
    static const bool uiReady = setUpKorvaneUi();
    if (!uiReady) {
        qWarning("a bundled font did not load");
    }
    prepareKorvaneEngine(engine);
    engine.setUiLanguage(I18n::code());
    scope_ = std::make_unique<AppScope>(controller());
    AppScope::provide(engine, *scope_);
    if (updateHost_) {
        // Without it the engine's update scope has no host: no update views.
        updateScope_ = std::make_unique<UpdateScope>(*updateHost_);
        UpdateScope::provide(engine, *updateScope_);
    }
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/korvane_app/korvane_app.qml")));
    auto* object = component.beginCreate(engine.rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        delete object;
        qWarning("the root view did not load: %s", qPrintable(component.errorString()));
        return;
    }
    item->setParent(this);
    item->setParentItem(&parent);
    component.completeCreate();
    if (auto* window = parent.window()) {
        window->setColor(KvPalette::background());
    }
    root_ = item;
    if (updateHost_) {
        // Resuming checks for updates; while hidden nothing prompts.
        lifecycleWatch_ = std::make_unique<AppLifecycleWatch>();
        QObject::connect(lifecycleWatch_.get(), &AppLifecycleWatch::stateChanged, updateHost_.get(),
                         [host = updateHost_.get()](AppLifecycleState state) {
                             if (state == AppLifecycleState::resumed) {
                                 host->resumed();
                             } else if (state == AppLifecycleState::hidden) {
                                 host->setForeground(false);
                             }
                         });
        QObject::connect(item, &QQuickItem::windowChanged, lifecycleWatch_.get(), &AppLifecycleWatch::setWindow);
        lifecycleWatch_->setWindow(item->window());
    }
}

// The root is a QML type of our own, for which Qt 6.4 gives C++ no class
// (qmltc, which would, is a technology preview): its root declares the two
// places as typed properties, read here rather than searched for by name.
QQuickItem* KorvaneApp::rootPlace(const char* name) const {
    return root_ ? qobject_cast<QQuickItem*>(root_->property(name).value<QObject*>()) : nullptr;
}

QQuickItem* KorvaneApp::updateHostSlot() const {
    return rootPlace("updateHostSlot");
}

QQuickItem* KorvaneApp::navigator() const {
    return rootPlace("navigator");
}

QString KorvaneApp::languageCode() const {
    return I18n::code();
}

QString KorvaneApp::statusLabel(ConnectionStatus status) {
    switch (status) {
    case ConnectionStatus::disconnected:
        return korvane::tr(QStringLiteral("Disconnected"));
    case ConnectionStatus::connecting:
        return korvane::tr(QStringLiteral("Connecting"));
    case ConnectionStatus::connected:
        return korvane::tr(QStringLiteral("Connected"));
    case ConnectionStatus::error:
        return korvane::tr(QStringLiteral("Connection error"));
    }
    return {};
}

EncodableMap KorvaneApp::connectionState(const AppController& controller) {
    const auto status = controller.connection().status();
    return EncodableMap{
        {desktopChannel::statusKey, utf8(statusLabel(status))},
        {desktopChannel::connectedKey, status == ConnectionStatus::connected},
        {desktopChannel::canConnectKey, controller.canStartConnection()},
    };
}

void KorvaneApp::sendConnectionState() {
    // Fire and forget: a runner without the handler changes nothing here.
    channel_.invokeMethod(desktopChannel::connectionMethod, connectionState(controller()));
}

void KorvaneApp::onLanguage() {
    // In place: the tree, the navigator's pages and the update host stay.
    if (qml_) {
        qml_->setUiLanguage(I18n::code());
        qml_->retranslate();
    }
    emit languageChanged();
}

void KorvaneApp::didChangeLocales(const QList<QLocale>& locales) {
    // A stored language wins over the system's; a load that changes the
    // language announces itself through I18n::changes.
    if (!controller().settings().language()) {
        I18n::load(std::nullopt, locales);
    }
}

void KorvaneApp::handleCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method == desktopChannel::toggleConnectionMethod) {
        toggle(result);
    } else if (call.method == desktopChannel::shutdownMethod) {
        shutdown(result);
    } else {
        result.notImplemented();
    }
}

QCoro::Task<> KorvaneApp::toggle(engine::MethodResult result) {
    const QPointer<KorvaneApp> self(this);
    auto& c = controller();
    if (c.connection().status() == ConnectionStatus::connected || c.canStartConnection()) {
        try {
            auto toggling = c.toggleConnection();
            co_await toggling;
        } catch (...) {
            // The controller keeps its failures as state.
        }
    }
    if (self) {
        result.success();
    }
}

QCoro::Task<> KorvaneApp::shutdown(engine::MethodResult result) {
    const QPointer<KorvaneApp> self(this);
    std::optional<engine::MethodReply> failure;
    try {
        auto shuttingDown = controller().shutdown();
        co_await shuttingDown;
    } catch (const StateError& e) {
        failure = engine::MethodReply::error(desktopChannel::refusedCode, utf8(e.message()));
    } catch (const SystemProxyException& e) {
        failure = engine::MethodReply::error(desktopChannel::restoreFailedCode, utf8(e.message()));
    } catch (const std::exception& e) {
        failure = engine::MethodReply::error(desktopChannel::restoreFailedCode, e.what());
    } catch (...) {
        failure = engine::MethodReply::error(desktopChannel::restoreFailedCode);
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        // The runner ends the program on this answer.
        auto disposing = dispose();
        co_await disposing;
        if (!self) {
            co_return;
        }
    }
    result.reply(failure ? *failure : engine::MethodReply::success());
}

QCoro::Task<> KorvaneApp::exitRequested(std::function<void(engine::ExitResponse)> respond) {
    const QPointer<KorvaneApp> self(this);
    bool shutDown = false;
    try {
        auto shuttingDown = controller().shutdown();
        co_await shuttingDown;
        shutDown = true;
    } catch (...) {
    }
    if (self && shutDown) {
        auto disposing = dispose();
        co_await disposing;
    }
    if (self) {
        respond(shutDown ? engine::ExitResponse::exit : engine::ExitResponse::cancel);
    }
}

} // namespace korvane
