/*
 * Opens a zip package from a file descriptor, checks its whole entry list against the limits and
 * naming rules, and can then extract it. Both path-based ways in end in the open that takes a
 * FileHandle, which alone builds an archive; openVerified first compares length and digest on that
 * same descriptor. The entries recorded there, with their sizes, are what extractTo relies on
 * later, so a check dropped from open is not made up for during extraction. The zip handle stays
 * open for the archive's lifetime, because extraction reads the contents through it.
 */
#include "platform/update/package_archive.h"

#include "platform/update/install_location.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace korvane::update {
namespace {

// The header holds the handle as void* and so does without zip.h; this is the way back to the
// libzip type.
zip_t* asZip(void* zip) {
    return static_cast<zip_t*>(zip);
}

// Relative, slash-separated, no empty, "." or ".." component, no backslash
// (another system's separator), no control characters.
bool safeEntryName(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return false;
    }
    // One final slash marks a folder and is dropped: "a/" is checked as "a". "a//" keeps a slash,
    // and its empty last component is refused.
    if (name.back() == '/') {
        name.remove_suffix(1);
    }
    std::size_t start = 0;
    // The <= gives a name that still ends in a slash one more round, which finds the empty
    // component. For "a/b" the parts start at 0 and 2, then start is 4, past the size of 3, and
    // the loop ends.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    // Unsigned, so that the bytes of non-ASCII UTF-8 characters count as 0x80 and above rather
    // than as negative values below 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') {
            return false;
        }
    }
    return true;
}

// Holds the whole entry in memory, so the caller must bound the size first. A short read counts as
// a failure.
std::string readEntry(zip_t* zip, unsigned long long index, unsigned long long size) {
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (file == nullptr) {
        throw UpdateError("Cannot read a package entry");
    }
    std::string content(static_cast<std::size_t>(size), '\0');
    const zip_int64_t n = zip_fread(file, content.data(), size);
    zip_fclose(file);
    if (n < 0 || static_cast<unsigned long long>(n) != size) {
        throw UpdateError("Cannot read a package entry");
    }
    return content;
}

void makeDirectory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        throwSystemError("Cannot create " + path.string(), errno);
    }
    // mkdir also reports EEXIST for a file or a link, so the kind is checked here. lstat does not
    // follow links: a link to a folder is refused, too.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw UpdateError("A package entry clashes with a folder: " + path.string());
    }
}

} // namespace

void PackageArchive::ZipCloser::operator()(void* zip) const {
    // Closes the archive without writing anything back to the package, unlike zip_close.
    zip_discard(asZip(zip));
}

PackageArchive::PackageArchive(PackageArchive&&) noexcept = default;
PackageArchive& PackageArchive::operator=(PackageArchive&&) noexcept = default;
PackageArchive::~PackageArchive() = default;

PackageArchive PackageArchive::open(const std::filesystem::path& path, const PackageLimits& limits) {
    std::error_code ec;
    FileHandle file = openRegularForReading(path, ec);
    if (ec) {
        throw UpdateError("The package is not a readable regular file: " + path.string());
    }
    return open(std::move(file), limits);
}

PackageArchive PackageArchive::openVerified(const std::filesystem::path& path, const ExpectedPackage& expected,
                                            const PackageLimits& limits) {
    std::error_code ec;
    FileHandle file = openRegularForReading(path, ec);
    if (ec) {
        throw UpdateError("The package is not a readable regular file: " + path.string());
    }
    struct stat st {};
    // The length comes first, so that a file of the wrong size is refused without hashing it.
    if (::fstat(file.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != expected.size) {
        throw UpdateError("The package does not have the expected length");
    }
    const std::string digest = sha256Hex(file.get(), ec);
    if (ec || digest != expected.sha256) {
        throw UpdateError("The package does not have the expected SHA-256");
    }
    // Puts the descriptor's offset back to the start, so that it does not matter to the archive
    // where hashing left it.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) {
        throwSystemError("Cannot read the package", errno);
    }
    return open(std::move(file), limits);
}

PackageArchive PackageArchive::open(FileHandle file, const PackageLimits& limits) {
    int error = 0;
    // libzip takes over the descriptor only on success. On failure the FileHandle still owns and
    // closes it, which is why release comes after the null check.
    zip_t* zip = zip_fdopen(file.get(), ZIP_CHECKCONS, &error);
    if (zip == nullptr) {
        throw UpdateError("The package is not a valid zip archive");
    }
    (void)file.release(); // owned by the archive now
    PackageArchive archive;
    // Owned from here on, so each throw below also closes the zip.
    archive.zip_.reset(zip);

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries) {
        throw UpdateError("The package holds more than " + std::to_string(limits.maxEntries) + " entries");
    }
    std::set<std::string> names;
    const Entry* manifestEntry = nullptr;
    std::uint64_t total = 0; // never beyond limits.maxTotalSize
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip fills in a field only when its valid bit is set, so the name and both sizes must
        // be confirmed before use.
        if (zip_stat_index(zip, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 ||
            (st.valid & ZIP_STAT_SIZE) == 0 || (st.valid & ZIP_STAT_COMP_SIZE) == 0) {
            throw UpdateError("Cannot read the package's entry list");
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            throw UpdateError("The package holds an encrypted entry");
        }
        Entry entry;
        entry.index = index;
        entry.name = st.name;
        entry.size = st.size;
        if (!safeEntryName(entry.name)) {
            throw UpdateError("The package holds an unsafe entry name: " + entry.name);
        }
        // back() needs a non-empty name, which safeEntryName has ensured.
        entry.directory = entry.name.back() == '/';
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) {
            throw UpdateError("Cannot read the package's entry list");
        }
        if (system == ZIP_OPSYS_UNIX) {
            // Entries made on Unix keep their mode in the upper 16 bits. A type of 0 means none
            // was recorded, and the name alone decides. A link with mode 0120777 has the type
            // 0120000, not the 0100000 of a regular file, and is refused.
            const mode_t mode = static_cast<mode_t>(attributes >> 16);
            const mode_t kind = mode & S_IFMT;
            const mode_t expected = entry.directory ? S_IFDIR : S_IFREG;
            if (kind != 0 && kind != expected) {
                throw UpdateError("The package holds an entry that is not a plain file or folder: " + entry.name);
            }
            // Any one execute bit is enough. Only this flag is kept of the mode, so set-user-ID
            // and similar bits never reach the extracted file.
            entry.executable = (mode & 0111) != 0;
        }
        if (entry.directory && entry.size != 0) {
            throw UpdateError("The package holds a folder entry with content: " + entry.name);
        }
        // Compared with what is left rather than by adding up, since total + entry.size could wrap
        // around. total never exceeds the limit, so the subtraction cannot.
        if (entry.size > limits.maxEntrySize || entry.size > limits.maxTotalSize - total) {
            throw UpdateError("The package expands beyond the size limit: " + entry.name);
        }
        total += entry.size;
        // The lower bound of 1 avoids a division by zero. The division rounds down, so with a
        // limit of 200 an entry is refused from 201 times its compressed size on.
        if (entry.size > limits.ratioFreeSize &&
            entry.size / std::max<zip_uint64_t>(st.comp_size, 1) > limits.maxRatio) {
            throw UpdateError("The package holds an entry that expands too far: " + entry.name);
        }
        // Without the slash, a file "a" and a folder "a/" share one key and count as the same
        // name.
        std::string key = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        if (!names.insert(key).second) {
            throw UpdateError("The package holds an entry twice: " + entry.name);
        }
        archive.entries_.push_back(std::move(entry));
    }
    // Searched only once entries_ has stopped growing, because push_back may move the entries and
    // leave a pointer to them dangling. Names are unique by now, so at most one matches.
    for (const Entry& entry : archive.entries_) {
        if (!entry.directory && entry.name == manifestFileName) {
            manifestEntry = &entry;
        }
    }
    // The size limit must hold before readEntry, which allocates the stated size at once.
    if (manifestEntry == nullptr || manifestEntry->size > maxManifestSize) {
        throw UpdateError("The package has no manifest at its root");
    }
    archive.manifest_ = InstalledManifest::parse(readEntry(zip, manifestEntry->index, manifestEntry->size));
    return archive;
}

// The folder itself must exist, as it is only recorded here and not created. If extraction throws,
// what was written so far stays behind. The set of folders serves twice: it spares a second mkdir
// for a known folder, and it lists what to flush at the end.
void PackageArchive::extractTo(const std::filesystem::path& dir) const {
    std::set<std::filesystem::path> folders{dir};
    const auto ensureParents = [&](const std::filesystem::path& relative) {
        std::filesystem::path current = dir;
        // A zip may list "a/b.txt" before "a/" or without it, so missing parents are made from the
        // top down. A file at the root has an empty parent path and skips the loop.
        for (const auto& part : relative.parent_path()) {
            current /= part;
            if (folders.insert(current).second) {
                makeDirectory(current);
            }
        }
    };
    for (const Entry& entry : entries_) {
        const std::filesystem::path relative(entry.directory ? entry.name.substr(0, entry.name.size() - 1)
                                                             : entry.name);
        ensureParents(relative);
        const std::filesystem::path target = dir / relative;
        if (entry.directory) {
            if (folders.insert(target).second) {
                makeDirectory(target);
            }
            continue;
        }
        // O_EXCL insists on a new file, so nothing already at the target, not even a link, is
        // written to.
        FileHandle out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              entry.executable ? 0755 : 0644));
        if (!out.valid()) {
            throwSystemError("Cannot create " + target.string(), errno);
        }
        zip_file_t* file = zip_fopen_index(asZip(zip_.get()), entry.index, 0);
        if (file == nullptr) {
            throw UpdateError("Cannot read the package entry " + entry.name);
        }
        char buffer[65536];
        // Stays at or below entry.size, so the subtraction in the length check cannot wrap. With a
        // stated 1,000 bytes, a first piece of 65,536 is refused before any of it is written.
        unsigned long long written = 0;
        while (true) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                zip_fclose(file);
                throw UpdateError("Cannot read the package entry " + entry.name);
            }
            if (n == 0) {
                break;
            }
            // Counted as written, whatever the stream holds beyond its header.
            if (static_cast<unsigned long long>(n) > entry.size - written) {
                zip_fclose(file);
                throw UpdateError("The package entry is longer than it says: " + entry.name);
            }
            // write may take only part of the buffer; done moves on by what it took, and an
            // interrupted call is repeated from the same place.
            for (zip_int64_t done = 0; done < n;) {
                const ssize_t w = ::write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w < 0) {
                    // Saved first, since closing the entry may change errno.
                    const int error = errno;
                    zip_fclose(file);
                    throwSystemError("Cannot write " + target.string(), error);
                }
                done += w;
            }
            written += static_cast<unsigned long long>(n);
        }
        zip_fclose(file);
        // Longer streams were stopped in the loop, so this catches those that end early.
        if (written != entry.size) {
            throw UpdateError("The package entry has the wrong length: " + entry.name);
        }
        if (::fsync(out.get()) != 0) {
            throwSystemError("Cannot flush " + target.string(), errno);
        }
    }
    // Flushing a file does not flush its name in the folder, so the folders follow once all their
    // files exist.
    for (const auto& folder : folders) {
        std::error_code ec;
        syncDirectory(folder, ec);
        if (ec) {
            throwSystemError("Cannot flush " + folder.string(), ec.value());
        }
    }
}

} // namespace korvane::update
