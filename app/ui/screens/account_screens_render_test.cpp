// The sign-in, plans and settings screens loaded from the module over the
// controller fakes: layout by width, the sheets and the dialog at work, and
// a PNG of each for people to look at.
#include "app/i18n/i18n.h"
#include "app/ui/testing/account_states.h"
#include "app/ui/testing/render_test.h"

#include <QJSValue>
#include <QQuickItem>

#include <functional>
#include <map>

namespace korvane {
namespace {

using testing::spinUntil;

class AccountScreensRender : public testing::RenderTest {
protected:
    // The language is shared by the whole process, and one test below switches it to German.
    // Without this reset, later tests in the same run would read German texts.
    void TearDown() override {
        RenderTest::TearDown();
        I18n::load(QStringLiteral("en"));
    }

    // Runs an item's action (a Pressable's "action", a card's "select") the
    // way a tap does.
    void tap(const QString& objectName, const char* property = "action") {
        // An assertion that fails in here leaves only this helper, not the test that called it, so
        // the test runs on to its own checks.
        QObject* item = render().findObject(objectName);
        ASSERT_NE(item, nullptr) << objectName.toStdString();
        QJSValue action = item->property(property).value<QJSValue>();
        // A misspelt property name yields a value that is not callable, so it fails here instead
        // of passing as a tap that did nothing.
        ASSERT_TRUE(action.isCallable()) << objectName.toStdString();
        action.call();
    }

    // The controller the views' presenters were given, as QML's AppScope.
    AppController& controller() {
        // This is the engine's own singleton, so a test that waits on the controller watches the
        // same object the loaded screen acts on. The check below is an EXPECT because an ASSERT
        // cannot stand in a function that returns a value.
        auto* scope = render().engine().singletonInstance<AppScope*>(qmlTypeId("Korvane", 1, 0, "AppScope"));
        EXPECT_NE(scope, nullptr);
        return scope->controller();
    }
};

TEST_F(AccountScreensRender, SignInIsCompactBelow840AndKeepsTheFormAcrossTheWidth) {
    // 839 is the last compact width and 840 the first wide one, so the two halves of the test
    // stand on either side of the switch. The screen is loaded once and then resized, since a
    // second load would fill the form afresh and prove nothing about keeping it.
    ASSERT_TRUE(testing::loadLogin(render(), QStringLiteral("error"), {839, 760}));
    render().settle();
    render().savePng(QStringLiteral("login_error_839x760"));
    EXPECT_NE(render().find(QStringLiteral("loginCompact")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("loginWide")), nullptr);
    ASSERT_NE(render().find(QStringLiteral("loginFormWordmark")), nullptr);
    EXPECT_TRUE(render().find(QStringLiteral("loginFormWordmark"))->isVisible());
    // Kept for the comparison after the resize. It must not be empty, or two missing error texts
    // would count as a match.
    const QString error = render().find(QStringLiteral("loginError"))->property("text").toString();
    EXPECT_FALSE(error.isEmpty());

    render().resize({840, 760});
    render().settle();
    render().savePng(QStringLiteral("login_error_840x760"));
    EXPECT_NE(render().find(QStringLiteral("loginWide")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("loginCompact")), nullptr);
    // The wordmark is still in the tree in the wide layout, but hidden. The check is therefore on
    // visibility, while the two layouts themselves are checked by whether they exist.
    EXPECT_FALSE(render().find(QStringLiteral("loginFormWordmark"))->isVisible());
    // The same form: the key and the error survive the change of layout.
    EXPECT_EQ(render().find(QStringLiteral("loginError"))->property("text").toString(), error);
    // The key comes from the loaded error state; the test types nothing itself.
    EXPECT_EQ(render().find(QStringLiteral("loginKeyInput"))->property("text").toString(),
              QStringLiteral("kv-demo-123"));
}

// The shown mark of the button's current phase, found by name.
QQuickItem* shownMark(testing::QmlRender& render, const QString& name) {
    // Stays null when no visible item has the name, which is how the tests below check that a mark
    // is not shown. If several matched, the last one visited would win.
    QQuickItem* found = nullptr;
    // A std::function rather than a plain lambda, because the walk has to call itself by name.
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == name && item->isVisible()) {
            found = item;
        }
        for (QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    // The search starts at the button, so a mark of the same name elsewhere on the screen is not
    // counted. The button must exist, as the walk reads its start item without a null check.
    walk(render.find(QStringLiteral("loginContinue")));
    return found;
}

TEST_F(AccountScreensRender, TheSignInButtonSpinsWhileVerifying) {
    ASSERT_TRUE(testing::loadLogin(render(), QStringLiteral("verifying"), {390, 844}));
    render().settle();
    QQuickItem* spinner = shownMark(render(), QStringLiteral("loginSpinner"));
    ASSERT_NE(spinner, nullptr);
    // The two marks exclude each other: while verifying, the check must not be visible, and the
    // next test asserts the reverse.
    EXPECT_EQ(shownMark(render(), QStringLiteral("loginVerifiedCheck")), nullptr);
    // It turns while it shows (hidden, it stops and draws no frames).
    EXPECT_EQ(testing::QmlRender::runningAnimations(spinner).size(), 1);
}

TEST_F(AccountScreensRender, TheSignInButtonPopsItsCheckInOnceVerified) {
    ASSERT_TRUE(testing::loadLogin(render(), QStringLiteral("verified"), {390, 844}));
    auto* presenter = testing::accountviews::presenterOf<LoginPresenter>(render(), QStringLiteral("screen"));
    ASSERT_NE(presenter, nullptr);
    // Verification finishes asynchronously, so the test waits for the presenter to report it
    // before it moves the animation on. Settling at this point would run the pop to its end and
    // leave nothing to measure.
    ASSERT_TRUE(spinUntil([&] { return presenter->verified(); }));
    // A short step of 48 ms lands inside the pop, where the check is already visible but still
    // below full size. Settling afterwards brings it to a scale of exactly 1.
    render().advance(std::chrono::milliseconds(48));
    QQuickItem* check = shownMark(render(), QStringLiteral("loginVerifiedCheck"));
    ASSERT_NE(check, nullptr);
    EXPECT_LT(check->scale(), 1);
    render().settle();
    EXPECT_EQ(check->scale(), 1);
    EXPECT_EQ(shownMark(render(), QStringLiteral("loginSpinner")), nullptr);
}

TEST_F(AccountScreensRender, PresetsGoThreeToALineInANarrowEditor) {
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("sticky"), {320, 844}));
    struct Case {
        int width;
        // The first and third presets must share a line at both widths; the fourth is the one that
        // tells the layouts apart. At 320 it wraps to a second line, at 390 it stays on the first.
        bool oneLine;
    } cases[] = {{320, false}, {390, true}};
    for (const auto& c : cases) {
        // Adds the width to a failure message, as both cases run through the same assertions.
        SCOPED_TRACE(c.width);
        render().resize({c.width, 844});
        render().settle();
        const auto first = render().geometryOf(QStringLiteral("ttlPreset60"));
        const auto third = render().geometryOf(QStringLiteral("ttlPreset600"));
        const auto fourth = render().geometryOf(QStringLiteral("ttlPreset1800"));
        EXPECT_EQ(third.y(), first.y());
        // Comparing the two booleans checks both directions: a preset that wraps at 390 fails just
        // as one that does not wrap at 320.
        EXPECT_EQ(fourth.y() == first.y(), c.oneLine);
    }
}

TEST_F(AccountScreensRender, SwitcherClosesOnceTheSelectionTookEffect) {
    ASSERT_TRUE(testing::loadPlans(render(), QStringLiteral("switcher"), {390, 844}));
    render().settle();
    render().savePng(QStringLiteral("plan_switcher_390x844"));
    // Makes sure the sheet is open first; otherwise its absence at the end would say nothing.
    ASSERT_NE(render().find(QStringLiteral("planSheet")), nullptr);
    auto& c = controller();
    tap(QStringLiteral("plan-t1"), "select");
    // Selecting a plan completes later, so the test waits for the controller to hold the new id
    // and only then lets the sheet finish closing. Checking the sheet right after the tap could
    // find it still open.
    ASSERT_TRUE(spinUntil([&] { return c.activeMembershipId() == std::optional<QString>(QStringLiteral("t1")); }));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("planSheet")), nullptr);
}

// An expiring plan's two pills stand in one row at the card's right end,
// and wrap only when the card is narrow.
TEST_F(AccountScreensRender, CardPillsStayInOneRowWhileTheyFit) {
    ASSERT_TRUE(testing::loadPlans(render(), QStringLiteral("grouped"), {560, 844}));
    render().settle();
    QQuickItem* card = render().find(QStringLiteral("plan-t1"));
    ASSERT_NE(card, nullptr);
    // A precondition for the rest: on a narrower card the pills may wrap by design, and the row
    // check would then fail for the wrong reason.
    ASSERT_GE(card->width(), 480);
    // Looks inside this one card, because the other cards on the screen can carry items with the
    // same names. A missing item gives an empty rectangle, which the assertions on the two pills
    // turn into a failure.
    const auto inCard = [&](const char* name) {
        const QList<QQuickItem*> found = testing::QmlRender::findAll(card, QString::fromLatin1(name));
        return found.isEmpty() ? QRectF() : testing::QmlRender::sceneRect(found.front());
    };
    const QRectF status = inCard("cardPill0");
    const QRectF product = inCard("cardPill1");
    ASSERT_FALSE(status.isEmpty());
    ASSERT_FALSE(product.isEmpty());
    // Equal tops mean one row; the next check puts the status pill to the left of the product pill
    // without overlap.
    EXPECT_EQ(status.top(), product.top());
    EXPECT_LT(status.right(), product.left());
    // The whole group of pills starts at or after the end of the name, so a long name cannot run
    // under them.
    EXPECT_GE(inCard("cardPills").left(), inCard("cardName").right());
    render().savePng(QStringLiteral("plans_560x844"));
}

TEST_F(AccountScreensRender, SignOutOnlyAfterConfirming) {
    // This state opens with the dialog already showing, so the first tap can go straight to its
    // cancel button.
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("sign-out"), {390, 844}));
    render().settle();
    render().savePng(QStringLiteral("settings_sign_out_390x844"));
    auto& c = controller();
    tap(QStringLiteral("signOutCancel"));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("signOutDialog")), nullptr);
    // Closing the dialog is not enough: the session must still be signed in, or cancelling would
    // have signed the user out all the same.
    EXPECT_EQ(c.authPhase(), AuthPhase::signedIn);

    // Opens the dialog again from the settings row, which also shows that cancelling leaves the
    // row usable.
    tap(QStringLiteral("settingsSignOut"));
    render().settle();
    tap(QStringLiteral("signOutConfirm"));
    // Waits for the controller to settle as well as for the phase, so that no sign-out work is
    // still running when the test tears down.
    ASSERT_TRUE(spinUntil([&] { return c.authPhase() == AuthPhase::signedOut && c.settled(); }));
}

TEST_F(AccountScreensRender, SessionModeSegmentsShowTheirIconsBeforeTheirNames) {
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("sticky"), {390, 844}));
    render().settle();
    QQuickItem* modes = render().find(QStringLiteral("settingsMode"));
    ASSERT_NE(modes, nullptr);
    // Filled parent first and then child by child, so the final comparison checks the order and
    // the number of icons as well as their names. A third visible icon would fail it too.
    QStringList icons;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("segmentIcon") && item->isVisible()) {
            icons << item->property("icon").toString();
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(modes);
    EXPECT_EQ(icons, (QStringList{QStringLiteral("clock"), QStringLiteral("shuffle")}));
}

// Each rule is a chip that takes room in the list, and the list is as tall
// as its chips: a chip sized only by its content would leave it empty.
TEST_F(AccountScreensRender, BypassRulesShowAsChipsThatTakeRoom) {
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("sticky"), {390, 844}));
    render().settle();
    const QRectF list = render().geometryOf(QStringLiteral("bypassChips"));
    const QRectF chip = render().geometryOf(QStringLiteral("bypassChip"));
    EXPECT_GT(chip.width(), 30);
    EXPECT_EQ(chip.height(), 30);
    // The chip's rectangle must lie wholly inside the list's. A list of zero height would fail
    // here even though the chip itself has its proper size.
    EXPECT_TRUE(list.contains(chip)) << "the list, clipped to its height, cuts the chip";
}

// Only the chip of a new rule pops in; the others stay the items they were.
TEST_F(AccountScreensRender, AddingOrRemovingARuleKeepsTheOtherChips) {
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("sticky"), {390, 844}));
    render().settle();
    auto& c = controller();
    // The presenter is reached as a plain QObject and called by method name, the way QML does, so
    // the test needs no presenter type.
    QObject* presenter = render().find(QStringLiteral("screen"))->property("presenter").value<QObject*>();
    ASSERT_NE(presenter, nullptr);
    // Both rules have to be in the loaded state already, since their chips are looked up before
    // anything changes.
    const QStringList kept{QStringLiteral("*.bank.example"), QStringLiteral("10.0.0.0/8")};
    // Holds item pointers rather than texts. A list rebuilt from scratch would show the same rules
    // in new items, and only comparing the pointers reveals that.
    std::map<QString, QQuickItem*> before;
    for (const auto& rule : kept) {
        before[rule] = render().find(QStringLiteral("bypassRule_") + rule);
        ASSERT_NE(before[rule], nullptr) << rule.toStdString();
    }
    bool added = false;
    QMetaObject::invokeMethod(presenter, "addBypassRule", Q_RETURN_ARG(bool, added),
                              Q_ARG(QString, QStringLiteral("example.org")));
    // The call returns whether the rule was accepted. A refused rule would leave the list
    // unchanged, and the checks on the kept chips would pass without testing anything.
    ASSERT_TRUE(added);
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    // The new chip pops in; the others stand at full size.
    render().advance(std::chrono::milliseconds(48));
    EXPECT_NE(render().find(QStringLiteral("bypassRule_example.org")), nullptr);
    for (const auto& rule : kept) {
        EXPECT_EQ(render().find(QStringLiteral("bypassRule_") + rule), before[rule]) << rule.toStdString();
        // Still inside the pop-in time, so a kept chip that had been animated again would be
        // caught below full size.
        EXPECT_EQ(before[rule]->scale(), 1) << rule.toStdString();
    }
    // Lets the new chip finish its pop before the removal, so that the second half measures only
    // what the removal sets off.
    render().settle();

    // Takes away a rule outside the kept list, then repeats the same identity and scale checks for
    // a list that shrinks.
    QMetaObject::invokeMethod(presenter, "removeBypassRule", Q_ARG(QString, QStringLiteral("intranet.local")));
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    render().advance(std::chrono::milliseconds(48));
    EXPECT_EQ(render().find(QStringLiteral("bypassRule_intranet.local")), nullptr);
    for (const auto& rule : kept) {
        EXPECT_EQ(render().find(QStringLiteral("bypassRule_") + rule), before[rule]) << rule.toStdString();
        EXPECT_EQ(before[rule]->scale(), 1) << rule.toStdString();
    }
}

// The mode's description cross-fades: the old text leaves while the new one enters.
TEST_F(AccountScreensRender, TheSessionModeDescriptionSwitchesOverAMoment) {
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("sticky"), {390, 844}));
    render().settle();
    auto& c = controller();
    QObject* presenter = render().find(QStringLiteral("screen"))->property("presenter").value<QObject*>();
    ASSERT_NE(presenter, nullptr);
    // Walks the whole tree and does not filter by visibility, so a text that is fading out still
    // counts for as long as its item exists.
    const auto descriptions = [&] {
        QStringList texts;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == QStringLiteral("settingsModeText")) {
                texts << item->property("text").toString();
            }
            for (QQuickItem* child : item->childItems()) {
                collect(child);
            }
        };
        collect(render().root());
        return texts;
    };
    // One text at rest is the baseline: it is what gives the two found during the fade their
    // meaning.
    ASSERT_EQ(descriptions().size(), 1);
    const QString sticky = descriptions().front();
    QMetaObject::invokeMethod(presenter, "chooseMode", Q_ARG(QString, QStringLiteral("rotating")));
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    // Read once the controller has settled but before the render has, because settling the render
    // would finish the fade and leave a single text.
    const QStringList during = descriptions();
    ASSERT_EQ(during.size(), 2);
    EXPECT_TRUE(during.contains(sticky));
    render().settle();
    ASSERT_EQ(descriptions().size(), 1);
    // Together with the count of one, this shows that the text left standing is the new one and
    // not the old.
    EXPECT_NE(descriptions().front(), sticky);
}

TEST_F(AccountScreensRender, ChoosingALanguageClosesTheSheetAndRetranslates) {
    ASSERT_TRUE(testing::loadSettings(render(), QStringLiteral("language"), {390, 844}));
    render().settle();
    render().savePng(QStringLiteral("settings_language_390x844"));
    tap(QStringLiteral("language-de"));
    // The language changes after the tap returns, so the test waits for the new code before it
    // looks at any text.
    ASSERT_TRUE(spinUntil([] { return I18n::code() == QStringLiteral("de"); }));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("languageSheet")), nullptr);
    QQuickItem* row = render().find(QStringLiteral("settingsLanguage"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("value").toString(), QStringLiteral("Deutsch"));
    QQuickItem* remove = render().find(QStringLiteral("removeRule"));
    ASSERT_NE(remove, nullptr);
    // This row was built while the screen was in another language. The German tooltip shows that
    // texts already on screen are translated again, with the rule's own name put in its place.
    EXPECT_EQ(remove->property("tooltip").toString(), QStringLiteral("*.bank.example entfernen"));
}

} // namespace
} // namespace korvane
