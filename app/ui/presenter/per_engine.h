#pragma once
// One object per QML engine, given by whoever loads views into that engine
// before it loads them: the instance a C++-owned QML singleton's create()
// hands out. Several engines in one process (tests, the render tool) each
// see their own; an engine that goes takes its entry along, so a later
// engine at the same address starts with none.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace korvane {

template <class T>
class PerEngine final {
public:
    PerEngine() = delete;

    // Replaces what `engine` had; the views it has built keep theirs.
    static void provide(QQmlEngine& engine, T& object) {
        if (!entries().contains(&engine)) {
            QObject::connect(&engine, &QObject::destroyed, [key = &engine] { entries().remove(key); });
        }
        entries().insert(&engine, &object);
    }

    // None when nothing was given for `engine`, or it has gone.
    [[nodiscard]] static T* find(const QQmlEngine* engine) { return entries().value(engine).data(); }

    // For create(): the engine must not delete an object that its owner frees.
    [[nodiscard]] static T* asSingleton(T* object) {
        if (object != nullptr) {
            QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        }
        return object;
    }

private:
    static QHash<const QQmlEngine*, QPointer<T>>& entries() {
        static QHash<const QQmlEngine*, QPointer<T>> map;
        return map;
    }
};

} // namespace korvane
