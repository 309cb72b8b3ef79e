#pragma once
// The process's arguments after the program name, as UTF-8, the stand-in
// for the shell's command-line splitter and the UTF-16 conversion.

#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

// From /proc/self/cmdline; see argumentAsUtf8 for each.
[[nodiscard]] std::vector<std::string> commandLineArgumentsUtf8();

// An argument as the runner hands it on: at most 32,767 UTF-16 units of it,
// and empty when it is not valid UTF-8 or the cut splits a surrogate pair
// (which the conversion refuses).
[[nodiscard]] std::string argumentAsUtf8(std::string_view raw);

} // namespace korvane::platform
