// Test entry: a Qt application object exists for the whole run, so tests can
// spin the event loop (testing::waitForTask in tools/testsupport/wait_task.h) and use Qt Network.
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
#include <gtest/gtest.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>

// Checked before Qt ends, fontconfig's font cache looks leaked: it sits
// behind offset-encoded pointers until Qt hands it back.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef __SANITIZE_ADDRESS__
    // Leaks are looked for now, while Qt's threads are idle, instead of at
    // exit, where the threads that the static destructors end may still be
    // leaving and the sanitizer's tracer has crashed on one.
    __lsan_do_leak_check();
#endif
    return result;
}
