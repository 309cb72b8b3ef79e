#pragma once
// The states in which the renders and the render tests show the location
// pickers and the dashboard: a signed-in world over fakes, set up by name.

#include "app/ui/testing/presenter_world.h"

#include <QStringList>

#include <memory>

namespace korvane::testing::scenes {

inline const GeoCountry us(QStringLiteral("us"), QStringLiteral("United States"));
inline const GeoCountry germany(QStringLiteral("de"), QStringLiteral("Germany"));
inline const GeoRegion texas(QStringLiteral("texas"), QStringLiteral("Texas"));
inline const GeoCity austin(QStringLiteral("austin"), QStringLiteral("Austin"), QStringLiteral("texas"));

inline IspIp address(const char* id, const char* country, const char* city, qint64 asn, const char* isp) {
    return IspIp(IspIp::Fields{.id = QString::fromLatin1(id),
                               .country = QString::fromLatin1(country),
                               .city = city != nullptr ? std::optional(QString::fromLatin1(city)) : std::nullopt,
                               .asn = asn > 0 ? std::optional(asn) : std::nullopt,
                               .isp = QString::fromLatin1(isp)});
}

inline const QStringList ispPickerStates{QStringLiteral("list"), QStringLiteral("failed")};

// An ISP plan of two countries; "failed": its address list does not load.
inline std::unique_ptr<PresenterWorld> ispPicker(const QString& state) {
    auto world = std::make_unique<PresenterWorld>();
    const std::vector<IspIp> ips = numberIspIps({
        address("a1", "us", "Dallas", 7922, "Comcast"),
        address("a2", "us", "Dallas", 7922, "Comcast"),
        address("a3", "us", "Dallas", 701, "Verizon"),
        address("a4", "us", "New York", 7018, "AT&T"),
        address("a5", "de", "Frankfurt", 3320, "Deutsche Telekom"),
        address("a6", "de", nullptr, 3209, "Vodafone"),
    });
    if (state == u"failed") {
        world->api.ips.fallback = []() -> std::vector<IspIp> { throw std::runtime_error("offline"); };
    } else {
        world->api.ips.fallback = [ips] { return ips; };
    }
    world->signedIn({ispPlan(QStringLiteral("isp"), 6, {QStringLiteral("us"), QStringLiteral("de")})});
    if (state != u"failed") {
        world->storeTarget(QStringLiteral("isp"), IspTarget(ips[1]));
    }
    return world;
}

inline const QStringList residentialStates{QStringLiteral("countries"),   QStringLiteral("country"),
                                           QStringLiteral("network"),     QStringLiteral("city"),
                                           QStringLiteral("countryPool"), QStringLiteral("nonGeo")};

// A residential plan over `catalog`: "countries" with recent targets,
// "country" inside the stored country, "network" on its ISP tab, "city" in
// a region with a stored city, and the two country-only pools.
inline std::unique_ptr<PresenterWorld> residentialPicker(const QString& state, const GeoCatalog* catalog) {
    auto world = std::make_unique<PresenterWorld>();
    world->api.places = catalog;
    waitForTask(
        world->store->writeRecentTargets({ResidentialTarget(us, texas, austin, std::nullopt),
                                          ResidentialTarget(germany, std::nullopt, std::nullopt, std::nullopt)}));
    const ResidentialPool pool = state == u"countryPool" ? ResidentialPool::country
                                 : state == u"nonGeo"    ? ResidentialPool::nonGeo
                                                         : ResidentialPool::full;
    world->signedIn({residentialPlan(QStringLiteral("res"), pool)});
    const auto& networks = catalog->isps(us.code());
    if (state == u"country" || state == u"countryPool") {
        world->storeTarget(QStringLiteral("res"), ResidentialTarget(us, std::nullopt, std::nullopt, std::nullopt));
    } else if (state == u"network" && !networks.empty()) {
        world->storeTarget(QStringLiteral("res"), ResidentialTarget(us, std::nullopt, std::nullopt, networks.front()));
    } else if (state == u"city") {
        world->storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, austin, std::nullopt));
    }
    return world;
}

inline const QStringList dashboardStates{QStringLiteral("disconnected"),  QStringLiteral("connected"),
                                         QStringLiteral("connectedIpv6"), QStringLiteral("ispNoTarget"),
                                         QStringLiteral("nonGeo"),        QStringLiteral("restoreFailed"),
                                         QStringLiteral("team")};

// The connect dashboard's plans and connections; "connectedIpv6" exits at a
// full-length IPv6 address.
inline std::unique_ptr<PresenterWorld> dashboard(const QString& state) {
    auto world = std::make_unique<PresenterWorld>();
    const Traffic traffic(25'000'000'000, 18'400'000'000);
    if (state == u"ispNoTarget") {
        world->signedIn({ispPlan(QStringLiteral("isp"), 12, {QStringLiteral("us")})});
    } else if (state == u"nonGeo") {
        world->signedIn({residentialPlan(QStringLiteral("res"), ResidentialPool::nonGeo, traffic)});
    } else if (state == u"team") {
        world->signedIn({residentialPlan(
            QStringLiteral("res"), ResidentialPool::full, std::nullopt,
            Workspace(QStringLiteral("w1"), QStringLiteral("Northwind"), QStringLiteral("member"), false))});
        waitForTask(world->controller->updateSettings(
            world->controller->settings().copyWith({.sessionMode = SessionMode::rotating})));
    } else {
        world->signedIn({residentialPlan(QStringLiteral("res"), ResidentialPool::full, traffic)},
                        state == u"restoreFailed");
    }
    const bool connected = state == u"connected" || state == u"connectedIpv6";
    if (state == u"disconnected" || connected || state == u"team") {
        world->storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, austin, std::nullopt));
    }
    if (connected) {
        world->engine.exit = ExitInfo(state == u"connected" ? QStringLiteral("203.0.113.42")
                                                            : QStringLiteral("2001:db8:85a3:1234:5678:8a2e:370:7334"),
                                      QStringLiteral("us"));
        waitForTask(world->controller->connect());
    }
    return world;
}

} // namespace korvane::testing::scenes
