/*
 * Lets a test set the answer to each KorvaneApi call and check its arguments through ON_CALL and
 * EXPECT_CALL, without a server.
 */
#pragma once
// GMock stand-in for KorvaneApi, for tests of the API's callers.

#include "app/data/api.h"

#include <gmock/gmock.h>

namespace korvane::testing {

class MockKorvaneApi final : public KorvaneApi {
public:
    MOCK_METHOD(void, useSession, (const std::optional<Session>& session), (override));
    // A QCoro::Task can be moved but not copied, so an action that serves several calls has to
    // make a new task each time, for example with a coroutine lambda. This goes for the other
    // methods that return a task too.
    MOCK_METHOD(QCoro::Task<Session>, verifyApiKey, (QString key), (override));
    MOCK_METHOD(QCoro::Task<User>, me, (), (override));
    MOCK_METHOD(QCoro::Task<MembershipCatalog>, memberships, (), (override));
    MOCK_METHOD(QCoro::Task<ProxyCredentials>, credentials, (QString membershipId), (override));
    MOCK_METHOD(QCoro::Task<std::vector<GeoCountry>>, countries, (), (override));
    MOCK_METHOD(QCoro::Task<std::vector<GeoRegion>>, regions, (QString countryCode), (override));
    MOCK_METHOD(QCoro::Task<std::vector<GeoCity>>, cities, (QString countryCode, std::optional<QString> region),
                (override));
    MOCK_METHOD(QCoro::Task<std::vector<GeoSearchResult>>, searchGeo, (QString query), (override));
    MOCK_METHOD(QCoro::Task<std::vector<IspIp>>, ispIps, (QString membershipId), (override));
};

} // namespace korvane::testing
