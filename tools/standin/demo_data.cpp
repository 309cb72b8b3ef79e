/*
 * Builds a demo account once, in the constructor, as JSON values that the accessors then hand out
 * unchanged. The parts are tied together by plan ids: a membership's key returns as "id" in the
 * usage and as "hash" in the proxy configuration. The plans differ on purpose in shape and state,
 * with optional fields left out, null or under another name. The gateway's exits are derived from
 * the same configuration, so user names and countries agree between the API and the gateway.
 */
#include "tools/standin/demo_data.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

namespace korvane::standin {

namespace {

// UTC ISO-8601 text of now plus the given hours.
std::string hoursFromNow(double hours) {
    // Negative hours give a past time: -24 is this moment yesterday. The product is cut to whole
    // seconds, so 0.5 becomes 1800.
    const auto at = std::chrono::system_clock::now() + std::chrono::seconds(static_cast<long long>(hours * 3600));
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    // Broken down as UTC, which the literal "Z" in the format promises. gmtime_r writes to our own
    // struct rather than a shared one.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

Json workspace(const char* id, const char* name, const char* role, bool personal) {
    return Json{{"id", id}, {"name", name}, {"role", role}, {"personal", personal}};
}

} // namespace

// Times are computed here and then stay fixed, so a plan given 48 hours runs out two days after
// construction, however long the object lives.
DemoData::DemoData(int gatewayPort) {
    const Json personal = workspace("ws-personal", "Personal", "owner", true);
    const Json acme = workspace("ws-acme", "Acme Research", "admin", false);
    const Json zeta = workspace("ws-zeta", "Zeta Labs", "viewer", false);

    user_ = {{"user_id", 4711},    {"email", "demo@korvane.test"}, {"first_name", "Demo"}, {"last_name", "User"},
             {"username", "demo"}, {"wallet_balance", 42.5},       {"currency", "EUR"}};

    // Object order is the order the app lists the plans in.
    memberships_ = Json::object();
    // An ordinary plan in good standing: it renews at about the moment it would expire.
    memberships_["res-full"] = {
        {"product", "Residential Pro"},       {"pool", "full"},         {"expires_at", hoursFromNow(24 * 30)},
        {"renews_at", hoursFromNow(24 * 30)}, {"canceled_at", nullptr}, {"workspace", personal}};
    // Cancelled a day ago but paid for another 12 days: no renewal, yet not expired.
    memberships_["res-country"] = {{"product", "Residential Country"},    {"pool", "country"},
                                   {"expires_at", hoursFromNow(24 * 12)}, {"renews_at", nullptr},
                                   {"canceled_at", hoursFromNow(-24)},    {"workspace", acme}};
    // Carries "name" and "category" where the two plans above have "product" and "pool", so a
    // reader must cope with both shapes. The pool is given only in the proxy configuration.
    memberships_["res-nongeo"] = {{"name", "Residential Worldwide"},
                                  {"category", "residential"},
                                  {"expires_at", hoursFromNow(48)},
                                  {"renews_at", nullptr},
                                  {"workspace", zeta}};
    // The only membership with a "color".
    memberships_["isp-static"] = {{"product", "ISP Static"},
                                  {"category", "isp"},
                                  {"expires_at", hoursFromNow(24 * 60)},
                                  {"renews_at", hoursFromNow(24 * 60)},
                                  {"color", "success"},
                                  {"workspace", personal}};
    memberships_["isp-socks"] = {{"product", "ISP SOCKS"},
                                 {"category", "isp"},
                                 {"expires_at", hoursFromNow(24 * 20)},
                                 {"renews_at", hoursFromNow(24 * 20)},
                                 {"workspace", acme}};
    // Expired three days ago, yet it keeps an entry in the proxy configuration, so expiry has to
    // be judged from the date.
    memberships_["res-expired"] = {{"product", "Residential Trial"},
                                   {"pool", "full"},
                                   {"expires_at", hoursFromNow(-24 * 3)},
                                   {"renews_at", nullptr},
                                   {"workspace", personal}};
    // The reverse case: nine days left by its dates, but no entry in the proxy configuration
    // below.
    memberships_["res-suspended"] = {{"product", "Residential Paused"},
                                     {"pool", "full"},
                                     {"expires_at", hoursFromNow(24 * 9)},
                                     {"renews_at", hoursFromNow(24 * 9)},
                                     {"workspace", personal}};
    // Not a plan the app can use: skipped by the client.
    memberships_["static-res"] = {{"product", "Static Residential"},
                                  {"service", "static-residential-proxies"},
                                  {"expires_at", hoursFromNow(24 * 5)}};

    // Three different cases. For res-full the numbers add up: 50.0 - 12.3 = 37.7 billion bytes.
    // For res-country the remainder is left out and has to be worked out as 7.5 billion. For
    // res-nongeo 5.4 of 5.0 billion are used, so a plain subtraction gives -0.4 billion. The other
    // plans have no usage entry.
    usage_ = {
        {"memberships",
         Json::array({{{"id", "res-full"},
                       {"quota_bytes", 50'000'000'000LL},
                       {"used_bytes", 12'300'000'000LL},
                       {"remaining_bytes", 37'700'000'000LL}},
                      {{"id", "res-country"}, {"quota_bytes", 10'000'000'000LL}, {"used_bytes", 2'500'000'000LL}},
                      {{"id", "res-nongeo"}, {"quota_bytes", 5'000'000'000LL}, {"used_bytes", 5'400'000'000LL}}})}};

    // Builds one residential plan. The port is captured by value, and the host is this machine, so
    // the plans lead to a gateway running locally.
    const auto residentialPlan = [gatewayPort](const char* hash, const char* pool, const char* user, Json targeting) {
        Json plan = {{"hash", hash},
                     {"type", "residential"},
                     {"protocol", "http"},
                     {"host", "127.0.0.1"},
                     {"port", gatewayPort},
                     {"username", user},
                     {"password", demoGatewayPassword},
                     {"pool", pool},
                     {"entry_points", Json::array({{{"key", "loopback"}, {"host", "localhost"}}})}};
        // A null targeting leaves the key out altogether, which differs from sending it as null.
        if (!targeting.is_null()) {
            plan["targeting"] = std::move(targeting);
        }
        return plan;
    };
    // The first three share country, city and network, so grouping has something to join; the two
    // Frankfurt addresses share a city but not a network. The last has a null city and no "asn"
    // key at all.
    Json ispProxies = Json::array({
        {{"username", "isp-us-1"}, {"country", "US"}, {"city", "New York"}, {"asn", 7922}},
        {{"username", "isp-us-2"}, {"country", "US"}, {"city", "New York"}, {"asn", 7922}},
        {{"username", "isp-us-3"}, {"country", "US"}, {"city", "New York"}, {"asn", 7922}},
        {{"username", "isp-us-4"}, {"country", "US"}, {"city", "Dallas"}, {"asn", 64512}},
        {{"username", "isp-de-1"}, {"country", "DE"}, {"city", "Frankfurt"}, {"asn", 3320}},
        {{"username", "isp-de-2"}, {"country", "DE"}, {"city", "Frankfurt"}, {"asn", 64513}},
        {{"username", "isp-gb-1"}, {"country", "GB"}, {"city", "London"}, {"asn", 64514}},
        {{"username", "isp-fr-1"}, {"country", "FR"}, {"city", nullptr}},
    });
    // An ISP plan has no user name of its own: each address in "proxies" brings one, while the
    // password is shared. "HTTP" in capitals beside "http" elsewhere exercises readers that must
    // ignore case.
    proxyConfig_ = {
        {"plans",
         Json::array({
             residentialPlan("res-full", "full", "demo-res-full", nullptr),
             residentialPlan("res-country", "country", "demo-res-country", Json{{"sticky_session", true}}),
             residentialPlan("res-nongeo", "non-geo", "demo-res-nongeo", Json{{"sticky_session", false}}),
             {{"hash", "isp-static"},
              {"type", "isp"},
              {"protocol", "HTTP"},
              {"host", "127.0.0.1"},
              {"port", gatewayPort},
              {"password", demoGatewayPassword},
              {"proxies", ispProxies}},
             {{"hash", "isp-socks"},
              {"type", "isp"},
              {"protocol", "socks5"},
              {"host", "127.0.0.1"},
              {"port", gatewayPort},
              {"password", demoGatewayPassword},
              {"proxies",
               Json::array({{{"username", "isp-socks-1"}, {"country", "NL"}, {"city", "Amsterdam"}, {"asn", 1136}}})}},
             residentialPlan("res-expired", "full", "demo-res-expired", nullptr),
         })},
        {"workspaces", Json::array({personal, acme, zeta})}};

    // Keyed by lower-case country code, unlike the upper-case codes in the addresses. The "gb"
    // network has no name, and "fr" has no list although an address is there.
    asns_ = {
        {"us",
         Json::array({{{"asn", 7922}, {"name", "Comcast Cable"}}, {{"asn", 64512}, {"name", "Lone Star Fiber"}}})},
        {"de", Json::array({{{"asn", 3320}, {"name", "Deutsche Telekom"}}, {{"asn", 64513}, {"name", "Main Netz"}}})},
        {"gb", Json::array({{{"asn", 64514}}})},
        {"nl", Json::array({{{"asn", 1136}, {"name", "KPN"}}})}};
}

// The lookup is exact, so "us" finds two networks while "US" finds none and gives an empty array.
// The caller gets its own copy.
Json DemoData::asns(const std::string& country) const {
    const auto it = asns_.find(country);
    return it == asns_.end() ? Json::array() : *it;
}

// Read from proxyConfig_ rather than kept as a second list, so a plan added there is known to the
// gateway without further edits.
testing::GatewayExits DemoData::gatewayExits() const {
    testing::GatewayExits exits;
    exits.randomCountries = {"us", "gb", "de", "fr", "ca"};
    for (const Json& plan : proxyConfig_.at("plans")) {
        // Plans that are not residential must have "proxies", or at() throws. A residential plan
        // adds its one user name as a base.
        if (plan.at("type") == "residential") {
            exits.residentialBases.push_back(plan.at("username").get<std::string>());
            continue;
        }
        for (const Json& address : plan.at("proxies")) {
            // A copy, because it is changed in place: "DE" for isp-de-1 becomes "de", the same
            // form as randomCountries.
            std::string country = address.at("country").get<std::string>();
            std::transform(country.begin(), country.end(), country.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            exits.addressCountries.emplace(address.at("username").get<std::string>(), std::move(country));
        }
    }
    return exits;
}

} // namespace korvane::standin
