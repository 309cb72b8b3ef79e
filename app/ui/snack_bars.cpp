#include "app/ui/snack_bars.h"

#include <QSet>

namespace korvane {

SnackBarHost::SnackBarHost(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
}

SnackBarHost* SnackBarHost::of(const QObject* context) {
    std::deque<const QObject*> pending{context};
    QSet<const QObject*> seen;
    while (!pending.empty()) {
        const QObject* object = pending.front();
        pending.pop_front();
        if (object == nullptr || seen.contains(object))
            continue;
        seen.insert(object);
        if (auto* host = qobject_cast<SnackBarHost*>(const_cast<QObject*>(object)))
            return host;
        for (QObject* child : object->children()) {
            if (auto* host = qobject_cast<SnackBarHost*>(child))
                return host;
        }
        pending.push_back(object->parent());
        if (object->isQuickItemType())
            pending.push_back(object->property("parent").value<QObject*>());
    }
    return nullptr;
}

void SnackBarHost::show(const QString& text, int durationMs) {
    waiting_.push_back({text, durationMs});
    if (!showing_)
        next();
}

void SnackBarHost::hideCurrent() {
    if (!showing_)
        return;
    timer_.stop();
    showing_ = false;
    emit currentChanged();
    next();
}

void SnackBarHost::next() {
    if (waiting_.empty())
        return;
    current_ = waiting_.front();
    waiting_.pop_front();
    showing_ = true;
    ++serial_;
    timer_.start(current_.durationMs);
    emit currentChanged();
}

} // namespace korvane
