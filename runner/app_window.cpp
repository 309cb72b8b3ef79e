#include "runner/app_window.h"

#include "app/desktop_channel.h"
#include "platform/native_plugins.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QQuickWindow>

#include <utility>

namespace korvane::runner {

namespace {

constexpr const char* quitFailureText = "Korvane could not restore proxy settings. Disconnect and try again.";

} // namespace

QString trayTooltip(const QString& status) {
    constexpr qsizetype maxUnits = 127;
    QString tip = QStringLiteral("Korvane - ") + status;
    if (tip.size() > maxUnits) {
        tip.truncate(tip.at(maxUnits - 1).isHighSurrogate() ? maxUnits - 1 : maxUnits);
    }
    return tip;
}

void registerNativePlugins(engine::Engine& engine) {
    platform::registerSecureStoragePlugin(
        engine.registrarForPlugin(QString::fromUtf8(platform::secureStoragePluginName)));
    platform::registerUrlOpenerPlugin(engine.registrarForPlugin(QString::fromUtf8(platform::urlOpenerPluginName)));
}

AppWindow::AppWindow(const engine::EngineProject& project, const std::vector<std::filesystem::path>& activationFolders)
    : project_(project) {
    for (const auto& folder : activationFolders) {
        auto& endpoint = *activation_.emplace_back(
            std::make_unique<platform::ActivationEndpoint>(folder, QString::fromUtf8(windowClass), activationMessage));
        QObject::connect(&endpoint, &platform::ActivationEndpoint::activated, this, &AppWindow::restoreAndActivate);
    }
}

AppWindow::~AppWindow() {
    destroyNativeWindow();
}

bool AppWindow::createContent() {
    if (!MainWindow::createContent()) {
        return false;
    }
    view_ = std::make_unique<engine::ViewController>(width(), height(), project_);
    auto* engine = view_->engine();
    if (engine == nullptr || view_->view() == nullptr) {
        return false;
    }
    registerNativePlugins(*engine);
    // The app ends the program itself after handing an update to the
    // installer, its clean-up already done: the same end as a quit.
    engine->setApplicationExitHandler([self = QPointer<AppWindow>(this)] {
        if (self) {
            QMetaObject::invokeMethod(
                self, [self] { self->destroyNativeWindow(); }, Qt::QueuedConnection);
        }
    });
    setContentWindow(view_->view());
    channel_ =
        std::make_unique<engine::MethodChannel>(engine->hostMessenger(), QString::fromUtf8(desktopChannel::name));
    channel_->setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        handleDesktopMethodCall(call, result);
    });

    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_.get(), &QMenu::aboutToShow, this, &AppWindow::buildTrayMenu);
    tray_ = std::make_unique<QSystemTrayIcon>(windowIcon());
    tray_->setToolTip(QStringLiteral("Korvane"));
    tray_->setContextMenu(menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            restoreAndActivate();
        }
    });
    addTrayIcon();

    // First shown once the app has drawn.
    engine->setNextFrameCallback([self = QPointer<AppWindow>(this)] {
        if (self) {
            self->showNativeWindow();
        }
    });
    view_->forceRedraw();
    return true;
}

void AppWindow::addTrayIcon() {
    // Qt docks the shown icon again in every tray host that appears later.
    if (tray_) {
        tray_->show();
    }
}

bool AppWindow::trayIconAdded() const {
    // isVisible() is true even without a tray host: ask whether one is there.
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void AppWindow::releaseContent() {
    if (tray_) {
        tray_->hide();
    }
    tray_.reset();
    menu_.reset();
    channel_.reset();
    view_.reset();
}

bool AppWindow::event(QEvent* event) {
    if (event->type() == QEvent::Close) {
        if (trayIconAdded()) {
            hide();
            event->ignore();
            return true;
        }
        if (auto* e = engine(); e != nullptr && e->handleTopLevelEvent(this, event)) {
            return true;
        }
        event->accept();
        // Without the icon a close ends the program.
        QMetaObject::invokeMethod(
            this, [this] { destroyNativeWindow(); }, Qt::QueuedConnection);
        return true;
    }
    if (auto* e = engine(); e != nullptr && e->handleTopLevelEvent(this, event)) {
        return true;
    }
    return MainWindow::event(event);
}

void AppWindow::restoreAndActivate() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

void AppWindow::buildTrayMenu() {
    menu_->clear();
    QObject::connect(menu_->addAction(QStringLiteral("Open Korvane")), &QAction::triggered, this,
                     &AppWindow::restoreAndActivate);
    menu_->addAction(status_)->setEnabled(false);
    auto* toggle = menu_->addAction(connected_ ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    toggle->setEnabled(canConnect_);
    QObject::connect(toggle, &QAction::triggered, this, &AppWindow::toggleConnection);
    menu_->addSeparator();
    QObject::connect(menu_->addAction(QStringLiteral("Quit Korvane")), &QAction::triggered, this, &AppWindow::quit);
}

void AppWindow::toggleConnection() {
    if (channel_) {
        channel_->invokeMethod(desktopChannel::toggleConnectionMethod);
    }
}

void AppWindow::quit() {
    if (!quitInProgress_) {
        sendShutdown();
    }
}

// The session is ending: nothing may hold it up and no box may be shown, but
// unlike Windows nothing here ends the process for us, so it goes once the
// app has answered, whatever the answer. The app answers only when its
// restore is over: ending before would leave the system proxy on our port.
void AppWindow::endSession() {
    sessionEnding_ = true;
    if (!quitInProgress_) {
        sendShutdown();
    }
}

void AppWindow::sendShutdown() {
    if (!channel_) {
        return;
    }
    quitInProgress_ = true;
    channel_->invokeMethod(desktopChannel::shutdownMethod, {},
                           [self = QPointer<AppWindow>(this)](const engine::MethodReply& reply) {
                               if (AppWindow* const window = self.data()) {
                                   window->quitInProgress_ = false;
                                   window->shutdownAnswered(reply);
                               }
                           });
}

void AppWindow::shutdownAnswered(const engine::MethodReply& reply) {
    const auto end = [this] {
        quitInProgress_ = true; // nothing more is sent
        QMetaObject::invokeMethod(
            this, [this] { destroyNativeWindow(); }, Qt::QueuedConnection);
    };
    switch (reply.kind) {
    case engine::MethodReply::Kind::success:
        end();
        break;
    case engine::MethodReply::Kind::error: {
        if (sessionEnding_) {
            // Refused while an update preparation restores: asked again when
            // the app next speaks, so the program never ends inside a restore.
            if (reply.errorCode == desktopChannel::refusedCode) {
                shutdownOwed_ = true;
            } else {
                end();
            }
            break;
        }
        const QString text = reply.errorCode == desktopChannel::refusedCode && reply.errorMessage
                                 ? QString::fromStdString(*reply.errorMessage)
                                 : QString::fromUtf8(quitFailureText);
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvane"), text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        break;
    }
    case engine::MethodReply::Kind::notImplemented:
        // Not listening yet: the app's restore at boot has not even begun;
        // asked again when it first speaks.
        shutdownOwed_ = sessionEnding_;
        break;
    }
}

void AppWindow::handleDesktopMethodCall(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != desktopChannel::connectionMethod) {
        result.notImplemented();
        return;
    }
    const auto* map = call.arguments.get<engine::EncodableMap>();
    if (map == nullptr) {
        result.error(desktopChannel::missingStateCode, "Missing connection state");
        return;
    }
    if (const auto* status = engine::findKey(*map, desktopChannel::statusKey); status && status->get<std::string>()) {
        status_ = QString::fromStdString(*status->get<std::string>());
    }
    const auto flag = [map](const char* key) {
        const auto* value = engine::findKey(*map, key);
        return value != nullptr && value->get<bool>() != nullptr && *value->get<bool>();
    };
    canConnect_ = flag(desktopChannel::canConnectKey);
    connected_ = flag(desktopChannel::connectedKey);
    if (tray_) {
        tray_->setToolTip(trayTooltip(status_));
    }
    result.success();
    if (std::exchange(shutdownOwed_, false)) {
        sendShutdown();
    }
}

} // namespace korvane::runner
