#pragma once
// The service API over HTTPS: the account, the memberships, the gateway
// configuration with its short cache, the places and the ISP addresses.

#include "app/app_config.h"
#include "app/data/api.h"
#include "app/data/api_http_client.h"
#include "app/base/json.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class GeoCatalog;
class PersistentStore;

struct HttpApiOptions {
    // The composition root sets the 12 s connect limit; tests shorten the steps.
    ApiHttpLimits limits{};
    // Local time; the caches' ages are measured with it.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // The place catalogue; the process's shared load unless a test gives its own.
    std::function<QCoro::Task<const GeoCatalog*>()> catalog{};
};

class HttpKorvaneApi final : public KorvaneApi {
public:
    // The store keeps the network-name cache ("cache:geo:asns:<query>").
    HttpKorvaneApi(const AppConfig& config, PersistentStore& store, HttpApiOptions options = {});
    ~HttpKorvaneApi() override;
    HttpKorvaneApi(const HttpKorvaneApi&) = delete;
    HttpKorvaneApi& operator=(const HttpKorvaneApi&) = delete;

    void useSession(const std::optional<Session>& session) override;
    QCoro::Task<Session> verifyApiKey(QString key) override;
    QCoro::Task<User> me() override;
    QCoro::Task<MembershipCatalog> memberships() override;
    QCoro::Task<ProxyCredentials> credentials(QString membershipId) override;
    QCoro::Task<std::vector<GeoCountry>> countries() override;
    QCoro::Task<std::vector<GeoRegion>> regions(QString countryCode) override;
    QCoro::Task<std::vector<GeoCity>> cities(QString countryCode, std::optional<QString> region) override;
    QCoro::Task<std::vector<GeoSearchResult>> searchGeo(QString query) override;
    QCoro::Task<std::vector<IspIp>> ispIps(QString membershipId) override;

private:
    using Query = std::vector<std::pair<QString, QString>>;

    // One proxy-configuration request, shared by the callers of its minute.
    struct ProxyConfigRecord {
        QDateTime started;
        QString key;
        QFuture<Json> result;
        quint64 serial = 0;
    };

    // The key to send: the given one, else the current one; refused when
    // missing or when it could break the header it goes into.
    [[nodiscard]] QString keyToSend(const std::optional<QString>& key) const;
    // The envelope's payload of a user endpoint.
    QCoro::Task<Json> user(QString path, std::optional<QString> key = std::nullopt);
    // {"plans": [...], "workspaces": [...]}.
    QCoro::Task<Json> proxyConfig(bool fresh = false);
    QCoro::Task<> fetchProxyConfig(QString key, std::shared_ptr<QPromise<Json>> promise, quint64 serial);
    // A country's network list: a day-long cache, stale data over failures.
    QCoro::Task<Json> geo(Query query);
    // Names the numbers that an answer of geo() lists and `names` lacks.
    QCoro::Task<> nameNetworks(QString country, QHash<qint64, QString>* names);
    QCoro::Task<const GeoCatalog*> catalog() const;

    ApiHttpClient http_;
    PersistentStore& store_;
    const HttpApiOptions options_;
    std::optional<QString> apiKey_;
    std::optional<ProxyConfigRecord> proxyConfig_;
    quint64 proxyConfigSerial_ = 0;
};

} // namespace korvane
