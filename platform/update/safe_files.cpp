/*
 * Reads, hashes and replaces files through raw descriptors that FileHandle closes. Both replacing
 * functions take one path: TempFile creates a file in the target's folder, writeAll fills it, and
 * commit flushes it, renames it over the target and flushes the folder. A failure before the
 * rename leaves the old target in place, and the TempFile destructor removes the copy. System call
 * failures travel in the ec argument, built from errno.
 */
#include "platform/update/safe_files.h"

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace korvane::update {
namespace {

constexpr std::size_t bufferSize = 65536;

// Reads errno, so it has to run before another system call, a destructor's close included, can
// overwrite the value.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::string toHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high four bits come first, so the byte 0x3f becomes "3f".
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
    }
    return hex;
}

// Loops because write may take fewer bytes than offered: if 60 of 100 are taken, the next round
// offers the last 40. ec is touched only on failure, so callers clear it beforehand; bytes written
// before a failure stay in the file.
bool writeAll(int fd, const char* data, std::size_t size, std::error_code& ec) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ec = lastError();
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A fresh file beside the target, created exclusively (no link can stand in
// its place), removed again unless committed.
class TempFile final {
public:
    // Sharing the target's folder keeps the later rename within one file system. The leading dot
    // makes isPlainFileName refuse these names. On failure path_ stays empty, so the destructor
    // has nothing to remove.
    TempFile(const std::filesystem::path& target, std::error_code& ec) {
        std::string name = (target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
        // mkostemp replaces the X's inside name's own buffer and creates the file with mode 0600;
        // the fchmod below widens that so other users can read the result.
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            ec = lastError();
            return;
        }
        ::fchmod(fd, 0644);
        file_ = FileHandle(fd);
        path_ = name;
    }
    ~TempFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] int fd() const { return file_.get(); }

    void commit(const std::filesystem::path& target, std::error_code& ec) {
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on a file with missing content.
        if (::fsync(file_.get()) != 0) {
            ec = lastError();
            return;
        }
        file_ = FileHandle();
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            ec = lastError();
            return;
        }
        // The temporary name is gone after the rename, so the destructor must not unlink it. An
        // error from syncDirectory comes later still: ec is then set although the target already
        // has the new content.
        path_.clear();
        syncDirectory(target.parent_path(), ec);
    }

private:
    FileHandle file_;
    std::string path_;
};

// Opens a regular file without following a link or blocking on a FIFO
// (O_NONBLOCK stays set); anything else is refused with invalid_argument.
FileHandle openRegular(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& ec) {
    // O_NOFOLLOW covers only the last path component; links among the parent folders are still
    // followed. The type is then checked with fstat on the open descriptor, so swapping the name
    // in between cannot change which file is judged.
    FileHandle file(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!file.valid()) {
        ec = lastError();
        return {};
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        ec = lastError();
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    ec.clear();
    return file;
}

} // namespace

FileHandle::~FileHandle() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Moving a handle onto itself would otherwise close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

// Whoever calls this must close the returned descriptor; the handle itself drops to -1 and its
// destructor does nothing.
int FileHandle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::optional<struct stat> linkStatus(const std::filesystem::path& path, std::error_code& ec) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        ec = lastError();
        return std::nullopt;
    }
    ec.clear();
    return st;
}

FileHandle openRegularForReading(const std::filesystem::path& path, std::error_code& ec) {
    FileHandle file = openRegular(path, O_RDONLY, 0, ec);
    if (!file.valid()) {
        return {};
    }
    // Regular files ignore O_NONBLOCK, but reads should block normally.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    ec.clear();
    return file;
}

// Callers must look at ec to tell the two kinds of nullopt apart: it is clear when the file is too
// large. The limit is tested after each chunk is added, so up to one buffer beyond maxSize may be
// held briefly. With maxSize 10, ten bytes are returned and eleven refused.
std::optional<std::string> readAtMost(int fd, std::size_t maxSize, std::error_code& ec) {
    std::string content;
    std::vector<char> buffer(bufferSize);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ec = lastError();
            return std::nullopt;
        }
        if (n == 0) {
            ec.clear();
            return content;
        }
        content.append(buffer.data(), static_cast<std::size_t>(n));
        if (content.size() > maxSize) {
            ec.clear();
            return std::nullopt;
        }
    }
}

// Hashes from the descriptor's current offset and moves it along, so a file that was just written
// needs a seek back first. The result is empty when ec is set.
std::string sha256Hex(int fd, std::error_code& ec) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(bufferSize);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                break;
            }
            ec = lastError();
            return {};
        }
        if (n == 0) {
            break;
        }
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    ec.clear();
    return toHex(digest.data(), digest.size());
}

std::string sha256Hex(std::string_view data) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return toHex(digest.data(), digest.size());
}

// Upper-case digits are refused. copyFileReplacing compares digests as plain strings, so an
// upper-case one would not match there.
bool isSha256Text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The leading-dot test also rules out "." and "..". An embedded null is refused because a C path
// ends at it, so the system would see a shorter name than the one checked.
bool isPlainFileName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

void writeFileReplacing(const std::filesystem::path& target, std::string_view content, std::error_code& ec) {
    ec.clear();
    TempFile temp(target, ec);
    // Empty content is allowed: writeAll then writes nothing and the target becomes an empty file.
    if (ec || !writeAll(temp.fd(), content.data(), content.size(), ec)) {
        return;
    }
    temp.commit(target, ec);
}

// Copies from sourceFd's current offset to its end and leaves that descriptor open for the caller.
// The size and the digest can each be expected alone, and both are checked on the temporary file,
// so they judge what was stored.
void copyFileReplacing(int sourceFd, const std::filesystem::path& target, std::error_code& ec,
                       std::optional<std::uint64_t> expectedSize, const std::string* expectedSha256) {
    ec.clear();
    TempFile temp(target, ec);
    if (ec) {
        return;
    }
    std::vector<char> buffer(bufferSize);
    while (true) {
        const ssize_t n = ::read(sourceFd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ec = lastError();
            return;
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(temp.fd(), buffer.data(), static_cast<std::size_t>(n), ec)) {
            return;
        }
    }
    if (expectedSize || expectedSha256 != nullptr) {
        struct stat st {};
        if (::fstat(temp.fd(), &st) != 0) {
            ec = lastError();
            return;
        }
        if (expectedSize && static_cast<std::uint64_t>(st.st_size) != *expectedSize) {
            ec = std::make_error_code(std::errc::io_error);
            return;
        }
        if (expectedSha256 != nullptr) {
            // Writing left the offset at the end; without going back, sha256Hex would hash no
            // bytes at all.
            if (::lseek(temp.fd(), 0, SEEK_SET) != 0) {
                ec = lastError();
                return;
            }
            const std::string digest = sha256Hex(temp.fd(), ec);
            if (ec) {
                return;
            }
            if (digest != *expectedSha256) {
                ec = std::make_error_code(std::errc::io_error);
                return;
            }
        }
    }
    temp.commit(target, ec);
}

void syncDirectory(const std::filesystem::path& dir, std::error_code& ec) {
    FileHandle handle(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When the open fails, fsync is skipped, so errno still holds the reason for the open's
    // failure.
    if (!handle.valid() || ::fsync(handle.get()) != 0) {
        ec = lastError();
        return;
    }
    ec.clear();
}

FileHandle openLockFile(const std::filesystem::path& path, std::error_code& ec) {
    return FileHandle(platform::openLockFile(path, 0644, ec));
}

} // namespace korvane::update
