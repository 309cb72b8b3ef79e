/*
 * Runs PreferencesStore against real files in temporary folders. Tests plant a state on disk,
 * often with raw writes that bypass the store, then call the store and check both what it returns
 * and which files lie beside the preferences. Names with ".damaged-" or ".tmp-" after the file
 * name show what was set aside or left over. Table tests make a new folder for each case, so one
 * case's leftovers cannot change another's count.
 */
#include "platform/prefs_store.h"

#include "platform/atomic_file.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>
#include <system_error>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::platform {
namespace {

// A missing file gives "<missing>", so a comparison fails with readable text instead of the helper
// reading an empty optional.
std::string contentOf(const std::filesystem::path& path) {
    return readWholeFile(path).value_or("<missing>");
}

// Writes in place, without lock or rename, so a test can plant bytes the store would not write
// itself. The parent folder must exist, since ofstream does not create it.
void writeRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Files beside the preferences whose name starts with the given marker.
std::vector<std::filesystem::path> siblings(const std::filesystem::path& file, const std::string& marker) {
    // The whole file name comes before the marker, so for preferences.json and ".tmp-" only names
    // starting with "preferences.json.tmp-" count. A missing parent folder makes the iterator
    // throw.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(file.filename().string() + marker)) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// GoogleTest builds a new fixture for each test, so no files carry over. The "support" folder is
// not created here: tests that plant raw bytes in it create it first, the others leave that to the
// store.
class PreferencesStoreTest : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer uses it.
    testing::TempDir dir;
    std::filesystem::path file = dir / "support" / "preferences.json";
};

TEST_F(PreferencesStoreTest, StoresOverTheSameFileSeeEachOthersWrites) {
    const PreferencesStore first(file);
    const PreferencesStore second(file);
    first.set("session", "{\"user\":1}");
    first.set("activeMembership", "m-1");
    EXPECT_EQ(second.get("session"), "{\"user\":1}");
    second.remove("activeMembership");
    EXPECT_EQ(first.get("activeMembership"), std::nullopt);
    EXPECT_EQ(first.all(), (std::map<std::string, std::string>{{"session", "{\"user\":1}"}}));
    // The session value is JSON text but is stored as a string, so its quotes are escaped instead
    // of it becoming a nested object.
    EXPECT_EQ(contentOf(file), R"({"session":"{\"user\":1}"})");
}

TEST_F(PreferencesStoreTest, MissingFileReadsAsEmpty) {
    const PreferencesStore store(file);
    EXPECT_EQ(store.get("settings"), std::nullopt);
    EXPECT_TRUE(store.all().empty());
    // Erasing an absent key reports no change, so the update skips its write and no file appears.
    store.remove("settings");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PreferencesStoreTest, CrashBetweenWritingAndRenamingKeepsThePreviousFile) {
    const PreferencesStore store(file);
    store.set("settings", "old");
    const std::string before = contentOf(file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Everything of a write up to the rename, then the process dies.
        AtomicFileWriter writer(file);
        // The closing brace is missing on purpose of the check: were this text to reach the real
        // file name, the store would find damage instead of "old".
        writer.write(R"({"settings":"new")");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    // Counted before another store is built below, because opening a store can clear such
    // leftovers.
    EXPECT_EQ(siblings(file, ".tmp-").size(), 1U);
    EXPECT_EQ(contentOf(file), before);
    EXPECT_EQ(store.get("settings"), "old");
    store.set("settings", "newer");
    EXPECT_EQ(PreferencesStore(file).get("settings"), "newer");
}

TEST_F(PreferencesStoreTest, DamagedFileIsKeptAsideAndReadsAsEmpty) {
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"not JSON", "settings=1"},
        {"truncated", R"({"settings":"{\"strict\":tr)"},
        {"empty file", ""},
        {"array", R"(["settings"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir caseDir;
        const auto path = caseDir / "preferences.json";
        writeRaw(path, c.content);
        const PreferencesStore store(path);

        EXPECT_EQ(store.get("settings"), std::nullopt);
        const auto aside = siblings(path, ".damaged-");
        ASSERT_EQ(aside.size(), 1U);
        EXPECT_EQ(contentOf(aside.front()), c.content);

        store.set("activeMembership", "m-2");
        EXPECT_EQ(store.all(), (std::map<std::string, std::string>{{"activeMembership", "m-2"}}));
        // Still one copy: the store's own write left a valid file, so later reads had nothing to
        // set aside.
        EXPECT_EQ(siblings(path, ".damaged-").size(), 1U);
    }
}

TEST_F(PreferencesStoreTest, AValueThatIsNotTextReadsAsAbsentAndIsKept) {
    std::filesystem::create_directories(file.parent_path());
    writeRaw(file, R"({"prefs.korvane.updates.v1.cohort":42,"settings":"{}","odd":[1,2]})");
    const PreferencesStore store(file);
    EXPECT_EQ(store.get("prefs.korvane.updates.v1.cohort"), std::nullopt);
    EXPECT_EQ(store.get("settings"), "{}");
    EXPECT_EQ(store.all(), (std::map<std::string, std::string>{{"settings", "{}"}}));

    store.set("activeMembership", "m-2");
    // The number and the array survive in their old places because a write changes one key in the
    // whole ordered document and the new key goes to the end.
    EXPECT_EQ(contentOf(file),
              R"({"prefs.korvane.updates.v1.cohort":42,"settings":"{}","odd":[1,2],"activeMembership":"m-2"})");
    EXPECT_TRUE(siblings(file, ".damaged-").empty());
}

// Files that are no regular file, or far larger than any preferences, are
// damage: read as empty and put aside, never read without end or waited on.
TEST_F(PreferencesStoreTest, SpecialOrHugeFileIsKeptAsideWithoutReadingIt) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"FIFO without a writer", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"folder", [](const auto& path) { std::filesystem::create_directory(path); }},
        {"sparse file beyond the limit",
         [](const auto& path) {
             writeRaw(path, "{}");
             // Growing the file fills it with zeros without writing them, so one byte over the
             // limit costs little disk space.
             std::filesystem::resize_file(path, maxStoredFileSize + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir caseDir;
        const auto path = caseDir / "preferences.json";
        c.make(path);
        const PreferencesStore store(path);

        EXPECT_EQ(store.get("settings"), std::nullopt);
        // Only counted, not read back as in the damaged-text test, because readWholeFile refuses
        // such files by throwing.
        EXPECT_EQ(siblings(path, ".damaged-").size(), 1U);
        // A file cannot be renamed over a folder, so in the folder case this write also shows that
        // the name was freed.
        store.set("settings", "{}");
        EXPECT_EQ(store.get("settings"), "{}");
        EXPECT_EQ(siblings(path, ".damaged-").size(), 1U);
    }
}

// A member nested far deeper than any record, followed by another member:
// the parser's tree would copy it recursively and overflow the stack.
TEST_F(PreferencesStoreTest, DeeplyNestedFileIsKeptAside) {
    std::filesystem::create_directories(file.parent_path());
    const std::size_t depth = 100'000;
    // The brackets balance and the text is valid JSON, so its depth is the sole reason to refuse
    // it.
    writeRaw(file, R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"settings":"{}"})");
    const PreferencesStore store(file);
    EXPECT_EQ(store.get("settings"), std::nullopt);
    EXPECT_EQ(siblings(file, ".damaged-").size(), 1U);
}

// A kill between writing and renaming leaves a temporary file as large as
// the store; the next store over the file removes it.
TEST_F(PreferencesStoreTest, StaleTemporaryFilesGoWhenAStoreOpens) {
    std::filesystem::create_directories(file.parent_path());
    writeRaw(file, R"({"settings":"old"})");
    // This suffix has six characters and "notours" has seven. The first file must go and the
    // second must stay, so the cleanup may not go by the ".tmp-" marker alone.
    const auto stale = file.string() + ".tmp-Ab3dE9";
    writeRaw(stale, R"({"settings":"half)");
    const auto foreign = file.string() + ".tmp-notours";
    writeRaw(foreign, "someone else's");

    const PreferencesStore store(file);
    // Checked before the first read, which shows that the constructor alone does the cleanup.
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_EQ(store.get("settings"), "old");
}

TEST_F(PreferencesStoreTest, SecondDamagedCopyDoesNotReplaceTheFirst) {
    const PreferencesStore store(file);
    std::filesystem::create_directories(file.parent_path());
    writeRaw(file, "first");
    EXPECT_TRUE(store.all().empty());
    writeRaw(file, "second");
    EXPECT_TRUE(store.all().empty());
    // A set, because the folder is listed in no fixed order. Had the second copy replaced the
    // first, "first" would be missing.
    std::set<std::string> kept;
    for (const auto& path : siblings(file, ".damaged-")) {
        kept.insert(contentOf(path));
    }
    EXPECT_EQ(kept, (std::set<std::string>{"first", "second"}));
}

TEST_F(PreferencesStoreTest, WriteFailurePassesToTheCaller) {
    writeRaw(dir / "blocker", "a file where the folder should be");
    // A regular file stands where the folder should be. Construction must still succeed; the error
    // comes with the first set or get, and get must not pass it off as an absent value.
    const PreferencesStore store(dir / "blocker" / "preferences.json");
    EXPECT_THROW(store.set("settings", "{}"), std::system_error);
    EXPECT_THROW((void)store.get("settings"), std::system_error);
}

} // namespace
} // namespace korvane::platform
