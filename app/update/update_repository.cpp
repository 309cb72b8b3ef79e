// The signed feed and the packages: bounded requests on the host's route,
// the feed's verification, chunked downloads and the package check.

#include "app/update/update_repository.h"

#include "app/update/update_store.h"
#include "app/update/update_texts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <coroutine>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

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

} // namespace

// Wakes a waiting request whenever its reply moves or a wait must be
// rechecked. Every connection to it is queued, so a force-close from inside
// another call never resumes the request in that call's stack.
class RequestWatch final : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// Waits for the next `changed` of a watch or for a time-out, whichever
// comes first. (QCoro 0.8's signal wait with a time-out touches its own
// timer after resuming, which is freed by then once the awaiting coroutine
// has finished.) Nothing of this object is used after the resume, and the
// timer goes later, as it may be the one emitting.
class WakeUp final {
public:
    WakeUp(RequestWatch* watch, std::chrono::milliseconds timeout) : state_(std::make_unique<State>(watch, timeout)) {}

    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { state_->arm(handle); }
    void await_resume() const noexcept {}

private:
    // Stays in place when the awaitable is moved.
    class State final {
    public:
        State(RequestWatch* watch, std::chrono::milliseconds timeout) : watch_(watch), timeout_(timeout) {}
        ~State() { detach(); }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void arm(std::coroutine_handle<> handle) {
            handle_ = handle;
            signal_ = QObject::connect(watch_, &RequestWatch::changed, watch_, [this] { fire(); });
            timer_ = new QTimer;
            timer_->setSingleShot(true);
            QObject::connect(timer_, &QTimer::timeout, watch_, [this] { fire(); });
            timer_->start(timeout_);
        }

    private:
        void detach() {
            QObject::disconnect(signal_);
            if (timer_) {
                timer_->stop();
                timer_->disconnect();
                timer_->deleteLater();
                timer_ = nullptr;
            }
        }

        void fire() {
            detach();
            if (const auto handle = std::exchange(handle_, {})) {
                handle.resume();
            }
        }

        RequestWatch* const watch_;
        const std::chrono::milliseconds timeout_;
        std::coroutine_handle<> handle_;
        QMetaObject::Connection signal_;
        QTimer* timer_ = nullptr;
    };

    std::unique_ptr<State> state_;
};

// One GET in flight: its client, reply and waits.
class UpdateRepository::Exchange final {
public:
    Exchange(const QNetworkRequest& request, const QNetworkProxy& proxy)
        : manager_(new QNetworkAccessManager), watch_(new RequestWatch) {
        manager_->setProxy(proxy);
        reply_ = manager_->get(request);
        // Back-pressure: Qt reads no further ahead than this.
        reply_->setReadBufferSize(chunkBytes);
        QObject::connect(reply_, &QNetworkReply::requestSent, watch_, [this] { sent_ = true; });
        const auto wake = [this](auto signal) {
            QObject::connect(reply_, signal, watch_, &RequestWatch::changed, Qt::QueuedConnection);
        };
        wake(&QNetworkReply::readyRead);
        wake(&QNetworkReply::finished);
        wake(&QNetworkReply::metaDataChanged);
        wake(&QNetworkReply::requestSent);
    }

    // The objects go later, not here: this may run inside one of their
    // signal emissions.
    ~Exchange() {
        QObject::disconnect(reply_, nullptr, watch_, nullptr);
        reply_->abort();
        watch_->deleteLater();
        manager_->deleteLater(); // and with it the reply
    }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    [[nodiscard]] QNetworkReply* reply() const { return reply_; }
    void setDeadline(QDeadlineTimer deadline) { whole_ = deadline; }

    // Until the response head is there: `connect` to send, `head` to answer.
    QCoro::Task<> head(std::chrono::milliseconds connect, std::chrono::milliseconds head) {
        QDeadlineTimer wait(connect);
        bool counting = false;
        while (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply_->isFinished()) {
            if (sent_ && !counting) {
                wait.setRemainingTime(head);
                counting = true;
            }
            auto waking = waitFor(wait);
            co_await waking;
        }
        if (reply_->error() != QNetworkReply::NoError &&
            !reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            throw UpdateNetworkError(reply_->errorString().toStdString());
        }
    }

    // The next chunk of the body within `timeout`, or none at its end.
    QCoro::Task<std::optional<QByteArray>> next(std::chrono::milliseconds timeout) {
        const QDeadlineTimer wait(timeout);
        while (true) {
            if (reply_->bytesAvailable() > 0) {
                co_return reply_->read(std::min<qint64>(reply_->bytesAvailable(), chunkBytes));
            }
            if (reply_->isFinished()) {
                if (reply_->error() != QNetworkReply::NoError) {
                    throw UpdateNetworkError(reply_->errorString().toStdString());
                }
                co_return std::nullopt;
            }
            auto waking = waitFor(wait);
            co_await waking;
        }
    }

private:
    // One wake-up, or a time-out failure when `wait` or the whole deadline ends first.
    QCoro::Task<> waitFor(QDeadlineTimer wait) {
        qint64 left = wait.remainingTime(); // -1: no limit
        if (!whole_.isForever()) {
            left = left < 0 ? whole_.remainingTime() : std::min(left, whole_.remainingTime());
        }
        if (left == 0) {
            throw UpdateNetworkError("the update server did not answer in time");
        }
        WakeUp wake(watch_, std::chrono::milliseconds(left));
        co_await std::move(wake);
    }

    QNetworkAccessManager* const manager_;
    RequestWatch* const watch_;
    QNetworkReply* reply_ = nullptr;
    QDeadlineTimer whole_{QDeadlineTimer::Forever};
    bool sent_ = false;
};

UpdateRepository::UpdateRepository(UpdateConfig config, InstalledIdentity identity, UpdateStore& store,
                                   UpdateRoute route, UpdateHttpOptions options)
    : config_(std::move(config)),
      identity_(std::move(identity)),
      store_(store),
      route_(std::move(route)),
      options_(std::move(options)) {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

UpdateRepository::~UpdateRepository() {
    cancel();
}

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
    while (inFlight_ > 0) {
        co_await Wait{this};
    }
}

QCoro::Task<> UpdateRepository::request(QUrl address, std::int64_t maximum, const char* oversizeText,
                                        std::chrono::milliseconds whole, Reader reader) {
    const std::uint64_t generation = generation_;
    const QString route = route_();
    const QNetworkProxy proxy = proxyFor(route);

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Setting Accept-Encoding ourselves also turns Qt's decompression off.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Cache-Control", "no-cache");
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const QString& file : options_.extraCaFiles) {
        QFile pem(file);
        if (pem.open(QIODevice::ReadOnly)) {
            ssl.addCaCertificates(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));
        }
    }
    request.setSslConfiguration(ssl);

    Exchange exchange(request, proxy);
    if (whole.count() >= 0) {
        exchange.setDeadline(QDeadlineTimer(whole));
    }
    QNetworkReply* const reply = exchange.reply();
    current_ = reply;
    ++inFlight_;
    struct Cleanup {
        UpdateRepository* repository;
        QNetworkReply* reply;
        ~Cleanup() {
            reply->abort();
            if (repository->current_ == reply) {
                repository->current_.clear();
            }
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
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (status != 200 || reply->hasRawHeader("Content-Encoding")) {
        throw UpdateFailure(updateText::invalidResponse);
    }
    if (declared.isValid() && declared.toLongLong() > maximum) {
        throw UpdateFailure(oversizeText);
    }

    auto reading = reader(exchange, generation);
    co_await reading;

    if (generation_ != generation || route_() != route) {
        throw UpdateFailure(updateText::connectionChanged);
    }
}

QCoro::Task<VerifiedFeed> UpdateRepository::fetch() {
    const QUrl address = config_.resolve(identity_.feedPath());
    const auto limits = options_.limits;
    QByteArray body;
    auto requesting = request(address, maximumFeedBytes, updateText::tooLarge, limits.feedDeadline,
                              [&body, limits](Exchange& exchange, std::uint64_t) -> QCoro::Task<> {
                                  while (true) {
                                      auto reading = exchange.next(limits.feedChunk);
                                      const auto chunk = co_await reading;
                                      if (!chunk) {
                                          break;
                                      }
                                      body += *chunk;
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
    const auto high = readHighWater(store_, highWaterKey());
    FeedVerification verified = verifyFeed(std::move(envelopeText), config_, identity_, now(), high);
    // Only a fully verified feed moves the high-water mark.
    if (verified.highWater != high) {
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
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found) {
        throw UpdateFailure(updateText::occupied);
    }
    QFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw UpdateFailure(updateText::occupied);
    }

    const std::int64_t length = release.byteLength();
    const QUrl address = config_.resolve(release.relativePath());
    const auto limits = options_.limits;
    auto requesting = request(
        address, length, updateText::invalidResponse, std::chrono::milliseconds(-1),
        [this, &out, &onProgress, length, limits](Exchange& exchange, std::uint64_t generation) -> QCoro::Task<> {
            const QVariant declared = exchange.reply()->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() != length) {
                throw UpdateFailure(updateText::wrongSize);
            }
            std::int64_t total = 0;
            std::int64_t windowStart = 0;
            QDeadlineTimer window(limits.packageFloorWindow);
            while (true) {
                // A cancel closes the connection, whose own failure ends the
                // download; only a chunk that still arrives says "canceled".
                auto reading = exchange.next(limits.packageChunk);
                const std::optional<QByteArray> chunk = co_await reading;
                if (generation_ != generation) {
                    throw UpdateFailure(updateText::canceled);
                }
                if (!chunk) {
                    break;
                }
                total += chunk->size();
                if (total > length) {
                    throw UpdateFailure(updateText::oversized);
                }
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
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    if (in.bad()) {
        throw UpdateFailure(updateText::badPackage);
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    if (std::string(hex.data(), crypto_hash_sha256_BYTES * 2) != release.sha256()) {
        throw UpdateFailure(updateText::badPackage);
    }
}

} // namespace korvane

#include "update_repository.moc"
