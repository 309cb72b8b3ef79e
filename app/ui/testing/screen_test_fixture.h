#pragma once
// A controller over the API and engine fakes with a store in a temporary
// folder, for tests of the screen presenters.

#include "app/data/store.h"
#include "app/state/app_controller.h"
#include "app/state/controller_fakes.h"
#include "tools/testsupport/test_env.h"
#include "tools/testsupport/wait_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvane::testing {

inline Session sessionFor(const QString& key, const QString& email = QStringLiteral("a@b.c")) {
    return Session(User(User::Fields{.id = QStringLiteral("u1"), .email = email}), key, QDateTime::currentDateTime());
}

inline Membership plan(const QString& id, MembershipStatus status = MembershipStatus::active,
                       std::optional<Workspace> workspace = std::nullopt, QDateTime expiresAt = {}) {
    return Membership(ResidentialMembership(
        MembershipBase::Fields{.id = id,
                               .workspace = std::move(workspace),
                               .name = id,
                               .status = status,
                               .expiresAt = expiresAt.isValid() ? expiresAt : QDateTime::currentDateTime()},
        ResidentialPool::full, std::nullopt));
}

// How many times a signal has been emitted since this call.
template <typename Object, typename Signal>
std::shared_ptr<int> countOf(Object* object, Signal signal) {
    auto count = std::make_shared<int>(0);
    QObject::connect(object, signal, [count] { ++*count; });
    return count;
}

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { store = std::make_unique<PersistentStore>(dir.path()); }
    void TearDown() override {
        if (controller) {
            EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
        }
    }

    AppController& start() {
        controller = std::make_unique<AppController>(api, engine, *store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(0)},
                                                     []() -> QCoro::Task<bool> { co_return false; });
        QObject::connect(controller.get(), &AppController::changed, [this] { ++notifications; });
        EXPECT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
        return *controller;
    }

    // Signed in with this catalogue; `active` becomes the active plan.
    AppController& signedIn(MembershipCatalog catalog, const std::optional<QString>& active = std::nullopt) {
        api.catalog.fallback = [catalog] { return catalog; };
        waitForTask(store->writeSession(sessionFor(QStringLiteral("k0000000000000000000000000000000"))));
        if (active) {
            waitForTask(store->writeActiveMembership(*active));
        }
        auto& c = start();
        EXPECT_TRUE(spinUntil([&] { return c.memberships().has_value() && c.settled(); }));
        return c;
    }

    TempDir dir;
    std::unique_ptr<PersistentStore> store;
    FakeApi api;
    FakeEngine engine;
    std::unique_ptr<AppController> controller;
    int notifications = 0;
};

} // namespace korvane::testing
