// The repository over the stand-in's update origin: feed and package
// requests, every refusal of the HTTP rules, cancels and route changes, one
// fetch through the local proxy and the gateway, and a large package.

#include "app/proxy/local_proxy.h"
#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "tools/testsupport/update_test_names.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace korvane {
namespace {

using namespace std::chrono_literals;

const std::string feedPath = "desktop/windows/x64/stable.json";

// Heap bytes in use right now. The address sanitizer replaces the allocator, so mallinfo2() would
// not see its allocations and the runtime has to be asked instead.
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next request asks for it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// "ok", the UpdateFailure's text, or "network" for a failure below HTTP.
template <typename T>
std::string outcome(QCoro::Task<T> task) {
    // Any other exception, such as the runtime_error for a failed write to disk, is not caught
    // here and fails the test.
    try {
        waitForTask(std::move(task));
        return "ok";
    } catch (const UpdateFailure& failure) {
        return failure.what();
    } catch (const UpdateNetworkError&) {
        return "network";
    }
}

// Each test gets its own server, key and store. folder holds what the server publishes, while dir
// holds the client's side: preferences and downloaded files.
class RepositoryTest : public ::testing::Test {
protected:
    RepositoryTest() {
        standin.setUpdateFolder(folder.path().string());
        store = waitForTask(UpdateStore::open(dir / "preferences.json"));
        // Far below the defaults, so that the time-out cases end quickly. They must also stay
        // below the faults' delays: an 8,000 ms pause breaks the 2 s chunk wait but would pass the
        // default 25 s.
        limits.feedChunk = 2s;
        limits.packageChunk = 2s;
        limits.feedDeadline = 4s;
        publish(Json::array({sampleRelease("r-102", "1.0.2", package, "packages/k-1.0.2.nupkg")}));
        writeFile(folder / "packages/k-1.0.2.nupkg", package);
    }

    // Every call builds a new repository on the same store, so the high-water mark carries over
    // from one to the next. limits is copied here and must be set before the call; route is read
    // through the fixture at each request and can change later.
    std::unique_ptr<UpdateRepository> repository(const QString& origin = {},
                                                 const std::filesystem::path& authority = testing::testCertsDir() /
                                                                                          "ca.crt") {
        return std::make_unique<UpdateRepository>(
            UpdateConfig(key.keys(), origin.isEmpty() ? standin.httpsOrigin() : origin),
            InstalledIdentity{"korvane_app", "windows", "x64", "1.0.1", 3}, *store, [this] { return route; },
            UpdateHttpOptions{{QString::fromStdString(authority.string())}, limits, {}});
    }

    void publish(const Json& releases) {
        // The sequence rises with each feed, so a newly published one is ahead of the mark that an
        // earlier one left in the store.
        const Json payload = samplePayload(QDateTime::currentDateTimeUtc(), ++sequence, releases);
        writeFile(folder / feedPath, signFeed(payload.dump(), key));
    }

    // The same object that the constructor publishes, so a test can download without fetching the
    // feed first.
    [[nodiscard]] Release release() const {
        return Release(sampleRelease("r-102", "1.0.2", package, "packages/k-1.0.2.nupkg"));
    }

    testing::StandinProcess standin;
    testing::TempDir folder;
    testing::TempDir dir;
    const SigningKey key = SigningKey::generate("test-key");
    std::unique_ptr<UpdateStore> store;
    UpdateRequestLimits limits;
    QString route = QStringLiteral("DIRECT");
    std::int64_t sequence = 0;
    // 300,003 bytes, more than the repository's chunk size of 262,144, so a download takes more
    // than one chunk.
    const std::string package = std::string(300'000, 'p') + "end";
};

TEST_F(RepositoryTest, FetchesTheFeedWithTheRequestRules) {
    // The temporary repository lives until the end of the full expression, and waitForTask()
    // finishes the fetch within it. A task kept beyond this statement would outlive its
    // repository.
    const VerifiedFeed feed = waitForTask(repository()->fetch());
    ASSERT_EQ(feed.releases.size(), 1U);
    EXPECT_EQ(feed.releases[0].id(), "r-102");

    const Json requests = standin.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0]["path"], "/" + feedPath);
    EXPECT_EQ(requests[0]["headers"]["accept-encoding"], "identity");
    EXPECT_EQ(requests[0]["headers"]["cache-control"], "no-cache");
}

// The extra authorities are read when the repository is made, not again for
// each request.
TEST_F(RepositoryTest, ReadsItsAuthoritiesOnce) {
    // A copy that can be deleted before the first request. If the file were read per request, the
    // server's certificate would no longer be trusted and the fetch would end as "network". The
    // second fetch shows that the loaded authorities outlast one request.
    const auto authority = dir / "ca.crt";
    std::filesystem::copy_file(testing::testCertsDir() / "ca.crt", authority);
    const auto repo = repository({}, authority);
    std::filesystem::remove(authority);
    EXPECT_EQ(outcome(repo->fetch()), "ok");
    EXPECT_EQ(outcome(repo->fetch()), "ok");
}

TEST_F(RepositoryTest, RefusesFeedAnswersThatBreakTheRules) {
    // Points at the real feed, so a client that followed the redirect would report "ok" and fail
    // the case.
    const std::string redirectTarget = standin.httpsOrigin().toStdString() + "/" + feedPath;
    // The two length cases reach the same text by different checks: 262,145 is refused from the
    // response head, the endless body by the reader's own count. The trickle sends about 160 bytes
    // a second, some 640 by the 4 s deadline, while each single wait stays far below 2 s.
    const struct {
        const char* name;
        Json fault;
        const char* expected;
    } cases[] = {
        {"redirect",
         {{"status", 302}, {"location", redirectTarget}},
         "The update server returned an invalid response."},
        {"not found", {{"status", 404}}, "The update server returned an invalid response."},
        {"created", {{"status", 201}}, "The update server returned an invalid response."},
        {"content encoding", {{"contentEncoding", "gzip"}}, "The update server returned an invalid response."},
        {"declared length over the limit", {{"declaredLength", 262'145}}, "Update metadata is too large."},
        {"endless body without a length", {{"endless", true}}, "Update metadata is too large."},
        {"no declared length", {{"noLength", true}}, "ok"},
        {"slow chunk", {{"chunkDelayMs", 8000}}, "network"},
        // Each byte well within the chunk wait, the whole well over the deadline.
        {"trickle", {{"chunkBytes", 16}, {"chunkDelayMs", 100}}, "network"},
        {"dropped connection", {{"dropAfter", 20}}, "network"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay set on the server until they are reset, so each case starts from a clean
        // answer.
        standin.resetUpdateFaults();
        standin.setUpdateFault(feedPath, c.fault);
        EXPECT_EQ(outcome(repository()->fetch()), c.expected);
    }
    // The redirect was not followed.
    standin.resetUpdateFaults();
    // Also shows that none of the refused answers left a mark in the store that would lock the
    // good feed out.
    EXPECT_EQ(outcome(repository()->fetch()), "ok");
}

TEST_F(RepositoryTest, ARouteChangeAfterTheFeedIsReadFailsTheFetch) {
    standin.setUpdateFault(feedPath, {{"chunkBytes", 200}, {"chunkDelayMs", 50}});
    auto repo = repository();
    // request() asks for the route once before connecting and once after the body is read. The
    // first answer is DIRECT and the second a proxy, so the feed arrives whole and is then
    // discarded. The proxy address is only compared and never contacted.
    int calls = 0;
    auto changing = std::make_unique<UpdateRepository>(
        UpdateConfig(key.keys(), standin.httpsOrigin()), InstalledIdentity{"korvane_app", "windows", "x64", "1.0.1", 3},
        *store, [&calls] { return ++calls == 1 ? QStringLiteral("DIRECT") : QStringLiteral("PROXY 127.0.0.1:9"); },
        UpdateHttpOptions{{QString::fromStdString((testing::testCertsDir() / "ca.crt").string())}, limits, {}});
    EXPECT_EQ(outcome(changing->fetch()), "The connection changed. Please retry the update.");
    EXPECT_EQ(calls, 2);
}

TEST_F(RepositoryTest, DownloadsAndChecksAPackage) {
    const auto file = dir / "k.nupkg";
    std::int64_t last = 0;
    int calls = 0;
    waitForTask(repository()->download(release(), file, [&](std::int64_t received, std::int64_t total) {
        // Strictly greater, so the count is cumulative and no call comes without new bytes.
        EXPECT_GT(received, last);
        EXPECT_EQ(total, static_cast<std::int64_t>(package.size()));
        last = received;
        ++calls;
    }));
    EXPECT_EQ(last, static_cast<std::int64_t>(package.size()));
    EXPECT_GT(calls, 1); // one call per chunk, not one at the end
    EXPECT_EQ(std::filesystem::file_size(file), package.size());
    EXPECT_NO_THROW(UpdateRepository::verifyFile(release(), file));

    // The destination must not exist yet.
    EXPECT_EQ(outcome(repository()->download(release(), file, {})), "The update download destination is occupied.");
}

TEST_F(RepositoryTest, RefusesPackageAnswersThatBreakTheRules) {
    const auto length = static_cast<long long>(package.size());
    // A declared length that is wrong fails in two places. One byte too many exceeds the maximum
    // that request() checks and gives the invalid response; one byte too few passes there and
    // fails the reader's exact comparison. A drop without a declared length must still end as
    // "network", which depends on the reply's error and not on the byte count.
    const struct {
        const char* name;
        Json fault;
        const char* expected;
    } cases[] = {
        {"no declared length", {{"noLength", true}}, "ok"},
        {"declared length below", {{"declaredLength", length - 1}}, "The update size is incorrect."},
        {"declared length above", {{"declaredLength", length + 1}}, "The update server returned an invalid response."},
        {"content encoding", {{"contentEncoding", "br"}}, "The update server returned an invalid response."},
        {"redirect", {{"status", 307}, {"location", "/elsewhere"}}, "The update server returned an invalid response."},
        {"endless body", {{"endless", true}}, "The update exceeds its declared size."},
        {"dropped connection", {{"dropAfter", 100'000}}, "network"},
        {"dropped without a length", {{"noLength", true}, {"dropAfter", 100'000}}, "network"},
        {"slow chunk", {{"chunkDelayMs", 8000}}, "network"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.resetUpdateFaults();
        standin.setUpdateFault("packages/k-1.0.2.nupkg", c.fault);
        // A new file name for each case: a failed download leaves its partial file behind, and the
        // next one would be refused as occupied.
        EXPECT_EQ(outcome(repository()->download(release(), dir / ("k" + std::to_string(++n)), {})), c.expected);
    }
}

TEST_F(RepositoryTest, ShortOrWrongPackagesFailTheirChecks) {
    // Shorter than declared by the feed, sent without a length.
    writeFile(folder / "packages/short.nupkg", package.substr(0, 1000));
    // With a declared length of 1,000 the download would already fail as an incorrect size.
    // Without one, the shortage shows only when the body ends.
    standin.setUpdateFault("packages/short.nupkg", {{"noLength", true}});
    const Release shortRelease(sampleRelease("r-102", "1.0.2", package, "packages/short.nupkg"));
    EXPECT_EQ(outcome(repository()->download(shortRelease, dir / "short", {})), "The update download is incomplete.");

    // The right size, the wrong bytes.
    std::string other = package;
    // One changed byte at the same length passes all the size checks, so only the hash can refuse
    // the file.
    other[0] = 'q';
    writeFile(folder / "packages/other.nupkg", other);
    const Release otherRelease(sampleRelease("r-102", "1.0.2", package, "packages/other.nupkg"));
    EXPECT_EQ(outcome(repository()->download(otherRelease, dir / "other", {})),
              "The update package failed verification. Download it again.");

    // verifyFile on its own: missing, a folder, wrong length.
    const char* failed = "The update package failed verification. Download it again.";
    EXPECT_THROW(UpdateRepository::verifyFile(release(), dir / "missing"), UpdateFailure);
    EXPECT_THROW(UpdateRepository::verifyFile(release(), dir.path()), UpdateFailure);
    // 300,004 bytes, one more than the release states.
    writeFile(dir / "long", package + "x");
    try {
        UpdateRepository::verifyFile(release(), dir / "long");
        ADD_FAILURE() << "accepted";
    } catch (const UpdateFailure& failure) {
        EXPECT_STREQ(failure.what(), failed);
    }
}

TEST_F(RepositoryTest, AFloorOnTheRateEndsATricklingDownload) {
    limits.packageFloorBytes = 64 * 1024;
    limits.packageFloorWindow = 500ms;
    // 512 bytes every 100 ms make about 2,560 in a 500 ms window, far below the floor of 65,536.
    // Each chunk arrives well within its 2 s wait, so only the floor can end this download; the
    // whole package would take almost a minute.
    standin.setUpdateFault("packages/k-1.0.2.nupkg", {{"chunkBytes", 512}, {"chunkDelayMs", 100}});
    EXPECT_EQ(outcome(repository()->download(release(), dir / "slow", {})), "network");
}

// The cancel closes the connection before another chunk can arrive, so the
// download ends with the closed connection's failure, not "Download canceled.".
TEST_F(RepositoryTest, ACancelOrARouteChangeEndsADownload) {
    // 300,003 bytes in pieces of 4,096 need 74 sends, about 1.5 s in all, so most of the package
    // is still to come when the first progress call cancels.
    standin.setUpdateFault("packages/k-1.0.2.nupkg", {{"chunkBytes", 4096}, {"chunkDelayMs", 20}});
    {
        SCOPED_TRACE("cancel");
        // Kept in a variable because the progress callback calls back into the repository while
        // the download runs.
        auto repo = repository();
        EXPECT_EQ(
            outcome(repo->download(release(), dir / "a", [&repo](std::int64_t, std::int64_t) { repo->cancel(); })),
            "network");
    }
    {
        // The host cancels whenever the route text changes.
        SCOPED_TRACE("route change");
        auto repo = repository();
        EXPECT_EQ(outcome(repo->download(release(), dir / "b",
                                         [this, &repo](std::int64_t, std::int64_t) {
                                             // The route changes before the cancel, as it would in
                                             // the host. The text about a changed connection does
                                             // not appear, because the aborted read throws before
                                             // request() compares the routes.
                                             route = QStringLiteral("PROXY 127.0.0.1:9");
                                             repo->cancel();
                                         })),
                  "network");
    }
}

// Runs a local proxy on its own thread, as the proxy worker does.
class ProxyThread final {
public:
    // The proxy is started and given its endpoint before the thread exists, so these calls cannot
    // run at the same time as its handlers.
    explicit ProxyThread(GatewayEndpoint endpoint) : proxy_(io_, [] {}) {
        port_ = proxy_.start();
        proxy_.setEndpoint(std::move(endpoint));
        thread_ = std::thread([this] { io_.run(); });
    }
    // The proxy is stopped on the thread that runs its handlers, and the wait makes sure that this
    // has happened before the context stops. The posted handler refers to the local promise, which
    // stays alive until the thread has been joined.
    ~ProxyThread() {
        std::promise<void> stopped;
        asio::post(io_, [this, &stopped] {
            proxy_.stop();
            stopped.set_value();
        });
        stopped.get_future().wait();
        work_.reset();
        io_.stop();
        thread_.join();
    }
    ProxyThread(const ProxyThread&) = delete;
    ProxyThread& operator=(const ProxyThread&) = delete;

    [[nodiscard]] int port() const { return port_; }

private:
    asio::io_context io_;
    // Keeps io_.run() from returning while the proxy has nothing to do. It is built from io_,
    // which therefore has to be declared first.
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    LocalProxy proxy_;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(RepositoryTest, FetchesThroughTheLocalProxyAndTheGateway) {
    ProxyThread proxy(GatewayEndpoint("127.0.0.1", standin.gatewayPort(), "update-route-user", "demo-gateway-pass"));
    route = QStringLiteral("PROXY 127.0.0.1:%1").arg(proxy.port());
    const auto repo = repository(QStringLiteral("https://127.0.0.2:%1").arg(standin.updatesPort()));
    const VerifiedFeed feed = waitForTask(repo->fetch());
    EXPECT_EQ(feed.releases.size(), 1U);
    const auto names = standin.gatewayUsernames();
    // The gateway saw this user's login, so the feed came through the proxy and the gateway and
    // not over a direct connection.
    EXPECT_NE(std::find(names.begin(), names.end(), "update-route-user"), names.end());
    EXPECT_EQ(standin.requests().back()["headers"]["accept-encoding"], "identity");
}

TEST_F(RepositoryTest, ALargePackageStreamsToDiskWithFlatMemory) {
    constexpr std::int64_t size = 64LL * 1024 * 1024;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    {
        // The inner scope closes the file, and so flushes it, before the server is asked for it.
        std::ofstream out(folder / "packages/big.nupkg", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < size / static_cast<std::int64_t>(block.size()); ++i) {
            // Stamps one byte in every 4,096, which is enough to make the blocks differ. As j is a
            // multiple of 256, the low byte is that of i: block 3 carries the value 3 at each of
            // its 256 places. 64 such blocks of 1 MiB make up the file.
            for (std::size_t j = 0; j < block.size(); j += 4096) {
                block[j] = static_cast<char>(i + j);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(block.data()), block.size());
        }
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    // Built with an empty package, so its length and hash are replaced by those of the file just
    // written. The release is passed straight to download() and need not be in the feed.
    Json object = sampleRelease("r-big", "1.0.2", "", "packages/big.nupkg");
    object["artifact"]["byteLength"] = size;
    object["artifact"]["sha256"] = std::string(hex.data(), 64);
    const Release big(object);

    auto repo = repository();
    const std::size_t baseline = allocatedBytes();
    // Starts at the baseline, so the unsigned difference below cannot wrap around. The callback
    // samples the heap at every chunk while the download is under way; a package held in memory
    // would add up to 64 MiB, four times the allowance.
    std::size_t peak = baseline;
    waitForTask(repo->download(big, dir / "big.nupkg",
                               [&peak](std::int64_t, std::int64_t) { peak = std::max(peak, allocatedBytes()); }));
    EXPECT_EQ(std::filesystem::file_size(dir / "big.nupkg"), static_cast<std::uintmax_t>(size));
    // Chunks of a few hundred KiB in flight, never the package.
    EXPECT_LT(peak - baseline, 16U * 1024 * 1024);
}

} // namespace
} // namespace korvane
