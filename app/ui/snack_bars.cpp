/*
 * Queues messages and shows them one at a time. Both show functions append to waiting_ and call
 * next only when nothing is showing; next takes the front entry and starts the timer, whose
 * timeout runs hideCurrent, which calls next again until the queue is empty.
 */
#include "app/ui/snack_bars.h"

#include "app/ui/presenter/object_tree.h"

namespace korvane {

SnackBarHost::SnackBarHost(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
}

SnackBarHost* SnackBarHost::of(const QObject* context) {
    // The cast holds because the callback returns nothing but a SnackBarHost or null.
    return static_cast<SnackBarHost*>(findUpward(context, [](QObject* object) -> QObject* {
        if (auto* host = qobject_cast<SnackBarHost*>(object)) {
            return host;
        }
        for (QObject* child : object->children()) {
            if (auto* host = qobject_cast<SnackBarHost*>(child)) {
                return host;
            }
        }
        return nullptr;
    }));
}

void SnackBarHost::show(const QString& text, int durationMs) {
    waiting_.push_back({.text = text, .durationMs = durationMs, .confirmation = false, .over = nullptr});
    if (!showing_) {
        next();
    }
}

void SnackBarHost::showConfirmation(const QString& text, int durationMs, QQuickItem* over) {
    waiting_.push_back({.text = text, .durationMs = durationMs, .confirmation = true, .over = over});
    if (!showing_) {
        next();
    }
}

void SnackBarHost::hideCurrent() {
    if (!showing_) {
        return;
    }
    timer_.stop();
    // current_ keeps its entry, so confirmation and over still describe the bar while it fades
    // out.
    showing_ = false;
    emit currentChanged();
    next();
}

void SnackBarHost::next() {
    if (waiting_.empty()) {
        return;
    }
    current_ = waiting_.front();
    waiting_.pop_front();
    showing_ = true;
    ++serial_;
    timer_.start(current_.durationMs);
    emit currentChanged();
}

} // namespace korvane
