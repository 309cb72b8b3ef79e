// Entry of GUI test programs: a QGuiApplication for the whole run, offscreen
// with the software renderer unless the environment asks for another platform.
#include "app/ui/testing/qml_render.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    korvane::testing::QmlRender::prepareEnvironment();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
