#include "platform/secure_store.h"

#include "platform/atomic_file.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace korvane::platform {
namespace {

constexpr char apiKey[] = "Zq7Rk2Vx9Lm4Tn8Pc3Wb6Hy1Jd5Fg0Ss";

std::string contentOf(const std::filesystem::path& path) {
    return readWholeFile(path).value_or("");
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777U;
}

class SecureStoreTest : public ::testing::Test {
protected:
    [[nodiscard]] SecureStore store(const std::string& keyName = "user.key") const {
        return SecureStore(file, std::make_unique<SodiumDataProtection>(dir / "keys" / keyName));
    }

    testing::TempDir dir;
    std::filesystem::path file = dir / "support" / "secure_storage.dat";
};

TEST_F(SecureStoreTest, KeepsTheEntrySealedOnDisk) {
    store().write("apiKey", apiKey);
    EXPECT_EQ(store().read("apiKey"), apiKey);
    EXPECT_EQ(contentOf(file).find(apiKey), std::string::npos);
    EXPECT_EQ(contentOf(file).find("apiKey"), std::string::npos);

    store().remove("apiKey");
    EXPECT_EQ(store().read("apiKey"), std::nullopt);
}

TEST_F(SecureStoreTest, KeyFileIsMadeOnceAndReadableByTheUserOnly) {
    EXPECT_FALSE(std::filesystem::exists(dir / "keys" / "user.key"));
    store().write("apiKey", apiKey);
    const auto keyFile = dir / "keys" / "user.key";
    EXPECT_EQ(modeOf(keyFile), 0600U);
    EXPECT_EQ(modeOf(keyFile.parent_path()), 0700U);
    const std::string key = contentOf(keyFile);
    EXPECT_EQ(key.size(), 32U);

    store().write("apiKey", "other");
    EXPECT_EQ(contentOf(keyFile), key);
}

TEST_F(SecureStoreTest, FileThatDoesNotOpenReadsAsNoKey) {
    store().write("apiKey", apiKey);
    const std::string sealed = contentOf(file);
    const struct {
        const char* name;
        std::string content;
        std::string keyName;
    } cases[] = {
        {"sealed with another user's key", sealed, "other.key"},
        {"truncated", sealed.substr(0, sealed.size() - 5), "user.key"},
        {"cut to its header", sealed.substr(0, 10), "user.key"},
        {"one byte changed", sealed.substr(0, 40) + static_cast<char>(sealed[40] ^ 1) + sealed.substr(41), "user.key"},
        {"empty", "", "user.key"},
        {"plain text", std::string("{\"apiKey\":\"") + apiKey + "\"}", "user.key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(file, c.content);
        EXPECT_EQ(store(c.keyName).read("apiKey"), std::nullopt);
    }
}

TEST_F(SecureStoreTest, WriteOverAFileThatDoesNotOpenKeepsItAside) {
    writeFileAtomically(file, "not sealed");
    store().write("apiKey", apiKey);
    EXPECT_EQ(store().read("apiKey"), apiKey);
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("secure_storage.dat.damaged-")) {
            aside.push_back(contentOf(entry.path()));
        }
    }
    EXPECT_EQ(aside, std::vector<std::string>{"not sealed"});
}

TEST_F(SecureStoreTest, DamagedKeyFailsWithoutTheValueInItsText) {
    std::filesystem::create_directories(dir / "keys");
    std::ofstream(dir / "keys" / "user.key") << "short";
    try {
        store().write("apiKey", apiKey);
        FAIL() << "the write went through";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).find(apiKey), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace korvane::platform
