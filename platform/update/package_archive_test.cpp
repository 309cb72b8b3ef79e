/*
 * Tests opening and extracting packages on real files in temporary folders. One round trip uses
 * the package builder; the other tests write raw entries, and some then patch bytes in the
 * finished zip to get contradictions into it. Most refusals are expected from open, before
 * anything is extracted. Two tests expect open to succeed and extractTo to fail, as the trouble
 * shows only while files are being written.
 */
#include "platform/update/package_archive.h"

#include "platform/update/safe_files.h"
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

// The defaults make a manifest that open accepts; the manifest cases pass a bad id or version
// instead.
RawEntry manifestEntry(const std::string& id = "Korvane.Test", const std::string& version = "1.3.0") {
    return {"app.nuspec", testing::manifestXml(id, version)};
}

TEST(PackageArchiveTest, BuiltPackageRoundTrips) {
    korvane::testing::TempDir dir;
    std::filesystem::create_directories(dir / "tree/sub");
    std::ofstream(dir / "tree/run.sh") << "#!/bin/sh\n";
    std::filesystem::permissions(dir / "tree/run.sh", std::filesystem::perms(0755));
    std::ofstream(dir / "tree/sub/data.txt") << "payload";
    // No file lies below this folder, so it can only reach the output through a folder entry of
    // its own.
    std::filesystem::create_directories(dir / "tree/empty");

    const auto package = packaging::buildPackage("Korvane.Test", "1.3.0", dir / "tree", dir.path());
    EXPECT_EQ(package.filename(), "Korvane.Test-1.3.0-full.nupkg");
    const PackageArchive archive = PackageArchive::open(package);
    EXPECT_EQ(archive.manifest().packageId, "Korvane.Test");
    EXPECT_EQ(archive.manifest().version.toString(), "1.3.0");

    // extractTo expects its target to exist.
    std::filesystem::create_directory(dir / "out");
    archive.extractTo(dir / "out");
    std::ifstream data(dir / "out/sub/data.txt");
    std::string text;
    data >> text;
    EXPECT_EQ(text, "payload");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/empty"));
    EXPECT_EQ(::access((dir / "out/run.sh").c_str(), X_OK), 0);
    // Holds for root as well: access grants it X_OK on a regular file only if some execute bit is
    // set.
    EXPECT_NE(::access((dir / "out/sub/data.txt").c_str(), X_OK), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/app.nuspec"));
}

TEST(PackageArchiveTest, RefusesHostilePackages) {
    // The cases up to the one without a manifest carry a valid one, so only their second entry can
    // cause the refusal. "..\escape.txt" is a single component and not equal to "..", so it is the
    // ban on backslashes that catches it. The typed entries have harmless names and fail on the
    // file type in their mode.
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
    // The two names differ only in the case of one letter. They have the same length, so the patch
    // that makes them equal moves nothing else in the archive.
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry(), {"twin.txt", "1"}, {"twiN.txt", "2"}});
    testing::patchNameInPlace(dir / "p.nupkg", "twiN.txt", "twin.txt");
    EXPECT_THROW((void)PackageArchive::open(dir / "p.nupkg"), UpdateError);
}

TEST(PackageArchiveTest, RefusesWhatIsNotARegularFile) {
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry()});
    // The link leads to a valid package and is refused only for being a link. The FIFO has no
    // writer, so an open that waits would hang here.
    std::filesystem::create_symlink(dir / "p.nupkg", dir / "link.nupkg");
    ASSERT_EQ(::mkfifo((dir / "fifo.nupkg").c_str(), 0644), 0);
    std::ofstream(dir / "junk.nupkg") << "not a zip";
    for (const char* name : {"link.nupkg", "fifo.nupkg", "missing.nupkg", "junk.nupkg"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)PackageArchive::open(dir / name), UpdateError);
    }
    // The counterpart: the file behind the link does open under its own name.
    EXPECT_NO_THROW((void)PackageArchive::open(dir / "p.nupkg"));
}

TEST(PackageArchiveTest, AFileInThePlaceOfAFolderFailsTheExtraction) {
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry(), {"a", "file"}, {"a/b.txt", "x"}});
    // Opening succeeds because "a" and "a/b.txt" are different names. During extraction "a" is
    // written as a file first, then makeDirectory finds it where the parent of b.txt should be.
    const PackageArchive archive = PackageArchive::open(dir / "p.nupkg");
    std::filesystem::create_directory(dir / "out");
    EXPECT_THROW(archive.extractTo(dir / "out"), UpdateError);
}

// Bytes that deflate barely shrinks.
std::string incompressible(std::size_t size) {
    std::string bytes(size, '\0');
    // A xorshift generator with a fixed seed, so each run gets the same bytes. The seed must not
    // be 0, from which the state would never change.
    std::uint32_t state = 2463534242U;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return bytes;
}

TEST(PackageArchiveTest, RefusesPackagesThatExpandBeyondTheLimits) {
    // Allows 64 KiB for one entry and 96 KiB for all. Of the cases that use it, 65 KiB breaks the
    // first limit, while two entries of 50 KiB keep to it and break the second with 100 KiB. All
    // of them stay below ratioFreeSize, so the ratio plays no part.
    const PackageLimits small{.maxEntrySize = 64 << 10, .maxTotalSize = 96 << 10};
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        PackageLimits limits;
        bool opens;
    } cases[] = {
        {"within the limits", {manifestEntry(), {"a.bin", incompressible(60 << 10)}}, small, true},
        {"one entry too large", {manifestEntry(), {"a.bin", incompressible(65 << 10)}}, small, false},
        {"entries too large together",
         {manifestEntry(), {"a.bin", incompressible(50 << 10)}, {"b.bin", incompressible(50 << 10)}},
         small,
         false},
        // 16 MiB of zeros deflate to some 16 KB: the shape of a zip bomb.
        {"expands a thousandfold", {manifestEntry(), {"zeros.bin", std::string(16 << 20, '\0')}}, {}, false},
        {"as many entries as allowed",
         {manifestEntry(), {"a.txt", "a"}, {"b/", "", S_IFDIR | 0755}},
         PackageLimits{.maxEntries = 3},
         true},
        {"one entry too many",
         {manifestEntry(), {"a.txt", "a"}, {"b/", "", S_IFDIR | 0755}, {"c.txt", ""}},
         PackageLimits{.maxEntries = 3},
         false},
        {"compressible text",
         {manifestEntry(), {"catalog.json", std::string(2 << 20, 'x').replace(0, 60 << 10, incompressible(60 << 10))}},
         {},
         true},
    };
    // The entry limit of 3 counts the manifest and the folder as well. The compressible text is 2
    // MiB and so subject to the ratio, but its 60 KiB of noise hold that to about 34, well below
    // 200.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korvane::testing::TempDir dir;
        testing::writeRawPackage(dir / "p.nupkg", c.entries);
        if (c.opens) {
            EXPECT_NO_THROW((void)PackageArchive::open(dir / "p.nupkg", c.limits));
        } else {
            EXPECT_THROW((void)PackageArchive::open(dir / "p.nupkg", c.limits), UpdateError);
        }
    }
}

// An entry whose stream holds more than its header says: extraction stops at
// the stated size instead of writing whatever the stream yields.
TEST(PackageArchiveTest, ExtractionNeverWritesMoreThanAnEntryStates) {
    korvane::testing::TempDir dir;
    const std::uint32_t real = 300'000;
    const std::uint32_t stated = 1'000;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry(), {"data.bin", std::string(real, 'a')}});
    // Zip headers store sizes as four bytes, lowest first: 300,000 becomes E0 93 04 00 and 1,000
    // becomes E8 03 00 00.
    const auto littleEndian = [](std::uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return bytes;
    };
    // The helper swaps equal-length byte strings, here a stored size rather than a name.
    testing::patchNameInPlace(dir / "p.nupkg", littleEndian(real), littleEndian(stated));

    // Opens without complaint, since the entry list is judged by the stated 1,000 bytes and the
    // data is not unpacked yet.
    const PackageArchive archive = PackageArchive::open(dir / "p.nupkg");
    std::filesystem::create_directory(dir / "out");
    EXPECT_THROW(archive.extractTo(dir / "out"), UpdateError);
    std::error_code ec;
    // With an error code, file_size returns the largest possible value for a missing file, so this
    // also fails if data.bin was never created.
    EXPECT_LE(std::filesystem::file_size(dir / "out/data.bin", ec), stated);
}

// The descriptor checked is the one read: a package that is not the expected
// one never opens, whatever its name.
TEST(PackageArchiveTest, OpensAVerifiedPackageOnlyWhenLengthAndDigestMatch) {
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {manifestEntry()});
    const auto size = std::filesystem::file_size(dir / "p.nupkg");
    std::error_code ec;
    FileHandle file = openRegularForReading(dir / "p.nupkg", ec);
    ASSERT_FALSE(ec);
    const std::string digest = sha256Hex(file.get(), ec);
    std::string otherDigest = digest;
    // Swaps the first digit for another valid one, so the digest keeps its form and only its value
    // is wrong.
    otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';

    EXPECT_NO_THROW((void)PackageArchive::openVerified(dir / "p.nupkg", {size, digest}));
    EXPECT_THROW((void)PackageArchive::openVerified(dir / "p.nupkg", {size, otherDigest}), UpdateError);
    // The digest is right here, so the length alone must cause the refusal.
    EXPECT_THROW((void)PackageArchive::openVerified(dir / "p.nupkg", {size + 1, digest}), UpdateError);
}

} // namespace
} // namespace korvane::update
