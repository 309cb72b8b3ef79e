// The adapter against a fake native library (its answers chosen per call)
// and against the real one outside an installation.

#include "app/update/adapters/desktop_installer.h"

#include "tools/testsupport/probes.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace korvane {
namespace {

using testing::waitForTask;

// The fake library reports 1.0.7, so a version of 1.0.1 in a result shows that the adapter fell
// back to these values. The build is text here and is expected back as the number 3.
const AppInformation app{"korvane_app", "1.0.1", "3"};

// Running totals kept by the fake library for the whole process, not for one test, so callers
// compare the difference between two readings.
struct Counts {
    int out = 0;
    int back = 0;
};

Counts counts() {
    // The same handle as the adapter's: a library is loaded once per path.
    void* handle = dlopen(KORVANE_FAKE_UPDATER, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr);
    Counts c;
    reinterpret_cast<void (*)(int*, int*)>(dlsym(handle, "fake_updater_counts"))(&c.out, &c.back);
    return c;
}

// The fake copies at most 4095 characters and ends them with a zero, so a longer request would
// arrive cut and no longer parse as JSON.
std::string lastRequest() {
    void* handle = dlopen(KORVANE_FAKE_UPDATER, RTLD_NOW | RTLD_LOCAL);
    char buffer[4096];
    reinterpret_cast<void (*)(char*, int)>(dlsym(handle, "fake_updater_last_request"))(buffer, sizeof buffer);
    return buffer;
}

// Only the minimum OS varies. The application id matches `app` and the build, 4, is above the
// app's 3, so neither sets one case apart from another.
Release release(const std::string& minimumOs) {
    return Release(Json{{"releaseId", "r"},
                        {"applicationId", "korvane_app"},
                        {"displayVersion", "1.0.2"},
                        {"minimumOs", minimumOs},
                        {"notes", ""},
                        {"build", 4},
                        {"enabled", true},
                        {"rolloutPercentage", 100}});
}

// The mode travels through the process environment, which the fake reads at every call, so
// changing it in mid-test affects the next call. TearDown removes it to keep one test's mode out
// of the next; without it the fake answers as "managed".
class AdapterTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("KORVANE_FAKE_UPDATER_MODE"); }
    static void mode(const char* value) { setenv("KORVANE_FAKE_UPDATER_MODE", value, 1); }
    // The OS version is injected, so the eligibility cases do not depend on the machine that runs
    // them.
    DesktopInstallerAdapter adapter{KORVANE_FAKE_UPDATER, app, [] { return std::string("10.0.22"); }};
};

TEST_F(AdapterTest, IdentityFollowsTheLibrarysAnswerAndEveryAnswerIsFreedOnce) {
    const struct {
        const char* mode;
        bool managed;
        std::string version;
    } cases[] = {
        {"managed", true, "1.0.7"},
        {"no-version", false, "1.0.1"},
        {"error", false, "1.0.1"},
        {"not-json", false, "1.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        mode(c.mode);
        DesktopInstallerAdapter fresh(KORVANE_FAKE_UPDATER, app, [] { return std::string("10.0.22"); });
        // The two readings enclose identity() alone. The capabilities() call comes after the
        // second one, so whatever it does cannot disturb the expected difference of one.
        const Counts before = counts();
        const InstalledIdentity identity = waitForTask(fresh.identity());
        const Counts after = counts();
        EXPECT_EQ(after.out - before.out, 1);
        EXPECT_EQ(after.back - before.back, 1);
        EXPECT_EQ(identity.version, c.version);
        EXPECT_EQ(identity.applicationId, "korvane_app");
        EXPECT_EQ(identity.buildNumber, 3);
        EXPECT_EQ(identity.platform, "windows");
        const UpdateCapabilities capabilities = waitForTask(fresh.capabilities());
        EXPECT_EQ(capabilities.downloads, c.managed);
        EXPECT_EQ(capabilities.install, c.managed);
        EXPECT_TRUE(capabilities.cancel);
        EXPECT_EQ(capabilities.reason.has_value(), !c.managed);
        if (!c.managed) {
            EXPECT_EQ(*capabilities.reason, "Install a packaged Korvane release to enable updates.");
        }
        // The worker goes once the call has returned.
        testing::awaitNoThreadNamed("korvane-update-call");
    }
    // The last case asked for capabilities after the identity, yet the last request seen is still
    // an identity one: capabilities() sends no method of its own.
    EXPECT_EQ(lastRequest(), R"({"method":"identity"})");
}

TEST_F(AdapterTest, NoLibraryGivesAnUnmanagedCopyWhoseReleasesAreNeverEligible) {
    DesktopInstallerAdapter missing("/nonexistent/libkorvane_updater.so", app, [] { return std::string("10.0.22"); });
    const InstalledIdentity identity = waitForTask(missing.identity());
    EXPECT_EQ(identity.version, "1.0.1");
    EXPECT_FALSE(waitForTask(missing.capabilities()).downloads);
    // 10.0.19 is below the running 10.0.22, so the OS version cannot be what makes this release
    // ineligible.
    EXPECT_FALSE(waitForTask(missing.eligible(release("10.0.19"), false)));
    try {
        waitForTask(missing.prepare(release("10.0.19"), std::nullopt));
        ADD_FAILURE() << "prepare passed";
    } catch (const UpdateFailure&) {
        ADD_FAILURE() << "a missing library is not the library's own failure";
    } catch (const std::exception&) {
    }
}

TEST_F(AdapterTest, EligibleComparesTheMinimumOsWithTheRunningVersion) {
    // An unmanaged copy finds no release eligible, so the identity is settled as managed first;
    // after that the cases differ by their minimum alone.
    mode("managed");
    (void)waitForTask(adapter.identity());
    const struct {
        const char* minimumOs;
        bool eligible;
    } cases[] = {
        {"10.0.19", true}, {"11", false},    {"10.0.22.1", false}, {"10.0", true},
        {"10.0.22", true}, {"9.9.99", true}, {"10.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimumOs);
        EXPECT_EQ(waitForTask(adapter.eligible(release(c.minimumOs), true)), c.eligible);
    }
    // A minimum with an empty or non-numeric part is an error, not a quiet "not eligible".
    for (const char* bad : {"10..0", "ten", "10.0.x", "", "10.0."}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)waitForTask(adapter.eligible(release(bad), false)), std::invalid_argument);
    }
}

TEST_F(AdapterTest, PrepareAndInstallSendTheReleaseAndPassTheLibrarysError) {
    mode("managed");
    (void)waitForTask(adapter.identity());
    // The fake has no branch for "ok", so it gives its fallback answer, an empty result: success
    // without any data.
    mode("ok");
    waitForTask(adapter.prepare(release("10.0"), std::filesystem::path("/tmp/k.nupkg")));
    const Json sent = Json::parse(lastRequest());
    EXPECT_EQ(sent["method"], "prepare");
    EXPECT_EQ(sent["release"], release("10.0").json());
    EXPECT_EQ(sent["path"], "/tmp/k.nupkg");
    waitForTask(adapter.install(release("10.0"), std::nullopt));
    EXPECT_EQ(Json::parse(lastRequest())["path"], nullptr);

    mode("error");
    // Taken after the successful calls, so the difference covers just the two failing ones below,
    // "error" and "not-json".
    const Counts before = counts();
    try {
        waitForTask(adapter.install(release("10.0"), std::nullopt));
        ADD_FAILURE() << "install passed";
    } catch (const UpdateFailure& failure) {
        EXPECT_STREQ(failure.what(), "Native update validation failed. Check installation permissions and retry.");
    }
    mode("not-json");
    EXPECT_THROW(waitForTask(adapter.prepare(release("10.0"), std::nullopt)), std::runtime_error);
    const Counts after = counts();
    // Both calls end in an exception and must still hand their answer back; a free skipped on the
    // way out would leave `back` short of `out`.
    EXPECT_EQ(after.out - before.out, 2);
    EXPECT_EQ(after.back - before.back, 2);
}

TEST(RealLibrary, OutsideAnInstallationTheCopyIsUnmanagedAndPrepareIsRefused) {
    DesktopInstallerAdapter real(KORVANE_REAL_UPDATER, app, [] { return std::string("10.0.22"); });
    EXPECT_EQ(waitForTask(real.identity()).version, "1.0.1");
    EXPECT_FALSE(waitForTask(real.capabilities()).install);
    try {
        // Calls the library directly with a hand-built request, so the refusal seen is the
        // library's own and not one the adapter made from its state.
        waitForTask(DesktopInstallerAdapter::callNative(
            KORVANE_REAL_UPDATER, Json{{"method", "prepare"}, {"release", release("10.0").json()}, {"path", nullptr}}));
        ADD_FAILURE() << "prepare passed";
    } catch (const UpdateFailure& failure) {
        EXPECT_STREQ(failure.what(), "Native update validation failed. Check installation permissions and retry.");
    }
}

} // namespace
} // namespace korvane
