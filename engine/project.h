#pragma once
// The engine's project: the folder that holds the app library "app.so" and
// the app's assets, and the entry arguments handed to the app.

#include <filesystem>
#include <string>
#include <vector>

namespace korvane::engine {

class EngineProject final {
public:
    // A relative folder lies beside the running program.
    explicit EngineProject(const std::filesystem::path& folder);

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    [[nodiscard]] std::filesystem::path appLibrary() const { return folder_ / "app.so"; }
    [[nodiscard]] std::filesystem::path assets() const { return folder_ / "assets"; }

    // Handed to the app's entry point, which takes none and ignores them.
    void setEntryArguments(std::vector<std::string> arguments) { entryArguments_ = std::move(arguments); }
    [[nodiscard]] const std::vector<std::string>& entryArguments() const { return entryArguments_; }

private:
    std::filesystem::path folder_;
    std::vector<std::string> entryArguments_;
};

// The folder of the running program.
[[nodiscard]] std::filesystem::path programFolder();

} // namespace korvane::engine
