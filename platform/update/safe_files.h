#pragma once
// Linux file primitives for code that writes into folders others may also
// write to: no final link is ever followed, names are replaced by renaming a
// fresh file over them, and locks are whole-file open-file-description locks.

#include "platform/file_lock.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace korvane::update {

// An owned file descriptor, closed with the object.
class FileHandle final {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// The path's own metadata (lstat); nullopt with ec set when it cannot be read.
[[nodiscard]] std::optional<struct stat> linkStatus(const std::filesystem::path& path, std::error_code& ec);

// Opens an existing file for reading. The final component must not be a link
// and the opened file must be a regular file; FIFOs and devices never block
// the open. ENOENT, ELOOP (a link) or EINVAL (not a regular file) on refusal.
[[nodiscard]] FileHandle openRegularForReading(const std::filesystem::path& path, std::error_code& ec);

// The rest of the file, read to its end; nullopt when it holds more than
// maxSize bytes. nullopt with ec set on a read error.
[[nodiscard]] std::optional<std::string> readAtMost(int fd, std::size_t maxSize, std::error_code& ec);

// SHA-256 of the rest of the file as 64 lower-case hex digits, streamed
// through one 65,536-byte buffer. A broken pipe counts as the end of data.
[[nodiscard]] std::string sha256Hex(int fd, std::error_code& ec);
[[nodiscard]] std::string sha256Hex(std::string_view data);
// Whether the text is a digest as sha256Hex writes it.
[[nodiscard]] bool isSha256Text(std::string_view text);
// A file name of one folder itself: no folder part, nothing hidden.
[[nodiscard]] bool isPlainFileName(std::string_view name);

// Writes the content to a fresh temporary file beside the target, flushes it
// and renames it over the target: a link or foreign file under the name is
// replaced, never written through, and a crash never leaves a partial target.
void writeFileReplacing(const std::filesystem::path& target, std::string_view content, std::error_code& ec);

// As writeFileReplacing, with the content read from an open file. When
// expectedSha256 is given, the copy's length and digest are checked before the
// rename and a mismatch (EIO) leaves the target untouched.
void copyFileReplacing(int sourceFd, const std::filesystem::path& target, std::error_code& ec,
                       std::optional<std::uint64_t> expectedSize = std::nullopt,
                       const std::string* expectedSha256 = nullptr);

// Flushes a folder's entries (after a rename into it).
void syncDirectory(const std::filesystem::path& dir, std::error_code& ec);

// The tree's one whole-file lock (platform/file_lock.h).
using platform::lockWholeFile;
using platform::tryLockWholeFile;

// platform::openLockFile, readable by others, as a handle.
[[nodiscard]] FileHandle openLockFile(const std::filesystem::path& path, std::error_code& ec);

} // namespace korvane::update
