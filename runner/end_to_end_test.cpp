// The whole client as a new user meets it: the real runner and app library
// against the stand-in service, its gateway and the registry stand-in, on a
// private X desktop, driven through the window. Elements are found the way a
// screen reader finds them (accessible name and role over AT-SPI) and
// clicked and typed into with xdotool.

#include "app/state/registry_checks.h"
#include "runner/testing/accessibility.h"
#include "runner/testing/desktop.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::AccessibleElement;
using testing::AccessibleRole;
using testing::eventually;

// Generous for a busy machine running the app under the sanitizers.
constexpr int stepTimeoutMs = 120'000;

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        user = std::make_unique<testing::UserProxyValues>(dir / "registry.json");
        desktop.startWindowManager();
        desktop.startTrayHost();
        a11y = std::make_unique<testing::AccessibilityBus>(desktop.environment());

        const auto bundle = dir / "bundle";
        fs::copy(KORVANE_BUNDLE, bundle, fs::copy_options::recursive);
        fs::copy_file(KORVANE_STANDIN_APP, bundle / "data" / "app.so", fs::copy_options::overwrite_existing);
        auto env = a11y->environment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, QString::fromStdString((dir / "runtime").string()));
        env.insert(u"KORVANE_TEST_STANDIN_ORIGIN"_qs, standin.httpsOrigin());
        env.insert(u"KORVANE_TEST_STANDIN_CA"_qs,
                   QString::fromStdString((testing::testCertsDir() / "ca.crt").string()));
        // libxkbcommon hands strndup buffers without a final NUL, which the
        // strict string checks of the test run take for overflows.
        env.insert(u"ASAN_OPTIONS"_qs, u"detect_leaks=1:abort_on_error=1"_qs);
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::ForwardedChannels);
        runner.start(QString::fromStdString((bundle / "korvane_app").string()), {});
        ASSERT_TRUE(runner.waitForStarted(30'000));
    }

    void TearDown() override {
        for (auto* process : {&runner, &clipboard}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10'000);
            }
        }
    }

    [[nodiscard]] std::optional<std::string> registryValue(const std::string& name) const { return user->value(name); }

    // What the window shows, for a failure message.
    [[nodiscard]] std::string shown() const {
        std::string out;
        for (const auto& element : a11y->elements()) {
            if (!element.name.isEmpty()) {
                out += "\n  [" + std::to_string(element.role) + "] " + element.name.toStdString();
            }
        }
        return out;
    }

    // The first showing element that passes, once there is one.
    std::optional<AccessibleElement> waitFor(const std::function<bool(const AccessibleElement&)>& matches,
                                             const std::string& what) {
        std::optional<AccessibleElement> found;
        if (!eventually([&] { return (found = a11y->find(matches)).has_value(); }, stepTimeoutMs)) {
            ADD_FAILURE() << "never shown: " << what << "; the window shows:" << shown();
        }
        return found;
    }
    std::optional<AccessibleElement> waitFor(const QString& name, std::optional<AccessibleRole> role = {}) {
        return waitFor(
            [&](const AccessibleElement& e) {
                return e.name == name && (!role || e.role == static_cast<unsigned>(*role)) && !e.extents.isEmpty();
            },
            name.toStdString());
    }
    bool waitUntilGone(const QString& name) {
        const bool gone = eventually(
            [&] { return !a11y->find([&](const AccessibleElement& e) { return e.name == name; }); }, stepTimeoutMs);
        EXPECT_TRUE(gone) << "still shown: " << name.toStdString();
        return gone;
    }

    void click(const AccessibleElement& element) const {
        const auto at = element.centre();
        desktop.xdotool({u"mousemove"_qs, QString::number(at.x()), QString::number(at.y()), u"click"_qs, u"1"_qs});
    }
    // Clicks the element of that name once it shows.
    bool press(const QString& name, std::optional<AccessibleRole> role = AccessibleRole::pushButton) {
        const auto element = waitFor(name, role);
        if (element) {
            click(*element);
        }
        return element.has_value();
    }

    // Puts text on the desktop's clipboard, served until the test ends.
    void copyToClipboard(const QString& text) {
        clipboard.setProcessEnvironment(desktop.environment());
        clipboard.start(u"xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-quiet"_qs});
        ASSERT_TRUE(clipboard.waitForStarted(30'000));
        clipboard.write(text.toUtf8());
        clipboard.closeWriteChannel();
    }

    // The user names the gateway has seen since `from`.
    [[nodiscard]] bool gatewaySaw(std::size_t from, const std::function<bool(const std::string&)>& matches) const {
        const auto names = standin.gatewayUsernames();
        return std::any_of(names.begin() + static_cast<std::ptrdiff_t>(std::min(from, names.size())), names.end(),
                           matches);
    }

    // Opens the notification-area icon's menu and chooses its last item, "Quit Korvane".
    void quitFromTheMenu() {
        QString icon;
        ASSERT_TRUE(eventually([&] {
            for (const auto& id : desktop.xdotool({u"search"_qs, u"--onlyvisible"_qs, u"--class"_qs, u"korvane"_qs})
                                      .split(u'\n', Qt::SkipEmptyParts)) {
                const auto geometry = desktop.xdotool({u"getwindowgeometry"_qs, id});
                if (!geometry.contains(u"1280x720"_qs) && geometry.contains(u"Position: 15"_qs)) {
                    icon = id;
                    return true;
                }
            }
            return false;
        })) << "no notification-area icon";
        desktop.xdotool({u"mousemove"_qs, u"--window"_qs, icon, u"8"_qs, u"8"_qs, u"click"_qs, u"3"_qs});
        desktop.xdotool({u"sleep"_qs, u"0.5"_qs, u"key"_qs, u"Up"_qs, u"Return"_qs});
    }

    // The Japanese catalogue's text for an English one.
    [[nodiscard]] static QString japanese(const QString& english) {
        static const auto catalogue = [] {
            QFile file(QString::fromStdString((testing::sourceDir() / "app/assets/i18n/ja.json").string()));
            file.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(file.readAll()).object();
        }();
        return catalogue.value(english).toString(english);
    }

    testing::TempDir dir;
    std::unique_ptr<testing::UserProxyValues> user;
    testing::Desktop desktop;
    std::unique_ptr<testing::AccessibilityBus> a11y;
    testing::StandinProcess standin;
    QProcess runner;
    QProcess clipboard;
};

TEST_F(EndToEndTest, ANewUserSignsInConnectsChangesSettingsAndQuits) {
    // Splash, then sign-in.
    ASSERT_TRUE(waitFor(u"Korvane"_qs, AccessibleRole::image));
    const auto keyField = waitFor(u"Enter your API key"_qs);
    ASSERT_TRUE(keyField);

    // The demo key, pasted, verifies by itself.
    copyToClipboard(standin.apiKey());
    click(*keyField);
    desktop.xdotool({u"key"_qs, u"ctrl+v"_qs});

    // The plans, each workspace under its name; a full-geo plan.
    for (const auto* workspace : {"Personal", "Acme Research", "Zeta Labs"}) {
        ASSERT_TRUE(waitFor(QString::fromLatin1(workspace))) << workspace;
    }
    ASSERT_TRUE(press(u"Residential Pro"_qs));

    // Germany, a city of it, "Use this location".
    const auto search = waitFor(u"Search country, state, city or ISP"_qs);
    ASSERT_TRUE(search);
    click(*search);
    desktop.xdotool({u"type"_qs, u"--delay"_qs, u"50"_qs, u"Germany"_qs});
    ASSERT_TRUE(press(u"Germany"_qs));
    ASSERT_TRUE(press(u"Cities"_qs));
    ASSERT_TRUE(press(u"Berlin"_qs));
    ASSERT_TRUE(press(u"Use this location"_qs));

    // The power button connects: the stand-in's exit address shows, the
    // registry points at the local proxy, the gateway saw the country.
    ASSERT_TRUE(press(u"Connect"_qs));
    EXPECT_TRUE(waitFor(u"127.0.0.1"_qs, AccessibleRole::staticText));
    ASSERT_TRUE(eventually([&] { return registryValue("ProxyEnable") == "0x1"; }, stepTimeoutMs));
    const auto server = registryValue("ProxyServer").value_or("");
    EXPECT_TRUE(server.starts_with("127.0.0.1:")) << server;
    EXPECT_TRUE(eventually(
        [&] {
            return gatewaySaw(0, [](const std::string& name) {
                return name.find("-country-de-city-berlin-") != std::string::npos &&
                       name.find("-sid-") != std::string::npos;
            });
        },
        stepTimeoutMs));

    // Rotating sessions reconnect without a session id.
    ASSERT_TRUE(press(u"Settings"_qs));
    const auto logins = standin.gatewayUsernames().size();
    ASSERT_TRUE(press(u"Rotating"_qs));
    EXPECT_TRUE(eventually(
        [&] {
            return gatewaySaw(logins, [](const std::string& name) {
                return name.find("-country-de-") != std::string::npos && name.find("-sid-") == std::string::npos;
            });
        },
        stepTimeoutMs));

    // Japanese keeps the page and the connection.
    ASSERT_TRUE(press(u"App language"_qs));
    ASSERT_TRUE(press(u"日本語"_qs));
    EXPECT_TRUE(waitFor(japanese(u"App language"_qs)));
    EXPECT_EQ(registryValue("ProxyServer"), server);
    EXPECT_EQ(registryValue("ProxyEnable"), "0x1");

    // Disconnect restores the registry.
    ASSERT_TRUE(press(japanese(u"Connect"_qs)));
    ASSERT_TRUE(press(japanese(u"Disconnect"_qs)));
    EXPECT_TRUE(eventually([&] { return registryValue("ProxyEnable") == "0x0"; }, stepTimeoutMs));
    user->expectRestored();

    // Sign out returns to sign-in.
    ASSERT_TRUE(press(japanese(u"Settings"_qs)));
    ASSERT_TRUE(press(japanese(u"Sign out"_qs)));
    ASSERT_TRUE(press(japanese(u"Sign out"_qs), AccessibleRole::pushButton));
    EXPECT_TRUE(waitFor(japanese(u"Enter your API key"_qs)));

    // "Quit Korvane" from the tray ends the program; the registry is as it was.
    quitFromTheMenu();
    EXPECT_TRUE(eventually([&] { return runner.state() == QProcess::NotRunning; }, stepTimeoutMs));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0);
    user->expectRestored();
}

} // namespace
} // namespace korvane
