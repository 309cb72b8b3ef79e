#include "platform/update/version_installer.h"

#include "platform/update/install_location.h"
#include "platform/update/safe_files.h"
#include "platform/update/testing/raw_package.h"
#include "platform/update/update_error.h"
#include "tools/package/fresh_install.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <functional>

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

    korvane::testing::TempDir dir_;
    std::filesystem::path root_ = dir_ / "root";
};

// A failed extraction, a disk that fills up included, takes its partial
// folder with it instead of leaving it for the next run.
TEST_F(VersionInstallerTest, AFailedExtractionLeavesNoPartialFolder) {
    const std::string manifest = testing::manifestXml("Korvane.Test", "1.3.0");
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        rlim_t fileSizeLimit; // RLIM_INFINITY: none
    } cases[] = {
        {"a file where a folder must go", {{"app.nuspec", manifest}, {"a", "file"}, {"a/b.txt", "x"}}, RLIM_INFINITY},
        {"the disk fills up", {{"app.nuspec", manifest}, {"big.bin", std::string(1 << 20, 'b')}}, 64 << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::writeRawPackage(dir_ / "new.nupkg", c.entries);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A file-size limit fails writes as a full disk does.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                placeVersion(root_, PackageArchive::open(dir_ / "new.nupkg"));
            } catch (const UpdateError&) {
                ::_exit(0);
            }
            ::_exit(1);
        }
        int status = 0;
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
    std::string otherDigest = digest;
    otherDigest[0] = otherDigest[0] == '0' ? '1' : '0';

    EXPECT_THROW(applyPackage(root_, dir_ / "new.nupkg", {size, otherDigest}), UpdateError);
    EXPECT_THROW(applyPackage(root_, dir_ / "new.nupkg", {size - 1, digest}), UpdateError);
    EXPECT_EQ(currentVersion(), "1.2.0");
    applyPackage(root_, dir_ / "new.nupkg", {size, digest});
    EXPECT_EQ(currentVersion(), "1.3.0");
}

} // namespace
} // namespace korvane::update
