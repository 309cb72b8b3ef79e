#pragma once
// Crash-safe file replacement and a cross-process lock for the small state
// files of the platform stand-ins: a reader sees the old file or the new one,
// never a truncated one.

#include <filesystem>
#include <optional>
#include <stdexcept>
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
inline constexpr std::size_t maxStoredFileSize = std::size_t{64} << 20;

// A stored file that is not a regular file, or larger than its reader
// allows: damage, to be handled as content that does not parse.
class UnusableFile final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file, or none when it does not exist. Only a regular file of at
// most maxSize bytes is read, and the open never waits on a FIFO or device:
// anything else throws UnusableFile. Other failures throw std::system_error.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                                       std::size_t maxSize = maxStoredFileSize);

// What a store does when it opens over its file: under the file's lock,
// which every writer holds while its temporary file exists, it removes the
// temporaries ("<file>.tmp-XXXXXX") of writes killed before their rename.
// Best effort: nothing is created and no failure passes on.
void openStore(const std::filesystem::path& file);

// Renames a damaged file aside (".damaged-<UTC time>") so nothing is lost;
// answers the new name.
std::filesystem::path keepAside(const std::filesystem::path& path);

// The tree's whole-file lock (platform/file_lock.h), exclusive, on
// "<target>.lock", held for the object's life: it serialises
// read-modify-write cycles of processes and threads alike (each lock opens
// the file anew). A link, FIFO or device under that name is refused.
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
