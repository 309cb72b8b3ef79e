#pragma once
// The app's root view: the composition root that makes the store, the API
// client, the proxy engine, the controller and the update host once, the
// app's side of the desktop channel, the exit request and the languages.

#include "app/data/models.h"
#include "app/desktop_channel.h"
#include "engine/binding.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>
#include <memory>

namespace korvane {

class AppController;
class AppForUpdates;
class AppLifecycleWatch;
class AppScope;
class UpdateHost;
class UpdateScope;
struct AppObjects;

class KorvaneApp final : public engine::RootView {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY languageChanged)
public:
    // Makes the controller; the product's is the composition root below,
    // tests give one over fakes.
    using Create = std::function<std::unique_ptr<AppController>()>;
    // Makes the update host around that controller, as the update host sees
    // it; without it, a root view over a given controller has none.
    using CreateUpdateHost = std::function<std::unique_ptr<UpdateHost>(AppForUpdates&)>;

    explicit KorvaneApp(engine::Binding& binding, Create create = {}, CreateUpdateHost createUpdateHost = {});
    // What still runs then (only when dispose() was not awaited) keeps the
    // update host, the controller and the objects they use until it ends.
    ~KorvaneApp() override;

    // Ends the update host's and the controller's work, the controller's
    // engine clear included; once it has completed the root view goes at
    // once. A successful "shutdown" or exit request and a hand-off do it
    // before they answer, so the program ends only after it.
    QCoro::Task<> dispose();

    // Made on first use, kept for the root view's lifetime.
    [[nodiscard]] AppController& controller();
    // The one update host, made with the controller for the root view's
    // lifetime; a language change keeps it.
    [[nodiscard]] UpdateHost* updateHost() const { return updateHost_.get(); }

    // Builds the view tree once; a change of language retranslates it in
    // place and never builds it again.
    void mount(QQmlEngine& engine, QQuickItem& parent) override;
    [[nodiscard]] QQuickItem* rootItem() const { return root_; }
    // Where the update host sits, around the navigator; as long-lived as this view.
    [[nodiscard]] QQuickItem* updateHostSlot() const;
    [[nodiscard]] QQuickItem* navigator() const;

    [[nodiscard]] QString title() const { return QStringLiteral("Korvane"); }
    [[nodiscard]] QString languageCode() const;

    // The translated label of a status.
    [[nodiscard]] static QString statusLabel(ConnectionStatus status);
    // The "connection" arguments: the translated "status", the untranslated
    // "connected" and "canConnect".
    [[nodiscard]] static engine::EncodableMap connectionState(const AppController& controller);

signals:
    void languageChanged();

private:
    // The composition root.
    [[nodiscard]] std::unique_ptr<AppController> create();
    // One of the items that the root declares as a property; null before mount.
    [[nodiscard]] QQuickItem* rootPlace(const char* name) const;
    void sendConnectionState();
    void onLanguage();
    void didChangeLocales(const QList<QLocale>& locales);
    void handleCall(const engine::MethodCall& call, const engine::MethodResult& result);
    QCoro::Task<> toggle(engine::MethodResult result);
    QCoro::Task<> shutdown(engine::MethodResult result);
    QCoro::Task<> exitRequested(std::function<void(engine::ExitResponse)> respond);
    QCoro::Task<> endAfterHandOff();

    engine::Binding& binding_;
    const Create create_;
    std::unique_ptr<AppObjects> objects_;
    std::unique_ptr<AppController> controller_;
    // The controller as the update host sees it.
    std::unique_ptr<AppForUpdates> updateLink_;
    std::unique_ptr<UpdateHost> updateHost_;
    // What the views get as QML's AppScope and UpdateScope.
    std::unique_ptr<AppScope> scope_;
    std::unique_ptr<UpdateScope> updateScope_;
    engine::MethodChannel channel_;
    std::unique_ptr<engine::AppLifecycleListener> lifecycle_;
    std::unique_ptr<AppLifecycleWatch> lifecycleWatch_;
    QMetaObject::Connection localesSub_;
    QMetaObject::Connection languageSub_;
    QMetaObject::Connection controllerSub_;
    QPointer<QQmlEngine> qml_;
    QPointer<QQuickItem> root_;
};

} // namespace korvane
