#pragma once
// The fixture of the screen presenters' tests: a controller over the fakes
// (controller_fixture.h) that counts its notifications.

#include "app/data/store.h"
#include "app/state/app_controller.h"
#include "app/state/testing/controller_fakes.h"
#include "app/ui/testing/controller_fixture.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvane::testing {

// How many times a signal has been emitted since this call.
template <typename Object, typename Signal>
std::shared_ptr<int> countOf(Object* object, Signal signal) {
    auto count = std::make_shared<int>(0);
    QObject::connect(object, signal, [count] { ++*count; });
    return count;
}

class ScreenTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (controller) {
            EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
        }
    }

    AppController& start() { return counted(fixture.signedOut()); }

    // Signed in with this catalogue and these settings; `active` becomes the active plan.
    AppController& signedIn(MembershipCatalog catalog, const std::optional<QString>& active = std::nullopt,
                            const ProxySettings& settings = ProxySettings::defaults()) {
        return counted(fixture.signedIn(std::move(catalog), active, settings));
    }

    ControllerFixture fixture;
    FakeApi& api = fixture.api;
    FakeEngine& engine = fixture.engine;
    PersistentStore* const store = &fixture.store;
    std::unique_ptr<AppController>& controller = fixture.controller;
    int notifications = 0;

private:
    AppController& counted(AppController& c) {
        QObject::connect(&c, &AppController::changed, [this] { ++notifications; });
        return c;
    }
};

} // namespace korvane::testing
