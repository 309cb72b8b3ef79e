#pragma once
// Haptic feedback hooks: components name the outcome, a platform backend
// (none on the desktop) plays it; tests listen to `played`.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace korvane {

class KvHaptics final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Kind { selectionClick, lightImpact, mediumImpact, heavyImpact };
    Q_ENUM(Kind)

    using QObject::QObject;
    static KvHaptics* create(QQmlEngine*, QJSEngine*) { return new KvHaptics(); }

    // The device's player, when it has one.
    static void setBackend(std::function<void(Kind)> backend);

    Q_INVOKABLE void play(korvane::KvHaptics::Kind kind);

signals:
    void played(korvane::KvHaptics::Kind kind);
};

} // namespace korvane
