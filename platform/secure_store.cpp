/*
 * Keeps string entries in one sealed file, as a JSON object that is encrypted as a whole. Reading
 * goes through open, which unseals and parses; write and remove go through update, which locks the
 * file, opens it, applies a change and seals the result again. No entries are held in memory
 * between calls, so each call sees the file as it is then. The encryption itself is left to the
 * DataProtection object that the store owns.
 */
#include "platform/secure_store.h"

#include "platform/app_support.h"
#include "platform/atomic_file.h"
#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <stdexcept>

namespace korvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// A few short entries; anything near this is not ours.
constexpr std::size_t maxSealedSize = std::size_t{1} << 20;

// Plain text that is wiped when it goes away.
struct Plain {
    std::string text;
    Plain() = default;
    explicit Plain(std::string value) : text(std::move(value)) {}
    // Deleting the copy operations also suppresses the implicit moves, so a Plain stays in the
    // scope that made it and is wiped there.
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;
    ~Plain() { sodium_memzero(text.data(), text.size()); }
};

// The entries, or none when the file is missing, damaged or sealed for
// someone else.
std::optional<Json> open(const std::filesystem::path& file, DataProtection& protection, bool& unreadable) {
    // Separates the two empty results: a missing file leaves this false, while a file that exists
    // but cannot be used sets it. update relies on the difference to decide whether there is
    // something to set aside.
    unreadable = false;
    std::optional<std::string> sealed;
    try {
        sealed = readWholeFile(file, maxSealedSize);
    } catch (const UnusableFile&) {
        unreadable = true;
        return std::nullopt;
    }
    if (!sealed) {
        return std::nullopt;
    }
    const auto plainText = protection.unprotect(*sealed);
    if (!plainText) {
        unreadable = true;
        return std::nullopt;
    }
    const Plain plain(*plainText);
    Json entries = parseBoundedJson<Json>(plain.text);
    if (!entries.is_object()) {
        unreadable = true;
        return std::nullopt;
    }
    return entries;
}

void seal(const std::filesystem::path& file, DataProtection& protection, const Json& entries) {
    Plain plain;
    try {
        // dump throws on a string that is not valid UTF-8. Since both this and protect come before
        // the write, a failure in either leaves nothing written.
        plain.text = entries.dump();
    } catch (const Json::exception&) {
        // The library's own text would quote the offending byte.
        throw std::invalid_argument("A secure entry is not valid UTF-8 text");
    }
    writeFileAtomically(file, protection.protect(plain.text));
}

// The change edits the entries in place and returns whether they need saving; on false nothing is
// sealed. The lock spans reading, setting aside and writing, so that concurrent updates do not
// lose each other's entries.
template <typename Change>
void update(const std::filesystem::path& file, DataProtection& protection, Change change) {
    const FileLock lock(file);
    bool unreadable = false;
    // Missing and unreadable files both start from an empty object, so after an unreadable one the
    // new file holds only what this change adds.
    Json entries = open(file, protection, unreadable).value_or(Json::object());
    if (unreadable) {
        // Not ours to open, but possibly someone's to recover.
        keepAside(file);
    }
    if (change(entries)) {
        seal(file, protection, entries);
    }
}

} // namespace

SecureStore::SecureStore(std::filesystem::path file, std::unique_ptr<DataProtection> protection)
    : file_(std::move(file)), protection_(std::move(protection)) {
    openStore(file_);
}

std::filesystem::path SecureStore::defaultFile() {
    return applicationSupportFolder() / fileName;
}

// Takes no lock and never sets a file aside. A missing or unreadable file, an absent key and an
// entry that is not a string all give none.
std::optional<std::string> SecureStore::read(const std::string& key) const {
    bool unreadable = false;
    const auto entries = open(file_, *protection_, unreadable);
    if (!entries) {
        return std::nullopt;
    }
    const auto it = entries->find(key);
    if (it == entries->end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

void SecureStore::write(const std::string& key, const std::string& value) const {
    update(file_, *protection_, [&](Json& entries) {
        entries[key] = value;
        return true;
    });
}

void SecureStore::remove(const std::string& key) const {
    // erase returns the number of entries removed, so removing an unknown key does not rewrite the
    // file.
    update(file_, *protection_, [&](Json& entries) { return entries.erase(key) > 0; });
}

} // namespace korvane::platform
