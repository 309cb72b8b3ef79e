// The download of the candidate's package into the staging folder, its
// check by the native library and its staging for the install.

#include "app/update/update_coordinator.h"

#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "app/update/update_texts.h"

#include <algorithm>

namespace korvane {

namespace {

// Clears the path whether it holds a file, a folder with its contents or a link. symlink_status
// looks at the link itself, so a dangling link counts as present and goes too. A removal that
// fails throws.
void removeAnything(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
        std::filesystem::remove_all(path);
    }
}

} // namespace

// Returns the feed's own copy of the release rather than the argument, so later steps work from
// what was just fetched. The adapter is asked about the first match only; if it refuses, the loop
// ends and the call fails as if nothing matched.
QCoro::Task<Release> UpdateCoordinator::revalidate(Release release) {
    auto fetching = repository_.fetch();
    const VerifiedFeed feed = co_await fetching;
    stopIfDisposed();
    for (const Release& offered : feed.releases) {
        if (!offered.sameArtifact(release) || !offers(offered)) {
            continue;
        }
        auto asking = adapter_.eligible(offered, false);
        const bool eligible = co_await asking;
        stopIfDisposed();
        if (eligible) {
            co_return offered;
        }
        break;
    }
    throw UpdateFailure(updateText::noLongerAvailable);
}

QCoro::Task<> UpdateCoordinator::download() {
    if (disposed_ || !canDownload()) {
        co_return;
    }
    auto running = run([this] { return downloadNow(); });
    co_await running;
}

void UpdateCoordinator::cancelDownload() {
    if (phase_ != UpdatePhase::downloading || !capabilities_.cancel) {
        return;
    }
    // Set before the cancel, so that a download which still ends normally is turned into a
    // cancellation by downloadNow().
    cancelRequested_ = true;
    repository_.cancel();
}

QCoro::Task<> UpdateCoordinator::downloadNow() {
    cancelRequested_ = false;
    if (!candidate_) {
        co_return;
    }
    auto revalidating = revalidate(*candidate_);
    const Release release = co_await revalidating;
    const auto partial = file(release, true);
    removeAnything(partial);
    phase_ = UpdatePhase::downloading;
    progress_ = 0;
    notify();
    try {
        auto downloading = repository_.download(release, partial, [this](std::int64_t received, std::int64_t total) {
            // A total of zero or less gives 0 instead of a division by it; 512 of 2048 bytes gives
            // 0.25.
            progress_ = total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0;
            notify();
        });
        co_await downloading;
        stopIfDisposed();
        if (cancelRequested_) {
            throw UpdateFailure(updateText::canceled);
        }
        phase_ = UpdatePhase::verifying;
        notify();
        auto preparing = adapter_.prepare(release, partial);
        co_await preparing;
        stopIfDisposed();
        // The feed is read again because the release may have been withdrawn during the download
        // and the package check.
        auto fetching = repository_.fetch();
        const VerifiedFeed feed = co_await fetching;
        stopIfDisposed();
        const bool offered = std::any_of(feed.releases.begin(), feed.releases.end(), [&](const Release& other) {
            return other.sameArtifact(release) && offers(other);
        });
        if (!offered) {
            throw UpdateFailure(updateText::withdrawn);
        }
        const auto staged = file(release, false);
        removeAnything(staged);
        // The rename follows both checks, so a half-received package does not get the staged name.
        std::filesystem::rename(partial, staged);
        stagedFile_ = staged;
        const Json record{{"envelope", feed.envelope}, {"releaseId", release.id()}};
        auto recording = store_.write(QStringLiteral("staged"), QString::fromStdString(record.dump()));
        co_await recording;
        phase_ = UpdatePhase::ready;
    } catch (...) {
        // Cleanup errors are dropped here, so the exception passed on is the one that ended the
        // download.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
}

} // namespace korvane
