/*
 * Exercises the file check on its own and then the whole install sequence against a temporary
 * installation of 1.2.0. Most install tests use a short text in place of a real archive, and they
 * can, because the sequence ends before the package is opened: at the identity check, at a
 * leftover, or when no newer version is found. The last test writes real packages so that the
 * sequence reaches the manifest comparison. Besides the reason returned, the tests look at which
 * files exist afterwards, which shows how far a refused install got.
 */
#include "updater/package_verification.h"

#include "platform/update/safe_files.h"
#include "platform/update/testing/raw_package.h"
#include "tools/testsupport/test_env.h"
#include "updater/testing/test_installation.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvane::updater {
namespace {

using testing::emptySha256;
using testing::fileSha256;
using testing::packageContent;
using testing::readFile;
using testing::writeFile;

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(VerifyPackageFileTest, AcceptsOnlyTheExactRegularFile) {
    korvane::testing::TempDir dir;
    writeFile(dir / "p.nupkg", packageContent);
    const std::string digest = update::sha256Hex(packageContent);
    std::string otherDigest = digest;
    // Changes a single hex digit and is sure to differ: a leading 0 becomes 1, anything else
    // becomes 0.
    otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "p.nupkg", dir / "link.nupkg");
    writeFile(dir / "empty", "");
    // Opening a FIFO for reading normally blocks until a writer appears, so a check that opened
    // first could hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

    // The folder, FIFO and device rows use length 0 and the digest of empty content, so that the
    // kind of file is what gets them refused. The real empty file with the same values is
    // accepted.
    const struct {
        const char* what;
        std::filesystem::path path;
        std::uint64_t length;
        std::string sha256;
        std::string reason; // empty: accepted
    } cases[] = {
        {"the file", dir / "p.nupkg", packageContent.size(), digest, ""},
        {"empty file", dir / "empty", 0, emptySha256, ""},
        {"other digest", dir / "p.nupkg", packageContent.size(), otherDigest, "Invalid package checksum"},
        {"upper-case digest", dir / "p.nupkg", packageContent.size(), upper(digest), "Invalid package checksum"},
        {"one byte longer", dir / "p.nupkg", packageContent.size() + 1, digest, "Invalid package length or path"},
        {"a folder", dir / "folder", 0, emptySha256, "Invalid package length or path"},
        {"a link to the file", dir / "link.nupkg", packageContent.size(), digest, "Invalid package length or path"},
        {"a FIFO", dir / "fifo", 0, emptySha256, "Invalid package length or path"},
        {"a device", "/dev/null", 0, emptySha256, "Invalid package length or path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status status = verifyPackageFile(c.path, c.length, c.sha256);
        EXPECT_EQ(status.ok() ? "" : status.reason(), c.reason);
    }
    // The reason is the system's own text here, so the test asks just for a failure.
    EXPECT_FALSE(verifyPackageFile(dir / "missing", 0, emptySha256).ok());
}

// An installation of 1.2.0 and a package file outside it.
class InstallVerifiedPackageTest : public ::testing::Test {
protected:
    // Resolving the context also creates the staging folder, which tests rely on when they put
    // files straight into it. A failed assertion here keeps the test body from running.
    void SetUp() override {
        installation_ = testing::makeInstallation(dir_.path());
        writeFile(dir_ / "download.nupkg", packageContent);
        auto context = resolveInstallContext(installation_.executable);
        ASSERT_TRUE(context.ok()) << context.reason();
        context_ = context.value();
    }

    // Length and digest are those of the file on disk, so a refusal comes from the version or from
    // what a test planted, not from the download.
    Status install(const std::string& version) const {
        return installVerifiedPackage(context_, dir_ / "download.nupkg", version, packageContent.size(),
                                      update::sha256Hex(packageContent));
    }

    [[nodiscard]] std::filesystem::path source() const { return installation_.staging() / "authenticated-source"; }

    korvane::testing::TempDir dir_;
    testing::TestInstallation installation_;
    InstallContext context_;
};

TEST_F(InstallVerifiedPackageTest, RefusesAnUnsafeIdentityBeforeAnyFolderIsMade) {
    // Each version breaks the digits-and-dots rule in its own way: a suffix, a path, a trailing
    // space, a character outside ASCII and build metadata. The first and last would be valid in a
    // looser version syntax.
    for (const char* version : {"1.2.0-beta", "1.3.0/../x", "1.3.0 ", "1.\xd9\xa3.0", "1.3.0+5"}) {
        SCOPED_TRACE(version);
        const Status status = install(version);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.reason(), "Unsafe package identity");
        EXPECT_FALSE(std::filesystem::exists(source()));
    }
}

// Asking for 1.2.0 over 1.2.0 passes each file check and stops at the framework's comparison,
// which leaves the source folder filled for inspection.
TEST_F(InstallVerifiedPackageTest, TheInstalledVersionIsNoUpdateButTheFeedIsWritten) {
    const Status status = install("1.2.0");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.reason(), "No strictly newer package");
    EXPECT_EQ(readFile(source() / "Korvane.Test-1.2.0-full.nupkg"), packageContent);
    // Compared byte for byte: the members are in key order and the size 13 is a number, not a
    // string.
    EXPECT_EQ(readFile(source() / "releases.stable.json"),
              R"({"Assets":[{"FileName":"Korvane.Test-1.2.0-full.nupkg","NotesHtml":"","NotesMarkdown":"",)"
              R"("PackageId":"Korvane.Test","SHA1":"","SHA256":")" +
                  update::sha256Hex(packageContent) + R"(","Size":13,"Type":"Full","Version":"1.2.0"}]})");
    // The staged name stays empty because the fetch comes after the newer-version check.
    EXPECT_FALSE(std::filesystem::exists(installation_.staging() / "Korvane.Test-1.2.0-full.nupkg"));
}

TEST_F(InstallVerifiedPackageTest, ASecondInstallReplacesTheCopyAndTheFeed) {
    ASSERT_FALSE(install("1.2.0").ok());
    // Damages both files between two equal installs. The second must rebuild them from the
    // download rather than trust what it finds.
    writeFile(source() / "Korvane.Test-1.2.0-full.nupkg", "tampered");
    writeFile(source() / "releases.stable.json", "{}");
    ASSERT_EQ(install("1.2.0").reason(), "No strictly newer package");
    EXPECT_EQ(readFile(source() / "Korvane.Test-1.2.0-full.nupkg"), packageContent);
    EXPECT_NE(readFile(source() / "releases.stable.json"), "{}");
}

TEST_F(InstallVerifiedPackageTest, LinksUnderItsNamesNeverRedirectTheWrites) {
    std::filesystem::create_directories(source());
    // Both targets are missing, so the links dangle. The old copy's removal is skipped for such a
    // link, and the replacing write has to deal with it.
    std::filesystem::create_symlink(dir_ / "outside-copy", source() / "Korvane.Test-1.2.0-full.nupkg");
    std::filesystem::create_symlink(dir_ / "outside-feed", source() / "releases.stable.json");
    ASSERT_EQ(install("1.2.0").reason(), "No strictly newer package");
    // A write that followed a link would have created its target, so the missing files show that
    // the links themselves were replaced.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "outside-copy"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "outside-feed"));
    // symlink_status looks at the name without following it, so a link left in place would fail
    // here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(source() / "releases.stable.json")));
}

TEST_F(InstallVerifiedPackageTest, ALeftoverInTheStagingFolderMustMatch) {
    // This text is 15 bytes long against the expected 13, so the length check refuses it before
    // any digest is computed.
    writeFile(installation_.staging() / "Korvane.Test-1.3.0-full.nupkg", "a stale package");
    EXPECT_EQ(install("1.3.0").reason(), "Invalid package length or path");

    // A verified leftover of the same release is accepted (the installed
    // version stops this one right after that check).
    writeFile(installation_.staging() / "Korvane.Test-1.2.0-full.nupkg", packageContent);
    EXPECT_EQ(install("1.2.0").reason(), "No strictly newer package");
}

TEST_F(InstallVerifiedPackageTest, AnUnreadableManifestFailsFirst) {
    // The context still holds the path found during set-up, so the failure comes from reading the
    // manifest and not from locating the installation.
    std::filesystem::remove(context_.manifestPath);
    const Status status = install("1.3.0");
    EXPECT_FALSE(status.ok());
    // The manifest is read before the source folder is created, so nothing may have been left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(source()));
}

// Success means the framework will apply this package: its manifest must
// name the installed program and exactly the release's version.
TEST_F(InstallVerifiedPackageTest, RefusesAPackageWhoseManifestIsNotTheRelease) {
    const struct {
        const char* what;
        std::string id;
        std::string version;
    } cases[] = {
        {"another program", "Other.App", "1.3.0"},
        {"an older version", "Korvane.Test", "1.1.0"},
        {"a version other than the release's", "Korvane.Test", "9.9.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses the same staged name with different bytes. Without this, the package left
        // by one case would fail the next at the leftover check, for another reason. The install
        // creates the folder again together with its source folder.
        std::filesystem::remove_all(installation_.staging());
        const auto package = dir_ / "manifest.nupkg";
        update::testing::writeRawPackage(package, {{"app.nuspec", update::testing::manifestXml(c.id, c.version)}});
        const auto size = std::filesystem::file_size(package);
        // The request says 1.3.0 whatever the manifest holds, so the feed offers a newer version
        // and the package is fetched and opened. Its true size and digest get it past the file
        // checks.
        const Status status = installVerifiedPackage(context_, package, "1.3.0", size, fileSha256(package));
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.reason(), "The package is not the release");
        // The refusal comes before the hand-off, so no log may have appeared.
        EXPECT_FALSE(std::filesystem::exists(installation_.staging() / "update.log"));
    }
}

} // namespace
} // namespace korvane::updater
