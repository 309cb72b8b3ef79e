// Which runtime folder a start takes: never one that another user made or
// may enter, then a private one of the user's own, and it says why; and the
// session lock across every folder a start may take.

#include "platform/runtime_folder.h"
#include "platform/session_lock.h"

#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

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
        const std::vector<fs::path> folders = runtimeFolders(places, refusals);
        const fs::path& chosen = folders.front();

        const fs::path fallback =
            c.noCacheHome ? dir / "home" / ".cache" / "korvane-runtime" : dir / "cache" / "korvane-runtime";
        // A later start may find the shared folder usable: the fallback is
        // always one of them.
        const std::vector<fs::path> expected =
            c.inCache ? std::vector<fs::path>{fallback} : std::vector<fs::path>{shared, fallback};
        EXPECT_EQ(folders, expected);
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
    EXPECT_EQ(runtimeFolders({dir / "session", dir / "shared", dir / "cache", std::nullopt}, refusals),
              std::vector<fs::path>{dir / "session"});
    EXPECT_FALSE(fs::exists(dir / "shared"));

    // The shared folder and the fallback both open to others.
    for (const auto& folder : {dir / "shared", dir / "cache", dir / "cache" / "korvane-runtime"}) {
        ::mkdir(folder.c_str(), 0700);
        ::chmod(folder.c_str(), 0777);
    }
    EXPECT_THROW((void)runtimeFolders({std::nullopt, dir / "shared", dir / "cache", std::nullopt}, refusals),
                 std::runtime_error);
    EXPECT_NE(refusals.str().find("not using " + (dir / "shared").string()), std::string::npos) << refusals.str();
    EXPECT_NE(refusals.str().find("not using " + (dir / "cache" / "korvane-runtime").string()), std::string::npos)
        << refusals.str();
}

// Two starts of one session meet at the first folder they share, whichever
// folder each took first; a lock that cannot be taken says where and why.
TEST(SessionLockTest, TakesEveryFolderOrStopsAtTheFirstHeldOrRefusedOne) {
    using State = SessionLock::State;
    const struct {
        const char* name;
        std::string_view held;    // the folder another instance holds, if any
        std::string_view special; // what stands at the second folder's lock, if anything
        State state;
        std::vector<const char*> folders; // those the lock names
        const char* reason;               // in the refusal
    } cases[] = {
        {"nothing held", "", "", State::acquired, {"shared", "cache"}, nullptr},
        {"held in the first", "shared", "", State::heldElsewhere, {"shared"}, nullptr},
        {"held only in the second", "cache", "", State::heldElsewhere, {"cache"}, nullptr},
        {"a FIFO at the lock", "", "fifo", State::failed, {}, "it is a FIFO"},
        {"a link at the lock", "", "link", State::failed, {}, "it is a link, which is never followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::vector<fs::path> folders{dir / "shared", dir / "cache"};
        for (const auto& folder : folders) {
            fs::create_directory(folder);
        }
        const fs::path second = dir / "cache" / "App.lock";
        if (c.special == "fifo") {
            ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
        } else if (c.special == "link") {
            fs::create_symlink("/dev/null", second);
        }
        std::ostringstream refusals;
        std::optional<SessionLock> other;
        if (!c.held.empty()) {
            other.emplace("App", std::vector<fs::path>{dir / std::string(c.held)}, refusals);
            ASSERT_EQ(other->state(), State::acquired);
        }

        const SessionLock lock("App", folders, refusals);
        EXPECT_EQ(lock.state(), c.state);
        std::vector<fs::path> named;
        for (const char* folder : c.folders) {
            named.push_back(dir / folder);
        }
        EXPECT_EQ(lock.folders(), named);
        if (c.reason != nullptr) {
            EXPECT_EQ(refusals.str(),
                      "korvane: cannot take the session lock " + second.string() + ": " + c.reason + "\n");
        } else {
            EXPECT_EQ(refusals.str(), "");
        }
        // What it took before it stopped is free again; what it holds is not.
        if (c.held != "shared") {
            const SessionLock probe("App", {dir / "shared"}, refusals);
            EXPECT_EQ(probe.state(), c.state == State::acquired ? State::heldElsewhere : State::acquired);
        }
    }
}

} // namespace
} // namespace korvane::platform
