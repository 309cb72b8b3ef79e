/*
 * Tests the update check and the download on real files in a temporary folder, with 1.2.0 as the
 * installed version. The fixture writes the installed manifest, and writeFeed adds packages and a
 * feed that describes them correctly. Each call of manager() builds a new UpdateManager over the
 * same folders, so a test can change files between check and download to provoke a mismatch or put
 * a link in the way.
 */
#include "platform/update/update_manager.h"

#include "platform/update/safe_files.h"
#include "platform/update/testing/raw_package.h"
#include "platform/update/update_error.h"
#include "tools/testsupport/test_env.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <gtest/gtest.h>

namespace korvane::update {
namespace {

// The test tables fill this by position, so the member order matters: {"9.0.0", "Other.App"} sets
// version and id and leaves the rest at their defaults.
struct Asset {
    std::string version;
    std::string id = "Korvane.Test";
    std::string type = "Full";
    std::string fileName = "";
    std::string content = "package bytes";
};

// An installed version 1.2.0 and a local folder source.
class UpdateManagerTest : public ::testing::Test {
protected:
    // Only the paths that check and download use are set; updaterPath matters to the hand-off
    // alone.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "source");
        std::filesystem::create_directories(dir_ / "packages");
        std::ofstream(dir_ / "app.nuspec") << testing::manifestXml("Korvane.Test", "1.2.0");
        location_.rootDir = dir_.path();
        location_.manifestPath = dir_ / "app.nuspec";
        location_.packagesDir = dir_ / "packages";
    }

    void writeFeed(const std::vector<Asset>& assets) {
        nlohmann::json list = nlohmann::json::array();
        for (const Asset& a : assets) {
            // Version 1.3.0 with the default id gives Korvane.Test-1.3.0-full.nupkg, the name the
            // download tests spell out.
            const std::string name = a.fileName.empty() ? a.id + "-" + a.version + "-full.nupkg" : a.fileName;
            // A name with a slash appears in the feed only, so no file is written outside the
            // source folder.
            if (name.find('/') == std::string::npos) {
                std::ofstream(dir_ / "source" / name) << a.content;
            }
            list.push_back({{"FileName", name},
                            {"PackageId", a.id},
                            {"SHA256", sha256Hex(a.content)},
                            {"Size", a.content.size()},
                            {"Type", a.type},
                            {"Version", a.version}});
        }
        // The temporary stream is closed at the end of the statement, so the feed is complete on
        // disk before a manager reads it. The name matches the default channel, "stable".
        std::ofstream(dir_ / "source/releases.stable.json") << nlohmann::json{{"Assets", list}}.dump();
    }

    [[nodiscard]] UpdateManager manager(bool allowDowngrade = false) const {
        UpdateOptions options;
        options.allowVersionDowngrade = allowDowngrade;
        return UpdateManager(LocalFolderSource{dir_ / "source"}, options, location_);
    }

    korvane::testing::TempDir dir_;
    InstallLocation location_;
};

TEST_F(UpdateManagerTest, OffersOnlyAStrictlyNewerVersion) {
    const struct {
        const char* what;
        std::vector<Asset> assets;
        std::string expected; // empty: no update
    } cases[] = {
        {"newer", {{"1.3.0"}}, "1.3.0"},
        {"same", {{"1.2.0"}}, ""},
        {"same but another build", {{"1.2.0+7"}}, ""},
        {"older", {{"1.1.9"}}, ""},
        {"pre-release of the next", {{"1.3.0-beta.1"}}, "1.3.0-beta.1"},
        {"pre-release of the installed", {{"1.2.0-rc.1"}}, ""},
        {"the newest of several", {{"1.3.0"}, {"1.10.0"}, {"1.4.0"}}, "1.10.0"},
        {"another program", {{"9.0.0", "Other.App"}}, ""},
        {"a delta package", {{"1.5.0", "Korvane.Test", "Delta"}}, ""},
    };
    // Each round overwrites the feed. Packages of earlier rounds stay in the folder without
    // effect, because the check goes by the feed alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFeed(c.assets);
        const auto update = manager().checkForUpdates();
        EXPECT_EQ(update ? update->target.version.toString() : "", c.expected);
    }
}

TEST_F(UpdateManagerTest, OffersAnOlderVersionOnlyWhenDowngradesAreAllowed) {
    writeFeed({{"1.1.0"}});
    EXPECT_FALSE(manager(false).checkForUpdates());
    EXPECT_EQ(manager(true).checkForUpdates()->target.version.toString(), "1.1.0");
}

TEST_F(UpdateManagerTest, RefusesAnInvalidFeed) {
    // The entries with a bad member are otherwise well formed, down to a digest of 64 hex digits
    // where the digest is not the point, so the refusal can be traced to the member named.
    const struct {
        const char* what;
        std::string feed;
    } cases[] = {
        {"not JSON", "{"},
        {"no assets", "{}"},
        {"folder in the file name", R"({"Assets":[{"FileName":"../x.nupkg","PackageId":"Korvane.Test","SHA256":")" +
                                        std::string(64, 'a') + R"(","Size":1,"Type":"Full","Version":"1.3.0"}]})"},
        {"short digest",
         R"({"Assets":[{"FileName":"x.nupkg","PackageId":"Korvane.Test","SHA256":"ab","Size":1,"Type":"Full","Version":"1.3.0"}]})"},
        {"negative size", R"({"Assets":[{"FileName":"x.nupkg","PackageId":"Korvane.Test","SHA256":")" +
                              std::string(64, 'a') + R"(","Size":-1,"Type":"Full","Version":"1.3.0"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir_ / "source/releases.stable.json", std::ios::trunc) << c.feed;
        EXPECT_THROW((void)manager().checkForUpdates(), UpdateError);
    }
    // A missing feed has to be reported as an error and not pass for "no update".
    std::filesystem::remove(dir_ / "source/releases.stable.json");
    EXPECT_THROW((void)manager().checkForUpdates(), UpdateError);
}

TEST_F(UpdateManagerTest, DownloadCopiesAndChecksThePackage) {
    writeFeed({{"1.3.0"}});
    const auto update = manager().checkForUpdates();
    ASSERT_TRUE(update);
    const auto path = manager().downloadUpdate(*update);
    EXPECT_EQ(path, dir_ / "packages/Korvane.Test-1.3.0-full.nupkg");
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "package bytes");
}

TEST_F(UpdateManagerTest, AMismatchingDownloadLeavesNothingUnderTheName) {
    writeFeed({{"1.3.0"}});
    const auto update = manager().checkForUpdates();
    ASSERT_TRUE(update);
    // The changed text is also 13 bytes long, so the size still matches and only the digest can
    // reveal the difference.
    std::ofstream(dir_ / "source/Korvane.Test-1.3.0-full.nupkg", std::ios::trunc) << "package bytez";
    EXPECT_THROW((void)manager().downloadUpdate(*update), UpdateError);
    // An empty folder shows that the temporary file is gone too, not just that the final name is
    // unused.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "packages"));
}

TEST_F(UpdateManagerTest, DownloadReplacesALinkInsteadOfWritingThroughIt) {
    writeFeed({{"1.3.0"}});
    const auto update = manager().checkForUpdates();
    ASSERT_TRUE(update);
    const auto target = dir_ / "packages/Korvane.Test-1.3.0-full.nupkg";
    // The link's target does not exist, so writing through the link would create outside.txt and
    // give itself away.
    std::filesystem::create_symlink(dir_ / "outside.txt", target);
    (void)manager().downloadUpdate(*update);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "outside.txt"));
    // symlink_status looks at the entry itself; a plain is_regular_file(target) would follow a
    // link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
}

} // namespace
} // namespace korvane::update
