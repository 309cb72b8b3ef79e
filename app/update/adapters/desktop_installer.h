#pragma once
// The update client's view of the installer (UpdateAdapter) and its one
// implementation over the native update library (DesktopInstallerAdapter):
// the installed identity, what this copy can do, whether a release suits
// this device, and the "prepare" and "install" calls.

#include "app/update/update_models.h"

#include <QCoro/QCoroTask>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace korvane {

class UpdateAdapter {
public:
    virtual ~UpdateAdapter() = default;
    // Never fails: a missing or failing library gives an unmanaged copy.
    virtual QCoro::Task<InstalledIdentity> identity() = 0;
    // Valid after identity().
    virtual QCoro::Task<UpdateCapabilities> capabilities() = 0;
    virtual QCoro::Task<bool> eligible(Release release, bool automatic) = 0;
    // Both fail with an UpdateFailure carrying the library's text.
    virtual QCoro::Task<> prepare(Release release, std::optional<std::filesystem::path> path) = 0;
    virtual QCoro::Task<> install(Release release, std::optional<std::filesystem::path> path) = 0;
};

// The running program's package name, version and build number.
struct AppInformation {
    std::string packageName;
    std::string version;
    std::string buildNumber;

    [[nodiscard]] static AppInformation running();
};

class DesktopInstallerAdapter final : public UpdateAdapter {
public:
    // libraryPath: the native library, by default beside the executable;
    // osVersion: the Windows version text, by default the platform's.
    explicit DesktopInstallerAdapter(std::filesystem::path libraryPath = defaultLibraryPath(),
                                     AppInformation app = AppInformation::running(),
                                     std::function<std::string()> osVersion = {});

    // The running executable's folder followed by the library's file name.
    [[nodiscard]] static std::filesystem::path defaultLibraryPath();

    QCoro::Task<InstalledIdentity> identity() override;
    QCoro::Task<UpdateCapabilities> capabilities() override;
    QCoro::Task<bool> eligible(Release release, bool automatic) override;
    QCoro::Task<> prepare(Release release, std::optional<std::filesystem::path> path) override;
    QCoro::Task<> install(Release release, std::optional<std::filesystem::path> path) override;

    // One native call on a worker thread of its own: the "result" object of
    // the answer, or an UpdateFailure with the library's error text.
    [[nodiscard]] static QCoro::Task<Json> callNative(std::filesystem::path library, Json request);

private:
    const std::filesystem::path libraryPath_;
    const AppInformation app_;
    const std::function<std::string()> osVersion_;
    bool managed_ = false;
    std::string osVersionText_ = "0.0.0";
    bool install_ = false;
};

} // namespace korvane
