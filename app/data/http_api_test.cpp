/*
 * Drives the HTTP client against a local server process and checks what it sends, how it reads the
 * answers and what it keeps in its caches. A test sets the server's answers, gives the client a
 * key through a session or verifyApiKey, runs the coroutines to their end with waitForTask, then
 * compares the results and the server's request log. Cache ages follow the fixture's now_, so a
 * test crosses a time limit by moving that value instead of waiting. The server is shared by the
 * whole suite, so its faults and log have to be reset before each test.
 */
#include "app/data/http_api.h"

#include "app/data/geo_catalog.h"
#include "app/data/store.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace std::chrono_literals;

namespace korvane {
namespace {

// 7922 is named by the catalogue; every other number only by the service.
const GeoCatalog& catalogue() {
    // The static lifetime matters because the client gets only a pointer to this catalogue and may
    // use it after a coroutine has resumed. Both region lists and both city rankings are empty,
    // which the test of the places relies on when it expects no regions and no cities for "us".
    static const GeoCatalog catalog = GeoCatalog::parse(QByteArray(R"({
      "isps": {"7922": "Comcast Cable"},
      "countries": [{"code": "us", "name": "United States", "isps": [7922], "regions": [], "cityRank": []},
                    {"code": "de", "name": "Germany", "isps": [], "regions": [], "cityRank": []}]})"));
    return catalog;
}

// Replaces the process's shared catalogue load, so the names that the tests expect depend only on
// the small fixture above. It finishes without waiting for anything.
QCoro::Task<const GeoCatalog*> fixtureCatalogue() {
    co_return &catalogue();
}

// Qt::ISODate writes no milliseconds, so a time read back from an answer can be up to a second
// earlier than the QDateTime it came from. The membership cases keep their times at least a minute
// away from now_, except for the cancellation time, where only its presence counts.
std::string utc(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

// The stand-in runs once for the suite; each test gets a fresh client, store
// and clock.
class HttpKorvaneApiTest : public ::testing::Test {
protected:
    // The pointer is static because serveData and requestsTo are static too, and because the
    // process outlives the fixture object, which is built anew for each test.
    static void SetUpTestSuite() { standin_ = new testing::StandinProcess(); }
    static void TearDownTestSuite() {
        delete standin_;
        standin_ = nullptr;
    }

    void SetUp() override {
        // Removes the faults and the request log left by the test before. Without this, the exact
        // request counts below would depend on the order in which the tests run.
        standin_->reset();
        store_ = std::make_unique<PersistentStore>(dir_.path());
        HttpApiOptions options;
        // No test here is about the time limits; a busy machine may need long.
        options.limits = {90s, 90s};
        // Reads now_ at each call instead of copying it, so that moving now_ in the middle of a
        // test ages the caches of the client that already exists.
        options.clock = [this] { return now_; };
        options.catalog = fixtureCatalogue;
        api_ = std::make_unique<HttpKorvaneApi>(standin_->appConfig(), *store_, options);
    }

    // Hands the key over without any request, so the counts in a test cover only the calls it
    // makes itself. The user is empty because these tests read the user, if at all, from the
    // service's answer.
    void signIn() { api_->useSession(Session(User(User::Fields{}), standin_->apiKey(), now_)); }

    // Makes an endpoint answer a 200 envelope with this payload.
    static void serveData(const std::string& path, const Json& data) {
        // Wraps the payload in the envelope with a null error, the form of a success. The answer
        // stays in force for later requests to the path until another fault replaces it or reset()
        // clears it; the credentials test reads one such answer thirteen times.
        standin_->setFault(path, {{"status", 200}, {"body", Json{{"data", data}, {"error", nullptr}}.dump()}});
    }

    // Counts by path without the query, so the network lists of "us" and "de" add up to two
    // requests for the same path.
    [[nodiscard]] static int requestsTo(const std::string& path) {
        int count = 0;
        for (const Json& request : standin_->requests()) {
            count += request["path"] == path ? 1 : 0;
        }
        return count;
    }

    static testing::StandinProcess* standin_;
    // The order of these members is also their lifetime: they are destroyed from the last to the
    // first, so the client goes before the store it holds by reference, and the store goes before
    // its directory.
    testing::TempDir dir_;
    // Stands still unless a test moves it, which is why a session's creation time can be compared
    // with it for exact equality.
    QDateTime now_ = QDateTime::currentDateTime();
    std::unique_ptr<PersistentStore> store_;
    std::unique_ptr<HttpKorvaneApi> api_;
};

testing::StandinProcess* HttpKorvaneApiTest::standin_ = nullptr;

// The memberships, the credentials and the ISP addresses all read this one endpoint, so a fault
// here reaches all three.
constexpr const char* configPath = "/api/v1/user/proxy-config";
// This endpoint answers with a bare JSON array and not with the data and error envelope, so its
// faults below set the body directly instead of using serveData.
constexpr const char* asnsPath = "/api/v1/residential/geo/asns";

// ------------------------------------------------------------ user and key

TEST_F(HttpKorvaneApiTest, VerifyApiKeyTrimsSendsAndAdoptsTheKey) {
    // The trailing line break also shows the order of the steps: the key is trimmed before it is
    // checked for characters that a header can't hold, or this call would be refused.
    const Session session = testing::waitForTask(api_->verifyApiKey(QStringLiteral("  ") + standin_->apiKey() + "\n"));
    EXPECT_EQ(session.apiKey(), standin_->apiKey());
    EXPECT_EQ(session.user().id(), "4711");
    EXPECT_EQ(session.user().name(), "Demo User");
    EXPECT_EQ(session.createdAt(), now_);

    const Json requests = standin_->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The user endpoint gets the key in two headers, while the network lists, tested further down,
    // get only x-api-key.
    EXPECT_EQ(requests[0]["headers"]["x-api-key"], standin_->apiKey().toStdString());
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer " + standin_->apiKey().toStdString());

    // No session was set in this test, so this call can only succeed because verifyApiKey kept the
    // key once the service had accepted it.
    EXPECT_EQ(testing::waitForTask(api_->me()).email(), "demo@korvane.test");
}

// A key becomes the current one only after the service has accepted it. The first failure carries
// the service's own message, while the second is raised inside the client because it still has no
// key. The final count of one request proves that the second call never left the client.
TEST_F(HttpKorvaneApiTest, ARefusedKeyIsNotAdopted) {
    try {
        testing::waitForTask(api_->verifyApiKey(QStringLiteral("WrongKey0123456789012345678901234")));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), ApiErrorCode::unauthorized);
        EXPECT_EQ(e.message(), "Invalid API key");
    }
    try {
        testing::waitForTask(api_->me());
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), ApiErrorCode::unauthorized);
        EXPECT_EQ(e.message(), "Not signed in");
    }
    EXPECT_EQ(standin_->requests().size(), 1u);
}

TEST_F(HttpKorvaneApiTest, AKeyThatCouldBreakAHeaderIsRefusedBeforeAnyRequest) {
    // The three keys hold a CR LF pair, a tab and the Unicode line separator U+2028. The odd
    // character stands inside the key each time, where trimming can't remove it.
    const QString keys[] = {QStringLiteral("abc\r\nX-Injected: 1"), QStringLiteral("abc\tdef"),
                            QStringLiteral("abc") + QChar(0x2028) + QStringLiteral("def")};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        // Setting such a session doesn't fail; the refusal comes when a call needs the key. The
        // three calls cover the current key on a user endpoint, the current key behind the shared
        // configuration request, and a key passed as an argument.
        api_->useSession(Session(User(User::Fields{}), key, now_));
        EXPECT_THROW(testing::waitForTask(api_->me()), ApiException);
        EXPECT_THROW(testing::waitForTask(api_->ispIps(QStringLiteral("isp-static"))), ApiException);
        EXPECT_THROW(testing::waitForTask(api_->verifyApiKey(key)), ApiException);
    }
    EXPECT_EQ(standin_->requests().size(), 0u);
}

// Values nested this deep would be copied and printed recursively by the
// readers, past the end of the stack; such an answer is refused whole.
TEST_F(HttpKorvaneApiTest, AnAnswerNestedTooDeepIsRefused) {
    // Gives a body of 400,000 brackets inside an otherwise valid envelope, so the depth alone is
    // the reason for the refusal. The failure has to be the ordinary server error and not a JSON
    // read error.
    const std::size_t depth = 200'000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    standin_->setFault("/api/v1/user/me",
                       {{"status", 200}, {"body", R"({"data":{"user_id":)" + deep + R"(},"error":null})"}});
    signIn();
    try {
        testing::waitForTask(api_->me());
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), ApiErrorCode::server);
        EXPECT_EQ(e.message(), "Unexpected response from Korvane.");
    }
    // Nesting as deep as any real answer still reads.
    const std::string nested = std::string(100, '[') + std::string(100, ']');
    standin_->setFault("/api/v1/user/me",
                       {{"status", 200}, {"body", R"({"data":{"user_id":)" + nested + R"(},"error":null})"}});
    // A user_id that is not a string is taken as its JSON text, so 100 opening and 100 closing
    // brackets become an id of 200 characters.
    EXPECT_EQ(testing::waitForTask(api_->me()).id().size(), 200);
}

// The display name is built from the non-empty parts of the first and last name, then falls back
// to the user name, then to none. A user_id that isn't text becomes its JSON form, so 7 gives "7"
// and an absent one gives "null". An absent email reads as empty, and an absent or null currency
// reads as USD.
TEST_F(HttpKorvaneApiTest, ReadsTheUser) {
    struct Case {
        const char* name;
        Json data;
        QString id;
        std::optional<QString> displayName;
        QString email;
        std::optional<double> balance;
        QString currency;
    };
    const Case cases[] = {
        {"first name only",
         {{"user_id", 7}, {"first_name", "Ada"}, {"last_name", ""}, {"username", "ada"}},
         "7",
         "Ada",
         "",
         std::nullopt,
         "USD"},
        {"no names: the user name",
         {{"user_id", "u-1"}, {"first_name", ""}, {"username", "lovelace"}, {"email", "a@b.c"}, {"currency", nullptr}},
         "u-1",
         "lovelace",
         "a@b.c",
         std::nullopt,
         "USD"},
        {"both names, balance",
         {{"user_id", 9}, {"first_name", "Ada"}, {"last_name", "King"}, {"wallet_balance", 3}, {"currency", "EUR"}},
         "9",
         "Ada King",
         "",
         3.0,
         "EUR"},
        {"nothing at all", Json::object(), "null", std::nullopt, "", std::nullopt, "USD"},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer changes between two calls of me() while the clock stands still, so this loop
        // also depends on me() asking the service each time and keeping no answer.
        serveData("/api/v1/user/me", c.data);
        const User user = testing::waitForTask(api_->me());
        EXPECT_EQ(user.id(), c.id);
        EXPECT_EQ(user.name(), c.displayName);
        EXPECT_EQ(user.email(), c.email);
        EXPECT_EQ(user.walletBalance(), c.balance);
        EXPECT_EQ(user.currency(), c.currency);
    }
    // An absent email is accepted, but one of the wrong type is not: the number 5 is neither
    // converted nor dropped, and the whole read fails.
    serveData("/api/v1/user/me", {{"user_id", 1}, {"email", 5}});
    EXPECT_THROW(testing::waitForTask(api_->me()), JsonReadError);
}

// The HTTP status is 200 in each case, so the body alone decides the outcome. Only the number 401
// as the code gives unauthorized; other codes, the text "401" and an absent code give a server
// error. An error that is text becomes the message as it is, and an object becomes its JSON text.
TEST_F(HttpKorvaneApiTest, EnvelopeErrors) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<ApiErrorCode> code; // none: a type failure
        QString message;
    };
    const Case cases[] = {
        {"401 code in the envelope", R"({"data":null,"error":"Key revoked","code":401})", ApiErrorCode::unauthorized,
         "Key revoked"},
        {"other code", R"({"error":"Maintenance","code":503})", ApiErrorCode::server, "Maintenance"},
        {"401 as text is not 401", R"({"error":"Nope","code":"401"})", ApiErrorCode::server, "Nope"},
        {"error object", R"({"error":{"reason":"x"}})", ApiErrorCode::server, R"({"reason":"x"})"},
        {"not an envelope", R"([1,2])", ApiErrorCode::server, "Unexpected response from Korvane."},
        {"payload of the wrong kind", R"({"data":[1],"error":null})", std::nullopt, {}},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->setFault("/api/v1/user/me", {{"status", 200}, {"body", c.body}});
        // A success envelope whose payload is an array where an object is needed raises
        // JsonReadError, not ApiException, so callers that want to handle both have to catch both.
        if (!c.code) {
            EXPECT_THROW(testing::waitForTask(api_->me()), JsonReadError);
            continue;
        }
        try {
            testing::waitForTask(api_->me());
            ADD_FAILURE() << "no failure";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), *c.code);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

// ------------------------------------------------------------ memberships

TEST_F(HttpKorvaneApiTest, ReadsEveryKindOfMembership) {
    const QDateTime in30Days = now_.addDays(30);
    const Json personalBeta = {{"id", "w-beta"}, {"name", "beta"}, {"role", "owner"}, {"personal", true}};
    const Json teamGamma = {{"id", "w-gamma"}, {"name", "gamma"}, {"role", "viewer"}};
    // The payload is an object keyed by membership id, and the catalogue lists the memberships in
    // the order of its entries. The expected rows below follow the order of insertion, without the
    // two entries that are skipped.
    Json memberships = Json::object();
    memberships["r-active"] = {{"product", "Resi"},
                               {"pool", "country"},
                               {"expires_at", utc(in30Days)},
                               {"renews_at", utc(in30Days)},
                               {"workspace", teamGamma}};
    memberships["r-plan-pool"] = {
        {"category", "Residential-Premium"}, {"expires_at", utc(in30Days)}, {"renews_at", utc(in30Days)}};
    // The unknown pool "weird" is read as the full pool, and the membership stays in the list.
    memberships["r-odd-pool"] = {
        {"name", "Own name"}, {"pool", "weird"}, {"expires_at", utc(in30Days)}, {"renews_at", utc(in30Days)}};
    // The type of the matching plan outranks what the membership itself suggests: the pool alone
    // would make this one residential, but its plan says "isp".
    memberships["i-despite-pool"] = {{"pool", "full"}, {"expires_at", utc(in30Days)}, {"renews_at", utc(in30Days)}};
    // Has no plan on the gateway although it runs for 30 more days, which makes it suspended. The
    // next one has no plan either but ended a minute ago, and there expired wins over suspended.
    memberships["r-suspended"] = {{"pool", "full"}, {"expires_at", utc(in30Days)}};
    memberships["r-expired-no-plan"] = {{"pool", "full"}, {"expires_at", utc(now_.addSecs(-60))}};
    // Without an expiry date the membership counts as expired even though it has a plan and a
    // renewal date, and its expiry is set to the clock's current time.
    memberships["r-no-expiry"] = {{"pool", "full"}, {"renews_at", utc(in30Days)}};
    // With 71 hours left, the renewal date makes the difference: without one the membership is
    // expiring, and with one, as in the next entry, it is still active.
    memberships["r-71h"] = {{"pool", "full"}, {"expires_at", utc(now_.addSecs(71 * 3600))}, {"renews_at", nullptr}};
    memberships["r-71h-renews"] = {
        {"pool", "full"}, {"expires_at", utc(now_.addSecs(71 * 3600))}, {"renews_at", utc(now_.addSecs(71 * 3600))}};
    // A cancellation turns the status to expiring despite 30 days left and a renewal date. The
    // "warning" colour in the next entry does the same by itself.
    memberships["r-canceled"] = {
        {"pool", "full"}, {"expires_at", utc(in30Days)}, {"renews_at", utc(in30Days)}, {"canceled_at", utc(now_)}};
    memberships["r-warning"] = {
        {"pool", "full"}, {"expires_at", utc(in30Days)}, {"renews_at", utc(in30Days)}, {"color", "warning"}};
    // This service is left out of the catalogue although its pool would otherwise mark it as
    // residential. The entry after it is left out because neither its category nor a pool or plan
    // gives it a type the app handles.
    memberships["skip-static"] = {
        {"service", "static-residential-proxies"}, {"pool", "full"}, {"expires_at", utc(in30Days)}};
    memberships["skip-unknown"] = {{"category", "datacenter"}, {"expires_at", utc(in30Days)}};
    // The category alone settles the type here, in mixed case and with a suffix. There is no plan,
    // so the status is suspended and the address count is zero.
    memberships["i-by-category"] = {{"category", "ISP-dedicated"}, {"expires_at", utc(in30Days)}};

    // The hash is what ties a plan to the membership with the same id. The values in extra are
    // merged last, so they can add fields or replace the two set here.
    const auto plan = [](const char* hash, const char* type, Json extra = Json::object()) {
        Json p = {{"hash", hash}, {"type", type}};
        p.update(extra);
        return p;
    };
    // Where both sides give a pool, the membership's wins: "r-active" stays on country though its
    // plan says full. "r-plan-pool" gives neither pool nor name, so it takes "non-geo" and "Plan
    // product" from its plan. Of the four proxies of "i-despite-pool" the bare 7 is not counted,
    // which leaves 3, and "US" and "us" merge into one country.
    const Json plans = Json::array({
        plan("r-active", "residential", {{"pool", "full"}}),
        plan("r-plan-pool", "residential",
             {{"pool", "non-geo"}, {"product", "Plan product"}, {"workspace", personalBeta}}),
        plan("r-odd-pool", "residential"),
        plan("i-despite-pool", "isp",
             {{"proxies", Json::array({{{"country", "US"}}, {{"country", "us"}}, {{"country", "DE"}}, 7})}}),
        plan("r-no-expiry", "residential"),
        plan("r-71h", "residential"),
        plan("r-71h-renews", "residential"),
        plan("r-canceled", "residential"),
        plan("r-warning", "residential"),
    });
    // The later entry for a repeated id wins, so "Old" becomes "Alpha", and the entry without a
    // name is dropped.
    const Json workspaces = Json::array({{{"id", "w-alpha"}, {"name", "Old"}},
                                         {{"id", "w-alpha"}, {"name", "Alpha"}, {"role", "admin"}},
                                         {{"id", "broken"}}});
    // Remaining traffic may go below zero: 1000 - 1200 gives -200. Without a used or remaining
    // figure the traffic is unknown. A given remaining figure is preferred to the difference, so
    // the third entry yields 500 and not 1990, with the fractions of 2000.7 and 500.9 cut off.
    const Json usage = {
        {"memberships",
         Json::array({
             {{"id", "r-active"}, {"quota_bytes", 1000}, {"used_bytes", 1200}},
             {{"id", "r-plan-pool"}, {"quota_bytes", 1000}},
             {{"id", "r-odd-pool"}, {"quota_bytes", 2000.7}, {"used_bytes", 10}, {"remaining_bytes", 500.9}},
         })}};
    serveData("/api/v1/user/memberships", memberships);
    serveData("/api/v1/user/usage", usage);
    serveData(configPath, {{"plans", plans}, {"workspaces", workspaces}});
    signIn();

    const MembershipCatalog catalog = testing::waitForTask(api_->memberships());

    struct Expected {
        const char* id;
        ProductType type;
        MembershipStatus status;
        QString name;
        std::optional<ResidentialPool> pool;              // residential only
        std::optional<std::pair<qint64, qint64>> traffic; // residential only
        int proxyCount;                                   // ISP only
        QStringList countries;                            // ISP only
    };
    using P = ResidentialPool;
    using S = MembershipStatus;
    const ProductType r = ProductType::residential;
    const ProductType i = ProductType::isp;
    const Expected expected[] = {
        {"r-active", r, S::active, "Resi", P::country, std::pair<qint64, qint64>{1000, -200}, 0, {}},
        {"r-plan-pool", r, S::active, "Plan product", P::nonGeo, std::nullopt, 0, {}},
        {"r-odd-pool", r, S::active, "Own name", P::full, std::pair<qint64, qint64>{2000, 500}, 0, {}},
        {"i-despite-pool", i, S::active, "i-despite-pool", std::nullopt, std::nullopt, 3, {"us", "de"}},
        {"r-suspended", r, S::suspended, "r-suspended", P::full, std::nullopt, 0, {}},
        {"r-expired-no-plan", r, S::expired, "r-expired-no-plan", P::full, std::nullopt, 0, {}},
        {"r-no-expiry", r, S::expired, "r-no-expiry", P::full, std::nullopt, 0, {}},
        {"r-71h", r, S::expiring, "r-71h", P::full, std::nullopt, 0, {}},
        {"r-71h-renews", r, S::active, "r-71h-renews", P::full, std::nullopt, 0, {}},
        {"r-canceled", r, S::expiring, "r-canceled", P::full, std::nullopt, 0, {}},
        {"r-warning", r, S::expiring, "r-warning", P::full, std::nullopt, 0, {}},
        {"i-by-category", i, S::suspended, "i-by-category", std::nullopt, std::nullopt, 0, {}},
    };
    ASSERT_EQ(catalog.memberships.size(), std::size(expected));
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        const Expected& e = expected[n];
        const Membership& m = catalog.memberships[n];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(m.id(), e.id);
        EXPECT_EQ(m.type(), e.type);
        EXPECT_EQ(m.status(), e.status);
        EXPECT_EQ(m.name(), e.name);
        EXPECT_EQ(m.manageUrl(), standin_->httpsOrigin() + "/panel/membership/" + e.id);
        // residential() gives null for an ISP membership, which picks the group of fields to
        // compare; the pool and traffic columns of an ISP row are therefore never read.
        if (const ResidentialMembership* res = m.residential()) {
            EXPECT_EQ(res->pool(), e.pool);
            ASSERT_EQ(res->traffic().has_value(), e.traffic.has_value());
            if (e.traffic) {
                EXPECT_EQ(res->traffic()->quota(), e.traffic->first);
                EXPECT_EQ(res->traffic()->remaining(), e.traffic->second);
            }
        } else {
            EXPECT_EQ(m.isp()->proxyCount(), e.proxyCount);
            EXPECT_EQ(m.isp()->countries(), e.countries);
        }
    }
    // "r-active" names its workspace itself, while the next membership gets its workspace through
    // the plan.
    EXPECT_EQ(catalog.memberships[0].workspace()->id(), "w-gamma");
    EXPECT_EQ(catalog.memberships[1].workspace()->id(), "w-beta"); // from the plan
    EXPECT_EQ(catalog.memberships[6].expiresAt(), now_);
    EXPECT_FALSE(catalog.memberships[7].renewsAt());

    QStringList order;
    for (const Workspace& w : catalog.workspaces) {
        order.append(w.name());
    }
    // The workspaces are gathered from three sources: the service's list gives Alpha, a plan gives
    // beta and a membership gives gamma. The personal one, beta, comes first although the list
    // doesn't contain it.
    EXPECT_EQ(order, (QStringList{"beta", "Alpha", "gamma"}));
}

// Numbers that no 64-bit integer holds: the traffic is unknown instead of a
// conversion or a difference that overflows.
TEST_F(HttpKorvaneApiTest, TrafficNumbersOutOfRangeLeaveTheTrafficUnknown) {
    const QDateTime in30Days = now_.addDays(30);
    // Two kinds of range failure are mixed here. Some single values don't fit, such as 1e19 above
    // the limit of about 9.22e18. In others both values fit but the difference doesn't: the
    // smallest integer minus 1, and the largest minus -1. The last row has to stay last, as it is
    // the only one with a valid result.
    const Json usageOf[] = {
        {{"quota_bytes", 1e300}, {"used_bytes", 10}},
        {{"quota_bytes", -1e300}, {"used_bytes", 10}},
        {{"quota_bytes", std::numeric_limits<std::int64_t>::min()}, {"used_bytes", 1}},
        {{"quota_bytes", std::numeric_limits<std::int64_t>::max()}, {"used_bytes", -1}},
        {{"quota_bytes", std::numeric_limits<std::uint64_t>::max()}, {"used_bytes", 1}},
        {{"quota_bytes", 1000}, {"used_bytes", 1e19}},
        {{"quota_bytes", 1000}, {"remaining_bytes", 9.3e18}},
        {{"quota_bytes", 9.2e18}, {"used_bytes", 10}},
    };
    Json memberships = Json::object();
    Json plans = Json::array();
    Json usage = Json::array();
    // The ids r0, r1 and so on follow the row order, so that position i in the catalogue can be
    // matched with row i below.
    for (std::size_t i = 0; i < std::size(usageOf); ++i) {
        const std::string id = "r" + std::to_string(i);
        memberships[id] = {{"pool", "full"}, {"expires_at", utc(in30Days)}, {"renews_at", utc(in30Days)}};
        plans.push_back({{"hash", id}, {"type", "residential"}});
        Json entry = usageOf[i];
        entry["id"] = id;
        usage.push_back(entry);
    }
    serveData("/api/v1/user/memberships", memberships);
    serveData("/api/v1/user/usage", {{"memberships", usage}});
    serveData(configPath, {{"plans", plans}});
    signIn();

    const MembershipCatalog catalog = testing::waitForTask(api_->memberships());
    ASSERT_EQ(catalog.memberships.size(), std::size(usageOf));
    for (std::size_t i = 0; i + 1 < std::size(usageOf); ++i) {
        SCOPED_TRACE(usageOf[i].dump());
        EXPECT_FALSE(catalog.memberships[i].residential()->traffic());
    }
    // The largest whole numbers that fit still count.
    const auto traffic = catalog.memberships.back().residential()->traffic();
    ASSERT_TRUE(traffic);
    EXPECT_EQ(traffic->quota(), 9'200'000'000'000'000'000LL);
    // The subtraction has to be done with integers. Near 9.2e18 neighbouring doubles are 1024
    // apart, so taking 10 away in floating point would give 9.2e18 again and not this value.
    EXPECT_EQ(traffic->remaining(), 9'199'999'999'999'999'990LL);
}

// The catalogue is built from three requests, and the failure of one fails the whole call, so no
// partial list is returned. The status decides the code: 401 gives unauthorized, 500 gives server
// and 429 gives rateLimited.
TEST_F(HttpKorvaneApiTest, MembershipsFailWithTheFailureOfAnyOfTheirRequests) {
    signIn();
    const std::pair<const char*, int> failing[] = {
        {"/api/v1/user/memberships", 401}, {"/api/v1/user/usage", 500}, {configPath, 429}};
    const ApiErrorCode codes[] = {ApiErrorCode::unauthorized, ApiErrorCode::server, ApiErrorCode::rateLimited};
    for (std::size_t n = 0; n < std::size(failing); ++n) {
        SCOPED_TRACE(failing[n].first);
        // Clears the fault of the round before, so exactly one endpoint fails in each round. The
        // session lives in the client and survives this.
        standin_->reset();
        standin_->setFault(failing[n].first, {{"status", failing[n].second}});
        try {
            testing::waitForTask(api_->memberships());
            ADD_FAILURE() << "no failure";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), codes[n]);
        }
    }
}

// Calls still waiting when the client goes away fail as unreachable instead
// of waiting for good, and what runs after touches nothing of the client.
TEST_F(HttpKorvaneApiTest, GoingAwayEndsEveryWaitingCall) {
    signIn();
    for (const char* path : {"/api/v1/user/me", "/api/v1/user/memberships", "/api/v1/user/usage", configPath}) {
        // A minute's delay on all four endpoints keeps both calls waiting when the client is
        // destroyed a few lines below.
        standin_->setFault(path, {{"delayMs", 60'000}});
    }
    testing::detail::TaskOutcome<User> user;
    testing::detail::TaskOutcome<MembershipCatalog> memberships;
    // Starts each call and has its result or exception written to the outcome above. The outcomes
    // are declared first, so they outlive the settling tasks that write to them.
    auto userSettling = testing::detail::settle(api_->me(), &user);
    auto membershipsSettling = testing::detail::settle(api_->memberships(), &memberships);
    api_.reset();
    while (!user.done || !memberships.done) {
        // The event loop has to run for the waiting coroutines to finish, and the waiting flag
        // lets the thread sleep until there is an event. If a call never ended, this loop wouldn't
        // either.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    for (const auto& failure : {user.failure, memberships.failure}) {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), ApiErrorCode::network);
        }
    }
}

// ------------------------------------------------------------ credentials

TEST_F(HttpKorvaneApiTest, Credentials) {
    // The fraction in the port is deliberate: 8080.9 has to be read as 8080.
    const Json gateway = {{"host", "gw.test"}, {"port", 8080.9}, {"username", "base-user"}, {"password", "s3cret"}};
    // The gateway fields go in before extra, so a case can replace one of them, as the port cases
    // do, and keep the rest valid.
    const auto plan = [&gateway](const char* hash, const char* type, Json extra) {
        Json p = {{"hash", hash}, {"type", type}};
        p.update(gateway);
        p.update(extra);
        return p;
    };
    // An absent protocol and "HTTP" in capitals are both accepted, and sticky sessions are on
    // unless targeting turns them off. An ISP plan drops its entry points, sticky flag and user
    // name even when they are given. Two ports are chosen to look valid after a narrowing
    // conversion: 4294975376 is 2^32 + 8080 and 73616 is 65536 + 8080, so the range has to be
    // checked on the full number.
    serveData(configPath,
              {{"plans", Json::array({
                             plan("no-protocol", "residential",
                                  {{"entry_points", Json::array({{{"key", "eu"}, {"host", "eu.gw.test"}, {"x", 1}}})}}),
                             plan("http-caps", "residential", {{"protocol", "HTTP"}, {"targeting", Json::object()}}),
                             plan("no-sticky", "residential", {{"targeting", {{"sticky_session", false}}}}),
                             plan("socks", "residential", {{"protocol", "socks5"}}),
                             plan("isp", "isp",
                                  {{"entry_points", Json::array({{{"key", "eu"}, {"host", "eu"}}})},
                                   {"targeting", {{"sticky_session", true}}}}),
                             plan("broken", "residential", {{"port", "8080"}}),
                             plan("port-wraps-to-8080", "residential", {{"port", 4294975376LL}}),
                             plan("port-above-range", "residential", {{"port", 73616}}),
                             plan("port-zero", "isp", {{"port", 0}}),
                             plan("port-negative", "isp", {{"port", -1}}),
                             plan("port-highest", "isp", {{"port", 65535.5}}),
                             plan("other-type", "datacenter", Json::object()),
                         })}});
    signIn();

    struct Case {
        const char* id;
        std::optional<QString> failure; // a validation message
        ProductType type = ProductType::residential;
        QString username;
        int entryPoints = 0;
        bool sticky = false;
    };
    const Case cases[] = {
        {"no-protocol", std::nullopt, ProductType::residential, "base-user", 1, true},
        {"http-caps", std::nullopt, ProductType::residential, "base-user", 0, true},
        {"no-sticky", std::nullopt, ProductType::residential, "base-user", 0, false},
        {"socks", QStringLiteral("This plan uses SOCKS5, which the app can't connect to yet."), {}, {}, 0, false},
        {"isp", std::nullopt, ProductType::isp, "", 0, false},
        // Listed as residential, so connected as residential.
        {"other-type", std::nullopt, ProductType::residential, "base-user", 0, true},
        {"missing", QStringLiteral("This plan is not active on the gateway yet."), {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // An unsupported protocol and an absent plan are reported as validation failures with a
        // message for the user, unlike an unreadable port, which is a JSON read error.
        if (c.failure) {
            try {
                testing::waitForTask(api_->credentials(QString::fromLatin1(c.id)));
                ADD_FAILURE() << "no failure";
            } catch (const ApiException& e) {
                EXPECT_EQ(e.code(), ApiErrorCode::validation);
                EXPECT_EQ(e.message(), *c.failure);
            }
            continue;
        }
        const ProxyCredentials credentials = testing::waitForTask(api_->credentials(QString::fromLatin1(c.id)));
        EXPECT_EQ(credentials.type, c.type);
        EXPECT_EQ(credentials.host, "gw.test");
        EXPECT_EQ(credentials.port, 8080);
        EXPECT_EQ(credentials.username, c.username);
        EXPECT_EQ(credentials.password, "s3cret");
        EXPECT_EQ(credentials.entryPoints.size(), static_cast<std::size_t>(c.entryPoints));
        EXPECT_EQ(credentials.stickySession, c.sticky);
    }
    // A port of the wrong kind or outside 1-65535 is a type failure of the answer.
    const char* broken[] = {"broken", "port-wraps-to-8080", "port-above-range", "port-zero", "port-negative"};
    for (const char* id : broken) {
        SCOPED_TRACE(id);
        EXPECT_THROW(testing::waitForTask(api_->credentials(QString::fromLatin1(id))), JsonReadError);
    }
    // The fraction is cut off before the range is checked, so 65535.5 becomes the highest valid
    // port.
    EXPECT_EQ(testing::waitForTask(api_->credentials(QStringLiteral("port-highest"))).port, 65535);
    // Every call asked afresh.
    EXPECT_EQ(requestsTo(configPath), static_cast<int>(std::size(cases) + std::size(broken)) + 1);
}

// ------------------------------------------------------------ ISP addresses

Json ispConfig() {
    // The eight addresses cover the sources of a name: 7922 is in the catalogue, 64513 can be
    // named by the service, 64512 and 64514 stay numbers, and the last two have no network at all.
    // "US" and "us" mix the case of one country. "res-a" has no host, which the cache test uses to
    // make a credentials call fail.
    return {{"plans",
             Json::array({{{"hash", "isp-a"},
                           {"type", "isp"},
                           {"proxies", Json::array({
                                           {{"username", "a1"}, {"country", "US"}, {"city", "NYC"}, {"asn", 7922}},
                                           {{"username", "a2"}, {"country", "US"}, {"city", "NYC"}, {"asn", 7922}},
                                           {{"username", "a3"}, {"country", "US"}, {"city", "NYC"}, {"asn", 7922}},
                                           {{"username", "a4"}, {"country", "us"}, {"city", "NYC"}, {"asn", 64512}},
                                           {{"username", "a5"}, {"country", "DE"}, {"asn", 64513}},
                                           {{"username", "a6"}, {"country", "DE"}, {"asn", 64514}},
                                           {{"username", "a7"}, {"country", "DE"}},
                                           {{"username", "a8"}, {"country", "DE"}, {"city", nullptr}},
                                       })}},
                          {{"hash", "res-a"}, {"type", "residential"}}})}};
}

std::vector<std::string> labels(const std::vector<IspIp>& ips) {
    std::vector<std::string> out;
    for (const IspIp& ip : ips) {
        out.push_back((ip.id() + u' ' + ip.label()).toStdString());
    }
    return out;
}

TEST_F(HttpKorvaneApiTest, IspAddressesAreNamedAndNumbered) {
    serveData(configPath, ispConfig());
    // The same list answers both countries. The entry without a name and the bare "x" are passed
    // over, and the usable entry beside them still counts.
    standin_->setFault(asnsPath, {{"body", R"([{"asn":64513,"name":"Main Netz"},{"asn":64514},"x"])"}});
    signIn();
    const std::vector<IspIp> ips = testing::waitForTask(api_->ispIps(QStringLiteral("isp-a")));
    // A number is added only where a group has more than one address: the first three share
    // country, city and network and get #1 to #3, while "a4" stands alone and gets none. The last
    // two have no network and take the generic name; an absent city and a null one put them in the
    // same group.
    EXPECT_EQ(labels(ips), (std::vector<std::string>{"a1 Comcast Cable #1", "a2 Comcast Cable #2",
                                                     "a3 Comcast Cable #3", "a4 AS64512", "a5 Main Netz", "a6 AS64514",
                                                     "a7 ISP proxy #1", "a8 ISP proxy #2"}));
    EXPECT_EQ(ips[0].country(), "us");
    EXPECT_EQ(ips[4].city(), std::nullopt);

    // One network list per country that the catalogue could not name, with the key header only.
    const Json requests = standin_->requests();
    std::vector<std::string> asked;
    for (const Json& request : requests) {
        if (request["path"] == asnsPath) {
            asked.push_back(request["target"]);
            EXPECT_EQ(request["headers"]["x-api-key"], standin_->apiKey().toStdString());
            EXPECT_FALSE(request["headers"].contains("authorization"));
        }
    }
    // Two countries have numbers left to name, 64512 in "us" and two more in "de", and each
    // country is asked for once. The order of the two requests is left open, hence the search for
    // the "de" target.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(std::find(asked.begin(), asked.end(), std::string(asnsPath) + "?country=de") != asked.end());

    // A residential plan and an unknown id both give an empty list, whereas credentials() fails
    // for an unknown id.
    EXPECT_TRUE(testing::waitForTask(api_->ispIps(QStringLiteral("res-a"))).empty());
    EXPECT_TRUE(testing::waitForTask(api_->ispIps(QStringLiteral("nothing"))).empty());
}

TEST_F(HttpKorvaneApiTest, NumberIspIpsGroupsByCountryCityAndNetwork) {
    const auto ip = [](const char* id, const char* country, std::optional<QString> city, std::optional<qint64> asn) {
        return IspIp(IspIp::Fields{.id = id, .country = country, .city = city, .asn = asn, .isp = "P"});
    };
    const std::vector<IspIp> numbered =
        numberIspIps({ip("1", "us", "NYC", 1), ip("2", "us", "NYC", 1), ip("3", "us", std::nullopt, 1),
                      ip("4", "us", "NYC", 1), ip("5", "us", QString(), 1), ip("6", "us", "NYC", 2)});
    std::vector<std::pair<int, int>> seq;
    for (const IspIp& n : numbered) {
        seq.emplace_back(n.seq(), n.seqOf());
    }
    // No city and an empty city fall into one group.
    EXPECT_EQ(seq, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {1, 2}, {3, 3}, {2, 2}, {1, 1}}));
    // The absent city is treated as empty only for the grouping; the address itself keeps it
    // absent.
    EXPECT_EQ(numbered[2].city(), std::nullopt);
}

TEST_F(HttpKorvaneApiTest, ProxyConfigurationIsReusedForAMinuteButNeverWhenFresh) {
    serveData(configPath, ispConfig());
    signIn();
    const QString id = QStringLiteral("isp-a");
    testing::waitForTask(api_->ispIps(id));
    now_ = now_.addSecs(30);
    testing::waitForTask(api_->ispIps(id));
    EXPECT_EQ(requestsTo(configPath), 1);

    try {
        // credentials() asks for a fresh configuration even though the record is just 30 s old.
        // The call then fails on the plan, but the request succeeded, so its answer replaces the
        // record and starts a new minute.
        testing::waitForTask(api_->credentials(QStringLiteral("res-a"))); // the plan lacks a host
    } catch (const std::exception&) {
    }
    EXPECT_EQ(requestsTo(configPath), 2);
    now_ = now_.addSecs(59); // 89 s after the first, 59 s after the fresh one
    testing::waitForTask(api_->ispIps(id));
    EXPECT_EQ(requestsTo(configPath), 2);
    // Now 61 s after the fresh request, so the record is too old and the third request goes out.
    now_ = now_.addSecs(2);
    testing::waitForTask(api_->ispIps(id));
    EXPECT_EQ(requestsTo(configPath), 3);

    // Another key drops the cached record.
    api_->useSession(Session(User(User::Fields{}), standin_->apiKey() + "x", now_));
    // Going back to the first key at the same clock time doesn't bring its record back, which is
    // why a fourth request is needed.
    api_->useSession(Session(User(User::Fields{}), standin_->apiKey(), now_));
    testing::waitForTask(api_->ispIps(id));
    EXPECT_EQ(requestsTo(configPath), 4);
}

TEST_F(HttpKorvaneApiTest, ConcurrentCallersShareOneRequestAndFailuresAreNotCached) {
    serveData(configPath, ispConfig());
    signIn();
    const QString id = QStringLiteral("isp-a");
    // Both calls are made before either is waited for, so the second finds the first one's request
    // still under way and joins it instead of sending its own.
    auto first = api_->ispIps(id);
    auto second = api_->ispIps(id);
    EXPECT_EQ(testing::waitForTask(std::move(first)).size(), 8u);
    EXPECT_EQ(testing::waitForTask(std::move(second)).size(), 8u);
    EXPECT_EQ(requestsTo(configPath), 1);

    // Ages the good record out, so the next call has to meet the failure. The call after it comes
    // at the same clock time and still asks again, so a failed request leaves no record behind:
    // one success, one failure and one success make three requests.
    now_ = now_.addSecs(61);
    standin_->setFault(configPath, {{"status", 500}});
    EXPECT_THROW(testing::waitForTask(api_->ispIps(id)), ApiException);
    serveData(configPath, ispConfig());
    EXPECT_EQ(testing::waitForTask(api_->ispIps(id)).size(), 8u);
    EXPECT_EQ(requestsTo(configPath), 3);
}

// ------------------------------------------------------------ network names

TEST_F(HttpKorvaneApiTest, NetworkNamesAreCachedForADayAndStaleOnlyOverNon401Failures) {
    serveData(configPath, ispConfig());
    standin_->setFault(asnsPath, {{"body", R"([{"asn":64513,"name":"Main Netz"}])"}});
    signIn();
    const auto nameOfA5 = [this] {
        // Each use moves the clock by 61 s, so the configuration is fetched again while the
        // day-long network cache ages only slightly. These steps add to the larger jumps below.
        now_ = now_.addSecs(61); // past the proxy-configuration minute
        return testing::waitForTask(api_->ispIps(QStringLiteral("isp-a")))[4].isp().toStdString();
    };
    EXPECT_EQ(nameOfA5(), "Main Netz");
    EXPECT_EQ(requestsTo(asnsPath), 2); // us and de
    const std::optional<CacheEntry> cached =
        testing::waitForTask(store_->readCache(QStringLiteral("geo:asns:country=de")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->data.dump(), R"([{"asn":64513,"name":"Main Netz"}])");

    // With the lambda's 61 s the list is 23 h and 61 s old here, still within the day, so no
    // request follows. The next jump makes it 24 h and 122 s, which is past the day.
    now_ = now_.addSecs(23 * 3600);
    EXPECT_EQ(nameOfA5(), "Main Netz");
    EXPECT_EQ(requestsTo(asnsPath), 2);

    now_ = now_.addSecs(3600);
    standin_->setFault(asnsPath, {{"status", 500}});
    EXPECT_EQ(nameOfA5(), "Main Netz"); // asked again, failed, stale list used
    // Both countries were asked again, which adds two requests. Using the old list doesn't renew
    // its age: the calls below keep asking, or the 401 and the new name would never show.
    EXPECT_EQ(requestsTo(asnsPath), 4);

    standin_->setFault(asnsPath, {{"drop", true}});
    EXPECT_EQ(nameOfA5(), "Main Netz"); // a network failure, the same

    standin_->setFault(asnsPath, {{"status", 401}});
    // A 401 isn't covered by the old list, unlike the 500 and the dropped connection. The address
    // list as a whole still succeeds, and only the name falls back to the number.
    EXPECT_EQ(nameOfA5(), "AS64513"); // the 401 passes on; the address keeps the number

    standin_->setFault(asnsPath, {{"body", R"([{"asn":64513,"name":"Renamed"}])"}});
    EXPECT_EQ(nameOfA5(), "Renamed");
}

// With nothing stored, a failure costs only the name and not the address list. The failure isn't
// written to the store either, so a later call isn't held to it for a day.
TEST_F(HttpKorvaneApiTest, NetworkNamesWithoutAnyCacheFailToAsNumbers) {
    serveData(configPath, ispConfig());
    standin_->setFault(asnsPath, {{"status", 500}});
    signIn();
    EXPECT_EQ(testing::waitForTask(api_->ispIps(QStringLiteral("isp-a")))[4].isp(), "AS64513");
    EXPECT_FALSE(testing::waitForTask(store_->readCache(QStringLiteral("geo:asns:country=de"))));
}

// ------------------------------------------------------------ demo account

TEST_F(HttpKorvaneApiTest, TheStandInsDemoAccountCoversEveryKindAndStatus) {
    // No faults are set here, so the client reads the server process's own demo data, and the key
    // is taken over through verifyApiKey as in a real sign-in.
    testing::waitForTask(api_->verifyApiKey(standin_->apiKey()));
    const MembershipCatalog catalog = testing::waitForTask(api_->memberships());
    std::map<QString, MembershipStatus> statuses;
    std::set<ProductType> types;
    std::set<ResidentialPool> pools;
    for (const Membership& m : catalog.memberships) {
        statuses[m.id()] = m.status();
        types.insert(m.type());
        if (m.residential()) {
            pools.insert(m.residential()->pool());
        }
    }
    // This check uses count() because reading an absent id with the brackets would insert it. The
    // demo data's static residential entry must not appear among the memberships.
    EXPECT_EQ(statuses.count("static-res"), 0u);
    EXPECT_EQ(statuses["res-full"], MembershipStatus::active);
    EXPECT_EQ(statuses["res-country"], MembershipStatus::expiring);
    EXPECT_EQ(statuses["res-expired"], MembershipStatus::expired);
    EXPECT_EQ(statuses["res-suspended"], MembershipStatus::suspended);
    EXPECT_EQ(types.size(), 2u);
    EXPECT_EQ(pools.size(), 3u);
    EXPECT_EQ(catalog.workspaces.size(), 3u);

    const ProxyCredentials credentials = testing::waitForTask(api_->credentials(QStringLiteral("res-full")));
    // The port comes from the running process and isn't a fixed number, so it is compared with
    // what the process reports.
    EXPECT_EQ(credentials.port, standin_->gatewayPort());
    EXPECT_THROW(testing::waitForTask(api_->credentials(QStringLiteral("isp-socks"))), ApiException);
    EXPECT_EQ(testing::waitForTask(api_->ispIps(QStringLiteral("isp-static"))).size(), 8u);
}

// ------------------------------------------------------------ places

TEST_F(HttpKorvaneApiTest, PlacesComeFromTheCatalogue) {
    // No session is set in this test, and the final count of requests is zero: the place lists
    // need neither a key nor the service.
    const std::vector<GeoCountry> countries = testing::waitForTask(api_->countries());
    ASSERT_EQ(countries.size(), 2u);
    EXPECT_EQ(countries[1].code(), "de");
    EXPECT_TRUE(testing::waitForTask(api_->regions(QStringLiteral("us"))).empty());
    EXPECT_TRUE(testing::waitForTask(api_->cities(QStringLiteral("us"), std::nullopt)).empty());
    // "germ" finds Germany, so a search matches the start of a name without regard to case.
    EXPECT_EQ(testing::waitForTask(api_->searchGeo(QStringLiteral("germ"))).size(), 1u);
    EXPECT_EQ(standin_->requests().size(), 0u);
}

// ------------------------------------------------------------ secrets

TEST_F(HttpKorvaneApiTest, NoSecretReachesAnExceptionOrATextForm) {
    const std::string key = standin_->apiKey().toStdString();
    serveData(configPath, {{"plans", Json::array({{{"hash", "p"},
                                                   {"type", "residential"},
                                                   {"host", "gw"},
                                                   {"port", 1},
                                                   {"username", "gate-user"},
                                                   {"password", "gate-pass"}}})}});
    signIn();
    const ProxyCredentials credentials = testing::waitForTask(api_->credentials(QStringLiteral("p")));
    // The text form keeps the type, host and port for diagnosis and puts one marker in place of
    // the user name and password together.
    EXPECT_EQ(credentials.toString(), "ProxyCredentials(ProductType.residential, gw:1, <redacted>)");

    std::vector<std::string> texts;
    // Collects the texts an error can show: both toString() and what() for an ApiException, and
    // what() for other exceptions. A call that succeeds adds nothing, which the minimum count
    // below is there to notice.
    const auto collect = [&texts](auto task) {
        try {
            testing::waitForTask(std::move(task));
        } catch (const ApiException& e) {
            texts.push_back(e.toString().toStdString());
            texts.push_back(e.what());
        } catch (const std::exception& e) {
            texts.push_back(e.what());
        }
    };
    // Two bodies repeat the key, one as the envelope's error message and one as text that isn't
    // JSON, so neither the service's message nor an excerpt of the body may carry it into an
    // exception. The byte ff is never valid in UTF-8 and tests the failure to decode.
    const Json faults[] = {
        {{"status", 401}},
        {{"status", 500}},
        {{"status", 200}, {"body", Json{{"error", "bad key " + key}, {"code", 401}}.dump()}},
        {{"status", 200}, {"body", "not json " + key}},
        {{"status", 200}, {"bodyHex", "ff"}},
        {{"drop", true}},
    };
    for (const Json& fault : faults) {
        standin_->setFault("/api/v1/user/me", fault);
        collect(api_->me());
        collect(api_->verifyApiKey(standin_->apiKey()));
    }
    collect(api_->credentials(QStringLiteral("missing")));
    // Six faults with two calls each and the lookup of an unknown plan make 13 failures, each
    // giving at least one text. The floor keeps the search below from passing on an empty list.
    ASSERT_GE(texts.size(), 13u);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (const std::string& secret : {key, std::string("gate-user"), std::string("gate-pass")}) {
            EXPECT_EQ(text.find(secret), std::string::npos);
        }
    }
}

} // namespace
} // namespace korvane
