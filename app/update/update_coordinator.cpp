#include "app/update/update_coordinator.h"

#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "app/update/update_texts.h"
#include "platform/app_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <coroutine>
#include <vector>

// Tasks with arguments are made before they are awaited: g++ 12 can destroy
// temporaries of a co_await expression twice.

namespace korvane {

namespace {

// The exclusive lock on "transaction.lock": the same open-file-description
// locks as the native library's, so two processes, and two coordinators of
// one process, exclude each other.
class TransactionLock final {
public:
    explicit TransactionLock(const std::filesystem::path& folder) {
        std::error_code error;
        const auto folderStatus = std::filesystem::symlink_status(folder, error);
        if (std::filesystem::exists(folderStatus) && !std::filesystem::is_directory(folderStatus))
            throw UpdateFailure(updateText::unsafeStaging);
        std::filesystem::create_directories(folder);
        const auto file = folder / "transaction.lock";
        const auto fileStatus = std::filesystem::symlink_status(file, error);
        if (std::filesystem::exists(fileStatus) && !std::filesystem::is_regular_file(fileStatus))
            throw UpdateFailure(updateText::unsafeLock);
        fd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            throw UpdateFailure(updateText::unsafeLock);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
            ::close(fd_);
            throw UpdateFailure(updateText::otherWindow);
        }
    }
    ~TransactionLock() { ::close(fd_); }
    TransactionLock(const TransactionLock&) = delete;
    TransactionLock& operator=(const TransactionLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

struct UpdateCoordinator::Running {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

// Waits until a running operation has ended. Copied by the coroutine
// machinery, so it only holds shared state.
struct Join {
    std::shared_ptr<UpdateCoordinator::Running> running;
    [[nodiscard]] bool await_ready() const noexcept { return running->done; }
    void await_suspend(std::coroutine_handle<> handle) const { running->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

UpdateCoordinator::UpdateCoordinator(UpdateAdapter& adapter, std::function<bool()> canAutoInstall,
                                     std::function<bool()> canPrompt, UpdateCapabilities capabilities,
                                     InstalledIdentity identity, Prepare prepareAutomatic, Prepare prepareManual,
                                     UpdateRepository& repository, UpdateStore& store,
                                     std::filesystem::path stagingFolder, UpdateTimings timings)
    : adapter_(adapter),
      canAutoInstall_(std::move(canAutoInstall)),
      canPrompt_(std::move(canPrompt)),
      capabilities_(std::move(capabilities)),
      identity_(std::move(identity)),
      prepareAutomatic_(std::move(prepareAutomatic)),
      prepareManual_(std::move(prepareManual)),
      repository_(repository),
      store_(store),
      stagingFolder_(std::move(stagingFolder)),
      timings_(std::move(timings)) {}

UpdateCoordinator::~UpdateCoordinator() {
    dispose();
}

std::filesystem::path UpdateCoordinator::defaultStagingFolder() {
    return platform::applicationSupportFolder() / "updates-v1";
}

QDateTime UpdateCoordinator::now() const {
    return timings_.clock ? timings_.clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void UpdateCoordinator::notify() {
    if (!disposed_)
        emit changed();
}

bool UpdateCoordinator::automaticInstallEnabled() const noexcept {
    return store_.read(QStringLiteral("automaticInstall")) == QStringLiteral("true");
}

std::optional<QDateTime> UpdateCoordinator::lastCheck() const noexcept {
    return store_.time(QStringLiteral("lastSuccess"));
}

std::optional<std::string> UpdateCoordinator::requiredVersion() const noexcept {
    const auto minimum = repository_.minimumRequiredVersion();
    if (!minimum)
        return std::nullopt;
    try {
        if (compareVersions(identity_.version, *minimum) < 0)
            return minimum;
    } catch (...) {
        // A copy whose own version is not strict is required to do nothing.
    }
    return std::nullopt;
}

bool UpdateCoordinator::meetsMinimum(const Release& release) const noexcept {
    const auto required = requiredVersion();
    if (!required)
        return true;
    try {
        return compareVersions(release.displayVersion(), *required) >= 0;
    } catch (...) {
        return false;
    }
}

QString UpdateCoordinator::status() const {
    const std::optional<QString> version =
        candidate_ ? std::optional<QString>(QString::fromStdString(candidate_->displayVersion())) : std::nullopt;
    return updateStatusLine(phase_, version, message_, capabilities_.reason);
}

QCoro::Task<> UpdateCoordinator::run(Operation operation) {
    if (running_) {
        const Join join{running_};
        co_await join;
        co_return;
    }
    const auto running = std::make_shared<Running>();
    running_ = running;
    notify();
    auto runningLocked = runLocked(std::move(operation), running);
    co_await runningLocked;
}

QCoro::Task<> UpdateCoordinator::runLocked(Operation operation, std::shared_ptr<Running> running) {
    try {
        const TransactionLock lock(stagingFolder_);
        message_.reset();
        cancelRequested_ = false;
        auto operating = operation();
        co_await operating;
    } catch (...) {
        fail(std::current_exception());
    }
    running->done = true;
    if (running_ == running)
        running_.reset();
    notify();
    // Callers that joined go on from the event loop, not from inside this one.
    for (const auto waiter : std::exchange(running->waiters, {}))
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

void UpdateCoordinator::fail(std::exception_ptr failure) {
    if (cancelRequested_) {
        phase_ = candidate_ ? UpdatePhase::available : UpdatePhase::idle;
        message_.reset();
        return;
    }
    phase_ = UpdatePhase::error;
    try {
        std::rethrow_exception(failure);
    } catch (const UpdateFailure& updateFailure) {
        message_ = updateFailure.message();
    } catch (...) {
        message_ = QString::fromUtf8(updateText::general);
    }
}

QCoro::Task<> UpdateCoordinator::initialize() {
    auto checking = check(true, false);
    co_await checking;
    auto prompting = considerPrompt();
    co_await prompting;
}

QCoro::Task<> UpdateCoordinator::check(bool automatic, bool offer) {
    if (running_) {
        const Join join{running_};
        co_await join;
        co_return;
    }
    if (phase_ == UpdatePhase::handingOff)
        co_return;
    auto running = run([this, automatic, offer] { return checkNow(automatic, offer); });
    co_await running;
}

QCoro::Task<> UpdateCoordinator::checkNow(bool automatic, bool offer) {
    if (automatic) {
        const auto last = store_.time(QStringLiteral("lastAttempt"));
        const QDateTime current = now();
        if (last && std::abs(last->msecsTo(current)) <
                        std::chrono::duration_cast<std::chrono::milliseconds>(timings_.attemptSpacing).count())
            co_return;
        auto writing = store_.write(QStringLiteral("lastAttempt"), UpdateStore::timeText(current));
        co_await writing;
    }
    phase_ = UpdatePhase::checking;
    notify();

    auto fetching = repository_.fetch();
    const VerifiedFeed feed = co_await fetching;
    auto drawing = store_.cohort();
    const int cohort = co_await drawing;
    const auto required = requiredVersion();

    // An automatic check gates releases by rollout, but must not drop the
    // candidate that a manual check chose (nor its staged package) while the
    // feed still offers it; prompts and automatic installs stay gated.
    std::vector<Release> passing;
    for (const Release& release : feed.releases) {
        const bool rolledOut = !(automatic && !required) || release.rolloutPercentage() > cohort ||
                               (candidate_ && release.sameArtifact(*candidate_));
        if (release.enabled() && identity_.newer(release) && meetsMinimum(release) && rolledOut)
            passing.push_back(release);
    }
    std::stable_sort(passing.begin(), passing.end(), [](const Release& a, const Release& b) {
        return compareVersions(a.displayVersion(), b.displayVersion()) > 0;
    });

    const std::optional<Release> previous = std::exchange(candidate_, std::nullopt);
    for (const Release& release : passing) {
        auto asking = adapter_.eligible(release, automatic && !required);
        if (co_await asking) {
            candidate_ = release;
            break;
        }
    }
    if (stagedFile_ && (!candidate_ || !previous || !candidate_->sameArtifact(*previous))) {
        std::error_code ignored;
        std::filesystem::remove(*stagedFile_, ignored);
        stagedFile_.reset();
        auto forgetting = store_.write(QStringLiteral("staged"), std::nullopt);
        co_await forgetting;
    }
    auto recording = store_.write(QStringLiteral("lastSuccess"), UpdateStore::timeText(now()));
    co_await recording;

    if (!candidate_ && required) {
        // A copy that cannot install will never get the required update by
        // waiting: say why instead of "Try again shortly.".
        message_ = !capabilities_.install && capabilities_.reason ? *capabilities_.reason
                                                                  : QString::fromUtf8(updateText::requiredUnavailable);
    }
    if (candidate_)
        phase_ = stagedFile_ ? UpdatePhase::ready : UpdatePhase::available;
    else if (!passing.empty() || required)
        phase_ = UpdatePhase::unavailable;
    else
        phase_ = UpdatePhase::current;
    notify();
    if (automatic && offer) {
        auto prompting = considerPrompt();
        co_await prompting;
    }
}

QCoro::Task<> UpdateCoordinator::considerPrompt() {
    if (disposed_ || !canPrompt_() || requiredVersion() || !candidate_ ||
        !(phase_ == UpdatePhase::available || phase_ == UpdatePhase::ready))
        co_return;
    const QDateTime current = now();
    if (const auto until = store_.time(QStringLiteral("laterUntil")); until && *until > current)
        co_return;
    if (const auto last = store_.time(QStringLiteral("lastPrompt"));
        last && std::abs(last->secsTo(current)) < timings_.promptSpacing.count())
        co_return;
    // Rollout gates the prompt even for a candidate kept from a manual check.
    auto drawing = store_.cohort();
    if (candidate_->rolloutPercentage() <= co_await drawing)
        co_return;
    auto writing = store_.write(QStringLiteral("lastPrompt"), UpdateStore::timeText(current));
    co_await writing;
    if (!disposed_ && canPrompt_()) {
        promptRequested_ = true;
        notify();
    }
}

QCoro::Task<> UpdateCoordinator::later() {
    promptRequested_ = false;
    auto writing =
        store_.write(QStringLiteral("laterUntil"), UpdateStore::timeText(now().addSecs(timings_.later.count())));
    co_await writing;
    notify();
}

QCoro::Task<> UpdateCoordinator::setAutomaticInstall(bool enabled) {
    auto writing = store_.write(QStringLiteral("automaticInstall"),
                                enabled ? std::optional<QString>(QStringLiteral("true")) : std::nullopt);
    co_await writing;
    notify();
}

void UpdateCoordinator::routeChanged() {
    repository_.cancel();
}

void UpdateCoordinator::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    repository_.cancel();
    disconnect();
}

} // namespace korvane
