// The whole client as a new user meets it: the real runner and app library
// against the stand-in service, its gateway and the registry stand-in, on a
// private X desktop, driven through the window. Elements are found the way a
// screen reader finds them (accessible name and role over AT-SPI), then
// clicked, scrolled and typed into with xdotool.

#include "app/state/testing/registry_checks.h"
#include "runner/testing/accessibility.h"
#include "runner/testing/desktop.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "tools/testsupport/test_target_server.h"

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
using Matcher = std::function<bool(const AccessibleElement&)>;

// Generous for a busy machine running the app under the sanitizers.
constexpr int stepTimeoutMs = 120'000;
// Wheel steps before a list is taken not to hold what is looked for.
constexpr int maxWheelSteps = 40;
// Looks at an element that moves before clicking it wherever it is.
constexpr int maxSettleLooks = 50;
constexpr int maxFocusClicks = 5;
// The main window's size at launch.
constexpr QRect windowArea(0, 0, 1280, 720);

Matcher named(const QString& name, std::optional<AccessibleRole> role = {}) {
    return [name, role](const AccessibleElement& e) {
        return e.name == name && (!role || e.role == static_cast<unsigned>(*role));
    };
}
Matcher button(const QString& name) {
    return named(name, AccessibleRole::pushButton);
}
// A tab whose name carries its count after the label ("Cities  250").
Matcher tab(const QString& label) {
    return [label](const AccessibleElement& e) {
        return e.role == static_cast<unsigned>(AccessibleRole::pushButton) && e.name.startsWith(label);
    };
}
// The round power button, not the navigation entry of the same name.
Matcher powerButton(const QString& name) {
    return [name](const AccessibleElement& e) {
        return button(name)(e) && e.extents.width() == e.extents.height() && e.extents.width() > 100;
    };
}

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
        env.insert(u"ASAN_OPTIONS"_qs, QString::fromLatin1(testing::programSanitizerOptions));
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
    [[nodiscard]] static std::string listed(const std::vector<AccessibleElement>& elements) {
        std::string out;
        for (const auto& element : elements) {
            if (!element.name.isEmpty()) {
                out += "\n  [" + std::to_string(element.role) + "] " + element.name.toStdString();
            }
        }
        return out;
    }

    // The showing element that passes (the last one in the tree when asked:
    // a dialog comes after the page it covers), once there is one.
    std::optional<AccessibleElement> waitFor(const Matcher& matches, const std::string& what, bool last = false) {
        std::optional<AccessibleElement> found;
        std::vector<AccessibleElement> elements;
        const bool shown = eventually(
            [&] {
                elements = a11y->elements();
                const auto usable = [&](const AccessibleElement& e) {
                    return e.showing && !e.extents.isEmpty() && matches(e);
                };
                if (last) {
                    const auto it = std::find_if(elements.rbegin(), elements.rend(), usable);
                    found = it == elements.rend() ? std::nullopt : std::optional(*it);
                } else {
                    const auto it = std::find_if(elements.begin(), elements.end(), usable);
                    found = it == elements.end() ? std::nullopt : std::optional(*it);
                }
                return found.has_value();
            },
            stepTimeoutMs);
        if (!shown) {
            ADD_FAILURE() << "never shown: " << what << "; the window shows:" << listed(elements);
        }
        return found;
    }

    // The runner's main window, once it is mapped.
    const QString& mainWindow() {
        if (window.isEmpty()) {
            EXPECT_TRUE(eventually(
                [&] {
                    for (const auto& id : desktop.windows(u"^Korvane$"_qs, true)) {
                        if (const auto outer = desktop.outerGeometry(id); outer && outer->size() == windowArea.size()) {
                            window = id;
                            return true;
                        }
                    }
                    return false;
                },
                stepTimeoutMs))
                << "no main window";
        }
        return window;
    }

    void pointAt(QPoint at, const QStringList& then) {
        desktop.xdotool(QStringList{u"mousemove"_qs, u"--window"_qs, mainWindow(), QString::number(at.x()),
                                    QString::number(at.y())} +
                        then);
    }
    void click(const AccessibleElement& element) { pointAt(element.centre(), {u"click"_qs, u"1"_qs}); }

    // The element once it shows and has come to rest: pages slide and
    // scale in, and a click during that lands beside a small target.
    std::optional<AccessibleElement> waitForResting(const Matcher& matches, const std::string& what,
                                                    bool last = false) {
        auto element = waitFor(matches, what, last);
        for (int look = 0; element && look < maxSettleLooks; ++look) {
            const auto again = waitFor(matches, what, last);
            if (!again || again->extents == element->extents) {
                break;
            }
            element = again;
        }
        return element;
    }

    // Clicks the element once it shows, at rest.
    bool press(const Matcher& matches, const std::string& what, bool last = false) {
        const auto element = waitForResting(matches, what, last);
        if (element) {
            click(*element);
        }
        return element.has_value();
    }
    bool press(const QString& name) { return press(button(name), name.toStdString()); }

    // Shown from edge to edge inside the window: a click at the centre of an
    // element cut by the window's edge may land outside it.
    static bool whole(const AccessibleElement& element) {
        return element.showing && windowArea.contains(element.extents);
    }

    // Turns the wheel over `at` a step at a time, each time until the list
    // has moved, until the element shows whole.
    bool scrollTo(const Matcher& matches, const std::string& what, QPoint at, bool down = true) {
        for (int step = 0; step < maxWheelSteps; ++step) {
            const auto before = a11y->elements();
            if (std::any_of(before.begin(), before.end(), [&](const auto& e) { return whole(e) && matches(e); })) {
                return true;
            }
            pointAt(at, {u"click"_qs, down ? u"5"_qs : u"4"_qs});
            const auto moved = [&] {
                const auto now = a11y->elements();
                return now.size() != before.size() ||
                       !std::equal(now.begin(), now.end(), before.begin(),
                                   [](const auto& a, const auto& b) { return a.extents == b.extents; });
            };
            if (!eventually(moved, 10'000)) {
                break; // at the end of the list
            }
        }
        const auto elements = a11y->elements();
        const bool found =
            std::any_of(elements.begin(), elements.end(), [&](const auto& e) { return whole(e) && matches(e); });
        EXPECT_TRUE(found) << "not found by scrolling: " << what << "; the window shows:" << listed(elements);
        return found;
    }

    // Clicks a text field until it has the keyboard: the window takes focus
    // a moment after the click, and a page sliding in may move the field
    // after it looked at rest.
    bool focus(const Matcher& matches, const std::string& what) {
        for (int attempt = 0; attempt < maxFocusClicks; ++attempt) {
            if (!press(matches, what)) {
                return false;
            }
            if (eventually(
                    [&] {
                        const auto elements = a11y->elements();
                        return desktop.activeWindow() == mainWindow() &&
                               std::any_of(elements.begin(), elements.end(),
                                           [&](const auto& e) { return e.focused && matches(e); });
                    },
                    10'000)) {
                return true;
            }
        }
        ADD_FAILURE() << "never took the keyboard: " << what;
        return false;
    }

    // Puts text on the desktop's clipboard, served until the test ends.
    void copyToClipboard(const QString& text) {
        clipboard.setProcessEnvironment(desktop.environment());
        clipboard.start(u"xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-quiet"_qs});
        ASSERT_TRUE(clipboard.waitForStarted(30'000));
        clipboard.write(text.toUtf8());
        clipboard.closeWriteChannel();
        // xclip takes the selection only once it has read all it serves.
        ASSERT_TRUE(eventually([&] {
            QProcess read;
            read.setProcessEnvironment(desktop.environment());
            read.start(u"xclip"_qs, {u"-selection"_qs, u"clipboard"_qs, u"-o"_qs});
            read.waitForFinished(30'000);
            return read.readAllStandardOutput() == text.toUtf8();
        })) << "the clipboard never held the text";
    }

    // A page fetched the way the user's programs do, through the proxy the
    // registry names: the gateway sees its user name.
    [[nodiscard]] QString browse() const {
        QProcess curl;
        curl.start(u"curl"_qs, {u"-s"_qs, u"--max-time"_qs, u"60"_qs, u"-x"_qs,
                                QString::fromStdString("http://" + registryValue("ProxyServer").value_or("")),
                                QStringLiteral("http://site.test:%1/page").arg(site.port())});
        curl.waitForFinished(90'000);
        return QString::fromUtf8(curl.readAllStandardOutput()).trimmed();
    }

    // Whether the gateway has seen, since its `from`th login, a user name that passes.
    [[nodiscard]] bool gatewaySaw(std::size_t from, const std::function<bool(const std::string&)>& matches) const {
        const auto names = standin.gatewayUsernames();
        return std::any_of(names.begin() + static_cast<std::ptrdiff_t>(std::min(from, names.size())), names.end(),
                           matches);
    }

    // Chooses "Quit Korvane", the last item of the icon's menu.
    void quitFromTheMenu() {
        const auto failure = desktop.chooseLastTrayMenuItem(u"korvane"_qs);
        ASSERT_FALSE(failure) << failure->toStdString();
    }

    // The Japanese catalogue's text for an English one.
    [[nodiscard]] static QString japanese(const QString& english) {
        static const auto catalogue = [] {
            QFile file(QString::fromStdString((testing::sourceDir() / "app/assets/i18n/ja.json").string()));
            file.open(QIODevice::ReadOnly);
            return QJsonDocument::fromJson(file.readAll()).object();
        }();
        EXPECT_TRUE(catalogue.contains(english)) << english.toStdString();
        return catalogue.value(english).toString();
    }

    testing::TempDir dir;
    std::unique_ptr<testing::UserProxyValues> user;
    testing::Desktop desktop;
    std::unique_ptr<testing::AccessibilityBus> a11y;
    testing::StandinProcess standin;
    QProcess runner;
    QString window;
    QProcess clipboard;
    testing::TestTargetServer site{testing::TestTargetServer::Mode::http};
};

TEST_F(EndToEndTest, ANewUserSignsInConnectsChangesSettingsAndQuits) {
    const QPoint mainColumn(640, 400);
    const QPoint settingsColumn(770, 400);

    // Splash, then sign-in.
    ASSERT_TRUE(waitFor(named(u"Korvane"_qs, AccessibleRole::image), "the splash"));
    ASSERT_TRUE(waitFor(named(u"Enter your API key"_qs), "the key field"));

    // The demo key, pasted, verifies by itself.
    copyToClipboard(standin.apiKey());
    ASSERT_TRUE(focus(named(u"Enter your API key"_qs), "the key field"));
    desktop.xdotool({u"key"_qs, u"ctrl+v"_qs});

    // The plans, each under its workspace.
    ASSERT_TRUE(waitFor(named(u"Personal"_qs, AccessibleRole::heading), "Personal"));
    EXPECT_TRUE(waitFor(button(u"Residential Pro"_qs), "the plan of the personal workspace"));
    EXPECT_TRUE(scrollTo(button(u"ISP SOCKS (Acme Research)"_qs), "a plan of a team workspace", mainColumn));
    EXPECT_TRUE(waitFor(named(u"Acme Research"_qs, AccessibleRole::heading), "Acme Research"));
    EXPECT_TRUE(
        scrollTo(button(u"Residential Worldwide (Zeta Labs)"_qs), "the plan of another team workspace", mainColumn));
    EXPECT_TRUE(waitFor(named(u"Zeta Labs"_qs, AccessibleRole::heading), "Zeta Labs"));

    // A full-geo plan; Germany, a city of it, "Use this location".
    // Back to the top: with its workspace's name shown the card is whole.
    ASSERT_TRUE(scrollTo(named(u"Personal"_qs, AccessibleRole::heading), "Personal", mainColumn, false));
    ASSERT_TRUE(press(u"Residential Pro"_qs));
    ASSERT_TRUE(press(u"Germany"_qs));
    ASSERT_TRUE(press(tab(u"Cities"_qs), "the cities tab"));
    ASSERT_TRUE(press(u"Berlin"_qs));
    ASSERT_TRUE(press(u"Use this location"_qs));
    ASSERT_TRUE(waitFor(button(u"Keep this location"_qs), "the kept location"));

    // The power button connects: the stand-in's exit address shows, the
    // registry points at the local proxy, the gateway saw the place.
    ASSERT_TRUE(press(powerButton(u"Connect"_qs), "the power button"));
    ASSERT_TRUE(waitFor(powerButton(u"Disconnect"_qs), "the power button, connected"));
    EXPECT_TRUE(waitFor(named(u"127.0.0.1"_qs, AccessibleRole::label), "the exit address"));
    ASSERT_TRUE(eventually([&] { return registryValue("ProxyEnable") == "0x1"; }, stepTimeoutMs));
    const auto server = registryValue("ProxyServer").value_or("");
    EXPECT_TRUE(server.starts_with("127.0.0.1:")) << server;
    const auto sticky = [](const std::string& name) {
        return name.find("-country-de-") != std::string::npos && name.find("-city-berlin-") != std::string::npos &&
               name.find("-sid-") != std::string::npos;
    };
    EXPECT_EQ(browse(), u"ok"_qs);
    EXPECT_TRUE(gatewaySaw(0, sticky));

    // Rotating sessions reconnect without a session id.
    ASSERT_TRUE(press(u"Settings"_qs));
    const auto logins = standin.gatewayUsernames().size();
    ASSERT_TRUE(press(u"Rotating"_qs));
    const auto rotating = [](const std::string& name) {
        return name.find("-city-berlin") != std::string::npos && name.find("-sid-") == std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return browse() == u"ok"_qs && gatewaySaw(logins, rotating); }, stepTimeoutMs));

    // Japanese keeps the page and the connection.
    ASSERT_TRUE(scrollTo(button(u"App language"_qs), "App language", settingsColumn));
    ASSERT_TRUE(press(u"App language"_qs));
    ASSERT_TRUE(press(u"日本語"_qs));
    EXPECT_TRUE(waitFor(button(japanese(u"App language"_qs)), "the settings page in Japanese"));
    EXPECT_EQ(registryValue("ProxyServer"), server);
    EXPECT_EQ(registryValue("ProxyEnable"), "0x1");

    // Disconnect restores the registry.
    ASSERT_TRUE(press(japanese(u"Connect"_qs)));
    ASSERT_TRUE(press(powerButton(japanese(u"Disconnect"_qs)), "the power button in Japanese"));
    EXPECT_TRUE(eventually([&] { return registryValue("ProxyEnable") == "0x0"; }, stepTimeoutMs));
    user->expectRestored();

    // Sign out returns to sign-in.
    ASSERT_TRUE(press(japanese(u"Settings"_qs)));
    ASSERT_TRUE(scrollTo(button(japanese(u"Sign out"_qs)), "Sign out", settingsColumn));
    ASSERT_TRUE(press(japanese(u"Sign out"_qs)));
    ASSERT_TRUE(waitFor(button(japanese(u"Cancel"_qs)), "the sign-out dialog"));
    ASSERT_TRUE(press(button(japanese(u"Sign out"_qs)), "the dialog's sign-out button", true));
    EXPECT_TRUE(waitFor(named(japanese(u"Enter your API key"_qs)), "the key field in Japanese"));

    // "Quit Korvane" from the tray ends the program; the registry is as it was.
    quitFromTheMenu();
    EXPECT_TRUE(eventually([&] { return runner.state() == QProcess::NotRunning; }, stepTimeoutMs));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0);
    user->expectRestored();
}

} // namespace
} // namespace korvane
