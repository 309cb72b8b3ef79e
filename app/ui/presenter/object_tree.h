#pragma once
// Finding what lies above an object in a view tree. Objects that QML makes
// have two parents: the QObject one and, for items, the visual one (their
// "parent" property). A list's delegate reaches the root only through its
// visual parents, a window's root item only through its QObject parent, so
// lookups search both, nearest first.

#include <QObject>

#include <functional>

namespace korvane {

// The first non-null answer of `match` for `start` and the objects above it,
// breadth first over both kinds of parent; null when none answers.
[[nodiscard]] QObject* findUpward(const QObject* start, const std::function<QObject*(QObject*)>& match);

} // namespace korvane
