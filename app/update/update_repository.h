#pragma once
// The signed feed and the packages of one installation: fetches the feed
// through the route that the update host gives, verifies it against the
// keys, the installation and the last accepted feed, downloads a package to
// disk in bounded chunks and checks a package file.

#include "app/update/feed_verification.h"
#include "app/update/update_config.h"
#include "app/update/update_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QNetworkReply;

namespace korvane {

class BoundedRequest;
class UpdateStore;

// A request that failed below HTTP (connection, TLS, proxy, a time-out, a
// force-close); not an UpdateFailure, so the coordinator shows its general text.
class UpdateNetworkError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpdateRequestLimits {
    using ms = std::chrono::milliseconds;
    ms connect{25'000};      // connecting and sending the request
    ms head{25'000};         // the response head
    ms feedChunk{25'000};    // each next chunk of the feed
    ms packageChunk{30'000}; // each next chunk of a package
    // The whole feed request, so that a trickling server cannot hold the
    // update lock for days.
    ms feedDeadline{60'000};
    // A package must bring this many bytes (or its rest) in every window.
    std::int64_t packageFloorBytes = 64 * 1024;
    ms packageFloorWindow{60'000};
};

struct UpdateHttpOptions {
    // PEM files of authorities trusted beside the system's (local demo, tests).
    QStringList extraCaFiles;
    UpdateRequestLimits limits;
    // The device clock; tests set it.
    std::function<QDateTime()> clock;
};

// "DIRECT" or "PROXY 127.0.0.1:<port>"; may throw UpdateFailure.
using UpdateRoute = std::function<QString()>;
using UpdateProgress = std::function<void(std::int64_t received, std::int64_t total)>;

class UpdateRepository final {
public:
    UpdateRepository(UpdateConfig config, InstalledIdentity identity, UpdateStore& store, UpdateRoute route,
                     UpdateHttpOptions options = {});
    ~UpdateRepository();
    UpdateRepository(const UpdateRepository&) = delete;
    UpdateRepository& operator=(const UpdateRepository&) = delete;

    // Downloads and verifies this installation's feed.
    QCoro::Task<VerifiedFeed> fetch();
    // Verifies an envelope and then records it as the high-water mark.
    QCoro::Task<VerifiedFeed> verify(std::string envelopeText);
    // Downloads the release's package into a file that must not exist yet,
    // then checks it. A partial file is left for the caller to delete.
    QCoro::Task<> download(Release release, std::filesystem::path file, UpdateProgress onProgress);
    // The feed's rules for one release of this installation: its application
    // id, no manual download, a well-formed artifact on this origin. Also for
    // a release read back from a stored record, before any path is built
    // from it. Throws UpdateFailure (or a malformed-feed failure).
    void checkRelease(const Release& release) const;
    // Throws UpdateFailure "The update package failed verification. Download it again.".
    static void verifyFile(const Release& release, const std::filesystem::path& file);
    // Ends the request in flight, if any.
    void cancel();
    // Once no request is in flight: a cancelled one still wakes and unwinds
    // through this object, so its owner frees it only after this.
    QCoro::Task<> ended();

    // The stored high-water record's minimum, or none; never throws.
    [[nodiscard]] std::optional<std::string> minimumRequiredVersion() const noexcept;
    [[nodiscard]] const InstalledIdentity& identity() const { return identity_; }
    [[nodiscard]] const UpdateConfig& config() const { return config_; }

private:
    using Reader = std::function<QCoro::Task<>(BoundedRequest&, std::uint64_t generation)>;

    // whole: a limit on the whole request, or negative for none.
    QCoro::Task<> request(QUrl address, std::int64_t maximum, const char* oversizeText, std::chrono::milliseconds whole,
                          Reader reader);
    [[nodiscard]] QString highWaterKey() const;
    [[nodiscard]] QDateTime now() const;

    const UpdateConfig config_;
    const InstalledIdentity identity_;
    UpdateStore& store_;
    const UpdateRoute route_;
    const UpdateHttpOptions options_;
    const QSslConfiguration ssl_;
    std::uint64_t generation_ = 0;
    QPointer<QNetworkReply> current_;
    int inFlight_ = 0;
    std::vector<std::coroutine_handle<>> endWaiters_;
    // Resumes end waiters from the event loop, only while this exists.
    QObject context_;
};

} // namespace korvane
