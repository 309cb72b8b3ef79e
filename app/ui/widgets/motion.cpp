/*
 * Computes capped list delays and gives QML two shared flags and the breathing curve, relaying the
 * flags' change signals so that bindings re-evaluate.
 */
#include "app/ui/widgets/motion.h"

#include "app/ui/widgets/ambient_motion.h"

#include <algorithm>

namespace korvane {

int stagger(int index, int stepMs, int maxSteps) {
    // With stepMs 40 and maxSteps 10, index 3 waits 120 ms and index 25 waits 400.
    return stepMs * std::min(index, maxSteps);
}

KvMotion::KvMotion(QObject* parent) : QObject(parent) {
    connect(&korvane::ambientMotion(), &ObservableFlag::changed, this, &KvMotion::ambientMotionChanged);
    connect(&korvane::animationsDisabled(), &ObservableFlag::changed, this, &KvMotion::animationsDisabledChanged);
}

bool KvMotion::ambientMotion() {
    return korvane::ambientMotion().value();
}

bool KvMotion::animationsDisabled() {
    return korvane::animationsDisabled().value();
}

double KvMotion::breathe(double t, double p) {
    return korvane::breathe(t, p);
}

} // namespace korvane
