// Which runtime folder a start takes: never one that another user made or
// may enter, then a private one of the user's own, and it says why.

#include "platform/runtime_folder.h"

#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(RuntimeFolderChoiceTest, NeverTakesAFolderThatIsNotPrivateAndSaysWhichAndWhy) {
    // Only root can give a folder away.
    const bool root = ::getuid() == 0;
    const struct {
        const char* name;
        std::function<void(const fs::path& shared, const fs::path& elsewhere)> before;
        bool inCache;       // else the shared folder
        bool noCacheHome;   // only $HOME is set
        const char* reason; // in the refusal of the shared folder; none: no refusal
        bool needsRoot = false;
    } cases[] = {
        {"the shared folder missing", [](const auto&, const auto&) {}, false, false, nullptr},
        {"the shared folder private and ours", [](const auto& shared, const auto&) { ::mkdir(shared.c_str(), 0700); },
         false, false, nullptr},
        {"made first by another user",
         [](const auto& shared, const auto&) {
             ::mkdir(shared.c_str(), 0700);
             if (::chown(shared.c_str(), 65534, 65534) != 0) {
                 throw std::runtime_error("cannot hand the folder to another user");
             }
         },
         true, false, "it belongs to another user (uid 65534)", true},
        {"open to other users",
         [](const auto& shared, const auto&) {
             ::mkdir(shared.c_str(), 0700);
             ::chmod(shared.c_str(), 0755);
         },
         true, false, "other users may enter it (mode 0755)"},
        {"a link to a private folder",
         [](const auto& shared, const auto& elsewhere) {
             ::mkdir(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, shared);
         },
         true, true, "it is a link"},
        {"a plain file", [](const auto& shared, const auto&) { std::ofstream(shared) << "x"; }, true, false,
         "it is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            continue;
        }
        testing::TempDir dir;
        const fs::path shared = dir / "korvane-runtime-shared";
        c.before(shared, dir / "elsewhere");
        RuntimePlaces places{std::nullopt, shared, dir / "cache", dir / "home"};
        if (c.noCacheHome) {
            places.cacheHome.reset();
        }
        std::ostringstream refusals;
        const fs::path chosen = runtimeFolder(places, refusals);

        const fs::path fallback =
            c.noCacheHome ? dir / "home" / ".cache" / "korvane-runtime" : dir / "cache" / "korvane-runtime";
        EXPECT_EQ(chosen, c.inCache ? fallback : shared);
        EXPECT_EQ(modeOf(chosen), 0700U);
        if (c.reason == nullptr) {
            EXPECT_EQ(refusals.str(), "");
        } else {
            EXPECT_NE(refusals.str().find("not using " + shared.string() + " as the runtime folder: " + c.reason),
                      std::string::npos)
                << refusals.str();
            EXPECT_NE(refusals.str().find("using " + fallback.string() + " as the runtime folder"), std::string::npos)
                << refusals.str();
        }
    }
}

TEST(RuntimeFolderChoiceTest, TheSessionsOwnFolderComesFirstAndNoPrivateFolderAtAllFails) {
    testing::TempDir dir;
    std::ostringstream refusals;
    EXPECT_EQ(runtimeFolder({dir / "session", dir / "shared", dir / "cache", std::nullopt}, refusals), dir / "session");
    EXPECT_FALSE(fs::exists(dir / "shared"));

    // The shared folder and the fallback both open to others.
    for (const auto& folder : {dir / "shared", dir / "cache", dir / "cache" / "korvane-runtime"}) {
        ::mkdir(folder.c_str(), 0700);
        ::chmod(folder.c_str(), 0777);
    }
    EXPECT_THROW((void)runtimeFolder({std::nullopt, dir / "shared", dir / "cache", std::nullopt}, refusals),
                 std::runtime_error);
    EXPECT_NE(refusals.str().find("not using " + (dir / "shared").string()), std::string::npos) << refusals.str();
    EXPECT_NE(refusals.str().find("not using " + (dir / "cache" / "korvane-runtime").string()), std::string::npos)
        << refusals.str();
}

} // namespace
} // namespace korvane::platform
