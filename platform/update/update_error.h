#pragma once
// The one failure type of the application-update framework: a short text
// naming what went wrong.

#include <stdexcept>
#include <string>

namespace korvane::update {

class UpdateError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UpdateError with the text and the system's description of errno.
[[noreturn]] void throwSystemError(const std::string& what, int error);

} // namespace korvane::update
