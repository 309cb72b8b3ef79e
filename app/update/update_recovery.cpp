// What a start finds of an earlier run's install: a pending hand-off whose
// version did not arrive, a staged package that still verifies, and stale
// files of the staging folder. The coordinator runs it once, before its
// first check.

#include "app/update/update_coordinator.h"

#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "app/update/update_texts.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace korvane {

bool UpdateCoordinator::olderThanADay(std::filesystem::file_time_type modified) const {
    const auto system = std::chrono::file_clock::to_sys(modified);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).secsTo(now()) > 86'400;
}

QCoro::Task<> UpdateCoordinator::forgetStaged() {
    stagedFile_.reset();
    auto forgetting = store_.write(QStringLiteral("staged"), std::nullopt);
    co_await forgetting;
}

QCoro::Task<> UpdateCoordinator::recover() {
    bool pendingFound = false;
    auto pending = recoverPending(pendingFound);
    co_await pending;
    stopIfDisposed();
    auto staged = recoverStaged(pendingFound);
    co_await staged;
    stopIfDisposed();
    cleanup();
}

QCoro::Task<> UpdateCoordinator::recoverPending(bool& pendingFound) {
    if (!store_.read(QStringLiteral("pending"))) {
        co_return;
    }
    // A record that cannot be read or validated would fail every start and
    // keep the clean-up from ever running: it goes, and recovery goes on.
    std::optional<Release> release;
    try {
        const auto record = store_.object(QStringLiteral("pending"));
        const auto object = record->find("release");
        if (object != record->end()) {
            Release rebuilt(*object);
            repository_.checkRelease(rebuilt);
            release = std::move(rebuilt);
        }
    } catch (...) {
    }
    auto removing = store_.write(QStringLiteral("pending"), std::nullopt);
    co_await removing;
    if (!release) {
        co_return;
    }
    if (identity_.newer(*release)) {
        // The install did not happen.
        pendingFound = true;
        candidate_ = std::move(release);
    } else {
        auto forgetting = forgetStaged();
        co_await forgetting;
    }
}

QCoro::Task<> UpdateCoordinator::recoverStaged(bool pendingFound) {
    if (!store_.read(QStringLiteral("staged"))) {
        co_return;
    }
    try {
        const auto record = store_.object(QStringLiteral("staged"));
        const auto envelope = record->find("envelope");
        const auto releaseId = record->find("releaseId");
        if (envelope == record->end() || releaseId == record->end() || !envelope->is_string() ||
            !releaseId->is_string()) {
            throw UpdateFailure(updateText::badPackage);
        }
        auto verifying = repository_.verify(envelope->get<std::string>());
        const VerifiedFeed feed = co_await verifying;
        if (disposed_) {
            co_return;
        }
        const auto found = std::find_if(feed.releases.begin(), feed.releases.end(), [&](const Release& release) {
            return release.id() == releaseId->get<std::string>() && offers(release);
        });
        if (found == feed.releases.end()) {
            co_return;
        }
        const auto package = file(*found, false);
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(package, error);
        if (!error && olderThanADay(modified) && !pendingFound) {
            std::filesystem::remove(package);
            auto forgetting = forgetStaged();
            co_await forgetting;
            co_return;
        }
        UpdateRepository::verifyFile(*found, package);
        candidate_ = *found;
        stagedFile_ = package;
        phase_ = UpdatePhase::ready;
        co_return;
    } catch (...) {
    }
    // A staged package that no longer holds is forgotten without a word; the
    // clean-up deletes its file once it is old.
    auto forgetting = forgetStaged();
    co_await forgetting;
}

void UpdateCoordinator::cleanup() {
    if (!capabilities_.downloads) {
        return;
    }
    std::vector<std::filesystem::path> old;
    for (const auto& entry : std::filesystem::directory_iterator(stagingFolder_)) {
        if (entry.is_symlink() || !entry.is_regular_file() || entry.path() == stagedFile_ ||
            entry.path().filename() == "transaction.lock") {
            continue;
        }
        if (olderThanADay(entry.last_write_time())) {
            old.push_back(entry.path());
        }
    }
    for (const auto& path : old) {
        std::filesystem::remove(path);
    }
}

} // namespace korvane
