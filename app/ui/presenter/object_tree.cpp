/*
 * Searches upward from an object with a queue, testing each object before queueing its parents.
 */
#include "app/ui/presenter/object_tree.h"

#include <QSet>
#include <QVariant>

#include <deque>

namespace korvane {

QObject* findUpward(const QObject* start, const std::function<QObject*(QObject*)>& match) {
    // Parents are handed out non-const; so is the start, as one of them.
    std::deque<QObject*> pending{const_cast<QObject*>(start)};
    // An item's two parents are often the same object or meet higher up; this keeps match from
    // being asked twice about one object.
    QSet<QObject*> seen;
    while (!pending.empty()) {
        QObject* object = pending.front();
        pending.pop_front();
        if (object == nullptr || seen.contains(object)) {
            continue;
        }
        seen.insert(object);
        if (QObject* found = match(object)) {
            return found;
        }
        pending.push_back(object->parent());
        // Only Quick items have a visual parent to follow.
        if (object->isQuickItemType()) {
            pending.push_back(object->property("parent").value<QObject*>());
        }
    }
    return nullptr;
}

} // namespace korvane
