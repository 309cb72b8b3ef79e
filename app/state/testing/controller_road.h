#pragma once
// The whole traffic road for tests: the controller over the real API client,
// store and proxy engine, against the stand-in service, its gateway and the
// stand-in registry, all under a private data folder.

#include "app/app_objects.h"
#include "app/state/app_controller.h"
#include "platform/registry.h"
#include "app/testing/wait_task.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace korvane::testing {

inline constexpr std::string_view internetSettings = R"(Software\Microsoft\Windows\CurrentVersion\Internet Settings)";

// Points the stores, the registry stand-in and its refresh log at `folder`;
// a child process started afterwards inherits the same places.
inline void useDataFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("KORVANE_REGISTRY_FILE", (folder / "registry.json").c_str(), 1);
    setenv("KORVANE_REFRESH_LOG", (folder / "refreshes.log").c_str(), 1);
}

// The app's objects as the composition root makes them, aimed at a stand-in.
// The product's 12 s connect limit is too tight for the first TLS handshakes
// of a sanitizer build on a busy machine (10 to 13 s were measured with eight
// of these tests at once); no test here is about it.
struct Road : AppObjects {
    explicit Road(const AppConfig& config) : AppObjects(config, patientOptions()) {}

    [[nodiscard]] static HttpApiOptions patientOptions() {
        HttpApiOptions options;
        options.limits = {std::chrono::seconds(90), std::chrono::seconds(90)};
        return options;
    }
};

// The stores as an earlier run left them: signed in with `apiKey`, the first
// usable full residential plan active, connecting on launch when asked.
inline void storeSignedInAccount(const AppConfig& config, const QString& apiKey, bool autoConnect = false) {
    AppObjects objects(config);
    const auto session = waitForTask(objects.api.verifyApiKey(apiKey));
    waitForTask(objects.store.writeSession(session));
    objects.api.useSession(session);
    for (const auto& membership : waitForTask(objects.api.memberships()).memberships) {
        if (membership.usable() && membership.residential() != nullptr &&
            membership.residential()->pool() == ResidentialPool::full) {
            waitForTask(objects.store.writeActiveMembership(membership.id()));
            break;
        }
    }
    waitForTask(objects.store.writeSettings(ProxySettings::defaults().copyWith({.autoConnect = autoConnect})));
}

} // namespace korvane::testing
