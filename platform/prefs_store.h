#pragma once
// The preferences store: text values under text keys in one JSON file,
// replaced atomically on every write and read afresh on every call, so every
// object over the same file sees the same data.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::platform {

// Failures to read or write the file throw std::system_error. A file that is
// not a JSON object of text values is renamed aside and reads as empty.
class PreferencesStore final {
public:
    explicit PreferencesStore(std::filesystem::path file);

    static constexpr const char* fileName = "preferences.json";

    // fileName in the application-support folder.
    [[nodiscard]] static std::filesystem::path defaultFile();

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

    // The values of a file's text, as every read takes them; none when the
    // file is damaged (not a JSON object, or nested beyond any record).
    // Values that are not text are kept here and read as absent.
    [[nodiscard]] static std::optional<nlohmann::ordered_json> parseFile(std::string_view text);

    [[nodiscard]] std::optional<std::string> get(const std::string& key) const;
    [[nodiscard]] std::map<std::string, std::string> all() const;
    void set(const std::string& key, const std::string& value) const;
    void remove(const std::string& key) const;

private:
    std::filesystem::path file_;
};

} // namespace korvane::platform
