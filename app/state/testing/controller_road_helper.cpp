// A child process for the crash test: signs in against the stand-in whose
// HTTPS origin and key it is given, connects the first full residential plan,
// prints the local proxy's port and then waits to be killed.

#include "app/state/testing/controller_road.h"

#include "app/data/api.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// The controller and the API are held by reference across suspensions and must outlive the task;
// the key is copied into it.
QCoro::Task<> connectAndWait(korvane::AppController& controller, korvane::KorvaneApi& api, QString key) {
    using namespace korvane;
    using namespace std::chrono_literals;
    // Signing in waits until the controller has left its booting phase; each sleep hands control
    // back to the event loop so that it can get there.
    while (controller.authPhase() == AuthPhase::booting) {
        co_await QCoro::sleepFor(10ms);
    }
    auto verifying = api.verifyApiKey(key);
    auto session = co_await verifying;
    auto signingIn = controller.signIn(session);
    co_await signingIn;
    const auto* membership = controller.activeMembership();
    // A plan is chosen here only if none is active after signing in.
    if (membership == nullptr) {
        for (const auto& candidate : controller.usableMemberships()) {
            if (candidate.residential() != nullptr && candidate.residential()->pool() == ResidentialPool::full) {
                auto selecting = controller.selectMembership(candidate.id());
                co_await selecting;
                break;
            }
        }
    }
    auto connecting = controller.connect();
    co_await connecting;
    // Both are required, because the port printed below is read from the engine and not from the
    // connection's state.
    if (controller.connection().status() != ConnectionStatus::connected || !controller.engine().port()) {
        std::fprintf(stderr, "not connected: %s\n", qPrintable(controller.connection().message().value_or(QString())));
        QCoreApplication::exit(1);
        co_return;
    }
    std::printf("%d\n", *controller.engine().port());
    // Output to a pipe is buffered in full, so without the flush the parent would not see the port
    // while this process stays alive.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: controller_road_helper <https origin> <ca file> <api key>\n");
        return 2;
    }
    korvane::AppConfig config{QString::fromUtf8(argv[1]),
                              QString::fromUtf8(argv[1]) + QStringLiteral("/json"),
                              QString(),
                              {QString::fromUtf8(argv[2])}};
    // Locals are destroyed in reverse order, so the task and the controller go before the road
    // whose objects they use.
    korvane::testing::Road road(config);
    korvane::AppController controller(road.api, *road.engine, road.store, korvane::ControllerTimings{.bootMinimum = {}},
                                      []() -> QCoro::Task<bool> { co_return true; });
    // Declared outside the callback so that the task object lives until exec() returns.
    QCoro::Task<> running;
    // Started from the running event loop, because QCoreApplication::exit() has no effect before
    // exec() has begun.
    QTimer::singleShot(0, [&] { running = connectAndWait(controller, road.api, QString::fromUtf8(argv[3])); });
    return app.exec();
}
