/*
 * Drives a presenter through its public calls against a scripted service, and checks error texts,
 * phases, signals and the keys that were sent. Tests that reach the service queue its answers in
 * api.verify before the call that uses them, then wait with spinUntil for the expected state.
 * Gates hold back an answer or the pause after acceptance, so the verifying and verified phases
 * can be looked at before the coroutine goes on. The last test checks the key shape alone, without
 * the fixture.
 */
#include "app/ui/screens/login_presenter.h"

#include "app/data/api.h"
#include "app/i18n/i18n.h"
#include "app/ui/testing/screen_test_fixture.h"

namespace korvane {
namespace {

using testing::sessionFor;
using testing::spinUntil;
using Phase = LoginPresenter::Phase;

// Compared word for word with error(), so a change of wording in verify() has to be repeated in
// these three constants.
const QString notValid = QStringLiteral(
    "This API key is not valid. It may have been regenerated. Copy the current one from your dashboard.");
const QString badShape = QStringLiteral("That doesn't look like a Korvane API key. Copy it again from your dashboard.");
const QString empty = QStringLiteral("Paste your API key to continue.");

QString keyOf(int length, QChar fill = u'a') {
    return QString(length, fill);
}

class LoginPresenterTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        start();
        presenter.attach(*controller);
        presenter.setClipboard([this] { return clipboard; });
        // Records the requested time and waits on the gate instead of the clock, so the verified
        // phase lasts until the test opens pauseGate.
        presenter.setPause([this](std::chrono::milliseconds time) -> QCoro::Task<> {
            pauses.push_back(time);
            co_await pauseGate;
        });
    }

    // Queues one acceptance; with a gate the answer is held back until the test opens it, which
    // keeps the form in verifying.
    void acceptNext(const QString& key, testing::Gate* gate = nullptr) {
        api.verify.push([key] { return sessionFor(key); }, gate);
    }

    LoginPresenter presenter;
    QString clipboard;
    testing::Gate pauseGate;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(LoginPresenterTest, KeysOfTheWrongShapeAreRefusedWithoutARequest) {
    // The blanks trim to nothing and get the message for an empty key. The hyphen case has 41
    // characters and the last one 32, both within the allowed length, so only the character check
    // can refuse them.
    struct Case {
        const char* name;
        QString text;
        QString message;
    } cases[] = {
        {"blanks only", QStringLiteral("  \t\n "), empty},
        {"31 characters", keyOf(31), badShape},
        {"129 characters", keyOf(129), badShape},
        {"a hyphen", keyOf(20) + QLatin1Char('-') + keyOf(20), badShape},
        {"not ASCII", keyOf(31) + QChar(0x00E9), badShape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = testing::countOf(&presenter, &LoginPresenter::failed);
        // Clearing the field sets the last edit's length back to 0 for this case and drops the
        // error of the one before.
        presenter.edit(QString());
        presenter.edit(c.text.left(1));
        // The 129 characters grow the text by 128, enough to look like a paste, but the shape
        // check keeps edit() from verifying. If it did not, failed would count 2 after submit().
        presenter.edit(c.text);
        presenter.submit();
        EXPECT_EQ(presenter.error(), c.message);
        EXPECT_EQ(presenter.phase(), Phase::idle);
        EXPECT_EQ(*failed, 1);
        EXPECT_EQ(presenter.keyText(), c.text); // kept for correcting
    }
    EXPECT_TRUE(api.verifiedKeys.empty());
}

TEST_F(LoginPresenterTest, AcceptedKeyIsTrimmedShowsVerifiedThenSignsInAfterThePause) {
    const QString key = keyOf(40, u'K');
    acceptNext(key);
    const auto accepted = testing::countOf(&presenter, &LoginPresenter::accepted);
    presenter.edit(QStringLiteral(" "));
    // 43 characters after 1 is growth of 42, so this edit verifies without submit().
    presenter.edit(QStringLiteral("  ") + key + QStringLiteral("\n"));
    ASSERT_TRUE(spinUntil([&] { return presenter.phase() == Phase::verified; }));
    EXPECT_EQ(api.verifiedKeys, std::vector<QString>{key});
    EXPECT_EQ(*accepted, 1);
    EXPECT_EQ(presenter.buttonText(), QStringLiteral("Verified"));
    // The pause gate is still closed, so signIn() has not been reached.
    EXPECT_EQ(controller->authPhase(), AuthPhase::signedOut);
    ASSERT_EQ(pauses.size(), 1U);
    EXPECT_EQ(pauses.front(), std::chrono::milliseconds(650));

    pauseGate.open();
    ASSERT_TRUE(spinUntil([&] { return controller->authPhase() == AuthPhase::signedIn; }));
    EXPECT_EQ(controller->session()->apiKey(), key);
}

TEST_F(LoginPresenterTest, OnlyAnEditThatGrowsByMoreThanTwentyVerifiesByItself) {
    const QString key = keyOf(40, u'b');
    // Growth in the last edit is 40, 40, 40, 20 and 22. The third case is held back by its hyphen
    // and the fourth because growth has to exceed 20; the fifth ends at 33 characters, of which 32
    // remain after trimming.
    struct Case {
        const char* name;
        QString before; // typed by hand first
        QString after;  // the text after one more edit
        bool verifies;
    } cases[] = {
        {"40 pasted into the empty field", {}, key, true},
        {"5 typed, then 40 pasted after them", QStringLiteral("abcde"), QStringLiteral("abcde") + key, true},
        {"5 typed with a hyphen, then 40 pasted", QStringLiteral("ab-de"), QStringLiteral("ab-de") + key, false},
        {"20 typed, then 20 more at once", keyOf(20, u'c'), keyOf(20, u'c') + keyOf(20, u'd'), false},
        {"pasted with a line break counts untrimmed", keyOf(11, u'e'), keyOf(11, u'e') + keyOf(21, u'f') + u'\n', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = api.verifiedKeys.size();
        // A refusal rather than an acceptance, so that a verifying case comes back to idle and the
        // next one can start.
        api.verify.push([]() -> Session { throw ApiException(ApiErrorCode::unauthorized, QStringLiteral("401")); });
        presenter.edit(QString());
        // One character per edit, so the recorded length equals that of the typed text before the
        // large edit.
        for (qsizetype i = 1; i <= c.before.size(); ++i) {
            presenter.edit(c.before.left(i));
        }
        presenter.edit(c.after);
        ASSERT_TRUE(spinUntil([&] { return presenter.idle(); }));
        EXPECT_EQ(api.verifiedKeys.size() - before, c.verifies ? 1U : 0U);
        if (c.verifies) {
            EXPECT_EQ(api.verifiedKeys.back(), c.after.trimmed());
        }
        // A case that did not verify leaves its queued answer behind; it must not serve a later
        // case.
        api.verify.answers.clear();
    }

    // Typed one character at a time, the same key never verifies by itself.
    const auto before = api.verifiedKeys.size();
    presenter.edit(QString());
    // From 32 characters on the text is well formed, so growth of only 1 is all that holds the
    // check back.
    for (qsizetype i = 1; i <= key.size(); ++i) {
        presenter.edit(key.left(i));
    }
    EXPECT_EQ(api.verifiedKeys.size(), before);
    EXPECT_EQ(presenter.phase(), Phase::idle);
}

TEST_F(LoginPresenterTest, PasteButtonVerifiesTheTrimmedClipboardOrOnlyFocuses) {
    const auto focus = testing::countOf(&presenter, &LoginPresenter::focusRequested);
    clipboard = QStringLiteral("  \n");
    presenter.paste();
    EXPECT_EQ(*focus, 1);
    EXPECT_FALSE(presenter.hasError());
    EXPECT_TRUE(api.verifiedKeys.empty());

    // A pasted key that is refused: the last edit's length stays that of the
    // user's own typing, so the next grown edit verifies at once.
    presenter.edit(QStringLiteral("x"));
    const QString pasted = keyOf(32, u'p');
    clipboard = QStringLiteral(" ") + pasted + QStringLiteral(" ");
    api.verify.push([]() -> Session { throw ApiException(ApiErrorCode::unauthorized, QStringLiteral("401")); });
    presenter.paste();
    ASSERT_TRUE(spinUntil([&] { return presenter.hasError(); }));
    EXPECT_EQ(presenter.keyText(), pasted);
    EXPECT_EQ(presenter.error(), notValid);
    EXPECT_EQ(api.verifiedKeys, std::vector<QString>{pasted});

    // Holds the second answer, so the cleared error can be seen before the new failure sets
    // another.
    testing::Gate service;
    api.verify.push([]() -> Session { throw ApiException(ApiErrorCode::network, QStringLiteral("offline")); },
                    &service);
    // 32 characters against the recorded 1 is growth of 31. Had paste() recorded its own 32,
    // growth would be 0 and nothing would be sent.
    presenter.edit(pasted.left(31) + u'q');
    EXPECT_FALSE(presenter.hasError()); // the first keystroke clears it
    EXPECT_EQ(api.verifiedKeys.size(), 2U);
    service.open();
    ASSERT_TRUE(spinUntil([&] { return presenter.error() == QStringLiteral("offline"); }));
}

TEST_F(LoginPresenterTest, WhileVerifyingEnterButtonPasteAndEditsDoNothing) {
    testing::Gate service;
    const QString key = keyOf(48, u'v');
    acceptNext(key, &service);
    // A different valid key, so a paste that got through would show in keyText or as a second
    // request.
    clipboard = keyOf(50, u'w');
    presenter.edit(key);
    ASSERT_EQ(presenter.phase(), Phase::verifying);
    EXPECT_FALSE(presenter.idle());
    EXPECT_EQ(presenter.buttonText(), QStringLiteral("Verifying key"));

    presenter.submit();
    presenter.paste();
    presenter.toggleReveal();
    presenter.edit(QString());
    EXPECT_EQ(api.verifiedKeys.size(), 1U);
    EXPECT_EQ(presenter.keyText(), key);
    EXPECT_FALSE(presenter.reveal());
    service.open();
    ASSERT_TRUE(spinUntil([&] { return presenter.phase() == Phase::verified; }));
    // The verified phase blocks a new check as well, not just verifying.
    presenter.submit();
    EXPECT_EQ(api.verifiedKeys.size(), 1U);
    pauseGate.open();
    ASSERT_TRUE(spinUntil([&] { return controller->authPhase() == AuthPhase::signedIn; }));
}

// Every failure, the service's own or any other, ends in idle with a message,
// and the form works again.
TEST_F(LoginPresenterTest, AnyFailureReturnsToIdleWithItsMessage) {
    // An unauthorized answer gets the presenter's own text, the rate limit shows the exception's
    // message, and the last two cases land in the catch-all handler.
    struct Case {
        const char* name;
        std::function<Session()> answer;
        QString message;
    } cases[] = {
        {"unauthorized", []() -> Session { throw ApiException(ApiErrorCode::unauthorized, QStringLiteral("x")); },
         notValid},
        {"rate limited",
         []() -> Session {
             throw ApiException(ApiErrorCode::rateLimited,
                                QStringLiteral("Too many requests. Wait a minute and try again."));
         },
         QStringLiteral("Too many requests. Wait a minute and try again.")},
        {"user record of the wrong shape", []() -> Session { throw JsonReadError("email is not text"); },
         QStringLiteral("Unexpected response from Korvane.")},
        {"anything else", []() -> Session { throw std::runtime_error("boom"); },
         QStringLiteral("Unexpected response from Korvane.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api.verify.push(c.answer);
        const auto failed = testing::countOf(&presenter, &LoginPresenter::failed);
        // 20 characters are below the minimum of 32, so this edit sends nothing and only sets the
        // length the next one is measured from.
        presenter.edit(keyOf(20, u'z'));
        presenter.edit(keyOf(36, u'z')); // grown by 16: no check of its own
        presenter.submit();
        ASSERT_TRUE(spinUntil([&] { return presenter.hasError(); }));
        EXPECT_EQ(presenter.phase(), Phase::idle);
        EXPECT_EQ(presenter.error(), c.message);
        EXPECT_EQ(presenter.buttonText(), QStringLiteral("Continue"));
        EXPECT_EQ(*failed, 1);
        presenter.toggleReveal(); // usable again
        EXPECT_TRUE(presenter.reveal());
        presenter.toggleReveal();
    }
}

// Both layouts share the one presenter: crossing 840 keeps the key, the
// error and a verification in flight.
TEST_F(LoginPresenterTest, CrossingTheWideWidthKeepsTheFormAndItsVerification) {
    presenter.setWindowWidth(839);
    EXPECT_FALSE(presenter.wide());
    testing::Gate service;
    const QString key = keyOf(40, u'r');
    acceptNext(key, &service);
    presenter.edit(key);
    ASSERT_EQ(presenter.phase(), Phase::verifying);
    presenter.setWindowWidth(840);
    EXPECT_TRUE(presenter.wide());
    EXPECT_EQ(presenter.keyText(), key);
    service.open();
    pauseGate.open();
    ASSERT_TRUE(spinUntil([&] { return controller->authPhase() == AuthPhase::signedIn; }));
}

TEST_F(LoginPresenterTest, RevealSwitchesIconAndTooltip) {
    EXPECT_EQ(presenter.revealIcon(), QStringLiteral("eye"));
    EXPECT_EQ(presenter.revealTooltip(), QStringLiteral("Show key"));
    presenter.toggleReveal();
    EXPECT_EQ(presenter.revealIcon(), QStringLiteral("eyeOff"));
    EXPECT_EQ(presenter.revealTooltip(), QStringLiteral("Hide key"));
}

TEST(ApiKeyShape, FollowsTheServicesPattern) {
    EXPECT_TRUE(isWellFormedApiKey(QString(32, u'A')));
    EXPECT_TRUE(isWellFormedApiKey(QString(128, u'9')));
    EXPECT_FALSE(isWellFormedApiKey(QString(31, u'A')));
    EXPECT_FALSE(isWellFormedApiKey(QString(129, u'A')));
    // This text and the next are both 32 characters long, so the last character alone decides.
    // U+0660 is a digit to Unicode but lies outside 0 to 9.
    EXPECT_FALSE(isWellFormedApiKey(QString(31, u'A') + u'_'));
    EXPECT_FALSE(isWellFormedApiKey(QString(31, u'A') + QChar(0x0660))); // Arabic-Indic zero
}

} // namespace
} // namespace korvane
