/*
 * Runs SecureStore over real files in a temporary folder. Each call of store() builds a new store
 * and a new key reader on the same paths, so whatever a later call finds came from the disk. The
 * tests seal an entry, then change the store file, the key file or their permissions. They check
 * that what cannot be opened reads as no value, and that the next write succeeds and keeps the old
 * file under a ".damaged-" name.
 */
#include "platform/secure_store.h"

#include "platform/atomic_file.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include <sys/stat.h>

namespace korvane::platform {
namespace {

// Long enough that a match in the sealed bytes could not be chance, which the search of the file
// relies on.
constexpr char apiKey[] = "Zq7Rk2Vx9Lm4Tn8Pc3Wb6Hy1Jd5Fg0Ss";

std::string contentOrEmpty(const std::filesystem::path& path) {
    return readWholeFile(path).value_or("");
}

// Keeps the permission bits and drops the file type: a regular file's 0100600 gives 0600. stat
// follows links, so a link reports its target's mode.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777U;
}

class SecureStoreTest : public ::testing::Test {
protected:
    // Another keyName means another key file over the same store file, which is how a test plays a
    // second user.
    [[nodiscard]] SecureStore store(const std::string& keyName = "user.key") const {
        return SecureStore(file, std::make_unique<SodiumDataProtection>(dir / "keys" / keyName));
    }

    testing::TempDir dir;
    // Built from dir, so it must stay declared after it. The fixture does not create "support", so
    // the first write has to.
    std::filesystem::path file = dir / "support" / "secure_storage.dat";
};

TEST_F(SecureStoreTest, KeepsTheEntrySealedOnDisk) {
    store().write("apiKey", apiKey);
    EXPECT_EQ(store().read("apiKey"), apiKey);
    EXPECT_EQ(contentOrEmpty(file).find(apiKey), std::string::npos);
    // The entry's name is sealed too, not just its value.
    EXPECT_EQ(contentOrEmpty(file).find("apiKey"), std::string::npos);

    store().remove("apiKey");
    EXPECT_EQ(store().read("apiKey"), std::nullopt);
}

TEST_F(SecureStoreTest, KeyFileIsMadeOnceAndReadableByTheUserOnly) {
    EXPECT_FALSE(std::filesystem::exists(dir / "keys" / "user.key"));
    store().write("apiKey", apiKey);
    const auto keyFile = dir / "keys" / "user.key";
    EXPECT_EQ(modeOf(keyFile), 0600U);
    EXPECT_EQ(modeOf(keyFile.parent_path()), 0700U);
    const std::string key = contentOrEmpty(keyFile);
    EXPECT_EQ(key.size(), 32U);

    store().write("apiKey", "other");
    // A second write must reuse the key: a new one could not open what the first had sealed.
    EXPECT_EQ(contentOrEmpty(keyFile), key);
}

TEST_F(SecureStoreTest, FileThatDoesNotOpenReadsAsNoKey) {
    store().write("apiKey", apiKey);
    const std::string sealed = contentOrEmpty(file);
    // The cases are cut from one good copy taken beforehand, because each turn of the loop
    // overwrites the file. "One byte changed" flips the lowest bit of byte 40 and keeps the
    // length, so only a check of the content can notice it.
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
            aside.push_back(contentOrEmpty(entry.path()));
        }
    }
    // Exactly one file is kept, with its bytes as they were.
    EXPECT_EQ(aside, std::vector<std::string>{"not sealed"});
}

// Names beside the file that start with "<file name>.damaged-".
std::vector<std::filesystem::path> keptAside(const std::filesystem::path& file) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// A key that is not 32 bytes of a regular file can open nothing: the key and
// the store it sealed go aside, and the next write starts afresh.
TEST_F(SecureStoreTest, DamagedKeyGoesAsideWithItsStoreAndAWriteStartsAfresh) {
    const auto keyFile = dir / "keys" / "user.key";
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"empty", [&] { writeFileAtomically(keyFile, ""); }},
        {"31 bytes", [&] { writeFileAtomically(keyFile, std::string(31, 'k')); }},
        {"33 bytes", [&] { writeFileAtomically(keyFile, std::string(33, 'k')); }},
        {"link to /dev/zero",
         [&] {
             // The key must go first, as create_symlink fails on a path that exists. /dev/zero
             // never ends, so a reader that took it for a plain file and read to the end would not
             // return.
             std::filesystem::remove(keyFile);
             std::filesystem::create_symlink("/dev/zero", keyFile);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders go, so each case counts its kept files from zero; otherwise the second case
        // would find two and fail.
        std::filesystem::remove_all(dir / "keys");
        std::filesystem::remove_all(file.parent_path());
        store().write("apiKey", "old key");
        const std::string sealed = contentOrEmpty(file);
        c.damage();

        EXPECT_EQ(store().read("apiKey"), std::nullopt);
        store().write("apiKey", apiKey);
        EXPECT_EQ(store().read("apiKey"), apiKey);
        EXPECT_EQ(contentOrEmpty(keyFile).size(), 32U);
        EXPECT_EQ(keptAside(keyFile).size(), 1U);
        const auto asideStore = keptAside(file);
        // An assertion that stops the test, because front() on an empty vector is undefined.
        ASSERT_EQ(asideStore.size(), 1U);
        EXPECT_EQ(contentOrEmpty(asideStore.front()), sealed);
    }
}

// Permissions that let others read the key are taken back; a key that others
// could have written, or that belongs to no one we trust, is never used.
TEST_F(SecureStoreTest, KeyOthersCanReachIsCorrectedOrReplaced) {
    const auto keyFile = dir / "keys" / "user.key";
    // The file's write bits decide whether the key survives. 0644 only lets others read, so the
    // key stays and its mode is tightened; 0660 and 0666 let others write, so a new key is made.
    // An open folder alone, 0777, does not cost the key.
    const struct {
        const char* name;
        unsigned fileMode;
        unsigned folderMode;
        bool keyKept;
    } cases[] = {
        {"file readable by all", 0644, 0700, true},
        {"folder open to all", 0600, 0777, true},
        {"file writable by the group", 0660, 0700, false},
        {"file writable by all", 0666, 0755, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "keys");
        std::filesystem::remove_all(file.parent_path());
        store().write("apiKey", apiKey);
        const std::string key = contentOrEmpty(keyFile);
        ASSERT_EQ(::chmod(keyFile.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(keyFile.parent_path().c_str(), c.folderMode), 0);

        // With the key kept, the old entry still opens; with the key refused, the store sealed by
        // it reads as empty.
        EXPECT_EQ(store().read("apiKey"), c.keyKept ? std::optional<std::string>(apiKey) : std::nullopt);
        store().write("apiKey", "next");
        EXPECT_EQ(store().read("apiKey"), "next");
        EXPECT_EQ(modeOf(keyFile), 0600U);
        EXPECT_EQ(modeOf(keyFile.parent_path()), 0700U);
        EXPECT_EQ(contentOrEmpty(keyFile) == key, c.keyKept);
    }
}

TEST_F(SecureStoreTest, SpecialStoreFileReadsAsNoKeyAndIsKeptAside) {
    // No write has run yet, so the folder for the link has to be made here.
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink("/dev/zero", file);
    EXPECT_EQ(store().read("apiKey"), std::nullopt);
    store().write("apiKey", apiKey);
    EXPECT_EQ(store().read("apiKey"), apiKey);
    EXPECT_EQ(keptAside(file).size(), 1U);
}

TEST_F(SecureStoreTest, StaleTemporaryFilesGoWhenAStoreOpens) {
    store().write("apiKey", apiKey);
    const auto stale = file.string() + ".tmp-Qw8rT2";
    writeFileAtomically(stale, "half a sealed file");
    // This store only reads, so the clearing must not depend on a write.
    EXPECT_EQ(store().read("apiKey"), apiKey);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

} // namespace
} // namespace korvane::platform
