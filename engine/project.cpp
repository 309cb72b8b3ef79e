/*
 * Finds the project folder, placing a relative one beside the program's executable.
 */
#include "engine/project.h"

#include <system_error>

namespace korvane::engine {

std::filesystem::path programFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the result is empty and a relative folder stays relative.
    return error ? std::filesystem::path() : program.parent_path();
}

EngineProject::EngineProject(const std::filesystem::path& folder)
    : folder_(folder.is_absolute() ? folder : programFolder() / folder) {}

} // namespace korvane::engine
