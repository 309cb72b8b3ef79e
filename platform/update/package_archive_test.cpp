#include "platform/update/package_archive.h"

#include "platform/update/testing/raw_package.h"
#include "platform/update/update_error.h"
#include "tools/package/package_builder.h"
#include "tools/testsupport/test_env.h"

#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::update {
namespace {

using testing::RawEntry;

RawEntry manifestEntry(const std::string& id = "Korvane.Test", const std::string& version = "1.3.0") {
    return {"app.nuspec", testing::manifestXml(id, version)};
}

TEST(PackageArchiveTest, BuiltPackageRoundTrips) {
    korvane::testing::TempDir dir;
    std::filesystem::create_directories(dir / "tree/sub");
    std::ofstream(dir / "tree/run.sh") << "#!/bin/sh\n";
    std::filesystem::permissions(dir / "tree/run.sh", std::filesystem::perms(0755));
    std::ofstream(dir / "tree/sub/data.txt") << "payload";
    std::filesystem::create_directories(dir / "tree/empty");

    const auto package = packaging::buildPackage("Korvane.Test", "1.3.0", dir / "tree", dir.path());
    EXPECT_EQ(package.filename(), "Korvane.Test-1.3.0-full.nupkg");
    const PackageArchive archive = PackageArchive::open(package);
    EXPECT_EQ(archive.manifest().packageId, "Korvane.Test");
    EXPECT_EQ(archive.manifest().version.toString(), "1.3.0");

    std::filesystem::create_directory(dir / "out");
    archive.extractTo(dir / "out");
    std::ifstream data(dir / "out/sub/data.txt");
    std::string text;
    data >> text;
    EXPECT_EQ(text, "payload");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/empty"));
    EXPECT_EQ(::access((dir / "out/run.sh").c_str(), X_OK), 0);
    EXPECT_NE(::access((dir / "out/sub/data.txt").c_str(), X_OK), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/app.nuspec"));
}

TEST(PackageArchiveTest, RefusesHostilePackages) {
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
    } cases[] = {
        {"parent name", {manifestEntry(), {"../escape.txt", "x"}}},
        {"parent inside a name", {manifestEntry(), {"a/../../escape.txt", "x"}}},
        {"absolute name", {manifestEntry(), {"/tmp/escape.txt", "x"}}},
        {"backslash name", {manifestEntry(), {"..\\escape.txt", "x"}}},
        {"empty component", {manifestEntry(), {"a//b.txt", "x"}}},
        {"dot component", {manifestEntry(), {"./b.txt", "x"}}},
        {"link entry", {manifestEntry(), {"link", "/etc/passwd", S_IFLNK | 0777}}},
        {"device entry", {manifestEntry(), {"dev", "", S_IFCHR | 0644}}},
        {"FIFO entry", {manifestEntry(), {"fifo", "", S_IFIFO | 0644}}},
        {"folder entry typed as file", {manifestEntry(), {"dir/", "", S_IFREG | 0644}}},
        {"file entry typed as folder", {manifestEntry(), {"file", "", S_IFDIR | 0755}}},
        {"no manifest", {{"a.txt", "x"}}},
        {"manifest in a folder", {{"sub/app.nuspec", testing::manifestXml("Korvane.Test", "1.3.0")}}},
        {"manifest not XML", {{"app.nuspec", "not xml"}}},
        {"manifest with a bad version", {manifestEntry("Korvane.Test", "1.3")}},
        {"manifest without id", {manifestEntry("", "1.3.0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korvane::testing::TempDir dir;
        testing::writeRawPackage(dir / "p.nupkg", c.entries);
        EXPECT_THROW((void)PackageArchive::open(dir / "p.nupkg"), UpdateError);
    }
}

TEST(PackageArchiveTest, RefusesANameStoredTwice) {
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry(), {"twin.txt", "1"}, {"twiN.txt", "2"}});
    testing::patchNameInPlace(dir / "p.nupkg", "twiN.txt", "twin.txt");
    EXPECT_THROW((void)PackageArchive::open(dir / "p.nupkg"), UpdateError);
}

TEST(PackageArchiveTest, RefusesWhatIsNotARegularFile) {
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry()});
    std::filesystem::create_symlink(dir / "p.nupkg", dir / "link.nupkg");
    ASSERT_EQ(::mkfifo((dir / "fifo.nupkg").c_str(), 0644), 0);
    std::ofstream(dir / "junk.nupkg") << "not a zip";
    for (const char* name : {"link.nupkg", "fifo.nupkg", "missing.nupkg", "junk.nupkg"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)PackageArchive::open(dir / name), UpdateError);
    }
    EXPECT_NO_THROW((void)PackageArchive::open(dir / "p.nupkg"));
}

TEST(PackageArchiveTest, AFileInThePlaceOfAFolderFailsTheExtraction) {
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry(), {"a", "file"}, {"a/b.txt", "x"}});
    const PackageArchive archive = PackageArchive::open(dir / "p.nupkg");
    std::filesystem::create_directory(dir / "out");
    EXPECT_THROW(archive.extractTo(dir / "out"), UpdateError);
}

} // namespace
} // namespace korvane::update
