// The root view over fakes: what it tells the runner on the desktop channel,
// how it answers the runner's calls and the exit request, and that a change
// of language keeps the view tree.

#include "app/korvane_app.h"

#include "app/update/update_host.h"

#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"
#include "app/state/testing/controller_fakes.h"
#include "app/ui/presenter/app_scope.h"
#include "app/ui/update/update_scope.h"
#include "engine/method_channel.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using testing::FakeApi;
using testing::FakeEngine;
using testing::Gate;
using testing::residential;
using testing::spinUntil;

// What QML in `view` resolves `name` (a singleton) to.
QObject* seenBy(QQuickItem* view, const char* name) {
    // Works only on an item QML created, such as one from a mounted root view, since the name is
    // looked up in that item's own context. A failed evaluation gives a null pointer, so callers
    // assert on the cast result before using it.
    QQmlExpression expression(qmlContext(view), view, QString::fromLatin1(name));
    return expression.evaluate().value<QObject*>();
}

// The engine as the app sees it, with the runner's end of the messenger
// left to the test.
class FakeBinding final : public engine::Binding {
public:
    // The view talks through the app end of the pair while the fixture's runner sits on the host
    // end, so both directions of the channel run through real messages.
    engine::BinaryMessenger& messenger() override { return pair.app(); }
    void addPostFrameCallback(std::function<void()> callback) override {
        // Callbacks wait here until drawFrame(); no frame comes by itself, so a test decides when
        // the first-frame work runs.
        frameCallbacks.push_back(std::move(callback));
    }
    void setExitRequestHandler(engine::ExitRequestHandler handler) override { exitHandler = std::move(handler); }
    void exitApplication() override { ++exits; }
    void runApp(std::unique_ptr<engine::RootView>) override {}
    [[nodiscard]] QList<QLocale> systemLocales() const override { return {}; }

    void drawFrame() {
        // The list is taken out before anything runs: a callback that registers another one
        // appends to the emptied member, not to the vector being walked, and the new one waits for
        // the next drawFrame().
        auto callbacks = std::move(frameCallbacks);
        frameCallbacks.clear();
        for (auto& callback : callbacks) {
            callback();
        }
    }
    // Hands the languages over through the signal alone; systemLocales() stays empty whatever is
    // passed here.
    void changeLocales(const QList<QLocale>& locales) { emit localesChanged(locales); }

    engine::MessengerPair pair;
    std::vector<std::function<void()>> frameCallbacks;
    engine::ExitRequestHandler exitHandler;
    int exits = 0;
};

// One "connection" message as the runner decoded it. The label is translated, so tests that need
// the plain state read the flags instead.
struct Shown {
    std::string status;
    bool connected;
    bool canConnect;
};

// Boots a root view over fakes and plays the runner at the other end of the channel. start() or
// signedIn() must come before controller(), call() or last(), because app is null until then.
class KorvaneAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<PersistentStore>(dir.path());
        // Records each state the app sends, in order of arrival. A method other than "connection"
        // fails the test here, so an unexpected message is noticed even by tests that look at
        // something else.
        runner.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            EXPECT_EQ(call.method, "connection");
            const auto* map = call.arguments.get<EncodableMap>();
            ASSERT_NE(map, nullptr);
            received.push_back({*engine::findKey(*map, "status")->get<std::string>(),
                                *engine::findKey(*map, "connected")->get<bool>(),
                                *engine::findKey(*map, "canConnect")->get<bool>()});
            result.success();
        });
    }
    // Work is allowed to settle before the disposal, and the view goes last. Some tests have
    // already disposed the app through a shutdown call, so dispose() has to bear a second call;
    // others have reset it, hence the null check. The language is shared by the whole process and
    // goes back to English so that the next test finds the labels it expects.
    void TearDown() override {
        if (app) {
            EXPECT_TRUE(spinUntil([this] { return app->controller().settled(); }));
            testing::waitForTask(app->dispose());
        }
        app.reset();
        I18n::load(QStringLiteral("en"));
    }

    // Without memberships nothing is written to the store and the app boots signed out. With them,
    // the session and the first membership's id are stored before the view is made, so that the
    // boot finds them. Without createHost the view has no update host.
    KorvaneApp& start(std::vector<Membership> memberships = {}, KorvaneApp::CreateUpdateHost createHost = {}) {
        if (!memberships.empty()) {
            // Captures the list by value: the catalog can be asked again long after start() has
            // returned and its parameter is gone.
            api.catalog.fallback = [memberships] { return testing::catalogOf(memberships); };
            testing::waitForTask(store->writeSession(testing::session()));
            testing::waitForTask(store->writeActiveMembership(memberships.front().id()));
        }
        // The controller gets references to the fixture's fakes and store, so these must outlive
        // app. The zero boot minimum keeps the tests from waiting for a start screen's shortest
        // time.
        app = std::make_unique<KorvaneApp>(
            binding,
            [this] {
                return std::make_unique<AppController>(api, engine, *store, ControllerTimings{.bootMinimum = {}},
                                                       []() -> QCoro::Task<bool> { co_return false; });
            },
            std::move(createHost));
        auto& c = app->controller();
        EXPECT_TRUE(spinUntil([&] {
            // Routed: an active plan is then the active one, an expired one is not.
            return c.authPhase() != AuthPhase::booting && (memberships.empty() || !c.startingUp());
        }));
        // Leaving the boot phase does not mean that all work is over; tests begin from a settled
        // controller so that late boot work cannot mix with what they trigger.
        EXPECT_TRUE(spinUntil([&] { return c.settled(); }));
        return *app;
    }

    KorvaneApp& signedIn() { return start({residential(QStringLiteral("a"))}); }

    // Sends a call as the runner would and turns the event loop until the answer is there. If none
    // comes, the expectation fails and notImplemented merely fills the return value, so even a
    // test that expects notImplemented does not pass on a missing answer.
    MethodReply call(const char* method) {
        std::optional<MethodReply> reply;
        runner.invokeMethod(method, {}, [&](const MethodReply& r) { reply = r; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply::notImplemented());
    }

    // What the runner holds once the queued messages have arrived.
    Shown last() {
        // Delivers what is already queued before looking, or an older entry could be taken for the
        // newest. It waits only while nothing at all has been received, so a test that needs a
        // message from after some point clears the list first.
        QCoreApplication::processEvents();
        EXPECT_TRUE(spinUntil([&] { return !received.empty(); }));
        const auto before = received.size();
        // One more turn: anything sent just now arrives.
        QCoreApplication::processEvents();
        EXPECT_GE(received.size(), before);
        return received.empty() ? Shown{} : received.back();
    }

    AppController& controller() { return app->controller(); }

    // The order of these members matters: they are destroyed from the last to the first, so app
    // goes before the controller's fakes, the store and the binding it refers to, and runner goes
    // before the pair it is attached to.
    korvane::testing::TempDir dir;
    std::unique_ptr<PersistentStore> store;
    FakeApi api;
    FakeEngine engine;
    FakeBinding binding;
    engine::MethodChannel runner{binding.pair.host(), QString::fromUtf8(desktopChannel::name)};
    std::vector<Shown> received;
    std::unique_ptr<KorvaneApp> app;
};

TEST(KorvaneAppLabels, EachStatusInEnglishAndGerman) {
    const struct {
        ConnectionStatus status;
        const char* english;
        const char* german;
    } cases[] = {
        {ConnectionStatus::disconnected, "Disconnected", "Getrennt"},
        {ConnectionStatus::connecting, "Connecting", "Verbindung wird hergestellt"},
        {ConnectionStatus::connected, "Connected", "Verbunden"},
        {ConnectionStatus::error, "Connection error", "Verbindungsfehler"},
    };
    // The label is looked up in the language loaded at that moment, so each case loads both in
    // turn and needs no app.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        I18n::load(QStringLiteral("en"));
        EXPECT_EQ(KorvaneApp::statusLabel(c.status), QString::fromUtf8(c.english));
        I18n::load(QStringLiteral("de"));
        EXPECT_EQ(KorvaneApp::statusLabel(c.status), QString::fromUtf8(c.german));
    }
    // This test has no fixture and so no TearDown() to put the language back.
    I18n::load(QStringLiteral("en"));
}

TEST_F(KorvaneAppTest, TheFirstFrameSendsTheStateOfTheBoot) {
    start();
    // The state is sent from a frame callback; without this call last() could wait in vain.
    binding.drawFrame();
    const auto shown = last();
    EXPECT_EQ(shown.status, "Disconnected");
    EXPECT_FALSE(shown.connected);
    EXPECT_FALSE(shown.canConnect);
}

TEST_F(KorvaneAppTest, AFailedRestoreAtBootShowsAConnectionError) {
    // Must be set before the boot, which is when the engine's recovery runs.
    engine.failRecover = true;
    signedIn();
    binding.drawFrame();
    const auto shown = last();
    EXPECT_EQ(shown.status, "Connection error");
    // The user is signed in with an active plan and still may not connect. An error status alone
    // does not decide this: after a failed apply, connecting stays allowed, as the toggle test
    // shows.
    EXPECT_FALSE(shown.canConnect);
}

TEST_F(KorvaneAppTest, CanConnectFollowsEveryCondition) {
    // Each row differs from the active plan row, the one that allows connecting, by one condition,
    // so a false result points at that condition.
    const struct {
        const char* name;
        std::optional<MembershipStatus> plan; // none: signed out
        std::function<void(AppController&, FakeEngine&, Gate&)> arrange;
        bool expected;
    } cases[] = {
        {"signed out", std::nullopt, {}, false},
        {"signed in without a usable plan", MembershipStatus::expired, {}, false},
        {"signed in with an active plan", MembershipStatus::active, {}, true},
        {"update required", MembershipStatus::active,
         [](AppController& c, FakeEngine&, Gate&) { c.setUpdateRequired(true); }, false},
        {"connecting", MembershipStatus::active,
         [](AppController& c, FakeEngine& e, Gate& held) {
             // The task is dropped on purpose: it keeps running up to the gate, and waiting for it
             // here would hang because the loop opens the gate only after its checks.
             e.applyGate = &held;
             c.connect();
         },
         false},
        {"preparing an update", MembershipStatus::active,
         [](AppController& c, FakeEngine&, Gate& held) {
             // Holds the preparation open in the same way, so the controller is still preparing
             // when the state is read.
             c.prepareForUpdate([&held]() -> QCoro::Task<> { co_await held; });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own directory; otherwise the session stored by one case would sign
        // in the next.
        store = std::make_unique<PersistentStore>(dir / c.name);
        received.clear();
        Gate held;
        if (c.plan) {
            start({residential(QStringLiteral("a"), *c.plan)});
        } else {
            start();
        }
        if (c.arrange) {
            c.arrange(controller(), engine, held);
        }
        // Compares the controller's own answer and the one that reached the runner, so a
        // difference between the two shows up as well.
        EXPECT_EQ(controller().canStartConnection(), c.expected);
        binding.drawFrame();
        EXPECT_EQ(last().canConnect, c.expected);
        // The gate has to open before the wait, or the connecting and preparing cases would never
        // settle. In the other cases nobody is waiting at it.
        held.open();
        ASSERT_TRUE(spinUntil([&] { return controller().settled(); }));
        testing::waitForTask(app->dispose());
        app.reset();
        // The gate belongs to this round of the loop and is about to be destroyed, so the engine
        // must not keep its address.
        engine.applyGate = nullptr;
    }
}

TEST_F(KorvaneAppTest, ConnectedIsSentUntranslatedBesideTheTranslatedLabel) {
    signedIn();
    testing::waitForTask(controller().setLanguage(QStringLiteral("de")));
    EXPECT_EQ(call("toggleConnection").kind, MethodReply::Kind::success);
    ASSERT_EQ(controller().connection().status(), ConnectionStatus::connected);
    const auto shown = last();
    EXPECT_EQ(shown.status, "Verbunden");
    EXPECT_TRUE(shown.connected);
    // The flag stays true while connected: it tells whether the conditions for connecting hold,
    // not whether there is something left to connect.
    EXPECT_TRUE(shown.canConnect);
}

TEST_F(KorvaneAppTest, ToggleConnectsDisconnectsOrDoesNothing) {
    signedIn();
    // Connected: the toggle disconnects.
    testing::waitForTask(controller().connect());
    ASSERT_EQ(controller().connection().status(), ConnectionStatus::connected);
    EXPECT_EQ(call("toggleConnection").kind, MethodReply::Kind::success);
    EXPECT_EQ(controller().connection().status(), ConnectionStatus::disconnected);

    // An error with connecting allowed: the toggle connects.
    engine.failApply = true;
    testing::waitForTask(controller().connect());
    ASSERT_EQ(controller().connection().status(), ConnectionStatus::error);
    engine.failApply = false;
    EXPECT_EQ(call("toggleConnection").kind, MethodReply::Kind::success);
    EXPECT_EQ(controller().connection().status(), ConnectionStatus::connected);
    testing::waitForTask(controller().disconnect());

    // Connecting: nothing happens, and the reply still comes.
    Gate held;
    engine.applyGate = &held;
    controller().connect();
    ASSERT_EQ(controller().connection().status(), ConnectionStatus::connecting);
    // Waits until the apply is really held at the gate. A count taken earlier could still grow
    // through the first connect and be blamed on the toggle.
    ASSERT_TRUE(spinUntil([&] { return held.waiting() == 1; }));
    const auto applies = engine.applied.size();
    // The answer arrives while the first connect is still held, so the toggle does not wait for
    // it.
    EXPECT_EQ(call("toggleConnection").kind, MethodReply::Kind::success);
    EXPECT_EQ(controller().connection().status(), ConnectionStatus::connecting);
    EXPECT_EQ(engine.applied.size(), applies);
    held.open();
    ASSERT_TRUE(spinUntil([&] { return controller().settled(); }));
    engine.applyGate = nullptr;
    testing::waitForTask(controller().disconnect());

    // An update is required: nothing happens.
    controller().setUpdateRequired(true);
    EXPECT_EQ(call("toggleConnection").kind, MethodReply::Kind::success);
    EXPECT_EQ(controller().connection().status(), ConnectionStatus::disconnected);
}

TEST_F(KorvaneAppTest, ShutdownRepliesSuccessOrTheFailuresOwnMessage) {
    signedIn();
    testing::waitForTask(controller().connect());

    // A clear that fails turns the shutdown into an error and leaves the app running, which is why
    // the same view can take the next two calls.
    engine.failClear = true;
    const auto failed = call("shutdown");
    EXPECT_EQ(failed.kind, MethodReply::Kind::error);
    EXPECT_EQ(failed.errorCode, "restoreFailed");
    EXPECT_EQ(failed.errorMessage, "Could not remove proxy setting.");

    engine.failClear = false;
    Gate held;
    // The task is kept, not dropped, so that the test can wait for its end once the gate is open;
    // the next shutdown must not meet a preparation still under way.
    auto preparing = controller().prepareForUpdate([&]() -> QCoro::Task<> { co_await held; });
    const auto refused = call("shutdown");
    EXPECT_EQ(refused.kind, MethodReply::Kind::error);
    EXPECT_EQ(refused.errorCode, "refused");
    EXPECT_EQ(refused.errorMessage, "An update is already being prepared.");
    held.open();
    testing::waitForTask(std::move(preparing));

    // Counted only now, so that the failed attempt and the preparation do not add to it. With n
    // clears here, the shutdown's own makes n + 1 and the disposal's n + 2.
    const auto clears = engine.clears;
    EXPECT_EQ(call("shutdown").kind, MethodReply::Kind::success);
    // The runner ends the program on this answer: the controller's disposal,
    // with its own clear, is over before it.
    EXPECT_EQ(engine.clears, clears + 2);
    EXPECT_TRUE(controller().disposed());
    EXPECT_TRUE(controller().settled());
}

TEST_F(KorvaneAppTest, OtherMethodsAreNotImplemented) {
    start();
    // The name is known on this channel, but only from the app to the runner; sent the other way
    // it has no handler.
    EXPECT_EQ(call("connection").kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(call("quit").kind, MethodReply::Kind::notImplemented);
}

TEST_F(KorvaneAppTest, AnExitRequestShutsDownFirstAndGoesAheadOnlyOnSuccess) {
    signedIn();
    ASSERT_TRUE(binding.exitHandler);
    const auto ask = [&] {
        std::optional<engine::ExitResponse> response;
        binding.exitHandler([&](engine::ExitResponse r) { response = r; });
        EXPECT_TRUE(spinUntil([&] { return response.has_value(); }));
        return response;
    };
    testing::waitForTask(controller().connect());
    engine.failClear = true;
    // A cancelled exit leaves the view and its handler in place, so the second request below goes
    // to the same view.
    EXPECT_EQ(ask(), engine::ExitResponse::cancel);
    engine.failClear = false;
    EXPECT_EQ(ask(), engine::ExitResponse::exit);
    // The disposed controller can still be read, because the root view owns it until the reset.
    EXPECT_EQ(controller().connection().status(), ConnectionStatus::disconnected);
    app.reset();
    EXPECT_FALSE(binding.exitHandler); // the listener went with the view
}

TEST_F(KorvaneAppTest, LanguagesReachTheRunnerOnlyWithANotification) {
    signedIn();
    binding.drawFrame();
    ASSERT_EQ(last().status, "Disconnected");

    // The system's languages alone send nothing.
    received.clear();
    binding.changeLocales({QLocale(QStringLiteral("fr"))});
    EXPECT_EQ(I18n::code(), u"fr"_qs);
    // Gives a message time to arrive; without this turn the list would be empty even if one had
    // been sent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());

    // A language chosen in the settings goes out at once, and wins from
    // then on over the system's.
    testing::waitForTask(controller().setLanguage(QStringLiteral("ja")));
    EXPECT_EQ(last().status, "未接続");
    binding.changeLocales({QLocale(QStringLiteral("de"))});
    EXPECT_EQ(I18n::code(), u"ja"_qs);
}

// A language change keeps the tree: the update host and the navigator are
// the same objects afterwards, only their texts change.
TEST_F(KorvaneAppTest, ALanguageChangeRetranslatesInPlace) {
    auto& root = signedIn();
    // Both are locals and go before TearDown() runs, while the view tree lives in them. That is
    // why this test disposes and resets the app itself.
    QQmlEngine qml;
    QQuickWindow window;
    root.mount(qml, *window.contentItem());
    ASSERT_NE(root.rootItem(), nullptr);
    // Guarded pointers turn null when their object is deleted, so a tree that was rebuilt cannot
    // pass for the old one, not even at the same address.
    const QPointer<QQuickItem> tree = root.rootItem();
    const QPointer<QQuickItem> host = root.updateHostSlot();
    const QPointer<QQuickItem> navigator = root.navigator();
    ASSERT_TRUE(host && navigator);
    // The views' scopes, as QML resolves them: this controller, and no update host.
    auto* scope = qobject_cast<AppScope*>(seenBy(navigator, "AppScope"));
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(&scope->controller(), &controller());
    auto* updates = qobject_cast<UpdateScope*>(seenBy(navigator, "UpdateScope"));
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->host(), nullptr);
    int changes = 0;
    QObject::connect(&root, &KorvaneApp::languageChanged, [&] { ++changes; });

    testing::waitForTask(controller().setLanguage(QStringLiteral("fr")));
    binding.changeLocales({QLocale(QStringLiteral("de"))}); // a stored language wins

    // One notification for two events: the stored choice of French counts, the system's German
    // changes nothing.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(root.languageCode(), u"fr"_qs);
    // The QML engine's own language has to follow too, since its change is what makes translated
    // bindings evaluate again.
    EXPECT_EQ(qml.uiLanguage(), u"fr"_qs);
    EXPECT_EQ(root.rootItem(), tree.data());
    EXPECT_EQ(root.updateHostSlot(), host.data());
    EXPECT_EQ(root.navigator(), navigator.data());
    testing::waitForTask(app->dispose());
    app.reset();
    EXPECT_FALSE(tree); // the view goes with the root
}

TEST_F(KorvaneAppTest, OneUpdateHostLivesAsLongAsTheRootViewAndAHandOffEndsTheProgram) {
    int made = 0;
    auto& root = start({}, [&](AppForUpdates& link) {
        ++made;
        UpdateHostSetup setup;
        // Throwing ends the host's initialization without any update origin, so the test needs no
        // network.
        setup.config = []() -> UpdateConfig { throw UpdateFailure("no update origin in this test"); };
        return std::make_unique<UpdateHost>(link, std::move(setup));
    });
    const QPointer<UpdateHost> host = root.updateHost();
    ASSERT_TRUE(host);
    EXPECT_TRUE(spinUntil([&] { return !host->initializing(); }));
    testing::waitForTask(controller().setLanguage(QStringLiteral("fr")));
    EXPECT_EQ(root.updateHost(), host.data());
    EXPECT_EQ(made, 1);

    EXPECT_EQ(binding.exits, 0);
    // Emitted straight from the test, in place of a real hand-off. The exit comes later, once the
    // disposal has been awaited, so the test has to spin for it.
    emit host->handedOff();
    // Once the host's and the controller's work has ended.
    EXPECT_TRUE(spinUntil([&] { return binding.exits == 1; }));
    EXPECT_TRUE(controller().disposed());
    app.reset();
    // The guarded pointer is null now, which shows that the view owned the host and took it along.
    EXPECT_FALSE(host);
}

// The window's lifecycle reaches the update host: hidden, nothing prompts;
// shown again, it resumes (and checks once started).
TEST_F(KorvaneAppTest, TheWindowsLifecycleReachesTheUpdateHost) {
    auto& root = start({}, [](AppForUpdates& link) {
        UpdateHostSetup setup;
        setup.config = []() -> UpdateConfig { throw UpdateFailure("no update origin in this test"); };
        return std::make_unique<UpdateHost>(link, std::move(setup));
    });
    QQmlEngine qml;
    QQuickWindow window;
    window.resize(390, 844);
    root.mount(qml, *window.contentItem());
    UpdateHost* host = root.updateHost();
    ASSERT_NE(host, nullptr);
    auto* updates = qobject_cast<UpdateScope*>(seenBy(root.navigator(), "UpdateScope"));
    ASSERT_NE(updates, nullptr);
    EXPECT_EQ(updates->host(), host);

    window.show();
    window.requestActivate();
    // Window states change through events from the platform, so every step waits for its effect
    // before the next one starts.
    EXPECT_TRUE(spinUntil([&] { return window.isActive(); }));
    EXPECT_TRUE(host->foreground());
    window.showMinimized();
    EXPECT_TRUE(spinUntil([&] { return !host->foreground(); }));
    window.showNormal();
    window.requestActivate();
    EXPECT_TRUE(spinUntil([&] { return host->foreground(); }));
    // Hiding is tried separately from minimizing, as both must count as being in the background.
    window.hide();
    EXPECT_TRUE(spinUntil([&] { return !host->foreground(); }));
    testing::waitForTask(app->dispose());
    app.reset(); // before the window that holds its views
}

} // namespace
} // namespace korvane
