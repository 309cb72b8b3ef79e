// idle_cpu: what an idle window costs, side by side in one run on a private
// X desktop (Xvfb, openbox, trayer): the release bundle on its sign-in
// screen; a local-demo build signed in against the stand-in service, focused
// and disconnected, focused and connected, and hidden to the tray; a
// minimal Qt Quick window; and a window that only redraws one square of the
// power button's size 30 times a second, the floor of the connected case.
// Each is measured over the same span of idle time and printed, as soon as it
// is measured, as a share of one core, with the X server's share beside it
// (it receives the pixels a software-drawn frame changed), the ratio to the
// minimal window and the ratio to the one square. The two yardsticks run
// first, on the renderer the app's engine takes on this desktop.
//
//   cmake --preset release && cmake --build --preset release
//   cmake --preset local-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build --preset local-demo
//   build/debug/tools/bench/idle_cpu [--seconds 60] [--release build/release] [--demo build/local-demo]
//
// The programs inherit the environment, so QT_QUICK_BACKEND or
// QSG_RHI_BACKEND set for this run compare scene graph backends.

#include "app/app_addresses.h"
#include "app/state/testing/controller_road.h"
#include "platform/registry.h"
#include "runner/testing/desktop.h"
#include "tools/testsupport/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::Desktop;
using korvane::testing::eventually;

// Idle after the event a case waits for (window mapped, connected, hidden),
// before measuring: pages slide in, the first exit check lands.
constexpr auto settleTime = 10s;
constexpr int startTimeoutMs = 120'000;

// CPU time of the process so far, threads that ended included, in clock ticks.
std::uint64_t cpuTicks(qint64 pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold spaces: state is
    // field 3, utime and stime fields 14 and 15.
    const auto end = stat.rfind(')');
    if (end == std::string::npos) {
        throw std::runtime_error("process " + std::to_string(pid) + " is gone");
    }
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    for (int index = 3; index <= 13 && fields >> field; ++index) {
    }
    if (!(fields >> utime >> stime)) {
        throw std::runtime_error("cannot read the CPU time of process " + std::to_string(pid));
    }
    return utime + stime;
}

struct Share {
    double program = 0; // % of one core
    double server = 0;
};

Share measure(qint64 program, qint64 server, std::chrono::seconds span) {
    const auto wallStart = std::chrono::steady_clock::now();
    const auto programStart = cpuTicks(program);
    const auto serverStart = cpuTicks(server);
    std::this_thread::sleep_for(span);
    const auto programEnd = cpuTicks(program);
    const auto serverEnd = cpuTicks(server);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK)) * wall;
    return {100.0 * static_cast<double>(programEnd - programStart) / ticks,
            100.0 * static_cast<double>(serverEnd - serverStart) / ticks};
}

void require(const fs::path& file, const char* build) {
    if (!fs::exists(file)) {
        throw std::runtime_error(file.string() + " is missing: build the " + build + " preset first");
    }
}

std::string tail(const fs::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::string out;
    for (auto i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) {
        out += "\n  " + lines[i];
    }
    return out;
}

// A program on the desktop with its own data folder, runtime folder and
// registry stand-in; its output goes to a log in that folder.
class Program final {
public:
    Program(const Desktop& desktop, fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_ / "runtime");
        fs::permissions(folder_ / "runtime", fs::perms::owner_all);
        // The stores this process writes and the program reads.
        korvane::testing::useDataFolder(folder_);
        auto env = desktop.environment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, QString::fromStdString((folder_ / "runtime").string()));
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QString::fromStdString(log().string()), QIODevice::Append);
        process_.setStandardErrorFile(QString::fromStdString(log().string()), QIODevice::Append);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void start(const fs::path& program, const QStringList& arguments = {}) {
        process_.start(QString::fromStdString(program.string()), arguments);
        if (!process_.waitForStarted(30'000)) {
            throw std::runtime_error("could not start " + program.string());
        }
    }
    [[nodiscard]] qint64 pid() const { return process_.processId(); }
    [[nodiscard]] fs::path log() const { return folder_ / "output.log"; }
    [[nodiscard]] const fs::path& folder() const { return folder_; }
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + "; its output:" + tail(log()));
    }
    void stop() {
        process_.terminate();
        if (!process_.waitForFinished(30'000)) {
            process_.kill();
            process_.waitForFinished(10'000);
        }
    }

private:
    fs::path folder_;
    QProcess process_;
};

// The mapped window of this name and size, focused. Korvane sizes its outer
// frame, the minimal window its client area: either may match.
QString focusedWindow(const Desktop& desktop, const Program& program, const QString& name, const QString& size) {
    QString window;
    if (!eventually(
            [&] {
                for (const auto& id : desktop.windows(name, true)) {
                    const auto outer = desktop.outerGeometry(id);
                    const bool outerMatches =
                        outer && QStringLiteral("%1x%2").arg(outer->width()).arg(outer->height()) == size;
                    if (outerMatches || desktop.xdotool({u"getwindowgeometry"_qs, id}).contains(size)) {
                        window = id;
                        return true;
                    }
                }
                return false;
            },
            startTimeoutMs)) {
        program.fail("no window " + name.toStdString() + " of " + size.toStdString());
    }
    if (!eventually([&] {
            desktop.xdotool({u"windowactivate"_qs, u"--sync"_qs, window});
            return desktop.activeWindow() == window;
        })) {
        program.fail("its window never took the focus");
    }
    return window;
}

// The stand-in service on the demo build's fixed ports, with a signed
// update feed of the demo build's version.
class Standin final {
public:
    Standin(const fs::path& demo, const fs::path& folder) {
        const auto updates = folder / "updates";
        fs::create_directories(updates);
        QProcess feed;
        feed.start(QString::fromStdString((demo / "tools/update/korvane_demo_feed").string()),
                   {QString::fromStdString((demo / "testkeys/update_signing.pem").string()),
                    QString::fromStdString(updates.string())});
        if (!feed.waitForFinished(60'000) || feed.exitCode() != 0) {
            throw std::runtime_error("korvane_demo_feed failed: " + feed.readAllStandardError().toStdString());
        }
        const auto ports = folder / "ports.json";
        process_.setStandardOutputFile(QString::fromStdString(ports.string()));
        process_.start(QString::fromStdString((demo / "tools/standin/korvane_standin").string()),
                       {u"--demo-ports"_qs, u"--updates"_qs, QString::fromStdString(updates.string())});
        QJsonObject line;
        if (!eventually(
                [&] {
                    QFile file(QString::fromStdString(ports.string()));
                    if (file.open(QIODevice::ReadOnly)) {
                        line = QJsonDocument::fromJson(file.readLine()).object();
                    }
                    return !line.isEmpty() || process_.state() == QProcess::NotRunning;
                },
                startTimeoutMs) ||
            line.isEmpty()) {
            throw std::runtime_error("the stand-in service did not start (are its demo ports taken?): " +
                                     process_.readAllStandardError().toStdString());
        }
        apiKey_ = line.value(u"apiKey"_qs).toString();
    }
    ~Standin() {
        process_.kill();
        process_.waitForFinished(10'000);
    }
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    [[nodiscard]] const QString& apiKey() const { return apiKey_; }

private:
    QProcess process_;
    QString apiKey_;
};

// The table, each row printed as soon as its case is measured: a run takes
// minutes, and a later case may fail. The yardsticks come first, so that
// every row after them has its ratios.
class Table final {
public:
    explicit Table(std::chrono::seconds span)
        // One clock tick over the span: the least a process can be seen to use.
        : resolution_(100.0 / (static_cast<double>(::sysconf(_SC_CLK_TCK)) * static_cast<double>(span.count()))) {
        std::printf("Idle CPU over %lld s, %% of one core (resolution %.3f %%)\n", static_cast<long long>(span.count()),
                    resolution_);
        std::printf("%-48s %9s %9s %17s %13s\n", "", "program", "X server", "x minimal window", "x one square");
        std::fflush(stdout);
    }

    void add(const std::string& name, const Share& share) {
        std::printf("%-48s %8.2f%% %8.2f%% %17s %13s\n", name.c_str(), share.program, share.server,
                    ratio(share, minimal_, 1).c_str(), ratio(share, square_, 2).c_str());
        std::fflush(stdout);
    }
    // The rows after these are compared with them.
    void addMinimal(const std::string& name, const Share& share) {
        add(name, share);
        minimal_ = share;
    }
    // What the rings' redraw alone would cost.
    void addSquare(const std::string& name, const Share& share) {
        add(name, share);
        square_ = share;
    }

private:
    [[nodiscard]] std::string ratio(const Share& share, const std::optional<Share>& base, int decimals) const {
        if (!base) {
            return {};
        }
        char text[32];
        if (base->program > 0) {
            std::snprintf(text, sizeof text, "%.*f", decimals, share.program / base->program);
        } else {
            // The yardstick used less than one tick: the ratio is at least this.
            std::snprintf(text, sizeof text, ">=%.0f", share.program / resolution_);
        }
        return text;
    }

    const double resolution_;
    std::optional<Share> minimal_;
    std::optional<Share> square_;
};

// Runs one case; its failure names it.
template <class Case>
void measureCase(const std::string& name, Case&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        throw std::runtime_error(name + ": " + e.what());
    }
}

struct Options {
    std::chrono::seconds span{60};
    fs::path release = korvane::testing::sourceDir() / "build/release";
    fs::path demo = korvane::testing::sourceDir() / "build/local-demo";
};

Options parse(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const auto& name = arguments[i];
        if (i + 1 >= arguments.size()) {
            throw std::runtime_error("no value after " + name.toStdString());
        }
        const auto value = arguments[++i];
        if (name == u"--seconds"_qs) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds < 1) {
                throw std::runtime_error("--seconds takes a whole number of seconds, not " + value.toStdString());
            }
            options.span = std::chrono::seconds(seconds);
        } else if (name == u"--release"_qs) {
            options.release = value.toStdString();
        } else if (name == u"--demo"_qs) {
            options.demo = value.toStdString();
        } else {
            throw std::runtime_error("unknown option " + name.toStdString() +
                                     " (options: --seconds N, --release DIR, --demo DIR)");
        }
    }
    return options;
}

void run(const Options& options) {
    const auto releaseApp = options.release / "bundle/korvane_app";
    const auto minimalWindow = options.release / "tools/bench/idle_cpu_window";
    const auto demoApp = options.demo / "bundle/korvane_app";
    require(releaseApp, "release");
    require(minimalWindow, "release");
    require(demoApp, "local-demo");
    require(options.demo / "tools/standin/korvane_standin", "local-demo");
    require(options.demo / "tools/update/korvane_demo_feed", "local-demo");

    const korvane::testing::TempDir dir;
    Desktop desktop;
    desktop.startWindowManager();
    desktop.startTrayHost();
    const qint64 server = desktop.serverProcessId();
    const auto mainName = u"^Korvane$"_qs;
    const auto mainSize = u"1280x720"_qs;
    Table table(options.span);

    const auto yardstick = [&](const std::string& name, const char* folder, const QStringList& arguments) {
        Share share;
        measureCase(name, [&] {
            Program window(desktop, dir / folder);
            window.start(minimalWindow, arguments);
            focusedWindow(desktop, window, u"^idle_cpu_window$"_qs, mainSize);
            std::this_thread::sleep_for(settleTime);
            share = measure(window.pid(), server, options.span);
        });
        return share;
    };
    const std::string minimal = "minimal Qt Quick window";
    table.addMinimal(minimal, yardstick(minimal, "minimal", {}));
    const std::string square = "one square of the power button, 30 redraws/s";
    table.addSquare(square, yardstick(square, "square", {u"--square"_qs}));

    const std::string signIn = "release, sign-in screen, focused";
    measureCase(signIn, [&] {
        Program app(desktop, dir / "sign-in");
        app.start(releaseApp);
        focusedWindow(desktop, app, mainName, mainSize);
        std::this_thread::sleep_for(settleTime);
        table.add(signIn, measure(app.pid(), server, options.span));
    });

    std::optional<Standin> standin;
    measureCase("the stand-in service", [&] { standin.emplace(options.demo, dir.path()); });
    // What the demo build has built in (app/app_addresses.h).
    constexpr std::string_view origin = korvane::config::demo::httpsOrigin;
    const QString demoOrigin = QString::fromUtf8(origin.data(), static_cast<qsizetype>(origin.size()));
    const korvane::AppConfig config{demoOrigin,
                                    demoOrigin + u"/json"_qs,
                                    demoOrigin,
                                    {QString::fromStdString((options.demo / "testcerts/ca.crt").string())}};
    const std::string disconnected = "demo, signed in, focused, disconnected";
    measureCase(disconnected, [&] {
        Program app(desktop, dir / "disconnected");
        korvane::testing::storeSignedInAccount(config, standin->apiKey(), false);
        app.start(demoApp);
        focusedWindow(desktop, app, mainName, mainSize);
        std::this_thread::sleep_for(settleTime);
        table.add(disconnected, measure(app.pid(), server, options.span));
        app.stop();
    });
    const std::string connected = "demo, signed in, focused, connected";
    const std::string hidden = "demo, signed in, hidden to the tray, connected";
    {
        std::optional<Program> app;
        QString window;
        measureCase(connected, [&] {
            app.emplace(desktop, dir / "connected");
            korvane::testing::storeSignedInAccount(config, standin->apiKey(), true);
            app->start(demoApp);
            window = focusedWindow(desktop, *app, mainName, mainSize);
            const korvane::platform::RegistryFile registry(app->folder() / "registry.json");
            if (!eventually(
                    [&] {
                        const auto enabled = registry.query(korvane::testing::internetSettings, "ProxyEnable");
                        return enabled && enabled->printed() == "0x1";
                    },
                    startTimeoutMs)) {
                app->fail("it did not connect");
            }
            std::this_thread::sleep_for(settleTime);
            table.add(connected, measure(app->pid(), server, options.span));
        });
        measureCase(hidden, [&] {
            // With a tray host, closing the window only hides it.
            desktop.xdotool({u"windowactivate"_qs, u"--sync"_qs, window, u"key"_qs, u"alt+F4"_qs});
            if (!eventually([&] { return desktop.windows(mainName, true).empty(); }, startTimeoutMs)) {
                app->fail("its window did not hide");
            }
            std::this_thread::sleep_for(settleTime);
            table.add(hidden, measure(app->pid(), server, options.span));
            app->stop();
        });
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        run(parse(QCoreApplication::arguments()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "idle_cpu: %s\n", e.what());
        return 1;
    }
    return 0;
}
