#pragma once
// The request/response protocol of korvane_update_call: parsing, the order
// of the checks, the install lock and the response text.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace korvane::updater {

inline constexpr const char* missingRequestText = "Missing request";
inline constexpr const char* validationFailedText =
    "Native update validation failed. Check installation permissions and retry.";
inline constexpr const char* failedSafelyText = "Native updater failed safely.";

// One answered call: the response text (compact JSON, without the final
// NUL) and, for a failure, the internal reason that the text hides.
struct NativeUpdateResponse final {
    std::string text;
    std::string reason;
};

// Answers one request. The executable locator is asked only once the
// request has parsed. Faults other than the library's error values (for
// example std::bad_alloc) are passed on for the boundary to catch.
[[nodiscard]] NativeUpdateResponse answerNativeUpdateRequest(const char* request,
                                                             const std::function<std::filesystem::path()>& executable);

// The boundary: answerNativeUpdateRequest with every fault caught and turned
// into the "failed safely" response. Throws nothing but std::bad_alloc
// from building that last response.
[[nodiscard]] std::string answerAtBoundary(const char* request,
                                           const std::function<std::filesystem::path()>& executable);

// The error response for a text, as the boundary writes it.
[[nodiscard]] std::string errorResponse(std::string_view text);

} // namespace korvane::updater
