// Test entry: a Qt application object exists for the whole run, so tests can
// spin the event loop (testing::waitForTask in app/testing/wait_task.h)
// and use Qt Network; the run ends the way the app's event loop ends.
// Tests of views get a QGuiApplication (korvane_test(... GUI)), tests of
// the runner's widgets a QApplication (WIDGETS).
#if defined(KORVANE_WIDGETS_TEST)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(KORVANE_GUI_TEST)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include "app/testing/app_exit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    korvane::testing::endLikeTheApp();
    return result;
}
