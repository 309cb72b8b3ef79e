#pragma once
// Motion helpers for QML (the singleton KvMotion): entry delays of lists,
// the breathing curve and the two switches that stop motion.

#include <QObject>
#include <QQmlEngine>

namespace korvane {

// The entry delay in milliseconds of the index-th item of a list whose items
// enter one after another: stepMs × min(index, maxSteps).
[[nodiscard]] int stagger(int index, int stepMs, int maxSteps = 10);

class KvMotion final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ambientMotion READ ambientMotion NOTIFY ambientMotionChanged)
    Q_PROPERTY(bool animationsDisabled READ animationsDisabled NOTIFY animationsDisabledChanged)
public:
    explicit KvMotion(QObject* parent = nullptr);

    [[nodiscard]] static bool ambientMotion();
    [[nodiscard]] static bool animationsDisabled();

    Q_INVOKABLE [[nodiscard]] static int stagger(int index, int stepMs, int maxSteps = 10) {
        return korvane::stagger(index, stepMs, maxSteps);
    }
    Q_INVOKABLE [[nodiscard]] static double breathe(double t, double p);

signals:
    void ambientMotionChanged();
    void animationsDisabledChanged();
};

} // namespace korvane
