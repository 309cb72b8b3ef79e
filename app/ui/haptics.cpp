/*
 * Passes feedback to one recorder kept in a function-local static; while that is empty, the
 * feedback is dropped.
 */
#include "app/ui/haptics.h"

#include <utility>

namespace korvane {
namespace {

Haptics::Recorder& recorder() {
    static Haptics::Recorder instance;
    return instance;
}

} // namespace

void Haptics::setRecorder(Recorder r) {
    recorder() = std::move(r);
}

void Haptics::emitFeedback(HapticFeedback feedback) {
    if (recorder()) {
        recorder()(feedback);
    }
}

} // namespace korvane
