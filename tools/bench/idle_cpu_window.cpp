// idle_cpu_window: the yardsticks of idle_cpu, Qt Quick windows of the app's
// size, drawn by the scene graph backend that the app's engine takes on this
// desktop. Without arguments: one still rectangle. With --square: the least
// the connected power button can cost, one opaque square of the button's
// size (245 pixels in a 1280x720 window) redrawn on every tick of a 33 ms
// timer.

#include "engine/engine.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstring>

int main(int argc, char** argv) {
    const bool square = argc > 1 && std::strcmp(argv[1], "--square") == 0;
    QGuiApplication app(argc, argv);
    if (const auto api = korvane::engine::chooseGraphicsApi(); api != QSGRendererInterface::Unknown) {
        QQuickWindow::setGraphicsApi(api);
    }
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    id: window
    property bool square: false
    title: "idle_cpu_window"
    width: 1280
    height: 720
    visible: true
    Rectangle {
        anchors.fill: parent
        color: "#0B0F17"
    }
    Rectangle {
        property int tick: 0
        visible: window.square
        x: 433
        y: 83
        width: 245
        height: 245
        color: Qt.rgba(0.24, 0.45 + 0.002 * (tick % 100), 0.47, 1)
        Timer {
            interval: 33
            repeat: true
            running: window.square
            onTriggered: parent.tick++
        }
    }
}
)");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    engine.rootObjects().first()->setProperty("square", square);
    return QGuiApplication::exec();
}
