// The main window in this process (offscreen) over an app library that the
// test plays: the icon's tooltip and menu follow "connection", the menu's
// items send their calls, quitting waits for the app's answer, and the
// engine's plug-ins answer on their channels.

#include "runner/app_window.h"

#include "app/state/testing/controller_fakes.h"
#include "app/state/testing/controller_road.h"
#include "app/state/testing/registry_checks.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_target_server.h"
#include "tools/testsupport/test_env.h"

#include <QAction>
#include <QMessageBox>
#include <QProcess>

#include <gtest/gtest.h>

namespace korvane {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodReply;
using testing::spinUntil;

// Picks a menu item by its text, after building the menu as opening it does.
void choose(runner::AppWindow& window, const QString& text) {
    // buildTrayMenu hangs on aboutToShow and refills the menu from the window's present state;
    // without this the actions would be those of the last opening, or none at all.
    emit window.trayMenu()->aboutToShow();
    for (auto* action : window.trayMenu()->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no item " << text.toStdString();
}

// False also when no such item exists. "Connect" and "Disconnect" share one place in the menu, so
// waiting on this for "Disconnect" waits until the window is both connected and allowed to switch.
[[nodiscard]] bool enabled(runner::AppWindow& window, const QString& text) {
    emit window.trayMenu()->aboutToShow();
    for (auto* action : window.trayMenu()->actions()) {
        if (action->text() == text) {
            return action->isEnabled();
        }
    }
    return false;
}

// Holds both ends of the desktop channel: the real window as the runner, and a channel that plays
// the app and leaves each call unanswered until a test replies through `pending`. Tests can thus
// look at the window while a "shutdown" is still open.
class AppWindowTest : public ::testing::Test {
protected:
    // The folders are set before the native window exists, since creating its content starts the
    // engine and registers the plug-ins.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path().string()));
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path().string()));
        ASSERT_TRUE(window.createNativeWindow(u"Korvane"_qs, QPoint(10, 10), QSize(1280, 720)));
        ASSERT_TRUE(spinUntil([&] { return window.isVisible(); })); // after the first frame
        // Same channel name as the runner's own, but on the engine's messenger() where AppWindow
        // uses hostMessenger(): this is the app's end, so what one side invokes the other handles.
        app = std::make_unique<engine::MethodChannel>(window.engine()->messenger(), u"io.korvane.desktop"_qs);
        app->setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            // Both vectors grow together, so pending.back() answers calls.back().
            calls.push_back(call.method);
            pending.push_back(result);
        });
    }
    void TearDown() override {
        app.reset();
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // Speaks to the runner as the app would and spins the event loop until the answer arrives.
    // With no answer in time the expectation fails and notImplemented takes the reply's place.
    MethodReply send(const char* channel, const char* method, EncodableValue arguments) {
        engine::MethodChannel sender(window.engine()->messenger(), QString::fromUtf8(channel));
        std::optional<MethodReply> reply;
        sender.invokeMethod(method, std::move(arguments), [&](const MethodReply& r) { reply = r; });
        EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply::notImplemented());
    }
    MethodReply connection(EncodableValue arguments) {
        return send("io.korvane.desktop", "connection", std::move(arguments));
    }

    struct Item {
        QString text;
        bool enabled;
    };
    // Copies text and state instead of handing out the actions, because the next aboutToShow
    // clears the menu and deletes them. A separator becomes an item with empty text, which keeps
    // the positions.
    std::vector<Item> menu() {
        auto* menu = window.trayMenu();
        emit menu->aboutToShow();
        std::vector<Item> items;
        for (auto* action : menu->actions()) {
            items.push_back({action->isSeparator() ? QString() : action->text(), action->isEnabled()});
        }
        return items;
    }
    void choose(const QString& text) { korvane::choose(window, text); }
    // The box is a child of the window and opened without blocking, so it can be found while the
    // test runs on. Empty text means there is none.
    QString warning() {
        auto* box = window.findChild<QMessageBox*>();
        return box ? box->text() : QString();
    }

    korvane::testing::TempDir dir;
    // Stands after `dir` and before `app`: members are destroyed in reverse, so the channel goes
    // before the window and the folder last.
    runner::AppWindow window{engine::EngineProject(KORVANE_STUB_PROJECT)};
    std::unique_ptr<engine::MethodChannel> app;
    std::vector<std::string> calls;
    std::vector<engine::MethodResult> pending;
};

TEST_F(AppWindowTest, TheTooltipAndTheMenuFollowTheConnection) {
    EXPECT_EQ(window.trayIcon()->toolTip(), u"Korvane"_qs);
    const QString japanese = QString::fromUtf8("接続済み");
    // The order matters: a status that is not text must leave "Connected" from the case before.
    // The 10 units of "Korvane - " and 117 of the 200 x's make the 127 that trayTooltip keeps. In
    // the fourth case "connected" is absent and "canConnect" an integer, and both count as false
    // because a flag needs a real bool.
    const struct {
        const char* name;
        EncodableValue arguments;
        QString tooltip;
        QString toggle;
        bool toggleEnabled;
    } cases[] = {
        {"200 characters", EncodableMap{{"status", std::string(200, 'x')}, {"connected", false}, {"canConnect", true}},
         u"Korvane - "_qs + QString(117, u'x'), u"Connect"_qs, true},
        {"Japanese and connected", EncodableMap{{"status", "接続済み"}, {"connected", true}, {"canConnect", true}},
         u"Korvane - "_qs + japanese, u"Disconnect"_qs, true},
        {"a translated Connected that is not connected",
         EncodableMap{{"status", "Verbunden"}, {"connected", false}, {"canConnect", false}}, u"Korvane - Verbunden"_qs,
         u"Connect"_qs, false},
        {"the English label alone decides nothing",
         EncodableMap{{"status", "Connected"}, {"canConnect", std::int32_t{1}}}, u"Korvane - Connected"_qs,
         u"Connect"_qs, false},
        {"a status that is not text keeps the last",
         EncodableMap{{"status", std::int32_t{5}}, {"connected", true}, {"canConnect", true}},
         u"Korvane - Connected"_qs, u"Disconnect"_qs, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connection(c.arguments).kind, MethodReply::Kind::success);
        EXPECT_EQ(window.trayIcon()->toolTip(), c.tooltip);
        const auto items = menu();
        ASSERT_EQ(items.size(), 5u);
        EXPECT_EQ(items[0].text, u"Open Korvane"_qs);
        // The menu shows the status whole; only the tooltip is cut.
        EXPECT_TRUE(items[1].text.startsWith(c.tooltip.mid(10)));
        EXPECT_FALSE(items[1].enabled);
        EXPECT_EQ(items[2].text, c.toggle);
        EXPECT_EQ(items[2].enabled, c.toggleEnabled);
        EXPECT_TRUE(items[3].text.isEmpty());
        EXPECT_EQ(items[4].text, u"Quit Korvane"_qs);
    }
    EXPECT_EQ(menu()[1].text, u"Connected"_qs);

    const auto refused = connection(std::string("not a map"));
    EXPECT_EQ(refused.kind, MethodReply::Kind::error);
    EXPECT_EQ(refused.errorCode, "state");
    EXPECT_EQ(refused.errorMessage, "Missing connection state");
    EXPECT_EQ(window.trayIcon()->toolTip(), u"Korvane - Connected"_qs);
    EXPECT_EQ(send("io.korvane.desktop", "other", {}).kind, MethodReply::Kind::notImplemented);
}

TEST_F(AppWindowTest, ConnectSendsTheToggleAndQuitWaitsForTheAppsAnswer) {
    // canConnect_ starts as false, which would leave the item disabled and its trigger without
    // effect.
    connection(EncodableMap{{"status", "Disconnected"}, {"connected", false}, {"canConnect", true}});
    choose(u"Connect"_qs);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls.back(), "toggleConnection");

    // Twice quickly: one "shutdown".
    choose(u"Quit Korvane"_qs);
    // The first click has set quitInProgress_, which holds until the answer, so this one returns
    // without sending. Events are processed once more below to let a wrongly sent second call
    // arrive before the count.
    choose(u"Quit Korvane"_qs);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 2u);
    // A code other than "refused" gives the fixed text; the message sent along is not shown. The
    // answer also clears quitInProgress_.
    pending.back().error("restoreFailed", "Could not remove proxy setting.");
    ASSERT_TRUE(spinUntil([&] { return !warning().isEmpty(); }));
    EXPECT_EQ(warning(), u"Korvane could not restore proxy settings. Disconnect and try again."_qs);
    EXPECT_EQ(window.findChild<QMessageBox*>()->windowTitle(), u"Korvane"_qs);
    EXPECT_EQ(window.findChild<QMessageBox*>()->icon(), QMessageBox::Warning);
    // warning() takes whatever box it finds: left standing, this one would satisfy the next wait
    // with its old text.
    delete window.findChild<QMessageBox*>();

    // After an error the next quit asks again; a refusal shows its own message.
    choose(u"Quit Korvane"_qs);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 3; }));
    pending.back().error("refused", "An update is already being prepared.");
    ASSERT_TRUE(spinUntil([&] { return !warning().isEmpty(); }));
    EXPECT_EQ(warning(), u"An update is already being prepared."_qs);
    EXPECT_NE(window.engine(), nullptr);

    choose(u"Quit Korvane"_qs);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 4; }));
    // Success only queues destroyNativeWindow, so the end of the engine has to be waited for.
    pending.back().success();
    app.reset(); // the app's end goes with the engine
    EXPECT_TRUE(spinUntil([&] { return window.engine() == nullptr; }));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(AppWindowTest, TheEndOfTheSessionSendsShutdownAndEndsOnAnyAnswer) {
    window.endSession();
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls.back(), "shutdown");
    // A quit asked for meanwhile sends nothing more.
    choose(u"Quit Korvane"_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 1u);
    // Even a failed restore ends the program, and without a box.
    pending.back().error("restoreFailed", "Could not remove proxy setting.");
    app.reset();
    EXPECT_TRUE(spinUntil([&] { return window.engine() == nullptr; }));
    EXPECT_TRUE(warning().isEmpty());
}

TEST_F(AppWindowTest, TheEndOfTheSessionDuringAQuitEndsOnTheQuitsAnswer) {
    choose(u"Quit Korvane"_qs);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    // A second "shutdown" would be refused at once, while the first restores.
    window.endSession();
    QCoreApplication::processEvents();
    // endSession only set sessionEnding_, since the quit's call is still open. shutdownAnswered
    // reads that flag when the answer arrives, so the error below, which would show a box after a
    // plain quit, now ends the window.
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_NE(window.engine(), nullptr);
    pending.back().error("restoreFailed", "Could not remove proxy setting.");
    app.reset();
    EXPECT_TRUE(spinUntil([&] { return window.engine() == nullptr; }));
    EXPECT_TRUE(warning().isEmpty());
}

TEST_F(AppWindowTest, AnEndOfTheSessionBeforeTheAppListensIsSentWhenItFirstSpeaks) {
    const EncodableMap state{{"status", "Disconnected"}, {"connected", false}, {"canConnect", false}};
    // With no handler the call comes back as notImplemented, and shutdownAnswered then keeps the
    // "shutdown" as owed instead of ending.
    app->setMethodCallHandler({});
    window.endSession();
    // A round trip behind the unanswered "shutdown": the window stays.
    connection(state);
    EXPECT_NE(window.engine(), nullptr);
    app->setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        calls.push_back(call.method);
        pending.push_back(result);
    });
    connection(state);
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls.back(), "shutdown");
    EXPECT_NE(window.engine(), nullptr);
    pending.back().success();
    app.reset();
    EXPECT_TRUE(spinUntil([&] { return window.engine() == nullptr; }));
}

TEST_F(AppWindowTest, AnEndOfTheSessionRefusedDuringAnUpdatePreparationAsksAgainWhenTheAppNextSpeaks) {
    window.endSession();
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    // While the session ends, "refused" is the one error that does not end the window: it sets
    // shutdownOwed_, and the next "connection" clears the flag and sends "shutdown" once more.
    pending.back().error("refused", "An update is already being prepared.");
    // The preparation's end reaches the runner as a change of state.
    connection(EncodableMap{{"status", "Disconnected"}, {"connected", false}, {"canConnect", false}});
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls.back(), "shutdown");
    EXPECT_NE(window.engine(), nullptr);
    EXPECT_TRUE(warning().isEmpty());
    pending.back().success();
    app.reset();
    EXPECT_TRUE(spinUntil([&] { return window.engine() == nullptr; }));
}

TEST_F(AppWindowTest, ThePluginsAnswerOnTheirChannels) {
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "https://", "not a url"}) {
        SCOPED_TRACE(address);
        const auto reply = send("io.korvane.url_opener", "openUrl", address);
        EXPECT_EQ(reply.kind, MethodReply::Kind::error);
        EXPECT_EQ(reply.errorCode, "invalidUrl");
    }
    // Write, read, delete and read again under one key, so the null at the end shows the deletion
    // and not a key that was never there.
    const EncodableMap entry{{"key", "apiKey"}, {"value", "secret-value"}};
    EXPECT_EQ(send("io.korvane.secure_storage", "write", entry).kind, MethodReply::Kind::success);
    EXPECT_EQ(send("io.korvane.secure_storage", "read", EncodableMap{{"key", "apiKey"}}).value,
              EncodableValue("secret-value"));
    EXPECT_EQ(send("io.korvane.secure_storage", "delete", EncodableMap{{"key", "apiKey"}}).kind,
              MethodReply::Kind::success);
    EXPECT_TRUE(send("io.korvane.secure_storage", "read", EncodableMap{{"key", "apiKey"}}).value.isNull());
    EXPECT_EQ(send("io.korvane.secure_storage", "write", EncodableMap{{"key", "k"}}).errorCode, "invalidArguments");
}

// The real app against the stand-in service: "Connect" from the menu
// connects through the stand-in's gateway, "Quit Korvane" restores the
// registry and destroys the window.
TEST(AppWindowRoadTest, ConnectFromTheMenuGoesThroughTheGatewayAndQuitRestores) {
    korvane::testing::TempDir dir;
    testing::useDataFolder(dir.path());
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path().string()));
    const testing::UserProxyValues user(dir / "registry.json");
    const auto value = [&](const char* name) { return user.value(name).value_or(""); };
    testing::StandinProcess standin;
    qputenv("KORVANE_TEST_STANDIN_ORIGIN", standin.httpsOrigin().toUtf8());
    qputenv("KORVANE_TEST_STANDIN_CA", QByteArray::fromStdString((testing::testCertsDir() / "ca.crt").string()));
    testing::storeSignedInAccount(standin.appConfig(), standin.apiKey());

    runner::AppWindow window{engine::EngineProject(KORVANE_STANDIN_APP_PROJECT)};
    ASSERT_TRUE(window.createNativeWindow(u"Korvane"_qs, QPoint(10, 10), QSize(1280, 720)));
    ASSERT_TRUE(spinUntil([&] { return enabled(window, u"Connect"_qs); }, 60'000));
    // Taken before connecting, so the later comparison counts only logins made from here on.
    const auto logins = standin.gatewayUsernames().size();
    choose(window, u"Connect"_qs);
    ASSERT_TRUE(spinUntil([&] { return enabled(window, u"Disconnect"_qs); }, 60'000));
    EXPECT_EQ(value("ProxyEnable"), "0x1");
    // A program that follows the system proxy reaches a site through the gateway.
    testing::TestTargetServer site(testing::TestTargetServer::Mode::http);
    // The proxy address comes from the "ProxyServer" value itself. curl leaves the name to an HTTP
    // proxy, so "site.test" need not resolve on this machine. Its 20 s limit ends before the 30 s
    // wait, so a stuck transfer shows as missing output, not as a hung process.
    QProcess curl;
    curl.start(u"curl"_qs, {u"-s"_qs, u"--max-time"_qs, u"20"_qs, u"-x"_qs,
                            QString::fromStdString("http://" + value("ProxyServer")),
                            QStringLiteral("http://site.test:%1/").arg(site.port())});
    ASSERT_TRUE(curl.waitForFinished(30'000));
    EXPECT_EQ(curl.readAllStandardOutput().trimmed(), "ok");
    EXPECT_GT(standin.gatewayUsernames().size(), logins);

    choose(window, u"Quit Korvane"_qs);
    // The window goes only after the app has answered "shutdown" with success; an error would
    // leave it open with a box. The proxy values are compared after that, not while the restore
    // runs.
    ASSERT_TRUE(spinUntil([&] { return window.engine() == nullptr; }, 60'000));
    user.expectRestored();
    qunsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace korvane
