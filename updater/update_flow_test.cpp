// Whole updates on real installations made by the packaging tools: the
// stand-in program calls the library, the updater applies the package after
// the program has ended.

#include "platform/update/install_location.h"
#include "platform/update/safe_files.h"
#include "platform/update/testing/child_process.h"
#include "platform/update/testing/raw_package.h"
#include "tools/testsupport/test_env.h"
#include "updater/install_context.h"
#include "updater/testing/test_installation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace korvane::updater {
namespace {

using namespace std::chrono_literals;
using testing::fileSha256;
using testing::readFile;
using update::testing::ChildProcess;
using update::testing::RawEntry;

// Polls every 10 ms, for work that goes on after the process a test can wait for has ended. The
// condition is tested before the clock, so one that already holds succeeds whatever the limit.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The JSON is joined from plain strings without escaping, so the path and the version must contain
// no quotes or backslashes. Length and digest are read from the file at the time of the call, so
// they match whatever the package holds then.
std::string installRequest(const std::filesystem::path& package, const std::string& version) {
    return R"({"method":"install","path":")" + package.string() + R"(","release":{"artifact":{"byteLength":)" +
           std::to_string(std::filesystem::file_size(package)) + R"(,"sha256":")" + fileSha256(package) +
           R"("},"displayVersion":")" + version + "\"}}";
}

// Runs the installed updater directly, as the program would have, with
// nothing left to wait for.
class UpdaterRun {
public:
    UpdaterRun(const testing::TestInstallation& installation, const std::filesystem::path& package) {
        // The updater wants a process to wait for, so it gets the pid of one that has already
        // ended and been waited for. Programs of the same installation that still run do not delay
        // it.
        ChildProcess ended("/bin/true", {});
        const pid_t gone = ended.pid();
        (void)ended.wait();
        // Size and digest are taken from the package itself, so a refusal in such a run has to
        // come from the package's content or version, not from a mismatch.
        child_ = std::make_unique<ChildProcess>(
            installation.root / "update",
            std::vector<std::string>{
                "apply", "--package", package.string(), "--size", std::to_string(std::filesystem::file_size(package)),
                "--sha256", fileSha256(package), "--wait-pid", std::to_string(gone), "--wait-start", "0", "--root",
                installation.root.string(), "--packages", (installation.root / "packages").string()});
        child_->closeInput();
    }
    ChildProcess& process() { return *child_; }

private:
    std::unique_ptr<ChildProcess> child_;
};

bool hasIncomingFolder(const std::filesystem::path& root) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        // rfind with position 0 can match only at the start of the name, so this is a prefix test.
        // A root that cannot be opened yields no entries and thus false.
        if (entry.path().filename().string().rfind(".incoming-", 0) == 0) {
            return true;
        }
    }
    return false;
}

class UpdateFlowTest : public ::testing::Test {
protected:
    // These tests start the program and load the library, so they need the real files instead of
    // the dummy script.
    void SetUp() override { installation_ = testing::makeInstallation(dir_.path(), "1.2.0", true); }

    // The version that a fresh start of the installed program reports.
    [[nodiscard]] std::string installedIdentity() const {
        ChildProcess app(installation_.launcher(), {});
        // The text returned here equals no expected answer, so a program that does not come up
        // fails the caller's comparison.
        if (app.readLine() != "ready") {
            return "not runnable";
        }
        app.writeLine(R"({"method":"identity"})");
        std::string answer = app.readLine();
        // The program leaves its request loop at the end of its input and returns 0.
        app.closeInput();
        EXPECT_EQ(app.wait(), 0);
        return answer;
    }

    [[nodiscard]] std::string currentVersionDir() const {
        std::error_code ec;
        // The link is read without being resolved, which gives a bare name such as "app-1.2.0". If
        // it cannot be read the result is empty and matches no version.
        return std::filesystem::read_symlink(installation_.root / "current", ec).string();
    }

    // Lines the updater has written: one per run that ended, besides the
    // one that names the program it started again.
    [[nodiscard]] std::size_t updaterRuns() const {
        // Without a log file the loop reads nothing and the count is 0, which is the state before
        // a first run.
        std::ifstream log(installation_.staging() / "update.log");
        std::size_t lines = 0;
        for (std::string line; std::getline(log, line);) {
            // "update: applied" adds 1; "update: started" followed by a path adds 0, as does a
            // line without the "update: " prefix.
            lines += line.rfind("update: ", 0) == 0 && line.rfind("update: started ", 0) != 0 ? 1 : 0;
        }
        return lines;
    }

    korvane::testing::TempDir dir_;
    testing::TestInstallation installation_;
};

// Follows one update in order: the request is answered while the program runs, nothing changes
// until it ends, and then the new version becomes current, the old folder goes and the program is
// started again.
TEST_F(UpdateFlowTest, InstallsANewerVersionOnceTheProgramHasEnded) {
    EXPECT_EQ(installedIdentity(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.2.0"}})");
    const auto package = testing::makePackage(dir_ / "downloads", "1.3.0");
    const std::string digest = fileSha256(package);
    const auto size = std::filesystem::file_size(package);

    ChildProcess app(installation_.launcher(), {});
    ASSERT_EQ(app.readLine(), "ready");
    app.writeLine(installRequest(package, "1.3.0"));
    ASSERT_EQ(app.readLine(), R"({"result":{}})");

    // Read right after the answer, so the release list must be written before the library reports
    // success. The whole text is compared, which makes field order and spacing count too.
    EXPECT_EQ(readFile(installation_.staging() / "authenticated-source" / "releases.stable.json"),
              R"({"Assets":[{"FileName":"Korvane.Test-1.3.0-full.nupkg","NotesHtml":"","NotesMarkdown":"",)"
              R"("PackageId":"Korvane.Test","SHA1":"","SHA256":")" +
                  digest + R"(","Size":)" + std::to_string(size) + R"(,"Type":"Full","Version":"1.3.0"}]})");
    const auto staged = installation_.staging() / "Korvane.Test-1.3.0-full.nupkg";
    EXPECT_EQ(fileSha256(staged), digest);

    // The updater holds no install lock of the program's: a check of the
    // staged package goes through while it waits.
    app.writeLine(R"({"method":"prepare","path":")" + staged.string() + R"(","release":{"artifact":{"byteLength":)" +
                  std::to_string(size) + R"(,"sha256":")" + digest + "\"}}}");
    EXPECT_EQ(app.readLine(), R"({"result":{}})");
    app.writeLine(R"({"method":"identity"})");
    EXPECT_EQ(app.readLine(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.2.0"}})");
    // Gives an updater that does not wait for the program time to show itself. The two checks
    // below would otherwise pass merely because it had not got that far.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(currentVersionDir(), "app-1.2.0");
    EXPECT_EQ(updaterRuns(), 0U);

    // The end of input ends the program, which is what the updater has been waiting for.
    app.closeInput();
    ASSERT_EQ(app.wait(), 0);
    // The updater works on after the program has gone, so its log line is polled for. Only then
    // are the link and the folders in their final state.
    ASSERT_TRUE(waitUntil([&] { return updaterRuns() == 1; }));
    EXPECT_NE(readFile(installation_.staging() / "update.log").find("update: applied"), std::string::npos)
        << readFile(installation_.staging() / "update.log");
    EXPECT_EQ(currentVersionDir(), "app-1.3.0");
    EXPECT_FALSE(std::filesystem::exists(installation_.root / "app-1.2.0"));
    // The program that handed off is started again, from the new version.
    const std::string started = "update: started " + installation_.launcher().string() + " as process ";
    // This line is not part of the count above and may be written later, so it gets a wait of its
    // own. The text stops before the process number, which the test cannot know.
    EXPECT_TRUE(waitUntil([&] {
        return readFile(installation_.staging() / "update.log").find(started) != std::string::npos;
    })) << readFile(installation_.staging() / "update.log");
    EXPECT_EQ(installedIdentity(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.3.0"}})");
}

// Whatever the package holds, "install" answers success only for one whose
// manifest names the installed program and the release's version; the
// updater, run on it regardless, refuses whatever it can tell is wrong (it
// does not know the release's version).
TEST_F(UpdateFlowTest, AHostilePackageWithAMatchingDigestChangesNothing) {
    const std::string manifest = update::testing::manifestXml("Korvane.Test", "1.3.0");
    // Lies directly in the temporary folder, where the listing at the end of each case would find
    // it.
    const std::string absoluteTarget = (dir_ / "absolute-escape.txt").string();
    // updaterCanTell is false only for the package with 9.9.9 inside: its id matches and it is
    // newer than the installed 1.2.0, so the updater alone has no ground to refuse it and is not
    // run.
    const struct {
        const char* what;
        std::vector<RawEntry> entries;
        bool updaterCanTell;
    } cases[] = {
        {"zip-slip by parent names", {{"app.nuspec", manifest}, {"../../escape.txt", "x"}}, true},
        {"zip-slip inside a folder", {{"app.nuspec", manifest}, {"sub/../../../escape.txt", "x"}}, true},
        {"absolute name", {{"app.nuspec", manifest}, {absoluteTarget, "x"}}, true},
        {"link to outside", {{"app.nuspec", manifest}, {"escape", dir_.path().string(), S_IFLNK | 0777}}, true},
        {"another program's id", {{"app.nuspec", update::testing::manifestXml("Other.App", "1.3.0")}}, true},
        {"not newer inside", {{"app.nuspec", update::testing::manifestXml("Korvane.Test", "1.2.0")}}, true},
        {"another version inside", {{"app.nuspec", update::testing::manifestXml("Korvane.Test", "9.9.9")}}, false},
        {"expands a thousandfold", {{"app.nuspec", manifest}, {"zeros.bin", std::string(16 << 20, '\0')}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log lives in this folder, so removing it restarts the count of updater runs at zero
        // for each case.
        std::filesystem::remove_all(installation_.staging());
        std::filesystem::create_directories(dir_ / "downloads");
        // The name is the right one for 1.3.0 in each case, so the name cannot be the reason for a
        // refusal.
        const auto package = dir_ / "downloads" / "Korvane.Test-1.3.0-full.nupkg";
        update::testing::writeRawPackage(package, c.entries);

        {
            ChildProcess app(installation_.launcher(), {});
            ASSERT_EQ(app.readLine(), "ready");
            // The request carries the package's true length and digest, so only the content is
            // left to be refused.
            app.writeLine(installRequest(package, "1.3.0"));
            // The same text is expected for each case: the answer does not tell what was wrong
            // with the package.
            EXPECT_EQ(app.readLine(),
                      R"({"error":"Native update validation failed. Check installation permissions and retry."})");
            app.closeInput();
            EXPECT_EQ(app.wait(), 0);
        }
        if (c.updaterCanTell) {
            UpdaterRun run(installation_, package);
            EXPECT_EQ(run.process().wait(), 1);
        }
        // Zero means that the program launched no updater. The direct run above is expected to
        // leave no line in this log either.
        EXPECT_EQ(updaterRuns(), 0U);
        EXPECT_EQ(currentVersionDir(), "app-1.2.0");
        EXPECT_EQ(installedIdentity(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.2.0"}})");
        // Escaping entries would land here. From an unpacking folder directly under "install",
        // "../../escape.txt" climbs two levels to this folder; in "sub/../../../escape.txt" the
        // first step up cancels "sub" and the other two do the same.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "install" || name == "downloads") << name;
        }
        // An unpacking folder left behind by the refused run would show up as an unexpected name
        // here.
        for (const auto& entry : std::filesystem::directory_iterator(installation_.root)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "update" || name == "packages" || name == "current" || name == "app-1.2.0" ||
                        name == "update.lock")
                << name;
        }
    }
}

// The updater checks the package it opens against the length and digest the
// library verified: a package put under the staged name after that check,
// and before the program ends, is refused.
TEST_F(UpdateFlowTest, APackageSwappedAfterTheLastCheckIsNotApplied) {
    const auto checked = testing::makePackage(dir_ / "downloads", "1.3.0");
    const struct {
        const char* what;
        std::string version;
    } cases[] = {
        {"another build of the same version", "1.3.0"},
        {"a much newer version", "7.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(installation_.staging());
        // The dummy program and 4096 bytes of padding make this package differ from the checked
        // one even when both are version 1.3.0.
        const auto swapped = testing::makePackage(dir_ / ("other-" + c.version), c.version, false, 4096);
        ChildProcess app(installation_.launcher(), {});
        ASSERT_EQ(app.readLine(), "ready");
        app.writeLine(installRequest(checked, "1.3.0"));
        ASSERT_EQ(app.readLine(), R"({"result":{}})");
        // The order matters: the library has already verified and staged its copy, and the updater
        // does not start applying until the program ends. The staged name stays the same even when
        // the content is version 7.0.0.
        std::filesystem::copy_file(swapped, installation_.staging() / "Korvane.Test-1.3.0-full.nupkg",
                                   std::filesystem::copy_options::overwrite_existing);

        app.closeInput();
        EXPECT_EQ(app.wait(), 0);
        // Waiting for a finished run comes first, since a log without "applied" would also be seen
        // if the updater had not yet run.
        ASSERT_TRUE(waitUntil([&] { return updaterRuns() == 1; })) << readFile(installation_.staging() / "update.log");
        EXPECT_EQ(readFile(installation_.staging() / "update.log").find("update: applied"), std::string::npos);
        EXPECT_EQ(currentVersionDir(), "app-1.2.0");
        EXPECT_EQ(installedIdentity(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.2.0"}})");
    }
}

TEST_F(UpdateFlowTest, AnUpdaterKilledMidwayLeavesARunnableProgram) {
    // 48 << 20 is 50,331,648 bytes of padding, which keeps the unpacking going long enough for a
    // poll every 10 ms to catch it.
    const auto package = testing::makePackage(dir_ / "downloads", "1.3.0", true, 48 << 20);
    {
        UpdaterRun run(installation_, package);
        const bool sawExtraction = waitUntil([&] { return hasIncomingFolder(installation_.root); });
        // The kill comes before the result of the wait is checked, so the updater is ended even if
        // no unpacking was seen.
        run.process().kill(SIGKILL);
        // A death by signal is reported as 128 plus its number, here 128 + 9 = 137.
        EXPECT_EQ(run.process().wait(), 128 + SIGKILL);
        EXPECT_TRUE(sawExtraction);
    }
    EXPECT_EQ(currentVersionDir(), "app-1.2.0");
    EXPECT_EQ(installedIdentity(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.2.0"}})");

    // Killed at other moments: whatever is current must start.
    for (const auto delay : {1ms, 5ms, 20ms, 60ms, 150ms}) {
        SCOPED_TRACE(delay.count());
        UpdaterRun run(installation_, package);
        std::this_thread::sleep_for(delay);
        run.process().kill(SIGKILL);
        (void)run.process().wait();
        const std::string identity = installedIdentity();
        EXPECT_TRUE(identity.find("\"version\":\"1.2.0\"") != std::string::npos ||
                    identity.find("\"version\":\"1.3.0\"") != std::string::npos)
            << identity;
    }

    // A later run completes the update and clears the leftovers.
    if (currentVersionDir() == "app-1.2.0") {
        UpdaterRun run(installation_, package);
        EXPECT_EQ(run.process().wait(), 0);
    }
    EXPECT_EQ(currentVersionDir(), "app-1.3.0");
    EXPECT_EQ(installedIdentity(), R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.3.0"}})");
    EXPECT_FALSE(hasIncomingFolder(installation_.root));
}

// Another session's update, and a later start, find a program still running
// from the old version: its folder stays through their clean-ups. Once the
// program has ended, or was killed, the next clean-up removes it.
TEST_F(UpdateFlowTest, AVersionFolderStaysWhileAProgramRunsFromIt) {
    const auto newer = testing::makePackage(dir_ / "downloads", "1.3.0");
    const auto newest = testing::makePackage(dir_ / "downloads", "1.4.0");
    enum class Holder { running, ended, killed };
    enum class Next { start, apply };
    const struct {
        const char* what;
        Holder holder;
        Next next;
    } cases[] = {
        {"still running, a start", Holder::running, Next::start},
        {"still running, an update", Holder::running, Next::apply},
        {"ended, a start", Holder::ended, Next::start},
        {"ended, an update", Holder::ended, Next::apply},
        {"killed, a start", Holder::killed, Next::start},
        {"killed, an update", Holder::killed, Next::apply},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an installation of its own, because the one before has changed versions
        // and folders. The two packages are only read and serve all the cases.
        const auto installation = testing::makeInstallation(dir_ / ("case-" + std::to_string(++run)), "1.2.0", true);
        const auto old = installation.root / "app-1.2.0";
        ChildProcess holder(installation.launcher(), {});
        ASSERT_EQ(holder.readLine(), "ready");

        // This updater waits for a process that is already gone, not for the holder, so it
        // switches versions while the holder still runs from the old folder.
        UpdaterRun update(installation, newer);
        ASSERT_EQ(update.process().wait(), 0);
        ASSERT_EQ(std::filesystem::read_symlink(installation.root / "current"), "app-1.3.0");
        EXPECT_TRUE(std::filesystem::is_regular_file(old / testing::programName));
        // The system gives the resolved path, hence canonical. If the file had been deleted under
        // the running program, the link would read with " (deleted)" at its end and the comparison
        // would fail.
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(holder.pid()) + "/exe"),
                  std::filesystem::canonical(old / testing::programName));

        if (c.holder == Holder::ended) {
            holder.closeInput();
            ASSERT_EQ(holder.wait(), 0);
        } else if (c.holder == Holder::killed) {
            // A killed program runs no clean-up code, so this case shows that the hold on the
            // folder ends with the process itself.
            holder.kill(SIGKILL);
            ASSERT_EQ(holder.wait(), 128 + SIGKILL);
        }
        if (c.next == Next::start) {
            // "current" now leads to 1.3.0, so this start runs from the new folder and does not
            // itself hold the old one.
            ChildProcess again(installation.launcher(), {});
            ASSERT_EQ(again.readLine(), "ready");
            again.closeInput();
            ASSERT_EQ(again.wait(), 0);
        } else {
            UpdaterRun next(installation, newest);
            ASSERT_EQ(next.process().wait(), 0);
            // Nothing runs from 1.3.0 by now, so it goes even in the case where 1.2.0 has to stay.
            EXPECT_FALSE(std::filesystem::exists(installation.root / "app-1.3.0"));
        }
        EXPECT_EQ(std::filesystem::exists(old), c.holder == Holder::running);
    }
}

TEST_F(UpdateFlowTest, LifecycleSwitchesEndTheProgramBeforeItStarts) {
    const auto copyOutside = dir_ / "outside";
    // Without the recursive option only the files directly in the version folder are copied. That
    // is enough, since the program looks for the library beside itself.
    std::filesystem::copy(installation_.executable.parent_path(), copyOutside);
    // starts tells whether the program gets past the hook. A switch counts only as the first
    // argument and in any capitals; where the hook hands nothing to the framework, as with the bad
    // argument, the leftover file or the copy outside, the switch is ignored and the program
    // starts normally.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        bool fileInEmptyFolder;
        bool outside;
        bool starts;
    } cases[] = {
        {"install switch", {"--korvane-install", "1.2.0"}, {}, false, false, false},
        {"updated switch in capitals", {"--KORVANE-UPDATED", "1.3.0"}, {}, false, false, false},
        {"obsolete switch", {"--Korvane-Obsolete", "1.2.0"}, {}, false, false, false},
        {"uninstall switch", {"--korvane-uninstall"}, {}, false, false, false},
        {"no arguments", {}, {}, false, false, true},
        {"another argument", {"--verbose"}, {}, false, false, true},
        {"switch not first", {"x", "--korvane-install"}, {}, false, false, true},
        {"debugging variable", {"--korvane-install"}, {"KORVANE_UPDATE_DEBUG=1"}, false, false, true},
        {"argument not UTF-8", {"--korvane-install", "\xff"}, {}, false, false, true},
        {"file in bootstrap-empty", {"--korvane-install"}, {}, true, false, true},
        {"copy outside the installation", {"--korvane-install"}, {}, false, true, true},
    };
    const auto emptyDir = installation_.staging() / bootstrapEmptyDirName;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the file an earlier case left, which would keep the hook from acting on the
        // switch in this one.
        std::filesystem::remove_all(emptyDir);
        if (c.fileInEmptyFolder) {
            std::filesystem::create_directories(emptyDir);
            testing::writeFile(emptyDir / "leftover", "");
        }
        ChildProcess app(c.outside ? copyOutside / testing::programName : installation_.launcher(), c.arguments,
                         c.environment);
        // With its input closed, a program that does start ends by itself. Both outcomes therefore
        // exit with 0, and only the "ready" line tells them apart.
        app.closeInput();
        EXPECT_EQ(app.readLine(), c.starts ? "ready" : "");
        EXPECT_EQ(app.wait(), 0);
    }
}

} // namespace
} // namespace korvane::updater
