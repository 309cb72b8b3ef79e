// The runner's small rules: the tooltip's cut, the arguments as UTF-8, the
// session lock and the activation endpoint.

#include "runner/app_window.h"

#include "platform/activation_endpoint.h"
#include "platform/command_line.h"
#include "platform/session_lock.h"
#include "tools/testsupport/test_env.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace korvane {
namespace {

// The limit counts UTF-16 units and includes the 10-unit prefix: "Connected" gives 10 + 9 = 19,
// and 200 characters are cut to 117 so that the whole is 127. A pair that would straddle the end
// is dropped whole, which leaves 126.
TEST(TrayTooltipTest, CutsTo127UnitsWithoutSplittingAPair) {
    const QString face = QString::fromUtf8("🙂"); // two UTF-16 units
    const struct {
        const char* name;
        QString status;
        qsizetype units;
    } cases[] = {
        {"short", u"Connected"_qs, 19},
        {"Japanese", QString::fromUtf8("接続済み"), 14},
        {"200 characters", QString(200, u'x'), 127},
        // "Korvane - " is 10 units: the pair would take units 127 and 128.
        {"pair across the end", QString(116, u'x') + face + u"tail"_qs, 126},
        {"pair just inside", QString(115, u'x') + face + u"tail"_qs, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tip = runner::trayTooltip(c.status);
        EXPECT_TRUE(tip.startsWith(u"Korvane - "_qs));
        EXPECT_EQ(tip.size(), c.units);
        // A cut through a pair would leave its high surrogate as the last unit.
        EXPECT_FALSE(tip.back().isHighSurrogate());
    }
}

// Input that is not valid UTF-8 gives an empty string, while input that is merely too long is
// shortened. The last case meets both rules: after 32,766 letters only part of the emoji fits, and
// the result is empty rather than the letters before it.
TEST(CommandLineTest, ArgumentsAreUtf8OrEmpty) {
    const std::string long32767(32'767, 'a');
    const struct {
        const char* name;
        std::string raw;
        std::string expected;
    } cases[] = {
        {"ASCII", "--flag", "--flag"},
        {"non-ASCII", "Grüße/日本", "Grüße/日本"},
        {"not UTF-8", "\xff\xfe", ""},
        {"an encoded surrogate", "\xed\xa0\x80", ""},
        {"at the limit", long32767, long32767},
        {"beyond the limit", long32767 + "bc", long32767},
        {"a pair cut at the limit", std::string(32'766, 'a') + "🙂", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::argumentAsUtf8(c.raw), c.expected);
    }
}

class RuntimeFolderTest : public ::testing::Test {
protected:
    // Set before a test body builds its first lock, so the locks of each test lie in its own
    // temporary folder.
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path().string())); }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }
    testing::TempDir dir;
};

TEST_F(RuntimeFolderTest, OneSessionLockAtATime) {
    using State = platform::SessionLock::State;
    {
        platform::SessionLock first("KorvaneProxyApp");
        EXPECT_EQ(first.state(), State::acquired);
        // The same process asks twice, so the lock has to exclude a second holder even there.
        platform::SessionLock second("KorvaneProxyApp");
        EXPECT_EQ(second.state(), State::heldElsewhere);
        platform::SessionLock other("Other");
        EXPECT_EQ(other.state(), State::acquired);
    }
    // The block's end destroyed the first holder, which must free the name for the next one.
    platform::SessionLock again("KorvaneProxyApp");
    EXPECT_EQ(again.state(), State::acquired);
}

TEST_F(RuntimeFolderTest, ActivationReachesTheListenerOnlyWithItsMessage) {
    const auto folder = dir.path();
    // Nothing listens yet, so the send has to report failure.
    EXPECT_FALSE(platform::ActivationEndpoint::send(folder, u"W"_qs, "activate", 2, std::chrono::milliseconds(1)));
    platform::ActivationEndpoint endpoint(folder, u"W"_qs, "activate");
    ASSERT_TRUE(endpoint.listening());
    int activations = 0;
    QObject::connect(&endpoint, &platform::ActivationEndpoint::activated, [&] { ++activations; });
    // The wrong message goes first, so an activation it caused would add to the count checked at
    // the end.
    for (const char* message : {"other", "activate"}) {
        // A send counts as successful once delivered, even when the message is not the expected
        // one. This thread is blocked in join meanwhile, so the send must finish without its event
        // loop.
        std::thread sender(
            [&folder, message] { EXPECT_TRUE(platform::ActivationEndpoint::send(folder, u"W"_qs, message)); });
        sender.join();
    }
    while (activations == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    // One more pass lets a surplus activation still in the queue show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
}

} // namespace
} // namespace korvane
