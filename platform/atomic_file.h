#pragma once
// Crash-safe file replacement and a cross-process lock for the small state
// files of the platform stand-ins: a reader sees the old file or the new one,
// never a truncated one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::platform {

// Writes the new content beside the target, flushes it to disk and only then
// renames it over the target. Without commit() the target stays untouched
// and the temporary file is removed.
class AtomicFileWriter final {
public:
    // Creates the target's folder (owner only) and the temporary file (mode 0600).
    explicit AtomicFileWriter(std::filesystem::path target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Writes all bytes and flushes them to disk.
    void write(std::string_view bytes);
    // Renames over the target and flushes the folder entry.
    void commit();
    // Gives the content the target's name only when no file has it yet;
    // false when one had.
    bool commitIfAbsent();

    [[nodiscard]] const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Far beyond any store of ours.
inline constexpr std::size_t kMaxStoredFileSize = std::size_t{64} << 20;

// The whole file, or none when it does not exist; other failures throw.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Renames a damaged file aside (".damaged-<UTC time>") so nothing is lost;
// answers the new name.
std::filesystem::path keepAside(const std::filesystem::path& path);

// An exclusive advisory lock on "<target>.lock", held for the object's life,
// that serialises read-modify-write cycles of processes and threads alike
// (each lock opens the file anew).
class FileLock final {
public:
    explicit FileLock(const std::filesystem::path& target);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// Creates the folder and its missing parents, new ones readable by the owner only.
void createPrivateDirectories(const std::filesystem::path& folder);

} // namespace korvane::platform
