// The adapter as the app uses it, inside a test installation: the native
// library beside this program, the app information of this build and the OS
// version of the platform's stand-in. Prints one JSON line with the identity,
// the capabilities, whether each minimumOs given as an argument is eligible,
// and what "prepare" and "install" without a package answer.

#include "app/update/adapters/desktop_installer.h"

#include "app/testing/app_exit.h"
#include "app/testing/wait_task.h"

#include <QCoreApplication>

#include <iostream>

using korvane::Json;

namespace {

korvane::Release release(const std::string& minimumOs) {
    return korvane::Release(Json{{"releaseId", "r"},
                                 {"applicationId", "korvane_app"},
                                 {"displayVersion", "9.0.0"},
                                 {"minimumOs", minimumOs},
                                 {"notes", ""},
                                 {"build", 9},
                                 {"enabled", true},
                                 {"rolloutPercentage", 100}});
}

// The failure's text, or "passed".
template <typename Task>
Json failureOf(Task task) {
    try {
        korvane::testing::waitForTask(std::move(task));
        return "passed";
    } catch (const korvane::UpdateFailure& failure) {
        return failure.what();
    } catch (const std::exception& failure) {
        return std::string("not the library's failure: ") + failure.what();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    korvane::DesktopInstallerAdapter adapter;
    const auto identity = korvane::testing::waitForTask(adapter.identity());
    const auto capabilities = korvane::testing::waitForTask(adapter.capabilities());
    Json eligible = Json::object();
    for (int i = 1; i < argc; ++i) {
        eligible[argv[i]] = korvane::testing::waitForTask(adapter.eligible(release(argv[i]), false));
    }
    const Json answer{
        {"library", korvane::DesktopInstallerAdapter::defaultLibraryPath().string()},
        {"applicationId", identity.applicationId},
        {"version", identity.version},
        {"buildNumber", identity.buildNumber},
        {"downloads", capabilities.downloads},
        {"install", capabilities.install},
        {"cancel", capabilities.cancel},
        {"reason", capabilities.reason ? Json(capabilities.reason->toStdString()) : Json()},
        {"eligible", eligible},
        {"prepare", failureOf(adapter.prepare(release("10.0"), std::nullopt))},
        {"install without path", failureOf(adapter.install(release("10.0"), std::nullopt))},
    };
    std::cout << answer.dump() << std::endl;
    korvane::testing::endLikeTheApp();
    return 0;
}
