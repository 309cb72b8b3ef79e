/*
 * Exercises openExternal() with a fake platform opener and real QML scenes, so no browser is ever
 * started. The fixture records each URL handed over in opened_ and answers with accept_, which a
 * test sets before the call. The tests then read the snack-bar host to see whether a refusal was
 * reported.
 */
#include "app/ui/links.h"

#include "app/ui/snack_bars.h"
#include "app/ui/testing/render_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvane {
namespace {

class OpenExternal : public testing::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        setUrlOpener([this](const QUrl& url) {
            opened_.append(url);
            return accept_;
        });
    }
    void TearDown() override {
        // The installed opener captures this fixture, so the default must be back before the
        // fixture is destroyed.
        setUrlOpener({});
        RenderTest::TearDown();
    }

    bool accept_ = false;
    QList<QUrl> opened_;
};

TEST_F(OpenExternal, ARefusedAddressReplacesTheSnackBarFor3Seconds) {
    ASSERT_TRUE(render().loadSnippet(R"(
        Item {
            SnackBarHost { id: snacks; objectName: "snacks" }
            ListView {
                anchors.fill: parent
                model: 1
                delegate: Item { objectName: "button"; width: 10; height: 10 }
            }
            KvSnackBarLayer { anchors.fill: parent; host: snacks }
        })",
                                     {390, 844}));
    auto* host = render().find<SnackBarHost>(QStringLiteral("snacks"));
    ASSERT_NE(host, nullptr);
    // Ten seconds outlasts the test's later checks, so the new text and duration can only come
    // from a replacement, not from this message running out.
    host->show(QStringLiteral("Earlier message"), 10000);

    // From a list delegate, whose QObject parents do not reach the host.
    openExternal(render().find(QStringLiteral("button")), QStringLiteral("https://korvane.example/panel"));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_TRUE(host->showing());
    EXPECT_EQ(host->text(), QStringLiteral("Couldn't open https://korvane.example/panel"));
    EXPECT_EQ(host->durationMs(), 3000);
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("snackBarText"))->property("text").toString(), host->text());
    render().savePng(QStringLiteral("snack_bar_390x844"));

    QSignalSpy hidden(host, &SnackBarHost::currentChanged);
    // The wait leaves slack over the 3000 ms duration yet ends before the earlier message's 10000
    // ms would.
    ASSERT_TRUE(hidden.wait(5000));
    EXPECT_FALSE(host->showing());
}

TEST_F(OpenExternal, AnOpenedAddressOrAMissingHostShowsNothing) {
    ASSERT_TRUE(render().loadSnippet("Item { SnackBarHost { objectName: \"snacks\" } Item { objectName: \"leaf\" } }",
                                     {100, 100}));
    auto* host = render().find<SnackBarHost>(QStringLiteral("snacks"));
    accept_ = true;
    openExternal(render().find(QStringLiteral("leaf")), QStringLiteral("https://korvane.example/login"));
    EXPECT_FALSE(host->showing());
    accept_ = false;
    // Without a parent there is no path to a host, so the refusal stays silent although the opener
    // is still asked.
    QObject orphan;
    openExternal(&orphan, QStringLiteral("https://korvane.example/login"));
    EXPECT_FALSE(host->showing());
    // Text that is no address is not handed to the platform.
    openExternal(render().find(QStringLiteral("leaf")), QStringLiteral("not an address"));
    // Two URLs came from the leaf and the orphan; the third call added none but still showed the
    // message.
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_TRUE(host->showing());
}

} // namespace
} // namespace korvane
