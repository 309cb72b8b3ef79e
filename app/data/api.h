#pragma once
// The service API as the rest of the app sees it: the abstract client, its
// failures and the records that only the API hands out.

#include "app/data/geo_catalog.h"
#include "app/data/models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// What went wrong with a request; callers tell an expired key from the rest.
enum class ApiErrorCode { unauthorized, rateLimited, network, server, validation };

// "ApiErrorCode." and the value's name.
[[nodiscard]] QString toString(ApiErrorCode code);

// A failed API call with one ready-to-show message.
class ApiException final : public std::exception {
public:
    ApiException(ApiErrorCode code, QString message);

    [[nodiscard]] ApiErrorCode code() const { return code_; }
    [[nodiscard]] const QString& message() const { return message_; }
    // "ApiException(ApiErrorCode.<name>): <message>".
    [[nodiscard]] QString toString() const;
    [[nodiscard]] const char* what() const noexcept override { return what_.c_str(); }

private:
    ApiErrorCode code_;
    QString message_;
    std::string what_;
};

// ASCII letters and digits, 32 to 128 of them; the sign-in form applies it.
inline constexpr char apiKeyPattern[] = "^[A-Za-z0-9]{32,128}$";

// The memberships of one load, in the service's order, and their workspaces,
// personal ones first, then by lower-case name.
struct MembershipCatalog {
    std::vector<Membership> memberships;
    std::vector<Workspace> workspaces;
};

// An alternative gateway host of a residential plan.
struct EntryPoint {
    QString key;
    QString host;
};

// A membership's gateway credentials, fetched fresh for every connect.
struct ProxyCredentials {
    ProductType type = ProductType::residential;
    QString host;
    int port = 0;
    // The plan's base user name; empty for ISP plans (the address id is used).
    QString username;
    QString password;
    std::vector<EntryPoint> entryPoints;
    bool stickySession = false;

    // Type, host and port; the user name and password never appear.
    [[nodiscard]] QString toString() const;
};

// The service's web API. Every operation fails with ApiException for what a
// user should see; a value of the wrong JSON kind fails with another exception.
class KorvaneApi {
public:
    virtual ~KorvaneApi() = default;

    // Makes the session's key the current one; requests in flight keep theirs.
    virtual void useSession(const std::optional<Session>& session) = 0;
    // Trims the key, reads the user with it and adopts it only on success.
    virtual QCoro::Task<Session> verifyApiKey(QString key) = 0;
    virtual QCoro::Task<User> me() = 0;
    virtual QCoro::Task<MembershipCatalog> memberships() = 0;
    virtual QCoro::Task<ProxyCredentials> credentials(QString membershipId) = 0;
    virtual QCoro::Task<std::vector<GeoCountry>> countries() = 0;
    virtual QCoro::Task<std::vector<GeoRegion>> regions(QString countryCode) = 0;
    virtual QCoro::Task<std::vector<GeoCity>> cities(QString countryCode, std::optional<QString> region) = 0;
    virtual QCoro::Task<std::vector<GeoSearchResult>> searchGeo(QString query) = 0;
    virtual QCoro::Task<std::vector<IspIp>> ispIps(QString membershipId) = 0;
};

// Numbers addresses that share country, city and network: seq within the
// group in list order, seqOf the group's size.
[[nodiscard]] std::vector<IspIp> numberIspIps(const std::vector<IspIp>& ips);

} // namespace korvane
