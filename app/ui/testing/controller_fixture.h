#pragma once
// A controller over the API and engine fakes, with its store in a temporary
// folder and an AppScope, for views rendered in tests and by korvane_render.

#include "app/data/store.h"
#include "app/state/app_controller.h"
#include "app/state/testing/controller_fakes.h"
#include "app/ui/presenter/app_scope.h"
#include "app/testing/wait_task.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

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

class ControllerFixture final {
public:
    ControllerFixture() : store(dir.path().toStdString()) {}
    ControllerFixture(const ControllerFixture&) = delete;
    ControllerFixture& operator=(const ControllerFixture&) = delete;
    // Answers held until now arrive and are handled before the controller
    // goes, and so does the work it began on its own (an exit recheck that
    // a slow machine started): a coroutine left waiting would never free its
    // frame.
    ~ControllerFixture() {
        hold.open();
        if (controller) {
            spinUntil([this] { return controller->settled(); });
            waitForTask(controller->dispose());
        }
    }

    // Booted without a stored session.
    AppController& signedOut() {
        start();
        return *controller;
    }

    // Booted with a stored session and this catalogue, `settings` stored;
    // returns once the plans have loaded unless `waitForPlans` is false.
    AppController& signedIn(MembershipCatalog catalog, const std::optional<QString>& active = std::nullopt,
                            const ProxySettings& settings = ProxySettings::defaults(), bool waitForPlans = true) {
        api.catalog.fallback = [catalog] { return catalog; };
        waitForTask(store.writeSettings(settings));
        waitForTask(store.writeSession(sessionFor(QStringLiteral("KvDemo7a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"))));
        waitForTask(store.writeActiveMembership(active));
        start();
        if (waitForPlans) {
            spinUntil([this] { return controller->memberships().has_value() && controller->settled(); });
        }
        return *controller;
    }

    QTemporaryDir dir;
    PersistentStore store;
    FakeApi api;
    FakeEngine engine;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<AppScope> scope;
    // A gate that stays closed while the fixture lives: answers held at it
    // do not come before.
    Gate hold;

private:
    void start() {
        controller = std::make_unique<AppController>(api, engine, store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(0)},
                                                     []() -> QCoro::Task<bool> { co_return false; });
        scope = std::make_unique<AppScope>(*controller);
        spinUntil([this] { return controller->authPhase() != AuthPhase::booting; });
    }
};

} // namespace korvane::testing
