#include "platform/prefs_store.h"

#include "platform/app_support.h"
#include "platform/atomic_file.h"
#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace korvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// The file's text, or none when it is missing; a file that is no regular
// file or far too large reads as text that does not parse.
std::optional<std::string> readText(const std::filesystem::path& file) {
    try {
        return readWholeFile(file);
    } catch (const UnusableFile&) {
        return std::string();
    }
}

// The stored values; a damaged file goes aside. Needs the file lock.
Json loadLocked(const std::filesystem::path& file) {
    const auto text = readText(file);
    if (!text) {
        return Json::object();
    }
    if (auto values = PreferencesStore::parseFile(*text)) {
        return std::move(*values);
    }
    keepAside(file);
    return Json::object();
}

Json load(const std::filesystem::path& file) {
    // The common case needs no lock: a replaced file is always whole.
    if (const auto text = readText(file)) {
        if (auto values = PreferencesStore::parseFile(*text)) {
            return std::move(*values);
        }
    } else {
        return Json::object();
    }
    const FileLock lock(file);
    return loadLocked(file);
}

template <typename Change>
void update(const std::filesystem::path& file, Change change) {
    const FileLock lock(file);
    Json values = loadLocked(file);
    if (change(values)) {
        writeFileAtomically(file, values.dump());
    }
}

} // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {
    openStore(file_);
}

// Values that are not text read as absent but stay in the file: one odd
// entry must not cost the user every other one.
std::optional<Json> PreferencesStore::parseFile(std::string_view text) {
    Json document = parseBoundedJson<Json>(text);
    if (!document.is_object()) {
        return std::nullopt;
    }
    return document;
}

std::filesystem::path PreferencesStore::defaultFile() {
    return applicationSupportFolder() / fileName;
}

std::optional<std::string> PreferencesStore::get(const std::string& key) const {
    const Json values = load(file_);
    const auto it = values.find(key);
    if (it == values.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::map<std::string, std::string> PreferencesStore::all() const {
    std::map<std::string, std::string> result;
    const Json values = load(file_);
    for (const auto& item : values.items()) {
        if (item.value().is_string()) {
            result.emplace(item.key(), item.value().get<std::string>());
        }
    }
    return result;
}

void PreferencesStore::set(const std::string& key, const std::string& value) const {
    update(file_, [&](Json& values) {
        values[key] = value;
        return true;
    });
}

void PreferencesStore::remove(const std::string& key) const {
    update(file_, [&](Json& values) { return values.erase(key) > 0; });
}

} // namespace korvane::platform
