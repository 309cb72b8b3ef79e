// The engine without an app of its own: a missing app library, the frame
// callback of a hidden view, and the exit request that holds a close back.

#include "engine/engine.h"

#include "tools/testsupport/test_env.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace korvane::engine {
namespace {

// Tests `done` before handling events, so a condition that already holds returns at once. There is
// no deadline: a condition that never becomes true keeps the test running instead of failing it.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

// A root that adds nothing to the scene and only remembers the item it was mounted under, so a
// test can compare that with the view's content item.
class EmptyRoot final : public RootView {
public:
    void mount(QQmlEngine&, QQuickItem& parent) override { mountedIn = &parent; }
    QQuickItem* mountedIn = nullptr;
};

// A top-level window that offers its events to the engine as the runner does.
class HostWindow final : public QWindow {
public:
    explicit HostWindow(Engine& engine) : engine_(engine) {}
    int closes = 0;

protected:
    // The engine sees each event first. An event it takes reaches neither the counter nor QWindow,
    // so `closes` counts only the closes the engine let through.
    bool event(QEvent* event) override {
        if (engine_.handleTopLevelEvent(this, event)) {
            return true;
        }
        if (event->type() == QEvent::Close) {
            ++closes;
        }
        return QWindow::event(event);
    }

private:
    // Not owned: the tests declare the engine before the window, so it is destroyed after it.
    Engine& engine_;
};

class EngineTest : public ::testing::Test {
protected:
    // Must stay above `project`, whose initializer reads the path; members are initialized in the
    // order of declaration.
    testing::TempDir dir;
    EngineProject project{dir.path()};
};

TEST(GraphicsBackend, DriversThatRasteriseOnTheCpuAreToldFromGpus) {
    struct Case {
        const char* renderer;
        bool onCpu;
    };
    // The AMD name also contains "LLVM 15.0.6", as the llvmpipe one does, so a match on "LLVM"
    // alone would get one of the two wrong.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"", true}, // no driver at all
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(drawsOnCpu(c.renderer), c.onCpu);
    }
}

TEST_F(EngineTest, AProjectWithoutTheAppLibraryHasNoEngine) {
    // Nothing is put into the project folder, so the controller has to construct without an app
    // and report that through null pointers.
    ViewController controller(320, 200, project);
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
}

TEST_F(EngineTest, AHiddenViewDrawsItsFirstFrameOnceTheAppHasARoot) {
    Engine engine(project, QSize(320, 200));
    int frames = 0;
    engine.setNextFrameCallback([&] { ++frames; });
    QCoreApplication::processEvents();
    EXPECT_EQ(frames, 0); // no root view, no frame of the app

    auto root = std::make_unique<EmptyRoot>();
    // Ownership moves into the engine on the next line; this pointer is only good while the engine
    // keeps the root.
    auto* mounted = root.get();
    engine.runApp(std::move(root));
    EXPECT_EQ(mounted->mountedIn, engine.view().contentItem());
    // The window is never shown, so the frames awaited below come without any exposure.
    EXPECT_FALSE(engine.view().isExposed());
    spinUntil([&] { return frames == 1; });
    // The test does nothing else to ask for another frame, so reaching 2 shows that registering
    // the callback is enough to have it run.
    engine.addPostFrameCallback([&] { ++frames; });
    spinUntil([&] { return frames == 2; });
}

TEST_F(EngineTest, ACloseBecomesAnExitRequestThatTheAppAnswers) {
    Engine engine(project, QSize(320, 200));
    HostWindow window(engine);
    window.show();

    // Keeps the responders, so that the test can answer after the handler has returned.
    std::vector<std::function<void(ExitResponse)>> asked;
    engine.setExitRequestHandler([&](std::function<void(ExitResponse)> respond) { asked.push_back(respond); });
    QCloseEvent first;
    QCoreApplication::sendEvent(&window, &first);
    // Qt creates events as accepted, so a false here means that the close was actively refused.
    EXPECT_FALSE(first.isAccepted());
    QCloseEvent again; // one request at a time
    QCoreApplication::sendEvent(&window, &again);
    spinUntil([&] { return !asked.empty(); });
    // One more turn of the loop gives a wrongly queued second request the chance to arrive before
    // the count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(window.closes, 0);

    asked.back()(ExitResponse::cancel);
    // An answer may take effect only in the event loop, so the loop runs before the test concludes
    // that cancel closed nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.closes, 0);

    QCloseEvent second;
    QCoreApplication::sendEvent(&window, &second);
    // The second close asks anew, which shows that the cancelled request no longer blocks later
    // ones.
    spinUntil([&] { return asked.size() == 2; });
    asked.back()(ExitResponse::exit);
    asked.back()(ExitResponse::cancel); // only the first answer counts
    spinUntil([&] { return window.closes == 1; });

    // Nobody listens: a close goes through at once.
    engine.setExitRequestHandler({});
    HostWindow other(engine);
    QCloseEvent direct;
    QCoreApplication::sendEvent(&other, &direct);
    // Checked without running the loop: the close must pass within sendEvent itself.
    EXPECT_EQ(other.closes, 1);
}

TEST_F(EngineTest, AnExitTheAppAsksForReachesTheHostFromTheEventLoopWithoutAnExitRequest) {
    Engine engine(project, QSize(320, 200));
    int requests = 0;
    int exits = 0;
    engine.setExitRequestHandler([&](std::function<void(ExitResponse)>) { ++requests; });
    engine.setApplicationExitHandler([&] { ++exits; });
    engine.exitApplication();
    EXPECT_EQ(exits, 0); // never inside the app's own call
    spinUntil([&] { return exits == 1; });
    // Another turn of the loop would reveal a second exit or a late request.
    QCoreApplication::processEvents();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(requests, 0);
}

} // namespace
} // namespace korvane::engine
