// The app's lifecycle as a window sees it: the application's state counts
// only while the window is shown.
#include "app/ui/widgets/app_lifecycle.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace korvane {
namespace {

TEST(AppLifecycleState, AHiddenOrMinimisedWindowIsHiddenWhateverTheApplication) {
    struct Case {
        Qt::ApplicationState application;
        QWindow::Visibility window;
        AppLifecycleState expected;
    };
    // The window is varied under an active application first, then the application under a shown
    // window. Active with Minimized gives hidden, which shows that the window is decided on before
    // the application.
    const Case cases[] = {
        {Qt::ApplicationActive, QWindow::Windowed, AppLifecycleState::resumed},
        {Qt::ApplicationActive, QWindow::Maximized, AppLifecycleState::resumed},
        {Qt::ApplicationActive, QWindow::FullScreen, AppLifecycleState::resumed},
        {Qt::ApplicationInactive, QWindow::Windowed, AppLifecycleState::inactive},
        {Qt::ApplicationActive, QWindow::Minimized, AppLifecycleState::hidden},
        {Qt::ApplicationActive, QWindow::Hidden, AppLifecycleState::hidden},
        {Qt::ApplicationInactive, QWindow::Minimized, AppLifecycleState::hidden},
        {Qt::ApplicationHidden, QWindow::Windowed, AppLifecycleState::hidden},
        {Qt::ApplicationSuspended, QWindow::Windowed, AppLifecycleState::hidden},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appLifecycleState(c.application, c.window), c.expected) << c.application << " " << c.window;
    }
}

TEST(AppLifecycleWatch, ReportsEachChangeOfTheWindowOnce) {
    auto window = std::make_unique<QWindow>();
    window->resize(100, 100);
    AppLifecycleWatch watch;
    std::vector<AppLifecycleState> seen;
    QObject::connect(&watch, &AppLifecycleWatch::stateChanged, [&](AppLifecycleState s) { seen.push_back(s); });
    // Window changes arrive through the event loop, so this keeps it running until the state is
    // reached. It returns as soon as that happens; the 30 seconds are only the limit for a slow
    // window system.
    const auto reaches = [&](AppLifecycleState s) {
        return QTest::qWaitFor([&] { return watch.state() == s; }, 30'000);
    };

    // A watch starts as hidden and a window not yet shown is hidden too, so setting it changes
    // nothing and must not signal.
    watch.setWindow(window.get());
    EXPECT_EQ(watch.state(), AppLifecycleState::hidden);
    EXPECT_TRUE(seen.empty());

    window->show();
    window->requestActivate();
    ASSERT_TRUE(reaches(AppLifecycleState::resumed));
    window->showMinimized();
    ASSERT_TRUE(reaches(AppLifecycleState::hidden));
    window->showNormal();
    // Showing a window again does not ensure that it gets the input, and without that the state
    // could stay at inactive.
    window->requestActivate();
    ASSERT_TRUE(reaches(AppLifecycleState::resumed));
    // No wait is needed here: destroyed() is emitted inside the destructor and the watch, on the
    // same thread, updates before reset() returns.
    window.reset();
    EXPECT_EQ(watch.state(), AppLifecycleState::hidden);
    // A window being shown may pass through inactive before it has the input.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), AppLifecycleState::hidden);
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a state reported twice in a row";
    // One resumed for each time the window was shown and activated. The whole sequence is not
    // compared, because the number of inactive entries can differ between runs.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AppLifecycleState::resumed), 2);
}

} // namespace
} // namespace korvane
