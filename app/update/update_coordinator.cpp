// The update state machine: one operation at a time, the check, download,
// staging and hand-off of a candidate, and the install at start.

#include "app/update/update_coordinator.h"

#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "app/update/update_texts.h"
#include "platform/app_support.h"
#include "platform/file_lock.h"

#include <unistd.h>

#include <algorithm>
#include <coroutine>
#include <vector>

namespace korvane {

namespace {

// The exclusive lock on "transaction.lock": the tree's one whole-file lock,
// the native library's too, so two processes, and two coordinators of one
// process, exclude each other.
class TransactionLock final {
public:
    // The order matters: the folder is judged before it is created, and the lock file is opened
    // only inside a real directory. symlink_status does not follow links, so a link that points to
    // a directory is refused as well.
    explicit TransactionLock(const std::filesystem::path& folder) {
        std::error_code error;
        const auto folderStatus = std::filesystem::symlink_status(folder, error);
        if (std::filesystem::exists(folderStatus) && !std::filesystem::is_directory(folderStatus)) {
            throw UpdateFailure(updateText::unsafeStaging);
        }
        // A missing folder is created here. This overload throws on failure, and since the lock is
        // built inside runLocked's try block, that error ends in fail() with the general text.
        std::filesystem::create_directories(folder);
        fd_ = platform::openLockFile(folder / "transaction.lock", 0600, error);
        if (fd_ < 0) {
            throw UpdateFailure(updateText::unsafeLock);
        }
        // A held lock is refused at once instead of being waited for. The descriptor has to be
        // closed by hand, because the destructor of an object whose constructor throws does not
        // run.
        if (!platform::tryLockWholeFile(fd_, error)) {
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

// Thrown by the first step after a dispose: the operation ends there, and
// nothing of it is shown.
struct Disposed {};

} // namespace

// Shared by runLocked, which sets done and empties waiters, and by each Join, which adds its
// handle. Shared ownership keeps it valid after running_ has been cleared.
struct UpdateCoordinator::Running {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

// Waits until a running operation has ended. Copied by the coroutine
// machinery, so it only holds shared state.
struct Join {
    std::shared_ptr<UpdateCoordinator::Running> running;
    // An operation that has already ended is not waited for; suspending then would leave a handle
    // that nobody resumes.
    [[nodiscard]] bool await_ready() const noexcept { return running->done; }
    void await_suspend(std::coroutine_handle<> handle) const { running->waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

UpdateCoordinator::UpdateCoordinator(Parts parts)
    : adapter_(parts.adapter),
      canAutoInstall_(std::move(parts.canAutoInstall)),
      canPrompt_(std::move(parts.canPrompt)),
      capabilities_(std::move(parts.capabilities)),
      identity_(std::move(parts.identity)),
      prepareAutomatic_(std::move(parts.prepareAutomatic)),
      prepareManual_(std::move(parts.prepareManual)),
      repository_(parts.repository),
      store_(parts.store),
      stagingFolder_(std::move(parts.stagingFolder)),
      timings_(std::move(parts.timings)) {}

// Does not wait for a running operation, whose coroutines use this object. Await finish() first
// when one may be running.
UpdateCoordinator::~UpdateCoordinator() {
    dispose();
}

std::filesystem::path UpdateCoordinator::defaultStagingFolder() {
    return platform::applicationSupportFolder() / "updates-v1";
}

QDateTime UpdateCoordinator::now() const {
    return timings_.clock ? timings_.clock().toUTC() : QDateTime::currentDateTimeUtc();
}

// Disposed is caught in runLocked alone, so call this only from steps that run() started.
void UpdateCoordinator::stopIfDisposed() const {
    if (disposed_) {
        throw Disposed{};
    }
}

void UpdateCoordinator::notify() {
    if (!disposed_) {
        emit changed();
    }
}

bool UpdateCoordinator::automaticInstallEnabled() const noexcept {
    return store_.read(QStringLiteral("automaticInstall")) == QStringLiteral("true");
}

// Written at the end of a check that succeeded, so failed and skipped checks do not move it.
std::optional<QDateTime> UpdateCoordinator::lastCheck() const noexcept {
    return store_.time(QStringLiteral("lastSuccess"));
}

// Gives the minimum only while this copy is below it: with 1.2.0 installed, a minimum of 1.3.0 is
// returned and a minimum of 1.2.0 gives nothing. The value turns off the rollout gate and the
// prompt, and is what updateNow acts on.
std::optional<std::string> UpdateCoordinator::requiredVersion() const noexcept {
    const auto minimum = repository_.minimumRequiredVersion();
    if (!minimum) {
        return std::nullopt;
    }
    try {
        if (compareVersions(identity_.version, *minimum) < 0) {
            return minimum;
        }
    } catch (...) {
        // A copy whose own version is not strict is required to do nothing.
    }
    return std::nullopt;
}

bool UpdateCoordinator::offers(const Release& release) const {
    return release.enabled() && identity_.newer(release) && meetsMinimum(release);
}

bool UpdateCoordinator::meetsMinimum(const Release& release) const noexcept {
    const auto required = requiredVersion();
    if (!required) {
        return true;
    }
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

// A caller that finds an operation running waits for that one, and its own operation is dropped,
// not queued. Callers must not assume that their step ran; initialize() loops for this reason.
QCoro::Task<> UpdateCoordinator::run(Operation operation) {
    if (disposed_) {
        co_return;
    }
    if (running_) {
        const Join join{running_};
        co_await join;
        co_return;
    }
    const auto running = std::make_shared<Running>();
    // Set before the first notification and the first wait, so that listeners see running() as
    // true and a second call joins instead of starting.
    running_ = running;
    notify();
    auto runningLocked = runLocked(std::move(operation), running);
    co_await runningLocked;
}

// Each operation passes through here: take the lock, clear the old message, run, turn a failure
// into phase and message, then release the joiners. A lock that cannot be taken is shown like any
// other failure.
QCoro::Task<> UpdateCoordinator::runLocked(Operation operation, std::shared_ptr<Running> running) {
    try {
        // Lives as long as the try block, so the lock is already free when a failure is recorded,
        // listeners are notified and joiners wake. A listener may therefore start the next
        // operation at once.
        const TransactionLock lock(stagingFolder_);
        message_.reset();
        cancelRequested_ = false;
        auto operating = operation();
        co_await operating;
    } catch (const Disposed&) {
        // Nobody listens any more.
    } catch (...) {
        fail(std::current_exception());
    }
    // A cancel belongs to the operation it cancelled: the next one's failure,
    // even one before the lock, is shown.
    cancelRequested_ = false;
    // done and running_ change before notify(), so that listeners see an idle coordinator. The
    // waiters are then swapped out of the shared state, and each handle is resumed once.
    running->done = true;
    if (running_ == running) {
        running_.reset();
    }
    notify();
    // Callers that joined go on from the event loop, not from inside this one.
    for (const auto waiter : std::exchange(running->waiters, {})) {
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

// After a cancel request, whatever the operation threw counts as the cancellation: no error is
// shown and the phase falls back to what the candidate allows. Otherwise an UpdateFailure brings
// its own text, and other exceptions get the general one.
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

// The order is fixed: what an earlier run left behind is settled first, then a candidate is
// chosen, then installed if allowed, and the prompt comes last. disposed_ is read again after each
// wait, since dispose() can come during it.
QCoro::Task<> UpdateCoordinator::initialize() {
    // Joining a running operation would skip the recovery for the whole run.
    while (running_ && !disposed_) {
        // Joiners wake through the event loop, so another operation may have begun by then; hence
        // the loop.
        const Join join{running_};
        co_await join;
    }
    if (disposed_) {
        co_return;
    }
    // No wait lies between the loop and this call, so run() starts the recovery instead of joining
    // something else.
    auto recovering = run([this] { return recover(); });
    co_await recovering;
    if (disposed_) {
        co_return;
    }
    auto checking = check(true, false);
    co_await checking;
    if (disposed_) {
        co_return;
    }
    auto installing = installOnStartup();
    co_await installing;
    if (disposed_) {
        co_return;
    }
    auto prompting = considerPrompt();
    co_await prompting;
}

// With a package already staged, a new download is possible only after an error. False while an
// operation runs, so this is a question for callers outside one.
bool UpdateCoordinator::canDownload() const noexcept {
    return candidate_ && meetsMinimum(*candidate_) && capabilities_.downloads && !running_ &&
           phase_ != UpdatePhase::ready && phase_ != UpdatePhase::handingOff &&
           (!stagedFile_ || phase_ == UpdatePhase::error);
}

// The error phase counts too while a package is staged, so a failed install can be tried again
// without another download.
bool UpdateCoordinator::canInstall() const noexcept {
    return candidate_ && meetsMinimum(*candidate_) && capabilities_.install && !running_ &&
           (phase_ == UpdatePhase::ready || (phase_ == UpdatePhase::error && stagedFile_));
}

std::filesystem::path UpdateCoordinator::file(const Release& release, bool partial) const {
    // Names come from the feed: only the forms its rules let through.
    const auto artifact = release.artifact();
    // A missing format reads as null, which differs from "nupkg", and is refused like a wrong one.
    if (!artifact || !artifact->contains("sha256") || !(*artifact)["sha256"].is_string() ||
        artifact->value("format", Json()) != Json("nupkg")) {
        throw UpdateFailure(updateText::badArtifact);
    }
    const std::string sha = (*artifact)["sha256"].get<std::string>();
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    // 64 lower-case hex digits are the 32 bytes of a SHA-256. Since no separator or dot can pass,
    // the resulting path stays directly inside the staging folder.
    if (sha.size() != 64 || !std::all_of(sha.begin(), sha.end(), hex)) {
        throw UpdateFailure(updateText::badArtifact);
    }
    return stagingFolder_ / (sha + (partial ? ".partial" : ".nupkg"));
}

QCoro::Task<> UpdateCoordinator::install(bool automatic) {
    if (disposed_ || !canInstall() || (automatic && !capabilities_.install)) {
        co_return;
    }
    auto running = run([this, automatic] { return installNow(automatic); });
    co_await running;
    // Emitted after run() has returned, when the lock is released and running_ is cleared, so a
    // listener may end the process from here.
    if (phase_ == UpdatePhase::handingOff && !disposed_) {
        emit handedOff();
    }
}

QCoro::Task<> UpdateCoordinator::installNow(bool automatic) {
    phase_ = UpdatePhase::preparingInstall;
    notify();
    // Time may have passed since the caller asked: the preference, the "later" period or the
    // rollout can now forbid an automatic install. The phase then returns to ready and the package
    // stays for a manual install.
    if (automatic) {
        auto asking = automaticCandidate();
        const bool still = co_await asking;
        stopIfDisposed();
        if (!still) {
            phase_ = UpdatePhase::ready;
            co_return;
        }
    }
    // The step's own failure keeps its message; a refusal of the controller
    // or a failed restore of the system proxy shows the general text.
    auto stepFailure = std::make_shared<std::exception_ptr>();
    // The step is copied into the preparation, so its failure is kept in shared state that this
    // function can still read afterwards.
    const InstallStep step = [this, automatic, stepFailure]() -> QCoro::Task<> {
        try {
            auto installing = installStep(automatic);
            co_await installing;
        } catch (...) {
            *stepFailure = std::current_exception();
            throw;
        }
    };
    try {
        auto preparing = (automatic ? prepareAutomatic_ : prepareManual_)(step);
        co_await preparing;
    } catch (...) {
        if (*stepFailure) {
            std::rethrow_exception(*stepFailure);
        }
        throw UpdateFailure(updateText::general);
    }
}

// Runs inside the controller's preparation. The release is validated again, the staged file is
// verified against that result, and the hand-off is recorded before the installer gets it.
QCoro::Task<> UpdateCoordinator::installStep(bool automatic) {
    // A preparation that the controller began before the dispose ends here.
    stopIfDisposed();
    if (!candidate_) {
        throw UpdateFailure(updateText::general);
    }
    auto revalidating = revalidate(*candidate_);
    const Release release = co_await revalidating;
    if (automatic) {
        auto drawing = store_.cohort();
        const int cohort = co_await drawing;
        stopIfDisposed();
        // The cohort must lie below the percentage: cohort 57 passes at 58 and is held back at 57.
        // Being held back is no failure, and the staged package remains.
        if (!release.automaticInstall() || !automaticInstallEnabled() || cohort >= release.rolloutPercentage()) {
            phase_ = UpdatePhase::ready;
            co_return;
        }
    }
    if (capabilities_.downloads) {
        if (!stagedFile_) {
            throw UpdateFailure(updateText::downloadAgain);
        }
        UpdateRepository::verifyFile(release, *stagedFile_);
    }
    auto preparing = adapter_.prepare(release, stagedFile_);
    co_await preparing;
    stopIfDisposed();
    // Both entries are written before the installer starts, so the next start finds them even if
    // this process ends during the install. They come after prepare(), whose failure thus leaves
    // neither behind.
    const Json pending{{"release", release.json()}};
    auto recording = store_.write(QStringLiteral("pending"), QString::fromStdString(pending.dump()));
    co_await recording;
    auto suppressing = store_.write(QStringLiteral("suppressReconnect"), QStringLiteral("true"));
    co_await suppressing;
    // A catch block cannot contain co_await, so the exception is stored, the two entries are
    // cleared outside the handler, and it is then thrown on to fail().
    std::exception_ptr failure;
    try {
        auto installing = adapter_.install(release, stagedFile_);
        co_await installing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto dropping = store_.write(QStringLiteral("pending"), std::nullopt);
        co_await dropping;
        auto allowing = store_.write(QStringLiteral("suppressReconnect"), std::nullopt);
        co_await allowing;
        std::rethrow_exception(failure);
    }
    // From here check() and updateNow() return early, and canDownload() and canInstall() are
    // false.
    phase_ = UpdatePhase::handingOff;
}

QCoro::Task<bool> UpdateCoordinator::automaticCandidate() {
    if (disposed_ || !capabilities_.install || !automaticInstallEnabled() || !canAutoInstall_() || !candidate_ ||
        !candidate_->automaticInstall() || !meetsMinimum(*candidate_)) {
        co_return false;
    }
    // A required update ignores the "later" period.
    if (!requiredVersion()) {
        if (const auto until = store_.time(QStringLiteral("laterUntil")); until && *until > now()) {
            co_return false;
        }
    }
    // Outside an operation, a check can replace the candidate during the wait for the cohort. The
    // copy makes sure that the answer concerns the release the question was about.
    const Release noted = *candidate_;
    auto drawing = store_.cohort();
    const int cohort = co_await drawing;
    co_return !disposed_ && candidate_ && candidate_->sameArtifact(noted) && cohort < candidate_->rolloutPercentage();
}

QCoro::Task<> UpdateCoordinator::installOnStartup() {
    auto asking = automaticCandidate();
    if (!co_await asking) {
        co_return;
    }
    if (canDownload()) {
        auto downloading = download();
        co_await downloading;
    }
    if (!canInstall()) {
        co_return;
    }
    // The download may have taken long, so the permission is asked for again before the install
    // begins.
    auto askingAgain = automaticCandidate();
    if (!co_await askingAgain) {
        co_return;
    }
    auto installing = install(true);
    co_await installing;
}

QCoro::Task<> UpdateCoordinator::updateNow() {
    if (disposed_ || running_ || phase_ == UpdatePhase::handingOff) {
        co_return;
    }
    // A fresh check is made unless a usable candidate is at hand. After an error the feed is asked
    // again even with a candidate.
    if (!candidate_ || phase_ == UpdatePhase::error || !meetsMinimum(*candidate_)) {
        auto checking = check();
        co_await checking;
    }
    if (disposed_ || !requiredVersion()) {
        co_return;
    }
    if (canDownload()) {
        auto downloading = download();
        co_await downloading;
    }
    // canInstall() alone would also accept an error with a staged file; asking for ready stops
    // here when the download has just failed.
    if (!disposed_ && phase_ == UpdatePhase::ready && canInstall()) {
        auto installing = install(false);
        co_await installing;
    }
}

QCoro::Task<> UpdateCoordinator::check(bool automatic, bool offer) {
    if (disposed_) {
        co_return;
    }
    if (running_) {
        const Join join{running_};
        co_await join;
        co_return;
    }
    // A check would overwrite the phase and could remove the package that the installer has taken
    // over.
    if (phase_ == UpdatePhase::handingOff) {
        co_return;
    }
    auto running = run([this, automatic, offer] { return checkNow(automatic, offer); });
    co_await running;
}

QCoro::Task<> UpdateCoordinator::checkNow(bool automatic, bool offer) {
    if (automatic) {
        const auto last = store_.time(QStringLiteral("lastAttempt"));
        const QDateTime current = now();
        // The distance counts in both directions: an attempt 29 s ago skips this check, while a
        // clock set back by an hour gives 3600 s and lets it run. Without abs, checks would stop
        // until the clock caught up.
        if (last && std::abs(last->msecsTo(current)) <
                        std::chrono::duration_cast<std::chrono::milliseconds>(timings_.attemptSpacing).count()) {
            co_return;
        }
        // Recorded before the fetch, so failed attempts are spaced too. Manual checks neither read
        // nor write it.
        auto writing = store_.write(QStringLiteral("lastAttempt"), UpdateStore::timeText(current));
        co_await writing;
    }
    phase_ = UpdatePhase::checking;
    notify();

    auto fetching = repository_.fetch();
    const VerifiedFeed feed = co_await fetching;
    stopIfDisposed();
    auto drawing = store_.cohort();
    const int cohort = co_await drawing;
    stopIfDisposed();
    // Read after the fetch, so that a minimum which came with this feed already lifts the rollout
    // gate in the same check.
    const auto required = requiredVersion();

    // An automatic check gates releases by rollout, but must not drop the
    // candidate that a manual check chose (nor its staged package) while the
    // feed still offers it; prompts and automatic installs stay gated.
    std::vector<Release> passing;
    for (const Release& release : feed.releases) {
        const bool rolledOut = !(automatic && !required) || release.rolloutPercentage() > cohort ||
                               (candidate_ && release.sameArtifact(*candidate_));
        if (offers(release) && rolledOut) {
            passing.push_back(release);
        }
    }
    // Newest first, so the first eligible release below is the choice and older ones are not asked
    // about. Equal versions keep the feed's order.
    std::stable_sort(passing.begin(), passing.end(), [](const Release& a, const Release& b) {
        return compareVersions(a.displayVersion(), b.displayVersion()) > 0;
    });

    const std::optional<Release> previous = std::exchange(candidate_, std::nullopt);
    try {
        for (const Release& release : passing) {
            auto asking = adapter_.eligible(release, automatic && !required);
            const bool eligible = co_await asking;
            stopIfDisposed();
            if (eligible) {
                candidate_ = release;
                break;
            }
        }
    } catch (...) {
        // Nothing was chosen: the staged package of the previous candidate
        // must survive to the next good check.
        candidate_ = previous;
        throw;
    }
    // The staged package belongs to the previous candidate's artifact. It goes when the choice is
    // empty or another artifact, and stays when the same one was chosen again.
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
    // A staged file that survived makes the phase ready at once. Without a candidate, unavailable
    // means that newer releases exist but none suits, or that a minimum is unmet; current means
    // that nothing newer is offered.
    if (candidate_) {
        phase_ = stagedFile_ ? UpdatePhase::ready : UpdatePhase::available;
    } else if (!passing.empty() || required) {
        phase_ = UpdatePhase::unavailable;
    } else {
        phase_ = UpdatePhase::current;
    }
    notify();
    if (automatic && offer) {
        auto prompting = considerPrompt();
        co_await prompting;
    }
}

// Asks the cheap conditions first and repeats those that a wait can change. Both the "later"
// period and the daily spacing must have passed.
QCoro::Task<> UpdateCoordinator::considerPrompt() {
    if (disposed_ || !canPrompt_() || requiredVersion() || !candidate_ ||
        !(phase_ == UpdatePhase::available || phase_ == UpdatePhase::ready)) {
        co_return;
    }
    const QDateTime current = now();
    if (const auto until = store_.time(QStringLiteral("laterUntil")); until && *until > current) {
        co_return;
    }
    if (const auto last = store_.time(QStringLiteral("lastPrompt"));
        last && std::abs(last->secsTo(current)) < timings_.promptSpacing.count()) {
        co_return;
    }
    // Rollout gates the prompt even for a candidate kept from a manual check.
    auto drawing = store_.cohort();
    const int cohort = co_await drawing;
    if (disposed_ || !candidate_ || candidate_->rolloutPercentage() <= cohort) {
        co_return;
    }
    auto writing = store_.write(QStringLiteral("lastPrompt"), UpdateStore::timeText(current));
    co_await writing;
    // The write was a wait, so permission is asked for again. The flag then stays up until
    // consumePrompt() or later() lowers it.
    if (!disposed_ && canPrompt_()) {
        promptRequested_ = true;
        notify();
    }
}

// Lowers the flag before anything else, so that the dialog's request is gone even when the
// coordinator is disposed. It needs no lock and may run beside an operation.
QCoro::Task<> UpdateCoordinator::later() {
    promptRequested_ = false;
    if (disposed_) {
        co_return;
    }
    auto writing =
        store_.write(QStringLiteral("laterUntil"), UpdateStore::timeText(now().addSecs(timings_.later.count())));
    co_await writing;
    notify();
}

QCoro::Task<> UpdateCoordinator::setAutomaticInstall(bool enabled) {
    if (disposed_) {
        co_return;
    }
    // Off is stored as the absence of the entry, which automaticInstallEnabled() reads as false.
    auto writing = store_.write(QStringLiteral("automaticInstall"),
                                enabled ? std::optional<QString>(QStringLiteral("true")) : std::nullopt);
    co_await writing;
    notify();
}

// Only the requests are cancelled. cancelRequested_ stays untouched, so a failure that results is
// shown like any other.
void UpdateCoordinator::routeChanged() {
    repository_.cancel();
}

QCoro::Task<> UpdateCoordinator::finish() {
    dispose();
    // After dispose() run() starts nothing new, so this loop ends with the operation that is still
    // running.
    while (running_) {
        const Join join{running_};
        co_await join;
    }
}

void UpdateCoordinator::dispose() {
    if (disposed_) {
        return;
    }
    // Set before the cancellation, so that a step woken by it already finds the coordinator
    // disposed. Disconnecting comes last and drops all listeners of its signals.
    disposed_ = true;
    repository_.cancel();
    disconnect();
}

} // namespace korvane
