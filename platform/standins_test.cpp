// The reg and powershell stand-ins as programs, the way the app runs them.

#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "tools/testsupport/test_env.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <fstream>

namespace korvane::platform {
namespace {

const std::string key = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)";
// The printed form always carries the root's long name, even when the command was given HKCU.
const std::string printedKey = R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Internet Settings)";
const std::string notFound = "ERROR: The system was unable to find the specified registry key or value.\r\n";
const std::string done = "The operation completed successfully.\r\n";
const std::string refreshScript =
    R"($s='[DllImport("wininet.dll")] public static extern bool InternetSetOption(System.IntPtr h,int o,System.IntPtr b,int l);';)"
    R"($ErrorActionPreference="Stop";$t=Add-Type -MemberDefinition $s -Name W -Namespace S -PassThru;)"
    R"(if(-not $t::InternetSetOption(0,39,0,0)){exit 1};if(-not $t::InternetSetOption(0,37,0,0)){exit 1})";

struct Outcome {
    // Not a code the tests expect from either program, so an outcome that was never filled in
    // fails their checks.
    int exitCode = -1;
    std::string out;
    std::string err;
};

class StandInTest : public ::testing::Test {
protected:
    Outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
                const std::vector<std::pair<QString, QString>>& extraEnv = {}) const {
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVANE_REGISTRY_FILE", QString::fromStdString(registryFile.string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
        // A log path inherited from the caller would move the refresh log away from where the
        // tests look. The extra variables are set after this, so a test can still name a log
        // itself.
        env.remove("KORVANE_REFRESH_LOG");
        for (const auto& [name, value] : extraEnv) {
            env.insert(name, value);
        }
        process.setProcessEnvironment(env);
        QStringList arguments;
        for (const auto& arg : args) {
            arguments.append(QString::fromStdString(arg));
        }
        process.start(QString::fromStdString((testing::buildDir() / "platform" / "bin" / program).string()), arguments);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input.data(), static_cast<qint64>(input.size()));
        // Ends the program's input, so one that asks a question reads the given answer and then
        // the end, rather than waiting for more.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(20'000));
        // exitCode() means something only after a normal exit. A crash becomes -1, so it cannot
        // pass for the 1 that a refusal returns.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    Outcome reg(const std::vector<std::string>& args, const std::string& input = {}) const {
        return run("reg", args, input);
    }

    // Passes /f, so adding over an existing value replaces it without a question that would need
    // an answer on the input.
    Outcome add(const std::string& name, const std::string& type, const std::string& data) const {
        return reg({"add", key, "/v", name, "/t", type, "/d", data, "/f"});
    }

    Outcome query(const std::string& name) const { return reg({"query", key, "/v", name}); }

    testing::TempDir dir;
    // Only a path at first: the file appears with the first successful add.
    std::filesystem::path registryFile = dir / "registry.json";
};

// The whole output of a successful query: an empty line, the key, the value line and another empty
// line. The caller gives the value line with its leading blanks but without a line end.
std::string printedValue(const std::string& line) {
    return "\r\n" + printedKey + "\r\n" + line + "\r\n\r\n";
}

TEST_F(StandInTest, RegPrintsValuesAsTheRealCommandDoes) {
    // Numbers are taken as decimal or 0x hex and printed as lower-case hex: 0x1F gives 0x1f, and
    // no data gives 0x0. 4294967295 is the largest 32-bit value; one more, 4294967296, needs
    // REG_QWORD and prints as 0x100000000. The expandable text comes back with its %...%
    // unexpanded.
    const struct {
        const char* name;
        const char* type;
        const char* data;
        const char* printed;
    } cases[] = {
        {"ProxyServer", "REG_SZ", "127.0.0.1:53211", "127.0.0.1:53211"},
        {"ProxyOverride", "REG_SZ", "localhost;*.local;<local>", "localhost;*.local;<local>"},
        {"ProxyOverride", "REG_SZ", "", ""},
        {"ProxyEnable", "REG_DWORD", "1", "0x1"},
        {"ProxyEnable", "REG_DWORD", "0x1F", "0x1f"},
        {"ProxyEnable", "REG_DWORD", "4294967295", "0xffffffff"},
        {"ProxyEnable", "REG_DWORD", "", "0x0"},
        {"Big", "REG_QWORD", "4294967296", "0x100000000"},
        {"Path", "REG_EXPAND_SZ", "%USERPROFILE%\\x", "%USERPROFILE%\\x"},
    };
    // The cases share one registry file, so the repeated names also show that a later add replaces
    // the earlier data.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        const auto added = add(c.name, c.type, c.data);
        EXPECT_EQ(added.exitCode, 0) << added.err;
        EXPECT_EQ(added.out, done);
        const auto queried = query(c.name);
        EXPECT_EQ(queried.exitCode, 0);
        // Four blanks stand before the name, the type and the data. For empty data the line
        // therefore ends in four blanks.
        EXPECT_EQ(queried.out, printedValue(std::string("    ") + c.name + "    " + c.type + "    " + c.printed));
        EXPECT_EQ(queried.err, "");
    }
}

TEST_F(StandInTest, RegMatchesKeysAndNamesWithoutRegardToCase) {
    ASSERT_EQ(add("ProxyServer", "REG_SZ", "a:1").exitCode, 0);
    // Differs from the stored form in every way that should not matter: the operation, root, path,
    // switch and name in another case, and a backslash at the end of the key.
    const auto queried =
        reg({"QUERY", R"(hkey_current_user\software\microsoft\windows\currentversion\internet settings\)", "/V",
             "proxyserver"});
    EXPECT_EQ(queried.exitCode, 0);
    // The name is printed as it was first written, not as the query spelled it.
    EXPECT_NE(queried.out.find("    ProxyServer    REG_SZ    a:1\r\n"), std::string::npos) << queried.out;
    // Switches may start with a dash, and without a type the value is stored as REG_SZ. The
    // overwrite keeps the name's first spelling, as the next query shows.
    ASSERT_EQ(reg({"add", key, "-v", "PROXYSERVER", "-d", "b:2", "-f"}).exitCode, 0);
    EXPECT_EQ(query("ProxyServer").out, printedValue("    ProxyServer    REG_SZ    b:2"));
}

TEST_F(StandInTest, RegDeletesValuesAndReportsMissingOnes) {
    // No registry file exists yet, and that counts as a missing value rather than an error of its
    // own.
    EXPECT_EQ(query("ProxyServer").exitCode, 1);
    ASSERT_EQ(add("ProxyServer", "REG_SZ", "a:1").exitCode, 0);
    // A neighbour under the same key, which must still be there after the other value is deleted.
    ASSERT_EQ(add("ProxyEnable", "REG_DWORD", "0").exitCode, 0);

    const auto deleted = reg({"delete", key, "/v", "ProxyServer", "/f"});
    EXPECT_EQ(deleted.exitCode, 0);
    EXPECT_EQ(deleted.out, done);
    const auto missing = query("ProxyServer");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, notFound);
    const auto again = reg({"delete", key, "/v", "ProxyServer", "/f"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, notFound);
    EXPECT_EQ(query("ProxyEnable").exitCode, 0);
}

TEST_F(StandInTest, RegAsksBeforeChangingWithoutForce) {
    ASSERT_EQ(add("ProxyServer", "REG_SZ", "a:1").exitCode, 0);
    const auto declined = reg({"add", key, "/v", "ProxyServer", "/d", "b:2"}, "No\n");
    // Declining is no failure: the exit code is 0, so only the text tells that nothing was
    // changed.
    EXPECT_EQ(declined.exitCode, 0);
    // The answer comes through a pipe and is not echoed, so the cancel message follows the
    // question on the same line.
    EXPECT_EQ(declined.out,
              "Value ProxyServer exists, overwrite (Yes/No)? The operation was canceled by the user.\r\n");
    EXPECT_EQ(query("ProxyServer").out, printedValue("    ProxyServer    REG_SZ    a:1"));
    EXPECT_EQ(reg({"delete", key, "/v", "ProxyServer"}, "yes\n").exitCode, 0);
    EXPECT_EQ(query("ProxyServer").exitCode, 1);
}

TEST_F(StandInTest, RegRefusesWhatItCannotDo) {
    // Each case must fail with its exact text on standard error and nothing on standard output.
    // Syntax errors name the help of the operation that was given, or of REG itself when there was
    // none. 4294967296 is one past the largest DWORD, and a sign is not accepted either.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"no arguments", {}, "ERROR: Invalid syntax.\r\nType \"REG /?\" for usage.\r\n"},
        {"add without the value name",
         {"add", key, "/v"},
         "ERROR: Invalid syntax.\r\nType \"REG ADD /?\" for usage.\r\n"},
        {"unknown switch",
         {"query", key, "/v", "X", "/z"},
         "ERROR: Invalid syntax.\r\nType \"REG QUERY /?\" for usage.\r\n"},
        {"data on a query",
         {"query", key, "/v", "X", "/d", "1"},
         "ERROR: Invalid syntax.\r\nType \"REG QUERY /?\" for usage.\r\n"},
        {"unknown root",
         {"query", R"(HKXY\Software)", "/v", "X"},
         "ERROR: Invalid key name.\r\nType \"REG QUERY /?\" for usage.\r\n"},
        {"DWORD out of range",
         {"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "4294967296", "/f"},
         "ERROR: Invalid syntax. Specify valid numeric value for '/d'.\r\nType \"REG ADD /?\" for usage.\r\n"},
        {"DWORD not a number",
         {"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "-1", "/f"},
         "ERROR: Invalid syntax. Specify valid numeric value for '/d'.\r\nType \"REG ADD /?\" for usage.\r\n"},
        {"another hive",
         {"query", R"(HKLM\Software)", "/v", "X"},
         "ERROR: This stand-in of reg holds HKEY_CURRENT_USER only.\r\n"},
        {"default value",
         {"query", key, "/ve"},
         "ERROR: This stand-in of reg supports single named values only (/v).\r\n"},
        {"other operation",
         {"export", key, "out.reg"},
         "ERROR: This stand-in of reg knows only QUERY, ADD and DELETE.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = reg(c.args);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
    // Even the refused adds must not leave a registry file behind.
    EXPECT_FALSE(std::filesystem::exists(registryFile));
}

TEST_F(StandInTest, RegReportsAnUnwritableRegistryAsAccessDenied) {
    // A folder in the file's place makes the write fail for any user, whereas permission bits
    // would not stop root.
    std::filesystem::create_directories(registryFile);
    const auto outcome = add("ProxyServer", "REG_SZ", "a:1");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "ERROR: Access is denied.\r\n");
}

TEST_F(StandInTest, RegFileLivesInTheDataHomeUnlessNamed) {
    // Starts the program by hand because run() always names a registry file, and this test needs
    // that variable absent.
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("KORVANE_REGISTRY_FILE");
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString((testing::buildDir() / "platform" / "bin" / "reg").string()),
                  {"add", "HKCU\\Software\\Korvane", "/v", "X", "/d", "1", "/f"});
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "korvane-platform" / "registry.json"));
}

TEST_F(StandInTest, RunnerReadsTheThemeValueThatRegWrote) {
    const std::string themeKey = R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)";
    ASSERT_EQ(reg({"add", "HKCU\\" + themeKey, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0", "/f"}).exitCode,
              0);
    // A text value, so that the DWORD read below meets a wrong type as well as a missing name.
    ASSERT_EQ(reg({"add", "HKCU\\" + themeKey, "/v", "Name", "/d", "dark", "/f"}).exitCode, 0);
    // The reader runs in this process, so the variable must be set here and not just for the
    // children. The checks that follow are EXPECTs, which carry on after a failure, so the unset
    // at the end is still reached.
    qputenv("KORVANE_REGISTRY_FILE", QByteArray::fromStdString(registryFile.string()));
    EXPECT_EQ(readRegistryDword(themeKey, "AppsUseLightTheme"), 0U);
    EXPECT_EQ(readRegistryDword(themeKey, "Name"), std::nullopt);
    EXPECT_EQ(readRegistryDword(themeKey, "Missing"), std::nullopt);
    // Broken JSON must read as no value, even for a name that was readable a moment ago.
    writeFileAtomically(registryFile, "{");
    EXPECT_EQ(readRegistryDword(themeKey, "AppsUseLightTheme"), std::nullopt);
    qunsetenv("KORVANE_REGISTRY_FILE");
}

TEST_F(StandInTest, PowershellRecordsEachRefresh) {
    // The log's default place: the registry file's path with ".refreshes" added.
    const auto log = std::filesystem::path(registryFile.string() + ".refreshes");
    for (int i = 0; i < 2; ++i) {
        const auto outcome = run("powershell", {"-NoProfile", "-Command", refreshScript});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
    // Two runs give two lines, so the log is appended to and not replaced.
    EXPECT_EQ(readWholeFile(log), "InternetSetOption 39 37\nInternetSetOption 39 37\n");

    const auto named = dir / "named.log";
    EXPECT_EQ(run("powershell", {"-NoProfile", "-Command", refreshScript}, {},
                  {{"KORVANE_REFRESH_LOG", QString::fromStdString(named.string())}})
                  .exitCode,
              0);
    EXPECT_EQ(readWholeFile(named), "InternetSetOption 39 37\n");
}

TEST_F(StandInTest, PowershellFailsOnAnythingButTheRefresh) {
    // The first four cases are refused for their arguments, each with a message. The last passes
    // the right script but has the call report failure, which ends in exit code 1 with no message,
    // as the script's own "exit 1" would.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<QString, QString>> env;
        std::string err;
    } cases[] = {
        {"other script",
         {"-NoProfile", "-Command", "Get-Date"},
         {},
         "This stand-in of powershell runs only the proxy settings refresh script.\n"},
        {"refresh with a blank added",
         {"-NoProfile", "-Command", refreshScript + " "},
         {},
         "This stand-in of powershell runs only the proxy settings refresh script.\n"},
        {"no command", {"-NoProfile"}, {}, "This stand-in of powershell accepts only -NoProfile -Command <script>.\n"},
        {"a file instead",
         {"-File", "x.ps1"},
         {},
         "This stand-in of powershell accepts only -NoProfile -Command <script>.\n"},
        {"InternetSetOption answers false",
         {"-NoProfile", "-Command", refreshScript},
         {{"KORVANE_REFRESH_FAIL", "1"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = run("powershell", c.args, {}, c.env);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, c.err);
    }
    // A refresh that failed must not be logged as one that happened.
    EXPECT_FALSE(std::filesystem::exists(registryFile.string() + ".refreshes"));
}

} // namespace
} // namespace korvane::platform
