#pragma once
// Haptic feedback, which marks the outcome of input. Desktops have no
// actuator, so the service does nothing unless a test records it.

#include <QObject>
#include <QQmlEngine>

#include <functional>

namespace korvane {

enum class HapticFeedback { heavyImpact, mediumImpact, lightImpact, selectionClick };

class Haptics final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Refused input.
    Q_INVOKABLE static void heavyImpact() { emitFeedback(HapticFeedback::heavyImpact); }
    // An API key accepted, a connection established.
    Q_INVOKABLE static void mediumImpact() { emitFeedback(HapticFeedback::mediumImpact); }
    // The power button.
    Q_INVOKABLE static void lightImpact() { emitFeedback(HapticFeedback::lightImpact); }
    // Every other tappable component.
    Q_INVOKABLE static void selectionClick() { emitFeedback(HapticFeedback::selectionClick); }

    using Recorder = std::function<void(HapticFeedback)>;
    // Tests see every feedback through this; an empty recorder ends it.
    static void setRecorder(Recorder recorder);

private:
    static void emitFeedback(HapticFeedback feedback);
};

} // namespace korvane
