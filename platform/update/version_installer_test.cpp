/*
 * Runs applyPackage and placeVersion on real folders and raw packages, and judges them by what is
 * on disk afterwards. The fixture installs 1.2.0, a test writes a package beside it, and the
 * outcome is read back through currentManifest and the names in the installation root. Placements
 * meant to fail run in a forked child while the parent inspects the folder both see. The damage
 * cases build a root apiece, since an apply changes the folder for good.
 */
#include "platform/update/version_installer.h"

#include "platform/update/install_location.h"
#include "platform/update/safe_files.h"
#include "platform/update/testing/raw_package.h"
#include "platform/update/update_error.h"
#include "tools/package/fresh_install.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::update {
namespace {

using testing::RawEntry;

bool hasIncomingFolder(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(".incoming-")) {
            return true;
        }
    }
    return false;
}

// The names in an installation folder that start with one of the prefixes.
std::set<std::string> namesStarting(const std::filesystem::path& root, const std::vector<std::string>& prefixes) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& prefix : prefixes) {
            if (name.starts_with(prefix)) {
                names.insert(name);
            }
        }
    }
    return names;
}

std::string fileDigest(const std::filesystem::path& path) {
    std::error_code ec;
    FileHandle file = openRegularForReading(path, ec);
    return ec ? std::string() : sha256Hex(file.get(), ec);
}

// An installation of 1.2.0 in dir/"root".
class VersionInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::writeRawPackage(dir_ / "old.nupkg", {{"app.nuspec", testing::manifestXml("Korvane.Test", "1.2.0")}});
        testing::writeRawPackage(dir_ / "update-stand-in", {{"x", "x"}});
        packaging::installFresh(dir_ / "old.nupkg", root_, dir_ / "update-stand-in");
    }

    [[nodiscard]] std::string currentVersion() const { return currentManifest(root_).version.toString(); }

    // Declared before root_, whose initializer uses it: members are initialized in declaration
    // order.
    korvane::testing::TempDir dir_;
    std::filesystem::path root_ = dir_ / "root";
};

// A failed placement, a disk that fills up included, takes its extracted
// copy with it instead of leaving it for the next run.
TEST_F(VersionInstallerTest, AFailedPlacementLeavesNoExtractedCopy) {
    const std::string manifest = testing::manifestXml("Korvane.Test", "1.3.0");
    // Three different reasons to fail: "a" is already a file when "a/b.txt" needs it as a folder;
    // the 1048576 bytes of "big.bin" meet a limit of 64 << 10 = 65536; and 1.2.0 is well formed
    // but names the version in use.
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        rlim_t fileSizeLimit; // RLIM_INFINITY: none
    } cases[] = {
        {"a file where a folder must go", {{"app.nuspec", manifest}, {"a", "file"}, {"a/b.txt", "x"}}, RLIM_INFINITY},
        {"the disk fills up", {{"app.nuspec", manifest}, {"big.bin", std::string(1 << 20, 'b')}}, 64 << 10},
        {"the version is already current",
         {{"app.nuspec", testing::manifestXml("Korvane.Test", "1.2.0")}, {"a.txt", "x"}},
         RLIM_INFINITY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written by the parent, which has no lowered limit, so the package is whole and only the
        // child's work can run into the limit.
        testing::writeRawPackage(dir_ / "new.nupkg", c.entries);
        // A process of its own, because a lowered hard limit cannot be raised again without
        // privilege and would hit the later cases and tests.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A file-size limit fails writes as a full disk does.
            ::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit alike. With SIGXFSZ ignored, a write past the limit returns an
            // error (EFBIG) instead of killing the child, so the placement gets to do the clean-up
            // under test.
            const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // Exit status 0 stands for the expected UpdateError, 1 for a placement that went
            // through. _exit leaves at once, without destructors or exit handlers, so the fixture
            // is torn down in the parent alone.
            try {
                placeVersion(root_, PackageArchive::open(dir_ / "new.nupkg"));
            } catch (const UpdateError&) {
                ::_exit(0);
            }
            ::_exit(1);
        }
        int status = 0;
        // The child must be gone before the folder is looked at. WIFEXITED also rules out an end
        // by a signal.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the extraction did not fail";
        EXPECT_FALSE(hasIncomingFolder(root_));
        EXPECT_EQ(currentVersion(), "1.2.0");
    }
}

TEST_F(VersionInstallerTest, AppliesOnlyThePackageItWasToldOf) {
    testing::writeRawPackage(dir_ / "new.nupkg", {{"app.nuspec", testing::manifestXml("Korvane.Test", "1.3.0")}});
    const auto size = std::filesystem::file_size(dir_ / "new.nupkg");
    const std::string digest = fileDigest(dir_ / "new.nupkg");
    // One changed digit keeps the length and the hex alphabet, so the value is wrong but well
    // formed: "7f..." becomes "0f...", and "0f..." becomes "1f...".
    std::string otherDigest = digest;
    otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';

    // Size and digest are each wrong once with the other right, so either mismatch must be enough.
    // The matching call comes last: it makes 1.3.0 current, and the package would then no longer
    // be newer.
    EXPECT_THROW(applyPackage(root_, dir_ / "new.nupkg", {size, otherDigest}), UpdateError);
    EXPECT_THROW(applyPackage(root_, dir_ / "new.nupkg", {size - 1, digest}), UpdateError);
    EXPECT_EQ(currentVersion(), "1.2.0");
    applyPackage(root_, dir_ / "new.nupkg", {size, digest});
    EXPECT_EQ(currentVersion(), "1.3.0");
}

// What a crash, an update killed half-way or a stray hand may leave in the
// installation folder: the next apply still puts the new version in place
// (or refuses it as before), leaves no extracted copy, never follows a link,
// and keeps no version folder but the current one.
TEST_F(VersionInstallerTest, AppliesOverADamagedInstallationFolder) {
    testing::writeRawPackage(dir_ / "new.nupkg",
                             {{"app.nuspec", testing::manifestXml("Korvane.Test", "1.3.0")}, {"bin/program", "new"}});
    const ExpectedPackage expected{std::filesystem::file_size(dir_ / "new.nupkg"), fileDigest(dir_ / "new.nupkg")};
    const std::filesystem::path outside = dir_ / "outside";
    using Damage = std::function<void(const std::filesystem::path& root)>;
    // `damage` runs on a fresh 1.2.0 installation. `applies` tells whether applyPackage must
    // succeed; the checks on the folder are the same either way.
    const struct {
        const char* what;
        Damage damage;
        bool applies;
    } cases[] = {
        {"a file named as the new version", [](const auto& root) { std::ofstream(root / "app-1.3.0") << "x"; }, true},
        {"a link to a folder named as the new version",
         [&](const auto& root) { std::filesystem::create_directory_symlink(outside, root / "app-1.3.0"); }, true},
        {"a dangling link named as the new version",
         [](const auto& root) { std::filesystem::create_symlink("nowhere", root / "app-1.3.0"); }, true},
        {"an old copy of the new version",
         [](const auto& root) {
             std::filesystem::create_directories(root / "app-1.3.0" / "bin");
             std::ofstream(root / "app-1.3.0" / "bin" / "stale") << "x";
         },
         true},
        {"a stale older version and leftovers of an interrupted run",
         [](const auto& root) {
             std::filesystem::create_directories(root / "app-1.1.0");
             std::filesystem::create_directories(root / ".incoming-abc123" / "bin");
             std::filesystem::create_directories(root / ".removing-abc123");
         },
         true},
        // The new version is current but the old one stayed: the same
        // package again is refused, and the old folder goes all the same.
        {"a run killed between the switch and the clean-up",
         [&](const auto& root) { placeVersion(root, PackageArchive::open(dir_ / "new.nupkg")); }, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilt for each case, so a "keep" lost through a followed link shows up in the case
        // that lost it.
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(outside);
        std::ofstream(outside / "keep") << "keep";
        const std::filesystem::path root = dir_ / ("root-" + std::to_string(++run));
        packaging::installFresh(dir_ / "old.nupkg", root, dir_ / "update-stand-in");
        c.damage(root);

        if (c.applies) {
            EXPECT_NO_THROW(applyPackage(root, dir_ / "new.nupkg", expected));
        } else {
            // 1.3.0 is not newer than the current 1.3.0, so the call throws, yet the checks below
            // still demand that app-1.2.0 is gone: leftovers are removed before the versions are
            // compared.
            EXPECT_THROW(applyPackage(root, dir_ / "new.nupkg", expected), UpdateError);
        }
        EXPECT_EQ(currentManifest(root).version.toString(), "1.3.0");
        EXPECT_TRUE(std::filesystem::is_regular_file(root / "current" / "bin" / "program"));
        EXPECT_EQ(namesStarting(root, {"app-"}), std::set<std::string>{"app-1.3.0"});
        EXPECT_TRUE(namesStarting(root, {".incoming-", ".removing-", ".current.tmp-"}).empty());
        EXPECT_TRUE(std::filesystem::exists(outside / "keep"));
    }
}

} // namespace
} // namespace korvane::update
