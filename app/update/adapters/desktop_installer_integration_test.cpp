// The adapter with the real native library, in a program that the packaging
// tools installed (korvane-pack, korvane-install) and in a bare copy of the
// same program outside any installation.

#include "app/base/json.h"
#include "app/version.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "tools/testsupport/test_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* program = "korvane_adapter_probe";
constexpr const char* validationFailed = "Native update validation failed. Check installation permissions and retry.";

// Runs a tool or the probe to its end: its output, or none with the reason in `why`.
std::optional<QString> run(const fs::path& executable, const QStringList& arguments, std::string& why,
                           const fs::path& registry = {}) {
    QProcess process;
    if (!registry.empty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"KORVANE_REGISTRY_FILE"_qs, QString::fromStdString(registry.string()));
        process.setProcessEnvironment(environment);
    }
    process.start(QString::fromStdString(executable.string()), arguments);
    if (!process.waitForFinished(240'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = executable.string() + ": " + process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class InstalledAdapterTest : public ::testing::Test {
protected:
    // One installation for every case, made by the first; a failure to make
    // it fails each case (a failing suite set-up would only skip them).
    void SetUp() override {
        static const std::string failure = [] {
            std::string why;
            const fs::path tree = dir() / "tree";
            fs::create_directories(tree);
            fs::copy_file(KORVANE_ADAPTER_PROBE, tree / program);
            fs::copy_file(KORVANE_REAL_UPDATER, tree / "libkorvane_updater.so");
            const fs::path bin(KORVANE_PLATFORM_BIN_DIR);
            if (!run(bin / "korvane-pack",
                     {u"Korvane.Desktop"_qs, u"1.4.2"_qs, QString::fromStdString(tree.string()),
                      QString::fromStdString(dir().path().string())},
                     why) ||
                !run(bin / "korvane-install",
                     {QString::fromStdString((dir() / "Korvane.Desktop-1.4.2-full.nupkg").string()),
                      QString::fromStdString((dir() / "installed").string())},
                     why)) {
                return why;
            }
            return std::string();
        }();
        ASSERT_EQ(failure, "");
    }

    // The probe's answer for these minimumOs values, with the OS version's
    // registry values as given (none: the stand-in's defaults).
    static Json probe(const fs::path& executable, const QStringList& minimumOs, bool windows10Build22 = false) {
        const fs::path registry = dir() / ("registry-" + std::to_string(++runs) + ".json");
        if (windows10Build22) {
            const platform::RegistryFile file(registry);
            file.set(platform::windowsVersionKey, "CurrentMajorVersionNumber",
                     {"", platform::RegistryType::dword, "", 10});
            file.set(platform::windowsVersionKey, "CurrentMinorVersionNumber",
                     {"", platform::RegistryType::dword, "", 0});
            file.set(platform::windowsVersionKey, "CurrentBuildNumber", {"", platform::RegistryType::sz, "22", 0});
        }
        std::string why;
        const auto out = run(executable, minimumOs, why, registry);
        EXPECT_TRUE(out) << why;
        const Json answer = Json::parse(out.value_or("").toStdString(), nullptr, false);
        EXPECT_TRUE(answer.is_object()) << out.value_or("").toStdString();
        return answer.is_object() ? answer : Json::object();
    }

    // Lives until the program ends: the installation serves every case.
    static testing::TempDir& dir() {
        static testing::TempDir folder;
        return folder;
    }
    static inline int runs = 0;
};

TEST_F(InstalledAdapterTest, AnInstalledCopyIsManagedWithTheManifestsVersion) {
    // Started as a user starts it, through the "current" link.
    const Json answer = probe(dir() / "installed/current" / program, {u"10.0"_qs});
    EXPECT_EQ(fs::path(answer.value("library", "")), dir() / "installed/app-1.4.2/libkorvane_updater.so");
    ASSERT_NE(std::string(version::version), "1.4.2");
    EXPECT_EQ(answer["version"], "1.4.2");
    EXPECT_EQ(answer["applicationId"], std::string(version::internalName));
    EXPECT_EQ(answer["buildNumber"], version::build);
    EXPECT_EQ(answer["downloads"], true);
    EXPECT_EQ(answer["install"], true);
    EXPECT_EQ(answer["cancel"], true);
    EXPECT_EQ(answer["reason"], nullptr);
    EXPECT_EQ(answer["eligible"]["10.0"], true);
    // Without a package path the library refuses, with its own text.
    EXPECT_EQ(answer["prepare"], validationFailed);
    EXPECT_EQ(answer["install without path"], validationFailed);
}

TEST_F(InstalledAdapterTest, ABareCopyIsUnmanagedAndOffersNothing) {
    const Json answer = probe(dir() / "tree" / program, {u"10.0"_qs});
    EXPECT_EQ(answer["version"], std::string(version::version));
    EXPECT_EQ(answer["downloads"], false);
    EXPECT_EQ(answer["install"], false);
    EXPECT_EQ(answer["cancel"], true);
    EXPECT_EQ(answer["reason"], "Install a packaged Korvane release to enable updates.");
    EXPECT_EQ(answer["eligible"]["10.0"], false);
    EXPECT_EQ(answer["prepare"], validationFailed);
}

TEST_F(InstalledAdapterTest, TheOsVersionComesFromTheRegistryStandIn) {
    const QStringList minimumOs{u"10.0.22"_qs, u"10.0.22.1"_qs, u"10.0.22631"_qs, u"10.0.22632"_qs, u"11"_qs};
    const struct {
        const char* name;
        bool build22;
        std::vector<bool> eligible;
    } cases[] = {
        // No values: a current Windows 11, 10.0.22631.
        {"defaults", false, {true, true, true, false, false}},
        {"10.0.22", true, {true, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json answer = probe(dir() / "installed/current" / program, minimumOs, c.build22);
        for (qsizetype i = 0; i < minimumOs.size(); ++i) {
            SCOPED_TRACE(minimumOs[i].toStdString());
            EXPECT_EQ(answer["eligible"][minimumOs[i].toStdString()], c.eligible[static_cast<std::size_t>(i)]);
        }
    }
}

} // namespace
} // namespace korvane
