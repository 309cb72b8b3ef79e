/*
 * Drives slow motion from one clock that runs while the ambient flag is on and something listens.
 * AmbientMotionScope sets that flag from the app's lifecycle, and the clock checks whether to run
 * when the flag or its listeners change. On a tick, a listening AmbientTicker copies the clock's
 * value and tells QML. Stopped time is not counted, so motion resumes where it paused.
 */
#include "app/ui/widgets/ambient_motion.h"

#include "app/theme/tokens.h"

#include <QQuickWindow>

#include <cmath>
#include <utility>

namespace korvane {

void ObservableFlag::set(bool value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    emit changed(value_);
}

ObservableFlag& ambientMotion() {
    static ObservableFlag flag(true);
    return flag;
}

ObservableFlag& animationsDisabled() {
    static ObservableFlag flag(false);
    return flag;
}

namespace {

std::chrono::microseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

AmbientClock::AmbientClock() : now_(steadyNow) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(period));
    connect(&timer_, &QTimer::timeout, this, &AmbientClock::tick);
    // Never removed: the clock lives for the whole run.
    connect(&ambientMotion(), &ObservableFlag::changed, this, &AmbientClock::sync);
}

void AmbientClock::addListener(QObject* listener) {
    if (!listeners_.contains(listener)) {
        listeners_.insert(listener);
        // A listener destroyed without removing itself is dropped here, so the set keeps no
        // dangling pointer and the clock can stop.
        connect(listener, &QObject::destroyed, this, [this, listener] { removeListener(listener); });
    }
    sync();
}

void AmbientClock::removeListener(QObject* listener) {
    if (listeners_.remove(listener)) {
        disconnect(listener, &QObject::destroyed, this, nullptr);
    }
    sync();
}

void AmbientClock::sync() {
    const bool running = ambientMotion().value() && !listeners_.isEmpty();
    if (running && !timer_.isActive()) {
        startedAt_ = now_();
        stopwatchRunning_ = true;
        timer_.start();
    } else if (!running && timer_.isActive()) {
        timer_.stop();
        // Must be read before the flag below is cleared, since elapsed() would then leave out the
        // current run. With 2 s stored and a run of 3 s, this stores 5 s.
        accumulated_ = elapsed();
        stopwatchRunning_ = false;
    }
}

std::chrono::microseconds AmbientClock::elapsed() const {
    if (!stopwatchRunning_) {
        return accumulated_;
    }
    return accumulated_ + (now_() - startedAt_);
}

double AmbientClock::value() const {
    return static_cast<double>(elapsed().count()) / 1'000'000.0;
}

void AmbientClock::setTimeSource(TimeSource source, std::optional<std::chrono::microseconds> elapsedNow) {
    // Read while the old source is still in place; startedAt_ then restarts in the new source's
    // time. A clock at 4 s goes on from 4 s whatever the new source returns first.
    accumulated_ = elapsedNow.value_or(elapsed());
    now_ = std::move(source);
    startedAt_ = now_();
}

AmbientClock& ambientClock() {
    static AmbientClock clock;
    return clock;
}

double breathe(double t, double p) {
    // Folds time into a triangle wave with period 2p. For t = 3 and p = 2, 1.5 is mirrored to 0.5.
    // For t = -1, fmod gives -0.5, which is shifted to 1.5 and mirrored to 0.5 as well.
    double m = std::fmod(t / p, 2.0);
    if (m < 0) {
        m += 2.0;
    }
    if (m >= 1) {
        m = 2.0 - m;
    }
    return KvCurves::easeInOutAt(m);
}

AmbientMotionScope::AmbientMotionScope(QQuickItem* parent) : QQuickItem(parent) {
    connect(&lifecycle_, &AppLifecycleWatch::stateChanged, this, &AmbientMotionScope::follow);
}

void AmbientMotionScope::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange) {
        return;
    }
    lifecycle_.setWindow(value.window);
    follow();
}

void AmbientMotionScope::follow() {
    // Taken out of its window, the scope leaves the switch as it was.
    if (window()) {
        ambientMotion().set(lifecycle_.state() == AppLifecycleState::resumed);
    }
}

AmbientTicker::AmbientTicker(QObject* parent) : QObject(parent) {}

AmbientTicker::~AmbientTicker() {
    // Removing the ticker here lets the clock stop at once if it was the last listener.
    if (listening_) {
        ambientClock().removeListener(this);
    }
}

void AmbientTicker::setRunning(bool running) {
    if (running == running_) {
        return;
    }
    running_ = running;
    emit runningChanged();
    sync();
}

void AmbientTicker::componentComplete() {
    // Until this is set, sync() does not listen, so a `running` value set while QML builds the
    // object has no early effect.
    complete_ = true;
    elapsed_ = ambientClock().value();
    sync();
}

void AmbientTicker::sync() {
    const bool listen = complete_ && running_;
    // Keeps connecting and disconnecting in pairs; a second connection would announce the same
    // tick twice.
    if (listen == listening_) {
        return;
    }
    listening_ = listen;
    AmbientClock& clock = ambientClock();
    if (listen) {
        connect(&clock, &AmbientClock::tick, this, [this] {
            elapsed_ = ambientClock().value();
            emit elapsedChanged();
        });
        clock.addListener(this);
    } else {
        disconnect(&clock, &AmbientClock::tick, this, nullptr);
        clock.removeListener(this);
    }
}

} // namespace korvane
