// Reading an installed version's manifest: only a regular file of bounded
// size is read, and nothing at the manifest's name can make the read wait.
#include "platform/update/installed_manifest.h"

#include "platform/update/testing/raw_package.h"
#include "platform/update/update_error.h"
#include "tools/testsupport/test_env.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvane::update {
namespace {

namespace fs = std::filesystem;

TEST(InstalledManifestTest, ReadsTheManifestItWrote) {
    korvane::testing::TempDir dir;
    // The dereference needs a version that parses; "1.2.3" does.
    const InstalledManifest written{"Korvane.Test", *SemanticVersion::parse("1.2.3")};
    std::ofstream(dir / "app.nuspec") << written.toXml();
    const auto read = InstalledManifest::read(dir / "app.nuspec");
    EXPECT_EQ(read.packageId, "Korvane.Test");
    EXPECT_EQ(read.version, written.version);
}

TEST(InstalledManifestTest, RefusesWhatIsNotASmallRegularFile) {
    // Valid content for the link and the oversized file, so that only the kind of file or its size
    // can be the reason for the refusal.
    const std::string valid = testing::manifestXml("Korvane.Test", "1.2.0");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    // Each case puts something else at the path, and the first leaves it empty. The FIFO has no
    // writer, so a blocking open would hang the test instead of failing it. The oversized file
    // stays well-formed XML, as its padding sits inside a comment.
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to a manifest",
         [&](const fs::path& p) {
             std::ofstream(p.string() + ".real") << valid;
             fs::create_symlink(p.string() + ".real", p);
         }},
        {"larger than the limit",
         [&](const fs::path& p) { std::ofstream(p) << valid << "<!--" << std::string(maxManifestSize, ' ') << "-->"; }},
    };
    for (const auto& c : cases) {
        korvane::testing::TempDir dir;
        const fs::path path = dir / "app.nuspec";
        c.make(path);
        EXPECT_THROW((void)InstalledManifest::read(path), UpdateError) << c.what;
    }
}

TEST(InstalledManifestTest, AManifestAtTheLimitIsRead) {
    korvane::testing::TempDir dir;
    std::string text = testing::manifestXml("Korvane.Test", "1.2.0") + "<!---->";
    // Pads inside the empty comment, just before its closing three characters. Both sizes are
    // taken before the insertion, so the text grows by exactly what it lacks and ends at
    // maxManifestSize, the largest size still read.
    text.insert(text.size() - 3, std::string(maxManifestSize - text.size(), ' '));
    ASSERT_EQ(text.size(), maxManifestSize);
    std::ofstream(dir / "app.nuspec") << text;
    EXPECT_EQ(InstalledManifest::read(dir / "app.nuspec").packageId, "Korvane.Test");
}

} // namespace
} // namespace korvane::update
