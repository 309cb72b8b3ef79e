#pragma once
// The app's slow, continuous motion runs on one shared clock that stops while
// the app is not in the foreground or nothing listens: the switch
// (ambientMotion), the item that sets it from the app's lifecycle
// (AmbientMotionScope), the clock (ambientClock) and the easing `breathe`.

#include "app/ui/widgets/app_lifecycle.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace korvane {

// An observable boolean that notifies when its value changes.
class ObservableFlag final : public QObject {
    Q_OBJECT
public:
    explicit ObservableFlag(bool value) : value_(value) {}
    [[nodiscard]] bool value() const { return value_; }
    void set(bool value);
signals:
    void changed(bool value);

private:
    bool value_;
};

// True while ambient motion may run; created true.
[[nodiscard]] ObservableFlag& ambientMotion();

// The platform's request to turn animations off (Qt has no such setting of
// its own; a platform backend sets it). Created false.
[[nodiscard]] ObservableFlag& animationsDisabled();

// The shared clock: a stopwatch that runs, and a timer that ticks every
// 33,333 µs (33 ms, Qt's timer resolution; the value comes from the
// stopwatch), only while ambient motion is on and something listens.
class AmbientClock final : public QObject {
    Q_OBJECT
public:
    // Monotonic time; tests inject their own to freeze or move it.
    using TimeSource = std::function<std::chrono::microseconds()>;
    static constexpr std::chrono::microseconds period{33'333};

    AmbientClock();

    void addListener(QObject* listener);
    void removeListener(QObject* listener);

    // The stopwatch's elapsed time in seconds.
    [[nodiscard]] double value() const;
    [[nodiscard]] bool hasTimer() const { return timer_.isActive(); }
    [[nodiscard]] qsizetype listenerCount() const { return listeners_.size(); }

    // Replaces the time source; the elapsed time so far is kept, or becomes
    // `elapsed` when given.
    void setTimeSource(TimeSource source, std::optional<std::chrono::microseconds> elapsed = std::nullopt);

signals:
    // Every tick: listeners read value() and derive their phases from it.
    void tick();

private:
    void sync();
    [[nodiscard]] std::chrono::microseconds elapsed() const;

    TimeSource now_;
    QSet<QObject*> listeners_;
    QTimer timer_;
    std::chrono::microseconds accumulated_{0};
    std::chrono::microseconds startedAt_{0};
    bool stopwatchRunning_ = false;
};

// The one clock of the run.
[[nodiscard]] AmbientClock& ambientClock();

// 0 → 1 over the half-period p, back to 0 over the next p, eased in and out.
[[nodiscard]] double breathe(double t, double p);

// Sets ambientMotion from the app's lifecycle as the item's window sees it:
// on only while resumed. The root view places it around the screen gate.
class AmbientMotionScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit AmbientMotionScope(QQuickItem* parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void follow();

    AppLifecycleWatch lifecycle_;
};

// Listens to the clock while `running` (and enabled) and republishes its
// value as `elapsed` on every tick.
class AmbientTicker : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
public:
    explicit AmbientTicker(QObject* parent = nullptr);
    ~AmbientTicker() override;

    [[nodiscard]] bool running() const { return running_; }
    void setRunning(bool running);
    [[nodiscard]] double elapsed() const { return elapsed_; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void runningChanged();
    void elapsedChanged();

private:
    void sync();

    bool running_ = true;
    bool complete_ = false;
    bool listening_ = false;
    double elapsed_ = 0;
};

} // namespace korvane
