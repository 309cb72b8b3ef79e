// The signed feed and the packages: bounded requests on the host's route,
// the feed's verification, chunked downloads and the package check.

#include "app/update/update_repository.h"

#include "app/net/bounded_request.h"
#include "app/update/update_store.h"
#include "app/update/update_texts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

// Fetches and verifies the signed update feed and downloads packages to disk. Both go through
// request(), which opens one connection on the current route, checks the response head and hands
// the body to a reader coroutine given by fetch() or download(). A feed then passes verify(),
// which compares it with the stored high-water record and moves that record forward; a package is
// hashed from disk by verifyFile(). cancel() raises generation_, which running requests compare
// with the value they started with, and ended() waits until inFlight_ is zero. An owner cancels,
// awaits ended() and then destroys the object.
constexpr qint64 chunkBytes = 256 * 1024;

// The stored record, or none when there is none or it cannot be read: an
// unreadable record must not lock every later feed out, so it counts as
// absent and is rewritten by the next verified feed.
std::optional<FeedHighWater> readHighWater(const UpdateStore& store, const QString& key) noexcept {
    try {
        const auto record = store.object(key);
        if (!record) {
            return std::nullopt;
        }
        // A null value that outlives the lambda, so that member() can return a reference for a
        // missing name as well. A missing minimum then reads like an explicit null, while a
        // missing sequence or digest fails the type checks below.
        const Json absent;
        const auto member = [&](const char* name) -> const Json& {
            const auto found = record->find(name);
            return found == record->end() ? absent : *found;
        };
        const Json& sequence = member("sequence");
        const Json& digest = member("digest");
        const Json& minimum = member("minimumRequiredVersion");
        if (!isJsonInteger(sequence) || !digest.is_string() || !(minimum.is_null() || minimum.is_string())) {
            return std::nullopt;
        }
        FeedHighWater high{jsonInteger(sequence), digest.get<std::string>(), std::nullopt};
        if (minimum.is_string()) {
            high.minimum = minimum.get<std::string>();
        }
        return high;
    } catch (...) {
        // The function is noexcept, so anything that the store or the Json access throws has to
        // end here; past this point it would terminate the program.
        return std::nullopt;
    }
}

QNetworkProxy proxyFor(const QString& route) {
    if (route == QStringLiteral("DIRECT")) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    static const QString prefix = QStringLiteral("PROXY ");
    if (route.startsWith(prefix)) {
        const QString hostPort = route.mid(prefix.size());
        const auto colon = hostPort.lastIndexOf(u':');
        bool ok = false;
        const int port = colon > 0 ? hostPort.mid(colon + 1).toInt(&ok) : 0;
        if (ok && port > 0 && port < 65536) {
            return QNetworkProxy(QNetworkProxy::HttpProxy, hostPort.left(colon), static_cast<quint16>(port));
        }
    }
    throw UpdateNetworkError("the update route is not DIRECT or PROXY host:port");
}

// A request that failed below HTTP: its connection, TLS or proxy.
void throwIfFailed(const QNetworkReply& reply) {
    if (reply.error() != QNetworkReply::NoError) {
        throw UpdateNetworkError(reply.errorString().toStdString());
    }
}

// The error handed to BoundedRequest for its time-outs. It is an UpdateNetworkError, so a late
// server is reported like a broken connection and not as an UpdateFailure.
std::exception_ptr late() {
    return std::make_exception_ptr(UpdateNetworkError("the update server did not answer in time"));
}

// The next chunk of the body, or none at its good end.
QCoro::Task<std::optional<QByteArray>> nextChunk(BoundedRequest& exchange, std::chrono::milliseconds timeout) {
    auto reading = exchange.next(timeout);
    std::optional<QByteArray> chunk = co_await reading;
    // No chunk means only that the body has stopped. The reply's error tells a complete body from
    // a connection that dropped halfway, which matters most when no length was declared.
    if (!chunk) {
        throwIfFailed(exchange.reply());
    }
    co_return chunk;
}

// Leaves the delete to the event loop, because a request may unwind while a signal handler of Qt's
// network classes is still on the stack.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

// The authorities are loaded into ssl_ here, once, and shared by all later requests. ssl_ is built
// from the member options_, since the parameter has been moved from by then; options_ must
// therefore stay declared before ssl_.
UpdateRepository::UpdateRepository(UpdateConfig config, InstalledIdentity identity, UpdateStore& store,
                                   UpdateRoute route, UpdateHttpOptions options)
    : config_(std::move(config)),
      identity_(std::move(identity)),
      store_(store),
      route_(std::move(route)),
      options_(std::move(options)),
      ssl_(BoundedRequest::trusting(options_.extraCaFiles)) {
    // sodium_init() returns 1 when the library is already initialised, so a second repository in
    // the same process is fine and only a negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

UpdateRepository::~UpdateRepository() {
    cancel();
}

// The feed path is part of the key, so installations that follow different feeds keep separate
// marks in the same store.
QString UpdateRepository::highWaterKey() const {
    return QStringLiteral("high.") + QString::fromStdString(identity_.feedPath());
}

QDateTime UpdateRepository::now() const {
    return options_.clock ? options_.clock().toUTC() : QDateTime::currentDateTimeUtc();
}

std::optional<std::string> UpdateRepository::minimumRequiredVersion() const noexcept {
    const auto high = readHighWater(store_, highWaterKey());
    return high ? high->minimum : std::nullopt;
}

void UpdateRepository::cancel() {
    // Raised before the abort, so that a reader woken by the abort already sees that its
    // generation is over. With no request running this changes nothing, as a request takes the
    // value when it starts.
    ++generation_;
    if (QNetworkReply* const reply = current_.data()) {
        reply->abort();
    }
}

QCoro::Task<> UpdateRepository::ended() {
    struct Wait {
        UpdateRepository* repository;
        [[nodiscard]] bool await_ready() const noexcept { return repository->inFlight_ == 0; }
        void await_suspend(std::coroutine_handle<> waiter) const { repository->endWaiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    // A loop, because the waiter is resumed later from the event loop and a new request may have
    // started by then.
    while (inFlight_ > 0) {
        co_await Wait{this};
    }
}

QCoro::Task<> UpdateRepository::request(QUrl address, std::int64_t maximum, const char* oversizeText,
                                        std::chrono::milliseconds whole, Reader reader) {
    // Both values are taken before the first suspension and compared again after the body is read,
    // to notice a cancel or a route change in between.
    const std::uint64_t generation = generation_;
    const QString route = route_();
    const QNetworkProxy proxy = proxyFor(route);
    // One client per request, on its route: no connection of another route
    // is taken up again.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    manager->setProxy(proxy);

    QNetworkRequest request(address);
    // Setting Accept-Encoding ourselves also turns Qt's decompression off.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Cache-Control", "no-cache");
    BoundedRequest exchange(*manager, std::move(request), ssl_, late, chunkBytes);
    // Zero counts as a deadline that has already passed; only a negative value, as download()
    // passes, leaves the request without one.
    if (whole.count() >= 0) {
        exchange.setDeadline(QDeadlineTimer(whole));
    }
    QNetworkReply* const reply = &exchange.reply();
    current_ = reply;
    // Counted directly before the guard that counts down again. A route that proxyFor() refuses
    // throws earlier and leaves the count untouched.
    ++inFlight_;
    // Runs on every way out, by return or by exception. It is declared after exchange and so
    // destroyed before it, which keeps the reply valid for the abort. current_ is cleared only if
    // it still names this reply, since a later request may have replaced it.
    struct Cleanup {
        UpdateRepository* repository;
        QNetworkReply* reply;
        ~Cleanup() {
            reply->abort();
            if (repository->current_ == reply) {
                repository->current_.clear();
            }
            // The list is emptied before its waiters are scheduled, so one that has to wait again
            // joins a fresh list.
            if (--repository->inFlight_ == 0) {
                // After the caller has unwound from this request.
                for (const auto waiter : std::exchange(repository->endWaiters_, {})) {
                    QMetaObject::invokeMethod(
                        &repository->context_, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
                }
            }
        }
    } const cleanup{this, reply};

    auto heading = exchange.head(options_.limits.connect, options_.limits.head);
    co_await heading;
    // Without a status there was no HTTP answer, and the reply's error is a network failure. With
    // one, Qt also reports an error for a 404, but that must reach the status check below and
    // become an invalid response.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        throwIfFailed(*reply);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (status != 200 || reply->hasRawHeader("Content-Encoding")) {
        throw UpdateFailure(updateText::invalidResponse);
    }
    // Refuses an oversized body before the reader takes any of it. A response without a declared
    // length passes, so each reader also has to count what arrives.
    if (declared.isValid() && declared.toLongLong() > maximum) {
        throw UpdateFailure(oversizeText);
    }

    // The reader is a coroutine lambda whose captures live in the function object and not in its
    // coroutine frame. reader is a parameter of this coroutine and so stays alive until the await
    // is over.
    auto reading = reader(exchange, generation);
    co_await reading;

    // A body that was read completely is still discarded if the request was cancelled or the host
    // now names another route.
    if (generation_ != generation || route_() != route) {
        throw UpdateFailure(updateText::connectionChanged);
    }
}

QCoro::Task<VerifiedFeed> UpdateRepository::fetch() {
    const QUrl address = config_.resolve(identity_.feedPath());
    const auto limits = options_.limits;
    QByteArray body;
    auto requesting = request(address, maximumFeedBytes, updateText::tooLarge, limits.feedDeadline,
                              [&body, limits](BoundedRequest& exchange, std::uint64_t) -> QCoro::Task<> {
                                  while (true) {
                                      auto reading = nextChunk(exchange, limits.feedChunk);
                                      const auto chunk = co_await reading;
                                      if (!chunk) {
                                          break;
                                      }
                                      body += *chunk;
                                      // Catches a body that grows past the limit without having
                                      // declared its length.
                                      if (body.size() > maximumFeedBytes) {
                                          throw UpdateFailure(updateText::tooLarge);
                                      }
                                  }
                              });
    co_await requesting;
    auto verifying = verify(body.toStdString());
    co_return co_await verifying;
}

QCoro::Task<VerifiedFeed> UpdateRepository::verify(std::string envelopeText) {
    // A stored envelope read back at a start takes this path too, so it is held against the same
    // mark and the current time as a freshly fetched one.
    const auto high = readHighWater(store_, highWaterKey());
    FeedVerification verified = verifyFeed(std::move(envelopeText), config_, identity_, now(), high);
    // Only a fully verified feed moves the high-water mark.
    if (verified.highWater != high) {
        // The member names must match those that readHighWater() looks up. An absent minimum is
        // left out of the record and reads back as none. The feed is returned only after the write
        // has ended.
        const FeedHighWater& next = verified.highWater;
        Json record{{"sequence", next.sequence}, {"digest", next.digest}};
        if (next.minimum) {
            record["minimumRequiredVersion"] = *next.minimum;
        }
        auto writing = store_.write(highWaterKey(), QString::fromStdString(record.dump()));
        co_await writing;
    }
    co_return std::move(verified.feed);
}

QCoro::Task<> UpdateRepository::download(Release release, std::filesystem::path file, UpdateProgress onProgress) {
    std::error_code error;
    // symlink_status() does not follow links, so a link whose target is missing also counts as
    // occupied. A failed query does not give not_found either and is refused as well.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found) {
        throw UpdateFailure(updateText::occupied);
    }
    QFile out(QString::fromStdString(file.string()));
    // NewOnly makes the open itself fail if the file has appeared since the check above.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw UpdateFailure(updateText::occupied);
    }

    const std::int64_t length = release.byteLength();
    const QUrl address = config_.resolve(release.relativePath());
    const auto limits = options_.limits;
    auto requesting = request(
        address, length, updateText::invalidResponse, std::chrono::milliseconds(-1),
        [this, &out, &onProgress, length, limits](BoundedRequest& exchange, std::uint64_t generation) -> QCoro::Task<> {
            const QVariant declared = exchange.reply().header(QNetworkRequest::ContentLengthHeader);
            // request() has already refused a declared length above the release's, so this catches
            // one below it: for 300,003 bytes, a declared 300,002 ends here.
            if (declared.isValid() && declared.toLongLong() != length) {
                throw UpdateFailure(updateText::wrongSize);
            }
            std::int64_t total = 0;
            std::int64_t windowStart = 0;
            QDeadlineTimer window(limits.packageFloorWindow);
            while (true) {
                // A cancel closes the connection, whose own failure ends the
                // download; only a chunk that still arrives says "canceled".
                auto reading = nextChunk(exchange, limits.packageChunk);
                const std::optional<QByteArray> chunk = co_await reading;
                if (generation_ != generation) {
                    throw UpdateFailure(updateText::canceled);
                }
                if (!chunk) {
                    break;
                }
                total += chunk->size();
                // Checked before the write, so the file never grows beyond the release's length.
                if (total > length) {
                    throw UpdateFailure(updateText::oversized);
                }
                // QFile buffers its writes, so without the flush a full disk might show up only at
                // a later chunk or at the close.
                if (out.write(*chunk) != chunk->size() || !out.flush()) {
                    throw std::runtime_error("the update package could not be written: " +
                                             out.errorString().toStdString());
                }
                if (onProgress) {
                    onProgress(total, length);
                }
                // A floor on the rate: per-chunk waits alone let a server
                // that sends a byte every 29 s hold the download for weeks.
                if (window.hasExpired()) {
                    // The rest of the package caps the floor, so a short tail can pass. With
                    // 300,003 bytes in all and a window that began at 262,144, the remaining
                    // 37,859 are enough instead of 65,536.
                    if (total - windowStart < std::min(limits.packageFloorBytes, length - windowStart)) {
                        throw UpdateNetworkError("the update server sends too slowly");
                    }
                    windowStart = total;
                    window.setRemainingTime(limits.packageFloorWindow);
                }
            }
            if (total != length) {
                throw UpdateFailure(updateText::incomplete);
            }
        });
    co_await requesting;
    // Closed first, so that verifyFile() reads the finished file back from disk.
    out.close();
    verifyFile(release, file);
}

void UpdateRepository::checkRelease(const Release& release) const {
    checkFeedRelease(release, config_, identity_);
}

void UpdateRepository::verifyFile(const Release& release, const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::is_regular_file(status) ||
        std::filesystem::file_size(file, error) != static_cast<std::uintmax_t>(release.byteLength()) || error) {
        throw UpdateFailure(updateText::badPackage);
    }
    std::ifstream in(file, std::ios::binary);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read is usually short and sets the stream's fail state, yet its bytes count:
        // gcount() gives their number. A 300,003-byte file is hashed in one pass of the 1 MiB
        // buffer, after which the loop ends.
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // Reaching the end sets the fail bit as well, so only bad() tells a read error from a normal
    // end.
    if (in.bad()) {
        throw UpdateFailure(updateText::badPackage);
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // 64 digits and the terminating zero that sodium_bin2hex() writes. The digits are lower case
    // and the comparison is exact, so the release's hash has to be lower case too.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    if (std::string(hex.data(), crypto_hash_sha256_BYTES * 2) != release.sha256()) {
        throw UpdateFailure(updateText::badPackage);
    }
}

} // namespace korvane
