#pragma once
// A restartable one-shot pause (the search field's debounce); tests replace
// the Qt timer with one they fire by hand.

#include <QTimer>

#include <chrono>
#include <functional>

namespace korvane {

class PauseTimer {
public:
    virtual ~PauseTimer() = default;
    // Replaces a pending pause.
    virtual void start(std::chrono::milliseconds pause, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
};

class QtPauseTimer final : public PauseTimer {
public:
    QtPauseTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_) {
                std::exchange(fire_, nullptr)();
            }
        });
    }
    void start(std::chrono::milliseconds pause, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.start(pause);
    }
    void cancel() override {
        timer_.stop();
        fire_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

} // namespace korvane
