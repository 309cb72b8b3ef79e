/*
 * Checks the update settings from text to address: which origins and keys the constructor takes,
 * which paths resolve, how the key setting is read and whether the built-in configuration can be
 * constructed. Most tests are tables with the expected result beside the input. Failures are
 * compared by their text, because a single exception type stands for several refusals.
 */
#include "app/update/update_config.h"

#include "app/update/update_models.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Any 32 bytes will do, since the constructor checks the length of a key and not its content.
const std::map<std::string, std::string> oneKey{{"k1", std::string(32, 'k')}};

// Gives success and failure as text, so one column of the table can hold either.
std::string configOutcome(const QString& origin, const std::map<std::string, std::string>& keys) {
    try {
        UpdateConfig config(keys, origin);
        return "ok";
    } catch (const UpdateFailure& failure) {
        return failure.what();
    }
}

// The row with an http origin and no keys fixes the order of the checks, because both are wrong
// and the origin is the one reported. The 31-byte and 33-byte keys lie on either side of the valid
// length, and the row with two keys shows that one bad key is enough to refuse the set.
TEST(UpdateConfig, ChecksTheOriginThenTheKeys) {
    const char* const noOrigin = "Updates require a configured HTTPS origin.";
    const char* const noKeys = "Update signing keys are not configured.";
    const struct {
        const char* origin;
        std::map<std::string, std::string> keys;
        const char* expected;
    } cases[] = {
        {"https://updates.example", oneKey, "ok"},
        {"https://updates.example/", oneKey, "ok"},
        {"https://127.0.0.2:8443", oneKey, "ok"},
        {"http://updates.example", oneKey, noOrigin},
        {"https://", oneKey, noOrigin},
        {"https://user@updates.example", oneKey, noOrigin},
        {"https://updates.example/feeds", oneKey, noOrigin},
        {"https://updates.example/?q=1", oneKey, noOrigin},
        {"https://updates.example/#top", oneKey, noOrigin},
        {"", oneKey, noOrigin},
        {"http://updates.example", {}, noOrigin},
        {"https://updates.example", {}, noKeys},
        {"https://updates.example", {{"k1", std::string(31, 'k')}}, noKeys},
        {"https://updates.example", {{"k1", std::string(32, 'k')}, {"k2", std::string(33, 'k')}}, noKeys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(configOutcome(QString::fromUtf8(c.origin), c.keys), c.expected);
    }
}

// The origin has a port of its own, so the accepted rows also show that resolving keeps it.
TEST(UpdateConfig, ResolvesOnlySafePathsOnTheOrigin) {
    const UpdateConfig config(oneKey, QStringLiteral("https://updates.example:8443"));
    const struct {
        const char* path;
        const char* expected; // the address, or the failure
    } cases[] = {
        {"desktop/windows/x64/stable.json", "https://updates.example:8443/desktop/windows/x64/stable.json"},
        {"packages/Korvane-1.0.2-full.nupkg", "https://updates.example:8443/packages/Korvane-1.0.2-full.nupkg"},
        {"a--b", "https://updates.example:8443/a--b"},
        {"../secret", "Unsafe update artifact path."},
        {"a/../b", "Unsafe update artifact path."},
        {"a..b", "Unsafe update artifact path."},
        {"/absolute", "Unsafe update artifact path."},
        {"a\\b", "Unsafe update artifact path."},
        {"a//b", "Unsafe update artifact path."},
        {"a/", "Unsafe update artifact path."},
        {"a./b", "Unsafe update artifact path."},
        {"", "Unsafe update artifact path."},
        {"a b", "Unsafe update artifact path."},
        {"a?x=1", "Unsafe update artifact path."},
        {"%2e%2e/x", "Unsafe update artifact path."},
        {"https:/x", "Unsafe update artifact path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            // An address and a refusal share the expected column, so a path that resolves when it
            // should be refused fails this comparison.
            EXPECT_EQ(config.resolve(c.path).toString().toStdString(), c.expected);
        } catch (const UpdateFailure& failure) {
            EXPECT_STREQ(failure.what(), c.expected);
        }
    }
}

TEST(UpdateConfig, ReadsTheKeySettingAndCanonicalBase64Only) {
    // The text has 44 characters, one of them padding, which gives 33 - 1 = 32 bytes.
    const auto keys = UpdateConfig::keysFromJson(R"({"k": "mXbulWYItlIF7zyMZCWdJupCapZEHLA5sWQuJkeSNRY="})");
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(keys.at("k").size(), 32U);
    // These fail at different steps: not an object, a value that is not a string, text that is not
    // base64, incomplete JSON, and a repeated id, which the strict reader refuses before a value
    // is decoded.
    for (const char* bad : {"[]", R"({"k": 1})", R"({"k": "not base64"})", "{", R"({"k":"a","k":"b"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)UpdateConfig::keysFromJson(bad), UpdateFailure);
    }
    // "Zg==" is the canonical text of the single byte "f". "Zh==" differs from it only in bits
    // that belong to no byte, so it is refused. The empty text is accepted and decodes to an empty
    // string, which still counts as a value.
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"", true},      {"Zg==", true},    {"Zm8=", true},    {"Zm9v", true},     {"Zg", false},   {"Zh==", false},
        {"Zm9=", false}, {"Zm9v\n", false}, {" Zm9v", false},  {"Zm-v", false},    {"Zm_v", false}, {"Zg===", false},
        {"Z===", false}, {"====", false},   {"Zm9vYg", false}, {"Zm9vYg==", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeCanonicalBase64(c.text).has_value(), c.accepted);
    }
}

TEST(UpdateConfig, ProductionConfigurationIsWellFormed) {
    // The constructor throws on a bad origin or key, so getting past this line already checks most
    // of the build's settings.
    const UpdateConfig config = UpdateConfig::production();
    EXPECT_EQ(config.origin().scheme(), QStringLiteral("https"));
    EXPECT_EQ(config.keys().size(), 1U);
}

} // namespace
} // namespace korvane
