// The system proxy through the reg and powershell stand-ins, over a private
// registry file and application-support folder.

#include "app/proxy/system_proxy.h"

#include "app/data/store.h"
#include "platform/atomic_file.h"
#include "platform/prefs_store.h"
#include "platform/registry.h"
#include "app/testing/wait_task.h"
#include "tools/testsupport/test_env.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

using platform::RegistryFile;
using platform::RegistryType;
using platform::RegistryValue;
using testing::waitForTask;

// Both the tests and the code under test work on this one key, so a value set here is what
// enable() backs up and disable() puts back.
const std::string settingsKey = R"(Software\Microsoft\Windows\CurrentVersion\Internet Settings)";

// The expanded default bypass list as the engine hands it over.
const std::vector<std::string> defaultBypass = {"localhost",  "*.localhost",   "127.0.0.1",      "[::1]",
                                                "korvane.io", "*.korvane.io",  "*.local",        "local",
                                                "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16"};

// The name stays empty because callers pass the value name to registry.set() separately.
RegistryValue text(std::string data) {
    return {.name = {}, .type = RegistryType::sz, .text = std::move(data)};
}

RegistryValue dword(std::uint64_t number) {
    return {.name = {}, .type = RegistryType::dword, .text = {}, .number = number};
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv final {
public:
    // The old value is read in the initialisers, before the body overwrites it. The separate had_
    // is needed because qgetenv() returns an empty array both for an unset variable and for one
    // set to nothing.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept and the destructor uses it again, so the name has to outlive this
    // object; the tests pass string literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

QByteArray bytes(const std::filesystem::path& path) {
    return QByteArray::fromStdString(path.string());
}

std::filesystem::path standInDir() {
    return testing::buildDir() / "platform" / "bin";
}

class SystemProxyTest : public ::testing::Test {
protected:
    // The stand-ins first, then a folder where a test puts commands that
    // replace them.
    [[nodiscard]] QByteArray searchPath() const {
        return bytes(overrides) + ":" + bytes(standInDir()) + ":/usr/bin:/bin";
    }

    // A replacement command; "$REAL" runs the stand-in it replaces.
    void replaceCommand(const std::string& name, const std::string& body) const {
        std::filesystem::create_directories(overrides);
        const auto path = overrides / name;
        // The stream is a temporary and closes at the end of this statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\nREAL=" << (standInDir() / name).string() << "\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    [[nodiscard]] std::optional<RegistryValue> value(const char* name) const {
        return registry.query(settingsKey, name);
    }

    [[nodiscard]] int refreshes() const {
        // One line in the log stands for one refresh, and a log that does not exist yet counts as
        // zero.
        const auto log = platform::readWholeFile(refreshLog);
        return log ? static_cast<int>(std::count(log->begin(), log->end(), '\n')) : 0;
    }

    [[nodiscard]] std::optional<std::string> backup() const {
        // Returned as text so that tests compare the whole record at once, including the order of
        // its keys and the difference between null and an empty string.
        const auto stored = waitForTask(store.readProxyBackup());
        return stored ? std::optional(stored->dump()) : std::nullopt;
    }

    // The order of these members matters. The paths derive from dir, and the environment has to
    // point into it before the store and the proxy are made. Destruction runs in reverse, so the
    // old environment comes back only after both are gone.
    testing::TempDir dir;
    std::filesystem::path overrides = dir / "overrides";
    std::filesystem::path refreshLog = dir / "refreshes.log";
    ScopedEnv dataHome{"XDG_DATA_HOME", bytes(dir / "data")};
    ScopedEnv registryFile{"KORVANE_REGISTRY_FILE", bytes(dir / "registry.json")};
    ScopedEnv logFile{"KORVANE_REFRESH_LOG", bytes(refreshLog)};
    ScopedEnv commandPath{"PATH", searchPath()};
    RegistryFile registry{dir / "registry.json"};
    PersistentStore store;
    WindowsSystemProxy proxy{store};
};

TEST_F(SystemProxyTest, EnableOnAMachineWithoutProxyValuesAndDisableAgain) {
    // Only ProxyEnable exists at the start, so the backup has to record the other two values as
    // null, meaning absent.
    registry.set(settingsKey, "ProxyEnable", dword(0));

    waitForTask(proxy.enable(53211, defaultBypass));
    EXPECT_EQ(backup(), R"({"platform":"windows","ProxyEnable":"0x0","ProxyServer":null,"ProxyOverride":null})");
    EXPECT_EQ(value("ProxyServer")->text, "127.0.0.1:53211");
    // The entries are joined with semicolons in the order given, and <local> is added at the end.
    EXPECT_EQ(value("ProxyOverride")->text,
              "localhost;*.localhost;127.0.0.1;[::1];korvane.io;*.korvane.io;*.local;local;10.0.0.0/8;"
              "172.16.0.0/12;192.168.0.0/16;169.254.0.0/16;<local>");
    EXPECT_EQ(value("ProxyOverride")->type, RegistryType::sz);
    EXPECT_EQ(value("ProxyEnable")->number, 1U);
    EXPECT_EQ(value("ProxyEnable")->type, RegistryType::dword);
    // Three values were written but the refresh ran once, for the change as a whole.
    EXPECT_EQ(refreshes(), 1);

    waitForTask(proxy.disable());
    // A null in the backup is restored by deleting the value, not by writing an empty one.
    EXPECT_FALSE(value("ProxyServer"));
    EXPECT_FALSE(value("ProxyOverride"));
    EXPECT_EQ(value("ProxyEnable")->number, 0U);
    EXPECT_EQ(refreshes(), 2);
    EXPECT_EQ(backup(), std::nullopt);
}

TEST_F(SystemProxyTest, SecondEnableKeepsTheFirstBackup) {
    registry.set(settingsKey, "ProxyEnable", dword(1));
    registry.set(settingsKey, "ProxyServer", text("corp-proxy:8080"));
    // An empty override is present, unlike a missing one. It must be backed up as "" and come back
    // as an empty value.
    registry.set(settingsKey, "ProxyOverride", text(""));

    waitForTask(proxy.enable(40001, {"example.com"}));
    const auto first = backup();
    EXPECT_EQ(first,
              R"({"platform":"windows","ProxyEnable":"0x1","ProxyServer":"corp-proxy:8080","ProxyOverride":""})");
    waitForTask(proxy.enable(40002, {"intranet"}));
    EXPECT_EQ(backup(), first);
    EXPECT_EQ(value("ProxyServer")->text, "127.0.0.1:40002");
    EXPECT_EQ(value("ProxyOverride")->text, "intranet;<local>");

    waitForTask(proxy.disable());
    EXPECT_EQ(value("ProxyServer")->text, "corp-proxy:8080");
    // Checked with ASSERT because the next line dereferences the optional; a deleted value would
    // otherwise be undefined behaviour instead of a test failure.
    ASSERT_TRUE(value("ProxyOverride"));
    EXPECT_EQ(value("ProxyOverride")->text, "");
    EXPECT_EQ(value("ProxyEnable")->number, 1U);
}

TEST_F(SystemProxyTest, DisableWithoutBackupRunsNoCommand) {
    const auto ran = dir / "ran";
    for (const char* command : {"reg", "powershell"}) {
        // Each replacement leaves a trace before it fails, so a missing file proves that neither
        // command was started.
        replaceCommand(command, "echo \"$0 $*\" >> " + ran.string() + "\nexit 1");
    }
    waitForTask(proxy.disable());
    EXPECT_FALSE(std::filesystem::exists(ran));
}

TEST_F(SystemProxyTest, RestoresTheBackedUpProxyEnable) {
    // The stored text may be hexadecimal or plain: "0x10" gives 16 and "1" gives 1. Text that is
    // not a number, empty text and null all restore 0.
    const struct {
        Json backedUp;
        std::uint64_t restored;
    } cases[] = {
        {"0x1", 1}, {"0x0", 0}, {"0x10", 16}, {"1", 1}, {"on", 0}, {"", 0}, {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backedUp.dump());
        // 7 is the expected result of no case, so a disable that leaves the value alone cannot
        // pass by chance.
        registry.set(settingsKey, "ProxyEnable", dword(7));
        waitForTask(store.writeProxyBackup(Json{
            {"platform", "windows"}, {"ProxyEnable", c.backedUp}, {"ProxyServer", "a:1"}, {"ProxyOverride", "b"}}));
        waitForTask(proxy.disable());
        EXPECT_EQ(value("ProxyEnable")->number, c.restored);
        EXPECT_EQ(backup(), std::nullopt);
    }
}

TEST_F(SystemProxyTest, FailuresNameTheCommandAndKeepTheBackup) {
    // ProxyServer is null here, so disabling has to delete the server value, which is the step
    // that the two disabling cases break.
    const std::string userBackup =
        R"({"platform":"windows","ProxyEnable":null,"ProxyServer":null,"ProxyOverride":"x"})";
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool enabling;
        std::string message;
    } cases[] = {
        {"reg add refused", [&] { std::filesystem::create_directories(dir / "registry.json"); }, true,
         "Could not change the system proxy (reg add: ERROR: Access is denied.)"},
        {"refresh failed", [] { qputenv("KORVANE_REFRESH_FAIL", "1"); }, true,
         "Could not change the system proxy (powershell -NoProfile: )"},
        {"reg delete refused",
         [&] {
             replaceCommand(
                 "reg",
                 "[ \"$1\" = delete ] && { echo 'ERROR: Access is denied.' >&2; exit 1; }\nexec \"$REAL\" \"$@\"");
         },
         false, "Could not change the system proxy (reg delete: ERROR: Access is denied.)"},
        {"value survives its deletion",
         [&] {
             replaceCommand("reg", "[ \"$1\" = delete ] && { echo 'The operation completed successfully.'; exit 0; "
                                   "}\nexec \"$REAL\" \"$@\"");
         },
         false, "Could not remove proxy setting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a directory here, a replaced command or the failure
        // variable, so all of them are cleared before the next one is arranged.
        std::filesystem::remove_all(dir / "registry.json");
        std::filesystem::remove_all(overrides);
        qunsetenv("KORVANE_REFRESH_FAIL");
        waitForTask(store.writeProxyBackup(std::nullopt));
        if (!c.enabling) {
            // The server value must exist for its deletion to be refused or to have no effect.
            registry.set(settingsKey, "ProxyServer", text("127.0.0.1:1"));
            waitForTask(store.writeProxyBackup(Json::parse(userBackup)));
        }
        c.arrange();
        try {
            if (c.enabling) {
                waitForTask(proxy.enable(1, {}));
            } else {
                waitForTask(proxy.disable());
            }
            ADD_FAILURE() << "no failure";
        } catch (const SystemProxyException& failure) {
            EXPECT_EQ(failure.message().toStdString(), c.message);
        }
        // Holds in both directions: enabling stores the backup before its first change, and
        // disabling drops it only after the restore succeeded, so a later disable can try again.
        EXPECT_TRUE(backup());
    }
    qunsetenv("KORVANE_REFRESH_FAIL");
}

TEST_F(SystemProxyTest, CommandThatHangsTimesOut) {
    // With exec, sleep takes over the process that was started, so ending that process leaves no
    // sleeping child behind.
    replaceCommand("reg", "[ \"$1\" = add ] && exec sleep 5\nexec \"$REAL\" \"$@\"");
    // With a backup in place the hanging add is the first command.
    waitForTask(store.writeProxyBackup(
        Json::parse(R"({"platform":"windows","ProxyEnable":null,"ProxyServer":null,"ProxyOverride":null})")));
    WindowsSystemProxy impatient(store, std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(waitForTask(impatient.enable(1, {})), SystemProxyTimeout);
    // The limit is 300 ms and the command sleeps for 5 s, so finishing within 3 s shows that the
    // wait was cut off and did not simply run out.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(backup());
}

TEST_F(SystemProxyTest, QueriesHaveNoTimeLimit) {
    // Slow queries; changes and the refresh answer at once.
    replaceCommand("reg", "[ \"$1\" = query ] && { sleep 1.5; exec \"$REAL\" \"$@\"; }\n"
                          "echo 'The operation completed successfully.'");
    replaceCommand("powershell", "exit 0");
    // The query takes 1.5 s, longer than this limit of 1 s, so disable() succeeds only if the
    // limit is not applied to queries. The null server in the backup makes it query after the
    // deletion.
    WindowsSystemProxy impatient(store, std::chrono::milliseconds(1000));
    waitForTask(store.writeProxyBackup(
        Json::parse(R"({"platform":"windows","ProxyEnable":"0x0","ProxyServer":null,"ProxyOverride":"x"})")));
    waitForTask(impatient.disable());
    EXPECT_EQ(backup(), std::nullopt);
}

TEST_F(SystemProxyTest, MissingCommandIsAFailureButNotASystemProxyException) {
    // Shadows the fixture's search path until the end of this test, when the fixture's value
    // returns.
    ScopedEnv empty("PATH", bytes(dir / "nothing-here"));
    try {
        waitForTask(proxy.enable(1, {}));
        ADD_FAILURE() << "no failure";
    } catch (const SystemProxyException&) {
        ADD_FAILURE() << "reported as a failed change";
    } catch (const std::exception&) {
    }
    // The very first command could not start, so nothing had been recorded or changed yet.
    EXPECT_EQ(backup(), std::nullopt);
}

TEST_F(SystemProxyTest, ProcessKilledDuringEnableLeavesABackupThatDisableRestores) {
    registry.set(settingsKey, "ProxyEnable", dword(0));
    registry.set(settingsKey, "ProxyOverride", text("intranet;<local>"));
    // Dies with the enabling process right after it set the server.
    replaceCommand("reg", "[ \"$1\" = add ] && [ \"$4\" = ProxyOverride ] && { kill -KILL $PPID; exit 1; }\n"
                          "exec \"$REAL\" \"$@\"");
    QProcess helper;
    // The helper inherits the environment the fixture has set, so it works on the same registry
    // file and store as this test.
    helper.start(KORVANE_ENABLE_HELPER, {"53211", "example.com"});
    ASSERT_TRUE(helper.waitForFinished(30'000));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(value("ProxyServer")->text, "127.0.0.1:53211");
    EXPECT_EQ(value("ProxyOverride")->text, "intranet;<local>");
    EXPECT_EQ(backup(),
              R"({"platform":"windows","ProxyEnable":"0x0","ProxyServer":null,"ProxyOverride":"intranet;<local>"})");

    // Without this the disable below would still run the replaced reg command.
    std::filesystem::remove_all(overrides);
    waitForTask(proxy.disable());
    EXPECT_FALSE(value("ProxyServer"));
    EXPECT_EQ(value("ProxyOverride")->text, "intranet;<local>");
    EXPECT_EQ(value("ProxyEnable")->number, 0U);
    EXPECT_EQ(backup(), std::nullopt);
}

// A backup record that no longer reads cannot be restored; the registry may
// still point at the loopback port of a client that is gone.
TEST_F(SystemProxyTest, UnreadableBackupTurnsOffOnlyTheClientsOwnValuesAndIsKeptAside) {
    // The brackets balance, so this record is unreadable for its depth and not for being cut
    // short.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // Builds the same text that enable() writes for the default bypass list, since an override
    // counts as the client's own only when it matches that.
    std::string ourOverride;
    for (const auto& entry : defaultBypass) {
        ourOverride += entry + ";";
    }
    ourOverride += "<local>";
    const struct {
        const char* name;
        std::string record;
        std::string server;
        std::string override;
        bool serverOurs;
        bool overrideOurs;
    } cases[] = {
        {"cut short, our values", R"({"platform":"windows","Proxy)", "127.0.0.1:41234", ourOverride, true, true},
        {"an array, our values", "[]", "127.0.0.1:1", ourOverride, true, true},
        {"nested beyond reason, our values", deep, "127.0.0.1:65535", ourOverride, true, true},
        {"our server, the user's own override", "{", "127.0.0.1:41234", "intranet;<local>", true, false},
        {"the user's own proxy", R"({"platform")", "proxy.corp.example:8080", "intranet;<local>", false, false},
        {"a loopback proxy of another program", R"({"platform")", "127.0.0.1:8080/pac", "<local>", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opens the preferences beneath the store, because the store's own writer takes JSON and
        // could not put a broken record there.
        const platform::PreferencesStore preferences(dir / "data" / "io.korvane" / "Korvane" /
                                                     platform::PreferencesStore::fileName);
        // A record kept aside by the previous case would otherwise be counted in the size check
        // below.
        for (const auto& [key, unused] : preferences.all()) {
            preferences.remove(key);
        }
        // The log grows across the cases, so each one compares with its own starting count.
        const int refreshesBefore = refreshes();
        registry.set(settingsKey, "ProxyEnable", dword(1));
        registry.set(settingsKey, "ProxyServer", text(c.server));
        registry.set(settingsKey, "ProxyOverride", text(c.override));
        preferences.set("systemProxyBackup", c.record);

        waitForTask(proxy.disable());
        // When the server is the client's own, the proxy is switched off, the server deleted and
        // one refresh run. Otherwise all three values stay and no refresh happens.
        EXPECT_EQ(value("ProxyEnable")->number, c.serverOurs ? 0U : 1U);
        EXPECT_EQ(value("ProxyServer").has_value(), !c.serverOurs);
        EXPECT_EQ(value("ProxyOverride").has_value(), !c.overrideOurs);
        EXPECT_EQ(refreshes(), refreshesBefore + (c.serverOurs ? 1 : 0));
        const auto kept = preferences.all();
        EXPECT_FALSE(kept.contains("systemProxyBackup"));
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_TRUE(kept.begin()->first.starts_with("systemProxyBackup.damaged-")) << kept.begin()->first;
        // The record is kept under its new name unchanged, so its text is not lost.
        EXPECT_EQ(kept.begin()->second, c.record);
    }
}

// Connecting over an unreadable backup must not back up the dead client's
// values as the user's own.
TEST_F(SystemProxyTest, EnableOverAnUnreadableBackupBacksUpTheUsersValues) {
    registry.set(settingsKey, "ProxyEnable", dword(1));
    registry.set(settingsKey, "ProxyServer", text("127.0.0.1:41234"));
    registry.set(settingsKey, "ProxyOverride", text("intranet;<local>"));
    const platform::PreferencesStore preferences(dir / "data" / "io.korvane" / "Korvane" /
                                                 platform::PreferencesStore::fileName);
    preferences.set("systemProxyBackup", "{");

    waitForTask(proxy.enable(53211, defaultBypass));
    // ProxyEnable was 1 and the server a loopback port before the call. The record shows 0x0 and
    // null because the dead client's values are removed first and the backup is taken from what
    // remains.
    EXPECT_EQ(backup(),
              R"({"platform":"windows","ProxyEnable":"0x0","ProxyServer":null,"ProxyOverride":"intranet;<local>"})");
    waitForTask(proxy.disable());
    EXPECT_EQ(value("ProxyEnable")->number, 0U);
    EXPECT_FALSE(value("ProxyServer"));
    EXPECT_EQ(value("ProxyOverride")->text, "intranet;<local>");
}

} // namespace
} // namespace korvane
