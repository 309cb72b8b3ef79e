#pragma once
// Window width classes and page margins (SizeClass, LayoutX); the views
// PageScaffold and MaxWidth beside this file use them.

#include <QObject>
#include <QQmlEngine>

namespace korvane {

enum class SizeClass { compact, medium, expanded };

// What the views derive from the window's logical width.
namespace layoutx {
[[nodiscard]] SizeClass sizeClass(qreal width);
[[nodiscard]] bool isNarrow(qreal width);
[[nodiscard]] qreal pagePadding(qreal width);
} // namespace layoutx

// QML's LayoutX: views pass the width of their window (Window.width), so a
// resize re-evaluates what reads it.
class LayoutX final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE [[nodiscard]] static int sizeClass(qreal width) { return static_cast<int>(layoutx::sizeClass(width)); }
    Q_INVOKABLE [[nodiscard]] static bool isNarrow(qreal width) { return layoutx::isNarrow(width); }
    Q_INVOKABLE [[nodiscard]] static qreal pagePadding(qreal width) { return layoutx::pagePadding(width); }
};

// QML's SizeClass.compact etc. (QML reads only capitalised enum values).
class SizeClassRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SizeClass)
    QML_SINGLETON
    Q_PROPERTY(int compact READ compact CONSTANT)
    Q_PROPERTY(int medium READ medium CONSTANT)
    Q_PROPERTY(int expanded READ expanded CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static int compact() { return static_cast<int>(SizeClass::compact); }
    [[nodiscard]] static int medium() { return static_cast<int>(SizeClass::medium); }
    [[nodiscard]] static int expanded() { return static_cast<int>(SizeClass::expanded); }
};

} // namespace korvane
