/*
 * Hands each haptic request to one process-wide player, if one is set, and then emits the signal
 * whether or not a player ran.
 */
#include "app/ui/components/haptics.h"

namespace korvane {

namespace {
std::function<void(KvHaptics::Kind)>& backend() {
    static std::function<void(KvHaptics::Kind)> player;
    return player;
}
} // namespace

void KvHaptics::setBackend(std::function<void(Kind)> player) {
    backend() = std::move(player);
}

void KvHaptics::play(Kind kind) {
    if (backend()) {
        backend()(kind);
    }
    emit played(kind);
}

} // namespace korvane
