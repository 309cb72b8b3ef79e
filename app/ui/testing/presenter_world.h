#pragma once
// A signed-in controller over fakes for presenters, in tests and in the
// render tool: a service API that answers places from a small catalogue and
// addresses from a script, with gates and failures the caller decides.

#include "app/data/geo_catalog.h"
#include "app/state/app_controller.h"
#include "app/state/testing/controller_fakes.h"
#include "app/ui/presenter/app_scope.h"
#include "app/testing/wait_task.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvane::testing {

// Networks: 7922 and 79220 share leading digits, "Gas79 Net" has "as79" in
// its name; Texas carries 7922 but its city Austin only 701; Dallas and
// Buffalo are named by no rank pair.
inline constexpr const char* pickerCatalogJson = R"({
  "isps": {"7922": "Comcast Cable", "79220": "Comcast Labs", "701": "Verizon", "64512": "Gas79 Net",
           "3320": "Deutsche Telekom", "1299": "Arelion"},
  "countries": [
    {"code": "us", "name": "United States", "isps": [7922, 79220, 701, 64512],
     "regions": [
       {"name": "Texas", "isps": [7922], "cities": [{"name": "Austin", "isps": [701]}, {"name": "Dallas", "isps": []}]},
       {"name": "New York", "isps": [701],
        "cities": [{"name": "New York City", "isps": [7922]}, {"name": "Buffalo", "isps": []}]}
     ],
     "cityRank": [[1, 0], [0, 0]]},
    {"code": "de", "name": "Germany", "isps": [3320],
     "regions": [{"name": "Bavaria", "isps": [3320], "cities": [{"name": "Munich", "isps": []}]}],
     "cityRank": [[0, 0]]},
    {"code": "gb", "name": "United Kingdom", "isps": [1299], "regions": [], "cityRank": []}
  ]
})";

inline const GeoCatalog& pickerCatalog() {
    static const GeoCatalog catalog = GeoCatalog::parse(QByteArray(pickerCatalogJson));
    return catalog;
}

// The controller's fake API, with places and addresses.
class PlacesApi final : public KorvaneApi {
public:
    PlacesApi() {
        ips.fallback = [] { return std::vector<IspIp>{}; };
    }

    // The account's answers come from the controller tests' fake.
    void useSession(const std::optional<Session>& session) override { account.useSession(session); }
    QCoro::Task<Session> verifyApiKey(QString key) override { return account.verifyApiKey(std::move(key)); }
    QCoro::Task<User> me() override { return account.me(); }
    QCoro::Task<MembershipCatalog> memberships() override { return account.memberships(); }
    QCoro::Task<ProxyCredentials> credentials(QString id) override { return account.credentials(std::move(id)); }
    QCoro::Task<std::vector<GeoCountry>> countries() override {
        ++countryLoads;
        co_await hold();
        co_return geo().countries();
    }
    QCoro::Task<std::vector<GeoRegion>> regions(QString code) override {
        co_await hold();
        co_return geo().regions(code);
    }
    QCoro::Task<std::vector<GeoCity>> cities(QString code, std::optional<QString> region) override {
        co_await hold();
        co_return geo().cities(code, region);
    }
    QCoro::Task<std::vector<GeoSearchResult>> searchGeo(QString query) override {
        searches.push_back(query);
        co_await hold();
        co_return geo().search(query);
    }
    QCoro::Task<std::vector<IspIp>> ispIps(QString) override { return ips.next(); }

    // The catalogue the place answers come from: the fixture unless set.
    [[nodiscard]] const GeoCatalog& geo() const { return places != nullptr ? *places : pickerCatalog(); }

    const GeoCatalog* places = nullptr;
    // Place loads wait at this gate while it is set, and then fail if asked.
    Gate* placesGate = nullptr;
    bool failPlaces = false;
    int countryLoads = 0;
    std::vector<QString> searches;
    FakeApi account;
    Script<std::vector<IspIp>> ips;

private:
    QCoro::Task<> hold() {
        if (placesGate != nullptr) {
            co_await *placesGate;
        }
        if (failPlaces) {
            throw ApiException(ApiErrorCode::network, QStringLiteral("offline"));
        }
    }
};

inline Membership residentialPlan(const QString& id, ResidentialPool pool = ResidentialPool::full,
                                  std::optional<Traffic> traffic = std::nullopt,
                                  std::optional<Workspace> workspace = std::nullopt) {
    return Membership(ResidentialMembership(MembershipBase::Fields{.id = id,
                                                                   .workspace = std::move(workspace),
                                                                   .name = id,
                                                                   .status = MembershipStatus::active,
                                                                   .expiresAt = QDateTime::currentDateTime()},
                                            pool, traffic));
}

inline Membership ispPlan(const QString& id, int proxyCount, QStringList countries) {
    return Membership(IspMembership(
        MembershipBase::Fields{
            .id = id, .name = id, .status = MembershipStatus::active, .expiresAt = QDateTime::currentDateTime()},
        proxyCount, std::move(countries)));
}

// A controller with the given plans, the first one active, and the scope
// that presenters take as their `app`; its store lives in a temporary folder.
class PresenterWorld {
public:
    PresenterWorld() : store(std::make_unique<PersistentStore>(std::filesystem::path(dir.path().toStdString()))) {}
    // The controller ends the work it began on its own (an exit recheck that
    // a slow machine started) before it goes: a coroutine left waiting would
    // never free its frame.
    virtual ~PresenterWorld() {
        if (controller) {
            waitForTask(controller->dispose());
        }
    }
    PresenterWorld(const PresenterWorld&) = delete;
    PresenterWorld& operator=(const PresenterWorld&) = delete;

    // False when the active membership never arrived.
    bool signedIn(std::vector<Membership> plans, bool restoreFails = false) {
        engine.failRecover = restoreFails;
        api.account.catalog.fallback = [plans] { return MembershipCatalog{plans, {}}; };
        waitForTask(store->writeSession(
            Session(User(User::Fields{.id = QStringLiteral("u1"), .email = QStringLiteral("a@b.c")}),
                    QStringLiteral("k0000000000000000000000000000000"), QDateTime::currentDateTime())));
        waitForTask(store->writeActiveMembership(plans.front().id()));
        controller = std::make_unique<AppController>(api, engine, *store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(1)},
                                                     []() -> QCoro::Task<bool> { co_return false; });
        scope_ = std::make_unique<AppScope>(*controller);
        return spinUntil([this] { return controller->activeMembership() != nullptr; });
    }

    [[nodiscard]] AppScope* scope() const { return scope_.get(); }

    void storeTarget(const QString& membershipId, Target target) {
        waitForTask(controller->setTarget(membershipId, std::move(target)));
    }

    QTemporaryDir dir;
    std::unique_ptr<PersistentStore> store;
    PlacesApi api;
    FakeEngine engine;
    std::unique_ptr<AppController> controller;

private:
    std::unique_ptr<AppScope> scope_;
};

} // namespace korvane::testing
