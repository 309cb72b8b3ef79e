/*
 * Keeps typed values in a JSON file of two levels, key path and then value name, and looks both up
 * without regard to ASCII case. Nothing is cached: query, set and remove each load the whole
 * document afresh and search it with findMember, while decode and encode translate between stored
 * members and RegistryValue. set and remove take a file lock before loading and write the whole
 * document back; query takes no lock. Failures travel as exceptions, except through
 * readRegistryDword, which turns them into an empty result.
 */
#include "platform/registry.h"

#include "platform/app_support.h"
#include "platform/atomic_file.h"
#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace korvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// Read in both directions, so a type added here can be both parsed and named. A type left out is
// named REG_NONE, which registryTypeFromName does not accept back.
constexpr std::pair<RegistryType, std::string_view> typeNames[] = {
    {RegistryType::sz, "REG_SZ"},
    {RegistryType::expandSz, "REG_EXPAND_SZ"},
    {RegistryType::dword, "REG_DWORD"},
    {RegistryType::qword, "REG_QWORD"},
};

// The four-iterator std::equal gives false for names of different length. Only A to Z are folded:
// "Software" equals "SOFTWARE", while bytes outside ASCII must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The stored member whose name matches, or end().
Json::iterator findMember(Json& object, std::string_view name) {
    // A linear scan, because the JSON library's own lookup compares case exactly. If two stored
    // names differ only in case, the earlier one wins.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (sameName(it.key(), name)) {
            return it;
        }
    }
    return object.end();
}

// File layout: {"<key path>": {"<value name>": {"type": "REG_SZ", "data": ...}}}.
Json load(const std::filesystem::path& path) {
    std::optional<std::string> text;
    try {
        text = readWholeFile(path);
    } catch (const UnusableFile& unusable) {
        // As Windows does for a hive it cannot open: access is denied.
        throw std::system_error(std::make_error_code(std::errc::permission_denied), unusable.what());
    }
    // No file yet counts as an empty registry, so a first set() has a document to build on.
    if (!text) {
        return Json::object();
    }
    Json document = parseBoundedJson<Json>(*text);
    if (!document.is_object()) {
        throw RegistryFileDamaged("The registry file " + path.string() + " is damaged");
    }
    return document;
}

// Gives none for an entry of unexpected shape, which query then reports just like an absent value.
// The name is left blank here, since it is the member's key and not part of the stored object;
// query fills it in.
std::optional<RegistryValue> decode(const Json& stored) {
    // The order matters: operator[] on a const object requires the member to exist, so contains
    // has to come first.
    if (!stored.is_object() || !stored.contains("type") || !stored["type"].is_string() || !stored.contains("data")) {
        return std::nullopt;
    }
    const auto type = registryTypeFromName(stored["type"].get<std::string>());
    if (!type) {
        return std::nullopt;
    }
    RegistryValue value;
    value.type = *type;
    const Json& data = stored["data"];
    if (*type == RegistryType::dword || *type == RegistryType::qword) {
        // The parser stores whole numbers from zero up as unsigned, so -1, 1.5 and a quoted "1"
        // are all refused.
        if (!data.is_number_unsigned()) {
            return std::nullopt;
        }
        value.number = data.get<std::uint64_t>();
    } else {
        if (!data.is_string()) {
            return std::nullopt;
        }
        value.text = data.get<std::string>();
    }
    return value;
}

Json encode(const RegistryValue& value) {
    Json stored = Json::object();
    stored["type"] = std::string(registryTypeName(value.type));
    if (value.type == RegistryType::dword || value.type == RegistryType::qword) {
        stored["data"] = value.number;
    } else {
        stored["data"] = value.text;
    }
    return stored;
}

} // namespace

std::optional<RegistryType> registryTypeFromName(std::string_view name) {
    for (const auto& [type, typeName] : typeNames) {
        if (sameName(name, typeName)) {
            return type;
        }
    }
    return std::nullopt;
}

std::string_view registryTypeName(RegistryType type) {
    for (const auto& [known, typeName] : typeNames) {
        if (known == type) {
            return typeName;
        }
    }
    return "REG_NONE";
}

std::string RegistryValue::printed() const {
    if (type != RegistryType::dword && type != RegistryType::qword) {
        return text;
    }
    // At most 16 hex digits, with "0x" and the terminator, take 19 of the 24 bytes; 26 prints as
    // 0x1a.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(number));
    return buffer;
}

RegistryFile::RegistryFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path RegistryFile::defaultPath() {
    // A variable that is set but empty counts as unset.
    if (const char* file = std::getenv("KORVANE_REGISTRY_FILE"); file && *file) {
        return file;
    }
    return xdgDataHome() / "korvane-platform" / "registry.json";
}

std::optional<RegistryValue> RegistryFile::query(std::string_view key, std::string_view name) const {
    Json document = load(path_);
    const auto keyIt = findMember(document, key);
    if (keyIt == document.end() || !keyIt->is_object()) {
        return std::nullopt;
    }
    const auto valueIt = findMember(*keyIt, name);
    if (valueIt == keyIt->end()) {
        return std::nullopt;
    }
    auto value = decode(*valueIt);
    if (value) {
        value->name = valueIt.key();
    }
    return value;
}

void RegistryFile::set(std::string_view key, std::string_view name, const RegistryValue& value) const {
    // Taken before the load and held to the end of the function, so that two callers cannot both
    // start from the same document and one overwrite the other's change.
    const FileLock lock(path_);
    Json document = load(path_);
    auto keyIt = findMember(document, key);
    if (keyIt == document.end() || !keyIt->is_object()) {
        document[std::string(key)] = Json::object();
        // ordered_json keeps its members in a vector, so the insertion may have invalidated keyIt;
        // it has to be looked up again.
        keyIt = findMember(document, key);
    }
    // Assigning through the iterator keeps the stored spelling: setting "PROXY" over "Proxy"
    // leaves the name "Proxy". Only a new value takes the caller's spelling.
    if (const auto valueIt = findMember(*keyIt, name); valueIt != keyIt->end()) {
        *valueIt = encode(value);
    } else {
        (*keyIt)[std::string(name)] = encode(value);
    }
    writeFileAtomically(path_, document.dump(2) + "\n");
}

bool RegistryFile::remove(std::string_view key, std::string_view name) const {
    const FileLock lock(path_);
    Json document = load(path_);
    const auto keyIt = findMember(document, key);
    if (keyIt == document.end() || !keyIt->is_object()) {
        return false;
    }
    const auto valueIt = findMember(*keyIt, name);
    if (valueIt == keyIt->end()) {
        return false;
    }
    // Erased by its stored spelling, because erase compares case exactly and the caller's name may
    // differ.
    keyIt->erase(valueIt.key());
    writeFileAtomically(path_, document.dump(2) + "\n");
    return true;
}

std::optional<std::uint32_t> readRegistryDword(std::string_view key, std::string_view name) {
    try {
        const auto value = RegistryFile(RegistryFile::defaultPath()).query(key, name);
        // The type must match exactly: a REG_QWORD gives none even when its number would fit in 32
        // bits.
        if (!value || value->type != RegistryType::dword) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(value->number);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace korvane::platform
