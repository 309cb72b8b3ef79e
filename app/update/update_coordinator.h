#pragma once
// The update state machine: one update operation at a time, in this process
// and (through "transaction.lock") across Korvane processes; the feed check
// that chooses the candidate, the phase, message and progress the panels
// show, the prompt rules and the automatic-installation preference; the
// download and staging of the candidate's package, its hand-off to the
// installer inside the controller's update preparation, the install at
// start, and what a restart finds of an earlier install.

#include "app/update/adapters/desktop_installer.h"
#include "app/update/update_control.h"
#include "app/update/update_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class UpdateRepository;
class UpdateStore;

// The waits of the coordinator, shortened by tests.
struct UpdateTimings {
    std::chrono::seconds attemptSpacing{30};
    std::chrono::seconds promptSpacing{86'400};
    std::chrono::seconds later{604'800};
    std::function<QDateTime()> clock; // UTC; none: the device clock
};

class UpdateCoordinator final : public UpdateControl {
    Q_OBJECT
public:
    using InstallStep = std::function<QCoro::Task<>()>;
    using Prepare = std::function<QCoro::Task<>(InstallStep)>;

    // What a coordinator is made of. The adapter, the repository and the
    // store outlive it.
    struct Parts {
        UpdateAdapter& adapter;
        UpdateRepository& repository;
        UpdateStore& store;
        UpdateCapabilities capabilities;
        InstalledIdentity identity;
        // Whether an automatic install may start now, and a prompt be shown.
        std::function<bool()> canAutoInstall;
        std::function<bool()> canPrompt;
        // The controller's update preparation, for an automatic and a manual
        // install: it runs the step once the connection is down.
        Prepare prepareAutomatic;
        Prepare prepareManual;
        std::filesystem::path stagingFolder = defaultStagingFolder();
        UpdateTimings timings = {};
    };

    explicit UpdateCoordinator(Parts parts);
    ~UpdateCoordinator() override;

    // The application-support folder followed by "updates-v1".
    [[nodiscard]] static std::filesystem::path defaultStagingFolder();

    // Recovery, an automatic check without prompt, the start-up install,
    // then a prompt when one is due.
    QCoro::Task<> initialize();
    QCoro::Task<> check(bool automatic = false, bool offer = true);
    // Downloads and stages the candidate's package when canDownload.
    QCoro::Task<> download() override;
    // Only while downloading and when the installer lets downloads be cancelled.
    void cancelDownload() override;
    // Hands the staged package to the installer inside the controller's
    // update preparation when canInstall.
    QCoro::Task<> install(bool automatic = false);
    // The required-update panel's one button: check, download, install.
    QCoro::Task<> updateNow() override;
    // The dialog's buttons: a manual check and a manual install.
    QCoro::Task<> manualCheck() override { return check(); }
    QCoro::Task<> manualInstall() override { return install(false); }
    QCoro::Task<> considerPrompt();
    void consumePrompt() { promptRequested_ = false; }
    QCoro::Task<> later();
    QCoro::Task<> setAutomaticInstall(bool enabled) override;
    void routeChanged();
    // From now on every entry point returns at once, and the running
    // operation stops after the wait it is in: nothing more is fetched,
    // downloaded, prepared or handed to the installer.
    void dispose();
    // Disposes, then waits until the running operation (its requests, woken
    // by their cancellation, included) has ended; then the coordinator and
    // the repository may go.
    QCoro::Task<> finish();

    // Getters that signal handlers read: none of them throws.
    [[nodiscard]] UpdatePhase phase() const override { return phase_; }
    [[nodiscard]] const std::optional<Release>& candidate() const override { return candidate_; }
    [[nodiscard]] const std::optional<QString>& message() const { return message_; }
    [[nodiscard]] double progress() const override { return progress_; }
    [[nodiscard]] bool promptRequested() const { return promptRequested_; }
    [[nodiscard]] bool running() const override { return running_ != nullptr; }
    [[nodiscard]] const UpdateCapabilities& capabilities() const override { return capabilities_; }
    [[nodiscard]] const InstalledIdentity& identity() const override { return identity_; }
    [[nodiscard]] bool automaticInstallEnabled() const noexcept override;
    [[nodiscard]] std::optional<QDateTime> lastCheck() const noexcept override;
    [[nodiscard]] std::optional<std::string> requiredVersion() const noexcept override;
    [[nodiscard]] QString status() const override;
    [[nodiscard]] bool canDownload() const noexcept override;
    [[nodiscard]] bool canInstall() const noexcept override;
    [[nodiscard]] const std::optional<std::filesystem::path>& stagedFile() const { return stagedFile_; }
    // The staging folder's file of a release's artifact: its digest and
    // ".partial", or its digest, "." and its format.
    [[nodiscard]] std::filesystem::path file(const Release& release, bool partial) const;
    [[nodiscard]] const std::filesystem::path& directory() const { return stagingFolder_; }

    // The running operation, which later callers wait for.
    struct Running;

signals:
    // changed(): UpdateControl's.
    // The installer has taken the package over; it applies it once this
    // process has ended.
    void handedOff();

private:
    using Operation = std::function<QCoro::Task<>()>;

    // Runs operation under the locks, or joins the one that runs.
    QCoro::Task<> run(Operation operation);
    QCoro::Task<> runLocked(Operation operation, std::shared_ptr<Running> running);
    QCoro::Task<> checkNow(bool automatic, bool offer);
    QCoro::Task<> recover();
    QCoro::Task<> recoverPending(bool& pendingFound);
    QCoro::Task<> recoverStaged(bool pendingFound);
    void cleanup();
    QCoro::Task<Release> revalidate(Release release);
    QCoro::Task<> downloadNow();
    QCoro::Task<> installNow(bool automatic);
    QCoro::Task<> installStep(bool automatic);
    QCoro::Task<bool> automaticCandidate();
    QCoro::Task<> installOnStartup();
    QCoro::Task<> forgetStaged();
    // By the coordinator's clock.
    [[nodiscard]] bool olderThanADay(std::filesystem::file_time_type modified) const;
    void fail(std::exception_ptr failure);
    [[nodiscard]] bool meetsMinimum(const Release& release) const noexcept;
    // The feed still offers the release: enabled, newer than this copy and
    // meeting the minimum.
    [[nodiscard]] bool offers(const Release& release) const;
    [[nodiscard]] QDateTime now() const;
    // Called after every wait of an operation's steps.
    void stopIfDisposed() const;
    void notify();

    UpdateAdapter& adapter_;
    const std::function<bool()> canAutoInstall_;
    const std::function<bool()> canPrompt_;
    const UpdateCapabilities capabilities_;
    const InstalledIdentity identity_;
    const Prepare prepareAutomatic_;
    const Prepare prepareManual_;
    UpdateRepository& repository_;
    UpdateStore& store_;
    const std::filesystem::path stagingFolder_;
    const UpdateTimings timings_;

    UpdatePhase phase_ = UpdatePhase::idle;
    std::optional<Release> candidate_;
    std::optional<QString> message_;
    double progress_ = 0;
    bool promptRequested_ = false;
    bool disposed_ = false;
    bool cancelRequested_ = false;
    std::optional<std::filesystem::path> stagedFile_;
    std::shared_ptr<Running> running_;
};

} // namespace korvane
