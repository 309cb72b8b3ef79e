#pragma once
// The running Windows version, read where Windows keeps it
// (HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion); this platform's
// registry stand-in holds the same values under HKEY_CURRENT_USER.

#include <string>

namespace korvane::platform {

inline constexpr const char* windowsVersionKey = R"(Software\Microsoft\Windows NT\CurrentVersion)";

// Major, minor and build number joined by "." ("10.0.22631"); a value that
// is missing or of the wrong type reads as that of a current Windows 11.
[[nodiscard]] std::string windowsVersion();

} // namespace korvane::platform
