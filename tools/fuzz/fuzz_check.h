#pragma once
// What every fuzz target uses to state what must hold for any input.

namespace korvane::fuzz {

// Stops the run as a crash, which libFuzzer reports with the input.
inline void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace korvane::fuzz
