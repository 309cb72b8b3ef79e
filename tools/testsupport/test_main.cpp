// Test entry: a Qt application object exists for the whole run, so tests can
// spin the event loop (testing::waitForTask in tools/testsupport/wait_task.h) and use Qt Network.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
