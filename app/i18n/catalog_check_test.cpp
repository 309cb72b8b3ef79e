// Checks the bundled catalogues against the app's sources: every English text
// that the code passes to tr, trf or trNative as a literal must have an entry
// in every catalogue, with the same {placeholders} as the English text.
//
// Accepted first arguments (anything else, such as a variable or a literal
// followed by "+", is not a key the check can see and is skipped):
//   "text"                      plain literal, also u8"", u"", L"", R"(...)"
//   "part one " "part two"      adjacent literals, joined
//   u"text"_qs, u"text"_s       literal with a user-defined suffix
//   QStringLiteral("text"), QLatin1String("text"), QLatin1StringView("text"),
//   QString("text"), QString::fromUtf8("text")
//   'text'                      single-quoted string (QML only)
// The call may be qualified (korvane::tr, I18n.tr in QML). Comments are
// skipped. Test sources (*_test.cpp) are not scanned: they use texts without
// entries on purpose.
//
// The screens also pass the English country names of the geo catalogue
// through tr; when that asset is bundled its names are required too. So do
// the update client's failure texts, thrown in English and translated where
// they are shown: every literal of app/update/update_texts.h is a key.

#include "app/assets/assets.h"
#include "app/base/json.h"
#include "app/i18n/i18n.h"

#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct Token {
    enum Kind { identifier, text, punct } kind;
    std::string value;
};

bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A lexer just good enough to find string literals and the names before
// them in C++ and QML, without being fooled by comments or "//" in a text.
std::vector<Token> lex(const std::string& src, bool qml) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = src.size();
    auto readQuoted = [&](char quote) {
        std::string value;
        ++i; // opening quote
        while (i < n && src[i] != quote) {
            char c = src[i++];
            if (c != '\\' || i >= n) {
                value += c;
                continue;
            }
            const char e = src[i++];
            switch (e) {
            case 'n':
                value += '\n';
                break;
            case 't':
                value += '\t';
                break;
            case 'r':
                value += '\r';
                break;
            case '0':
                value += '\0';
                break;
            case 'u':
                if (i + 4 <= n) {
                    appendUtf8(value, static_cast<unsigned>(std::stoul(src.substr(i, 4), nullptr, 16)));
                    i += 4;
                }
                break;
            case '\n':
                break; // line continuation
            default:
                value += e;
                break;
            }
        }
        ++i; // closing quote
        return value;
    };
    while (i < n) {
        const char c = src[i];
        if (c == '/' && i + 1 < n && src[i + 1] == '/') {
            i = src.find('\n', i);
            if (i == std::string::npos) {
                break;
            }
        } else if (c == '/' && i + 1 < n && src[i + 1] == '*') {
            const std::size_t end = src.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '"' || (qml && c == '\'')) {
            tokens.push_back({Token::text, readQuoted(c)});
            while (i < n && identChar(src[i])) // user-defined literal suffix
            {
                ++i;
            }
        } else if (c == '\'') {
            // A character literal, or a digit separator inside a number.
            if (i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]))) {
                ++i;
            } else {
                readQuoted('\'');
            }
        } else if (identChar(c)) {
            const std::size_t start = i;
            while (i < n && identChar(src[i])) {
                ++i;
            }
            std::string word = src.substr(start, i - start);
            const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
            const bool raw = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
            if (!qml && raw && i < n && src[i] == '"') {
                const std::size_t open = src.find('(', i);
                const std::string delim = ")" + src.substr(i + 1, open - i - 1) + "\"";
                const std::size_t close = src.find(delim, open);
                tokens.push_back({Token::text, src.substr(open + 1, close - open - 1)});
                i = close == std::string::npos ? n : close + delim.size();
                while (i < n && identChar(src[i])) {
                    ++i;
                }
            } else if (!qml && prefix && i < n && src[i] == '"') {
                continue; // the literal follows
            } else {
                tokens.push_back({Token::identifier, std::move(word)});
            }
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            tokens.push_back({Token::punct, std::string(1, c)});
            ++i;
        }
    }
    return tokens;
}

// The literal keys of tr/trf/trNative calls in one source text.
std::vector<std::string> scanKeys(const std::string& src, bool qml) {
    static const std::set<std::string> helpers{"tr", "trf", "trNative"};
    static const std::set<std::string> wrappers{"QStringLiteral", "QLatin1String", "QLatin1StringView", "QString"};
    const std::vector<Token> t = lex(src, qml);
    auto isPunct = [&](std::size_t k, const char* p) {
        return k < t.size() && t[k].kind == Token::punct && t[k].value == p;
    };
    auto isIdent = [&](std::size_t k, const char* name) {
        return k < t.size() && t[k].kind == Token::identifier && t[k].value == name;
    };
    // Joins the adjacent literals from k on; none when k is not a literal.
    auto literals = [&](std::size_t& k) -> std::optional<std::string> {
        if (k >= t.size() || t[k].kind != Token::text) {
            return std::nullopt;
        }
        std::string joined;
        while (k < t.size() && t[k].kind == Token::text) {
            joined += t[k++].value;
        }
        return joined;
    };
    std::vector<std::string> keys;
    for (std::size_t k = 0; k + 1 < t.size(); ++k) {
        if (t[k].kind != Token::identifier || !helpers.count(t[k].value) || !isPunct(k + 1, "(")) {
            continue;
        }
        std::size_t a = k + 2;
        std::optional<std::string> key;
        if (a < t.size() && t[a].kind == Token::identifier && wrappers.count(t[a].value)) {
            std::size_t b = a + 1;
            if (t[a].value == "QString" && isPunct(b, ":") && isPunct(b + 1, ":") && isIdent(b + 2, "fromUtf8")) {
                b += 3;
            }
            if (!isPunct(b, "(")) {
                continue;
            }
            ++b;
            key = literals(b);
            if (!key || !isPunct(b, ")")) {
                continue;
            }
            a = b + 1;
        } else {
            key = literals(a);
            if (!key) {
                continue;
            }
        }
        if (isPunct(a, ",") || isPunct(a, ")")) {
            keys.push_back(*key);
        }
    }
    return keys;
}

std::set<std::string> placeholders(const std::string& text) {
    static const std::regex pattern(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1].str());
    }
    return names;
}

std::string join(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        out += (out.empty() ? "{" : ", {") + name + "}";
    }
    return out.empty() ? "none" : out;
}

// What is wrong with one catalogue, one line per fault; empty when nothing.
std::vector<std::string> catalogProblems(const std::string& code, const std::string& text,
                                         const std::set<std::string>& keys) {
    const Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        return {code + ": catalogue is not valid JSON"};
    }
    if (!doc.is_object()) {
        return {code + ": catalogue is not a JSON object"};
    }
    std::vector<std::string> problems;
    for (const auto& [key, value] : doc.items()) {
        if (!value.is_string()) {
            problems.push_back(code + ": value of \"" + key + "\" is not a text");
            continue;
        }
        const std::string translation = value.get<std::string>();
        if (translation.empty()) {
            problems.push_back(code + ": translation of \"" + key + "\" is empty");
        }
        if (placeholders(key) != placeholders(translation)) {
            problems.push_back(code + ": \"" + key + "\" has placeholders " + join(placeholders(key)) +
                               " but its translation has " + join(placeholders(translation)));
        }
    }
    for (const auto& key : keys) {
        if (!doc.contains(key)) {
            problems.push_back(code + ": missing \"" + key + "\"");
        }
    }
    return problems;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every literal key in the app's sources, with the file it was first seen in.
std::map<std::string, std::string> appKeys() {
    std::map<std::string, std::string> keys;
    const fs::path root = testing::sourceDir() / "app";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::path& path = entry.path();
        const std::string ext = path.extension().string();
        const std::string stem = path.stem().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".qml") {
            continue;
        }
        if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, "_test") == 0) {
            continue;
        }
        for (auto& key : scanKeys(readText(path), ext == ".qml")) {
            keys.emplace(std::move(key), fs::relative(path, testing::sourceDir()).string());
        }
    }
    const fs::path texts = root / "update" / "update_texts.h";
    for (const Token& token : lex(readText(texts), false)) {
        if (token.kind == Token::text) {
            keys.emplace(token.value, fs::relative(texts, testing::sourceDir()).string());
        }
    }
    return keys;
}

// The country names of the bundled geo catalogue, if there is one.
std::vector<std::string> geoCountryNames() {
    const auto bytes = readAsset(QStringLiteral("geo/catalog.json"));
    if (!bytes) {
        return {};
    }
    const Json doc = Json::parse(bytes->cbegin(), bytes->cend(), nullptr, false);
    std::vector<std::string> names;
    if (!doc.is_object() || !doc.contains("countries") || !doc["countries"].is_array()) {
        return names; // the catalogue's own tests judge its form
    }
    for (const auto& country : doc["countries"]) {
        if (country.is_object() && country.contains("name") && country["name"].is_string()) {
            names.push_back(country["name"].get<std::string>());
        }
    }
    return names;
}

TEST(CatalogScan, FindsTheLiteralKeysOfEveryAcceptedForm) {
    const struct {
        const char* name;
        const char* source;
        bool qml;
        std::vector<std::string> keys;
    } cases[] = {
        {"QStringLiteral", R"(auto s = korvane::tr(QStringLiteral("Not connected"));)", false, {"Not connected"}},
        {"qs suffix", R"(tr(u"Any city"_qs); trf(u"{n} min"_s, {{u"n"_s, v}});)", false, {"Any city", "{n} min"}},
        {"plain and fromUtf8",
         R"(trNative("Could not remove proxy setting."); tr(QString::fromUtf8("Jan")))",
         false,
         {"Could not remove proxy setting.", "Jan"}},
        {"adjacent literals",
         "tr(QStringLiteral(\"Could not connect. \"\n  \"Try again.\"))",
         false,
         {"Could not connect. Try again."}},
        {"escapes and UTF-8", R"(tr(u"Say \"hi\" · now"_qs))", false, {"Say \"hi\" · now"}},
        {"raw literal", R"x(tr(R"(a "b")"))x", false, {"a \"b\""}},
        {"comments skipped", "// tr(\"In a comment\")\n/* trf(\"Block\") */ tr(\"Real\") // \"tr(\"", false, {"Real"}},
        {"url in a literal is no comment", R"(open("https://x"); tr("After"))", false, {"After"}},
        {"not a key", R"(tr(name); tr("a" + b); str("x"); qsTr("y"); attr("z"))", false, {}},
        {"digit separator", R"(int n = 1'000; tr("Later");)", false, {"Later"}},
        {"qml",
         R"(Text { text: I18n.tr("Connected"); other: Kv.tr('Single') } // tr("no"))",
         true,
         {"Connected", "Single"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanKeys(c.source, c.qml), c.keys);
    }
}

TEST(CatalogCheck, NamesEveryFaultOfACatalogue) {
    const std::set<std::string> keys{"Connected", "Korvane returned {status}. Try again later."};
    const struct {
        const char* name;
        const char* catalogue;
        std::vector<std::string> problems;
    } cases[] = {
        {"complete",
         R"({"Connected": "Verbunden", "Korvane returned {status}. Try again later.": "Fehler {status}.",
                         "Extra": "Zusatz"})",
         {}},
        {"missing key",
         R"({"Connected": "Verbunden"})",
         {"de: missing \"Korvane returned {status}. Try again later.\""}},
        {"placeholder renamed",
         R"({"Connected": "Verbunden", "Korvane returned {status}. Try again later.": "{code}"})",
         {"de: \"Korvane returned {status}. Try again later.\" has placeholders {status} but its translation has "
          "{code}"}},
        {"placeholder added",
         R"({"Connected": "{n} Verbunden", "Korvane returned {status}. Try again later.": "{status}"})",
         {"de: \"Connected\" has placeholders none but its translation has {n}"}},
        {"number value",
         R"({"Connected": 1, "Korvane returned {status}. Try again later.": "{status}"})",
         {"de: value of \"Connected\" is not a text"}},
        {"empty translation",
         R"({"Connected": "", "Korvane returned {status}. Try again later.": "{status}"})",
         {"de: translation of \"Connected\" is empty"}},
        {"array", R"(["Connected"])", {"de: catalogue is not a JSON object"}},
        {"text", R"("Connected")", {"de: catalogue is not a JSON object"}},
        {"broken JSON", R"({"Connected": "Verbunden",)", {"de: catalogue is not valid JSON"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalogProblems("de", c.catalogue, keys), c.problems);
    }
}

// The real check: the shipped catalogues hold every text that the app's code
// translates. A failure names the text and the language.
TEST(CatalogCheck, BundledCataloguesCoverEveryTextOfTheApp) {
    auto found = appKeys();
    for (auto& name : geoCountryNames()) {
        found.emplace(std::move(name), "app/assets/geo/catalog.json");
    }
    std::set<std::string> keys;
    for (const auto& [key, file] : found) {
        keys.insert(key);
    }
    for (const QString& code : I18n::supportedCodes()) {
        if (code == QStringLiteral("en")) {
            continue;
        }
        SCOPED_TRACE(code.toStdString());
        const auto bytes = readAsset(QStringLiteral("i18n/") + code + QStringLiteral(".json"));
        ASSERT_TRUE(bytes.has_value()) << "no bundled catalogue for " << code.toStdString();
        for (const auto& problem : catalogProblems(code.toStdString(), bytes->toStdString(), keys)) {
            std::string where;
            for (const auto& [key, file] : found) {
                if (problem.find('"' + key + '"') != std::string::npos) {
                    where = " (used in " + file + ")";
                }
            }
            ADD_FAILURE() << problem << where;
        }
    }
}

} // namespace
} // namespace korvane
