// idle_cpu_window: the yardstick of idle_cpu, a Qt Quick window of the app's
// size with one rectangle in it, on Qt's own choice of scene graph backend.

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
Window {
    title: "idle_cpu_window"
    width: 1280
    height: 720
    visible: true
    Rectangle {
        anchors.fill: parent
        color: "#0B0F17"
    }
}
)");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    return QGuiApplication::exec();
}
