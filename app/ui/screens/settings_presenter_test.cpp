/*
 * Drives a SettingsPresenter attached to a signed-in controller and checks both ends: what the
 * presenter shows and what the controller, its store and its engine end up with. Edits start work
 * that may still be running when the call returns, so results that depend on it are read after
 * spinUntil has seen settled() or the expected value. Where nothing should happen, counts taken
 * beforehand are compared afterwards. Clamping, layout and key masking need no controller and run
 * as plain tests.
 */
#include "app/ui/screens/settings_presenter.h"

#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/ui/testing/screen_test_fixture.h"

namespace korvane {
namespace {

using testing::plan;
using testing::spinUntil;

class SettingsPresenterTest : public testing::ScreenTest {
protected:
    void TearDown() override {
        ScreenTest::TearDown();
        // The loaded language is shared by the whole process; a test that ends in German or French
        // would otherwise hand its texts to the next one.
        I18n::load(QStringLiteral("en"));
    }

    AppController& withSettings(const ProxySettings& settings) {
        auto& c = signedIn({{plan("a")}, {}}, QStringLiteral("a"), settings);
        presenter.attach(c);
        return c;
    }

    // The connection has settled before this returns, so a test can count engine.applied without
    // catching the connect itself. The checks are EXPECT because ASSERT needs a function returning
    // void.
    AppController& connectedWith(const ProxySettings& settings) {
        auto& c = withSettings(settings);
        testing::waitForTask(c.connect());
        EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);
        EXPECT_TRUE(spinUntil([&] { return c.settled(); }));
        return c;
    }

    static ProxySettings ttl(int seconds) { return ProxySettings::defaults().copyWith({.ttlSeconds = seconds}); }

    SettingsPresenter presenter;
};

TEST(TtlEditor, ClampsAndLaysOutThePresets) {
    struct Clamp {
        int in;
        int out;
    } clamps[] = {{-5, 30}, {0, 30}, {29, 30}, {30, 30}, {31, 31}, {86400, 86400}, {86401, 86400}};
    for (const auto& c : clamps) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clampTtl(c.in), c.out);
    }
    // Just under 280 and exactly 280 pin the switch from three to five per line.
    EXPECT_EQ(SettingsPresenter::presetsPerLine(279.9), 3);
    EXPECT_EQ(SettingsPresenter::presetsPerLine(280), 5);
    EXPECT_DOUBLE_EQ(SettingsPresenter::presetWidth(280), (280 - 24) / 5.0);
    EXPECT_DOUBLE_EQ(SettingsPresenter::presetWidth(200), (200 - 12) / 3.0);
}

TEST_F(SettingsPresenterTest, PresetsAreLabelledAndTheEqualOneIsSelected) {
    withSettings(ttl(600));
    const QStringList labels{"1 min", "5 min", "10 min", "30 min", "1 h"};
    const auto presets = presenter.presets();
    ASSERT_EQ(presets.size(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(presets[i].label(), labels[i]);
        EXPECT_EQ(presets[i].selected(), presets[i].seconds() == 600);
    }
    EXPECT_EQ(presenter.ttlText(), QStringLiteral("600s"));
    presenter.chooseTtl(1800);
    // ttlSeconds() reads the presenter's copy, so this holds once rebuild() has taken the new
    // value in; index 3 is the 1800 preset.
    ASSERT_TRUE(spinUntil([&] { return presenter.ttlSeconds() == 1800; }));
    EXPECT_TRUE(presenter.presets()[3].selected());
}

TEST_F(SettingsPresenterTest, FortyFiveSecondsSelectsNoPresetAndStepsFromItself) {
    auto& c = withSettings(ttl(45));
    for (const auto& preset : presenter.presets()) {
        EXPECT_FALSE(preset.selected());
    }
    // A step adds 30 to the value itself, 45 to 75, and does not snap to the preset at 60.
    presenter.stepTtlUp();
    EXPECT_EQ(c.settings().ttlSeconds(), 75);
    presenter.stepTtlDown();
    presenter.stepTtlDown(); // 45 - 30 = 15, clamped
    EXPECT_EQ(c.settings().ttlSeconds(), 30);
    EXPECT_EQ(presenter.ttlText(), QStringLiteral("30s"));
}

// Each change starts from the controller's settings of that moment.
TEST_F(SettingsPresenterTest, QuickChangesBuildOnEachOther) {
    // The two steps make 660 from 600; a second step based on a stale copy would give 630. The
    // language goes by its own controller call, so it must also survive the switches changed after
    // it.
    auto& c = withSettings(ttl(600));
    presenter.stepTtlUp();
    presenter.stepTtlUp();
    presenter.chooseLanguage(QStringLiteral("de"));
    presenter.setStrict(true);
    presenter.setAutoConnect(true);
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    EXPECT_EQ(c.settings().ttlSeconds(), 660);
    EXPECT_EQ(c.settings().language(), std::optional<QString>(QStringLiteral("de")));
    EXPECT_TRUE(c.settings().strict());
    EXPECT_TRUE(c.settings().autoConnect());
    // Read back from the store after settling: what is stored must hold all the changes together,
    // not just the last one.
    const auto stored = testing::waitForTask(store->readSettings());
    EXPECT_EQ(stored.toJson(), c.settings().toJson());
}

// A change that changes nothing is not stored and, while connected, does
// not reconnect.
TEST_F(SettingsPresenterTest, ChangesThatChangeNothingAreSkipped) {
    // The first two cases clamp back to their start: 30 - 30 = 0 gives 30, and 86400 + 30 gives
    // 86400. The segment and switch cases rest on the defaults being sticky and not strict.
    struct Case {
        const char* name;
        ProxySettings start;
        std::function<void(SettingsPresenter&)> act;
    } cases[] = {
        {"minus at 30", ttl(30), [](SettingsPresenter& p) { p.stepTtlDown(); }},
        {"plus at 86400", ttl(86400), [](SettingsPresenter& p) { p.stepTtlUp(); }},
        {"the selected preset", ttl(300), [](SettingsPresenter& p) { p.chooseTtl(300); }},
        {"the selected segment", ttl(300), [](SettingsPresenter& p) { p.chooseMode(QStringLiteral("sticky")); }},
        {"a switch to its value", ttl(300), [](SettingsPresenter& p) { p.setStrict(false); }},
        {"removing a rule that is not there", ttl(300),
         [](SettingsPresenter& p) { p.removeBypassRule(QStringLiteral("nothere.example")); }},
    };
    auto& live = connectedWith(ttl(300));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One connection serves all the cases. Moving it to the case's start can itself reconnect,
        // so the counts are taken only after it has settled.
        testing::waitForTask(live.updateSettings(c.start));
        ASSERT_TRUE(spinUntil([&] { return live.settled(); }));
        ASSERT_EQ(live.connection().status(), ConnectionStatus::connected);
        const auto applied = engine.applied.size();
        const int before = notifications;
        c.act(presenter);
        ASSERT_TRUE(spinUntil([&] { return live.settled(); }));
        EXPECT_EQ(notifications, before);
        EXPECT_EQ(engine.applied.size(), applied);
    }
}

TEST_F(SettingsPresenterTest, ARealChangeWhileConnectedReconnects) {
    auto& c = connectedWith(ttl(300));
    const auto applied = engine.applied.size();
    presenter.chooseMode(QStringLiteral("rotating"));
    // settled() alone could hold before the reconnect has begun, so the wait also needs a new
    // entry in engine.applied.
    ASSERT_TRUE(spinUntil([&] { return c.settled() && engine.applied.size() > applied; }));
    EXPECT_FALSE(presenter.sticky());
    EXPECT_EQ(presenter.modeDescription(),
              QStringLiteral("A fresh exit IP on every request. Best for scraping and price checks."));
    EXPECT_EQ(c.settings().ttlSeconds(), 300); // kept, not shown
}

TEST_F(SettingsPresenterTest, BypassRulesAreNormalisedDeduplicatedAndRefusedWhenInvalid) {
    auto& c = withSettings(ProxySettings::defaults().copyWith({.bypassList = QStringList{}}));
    // Counting starts before the accepted rules, so the final 4 also proves that they raised no
    // refusal.
    const auto refused = testing::countOf(&presenter, &SettingsPresenter::bypassRefused);
    // Spaces, scheme, port, path and query go and the host is lowercased, which makes the plain
    // host below a duplicate.
    EXPECT_TRUE(presenter.addBypassRule(QStringLiteral("  HTTPS://Example.COM:8443/path?q=1  ")));
    EXPECT_EQ(c.settings().bypassList(), QStringList{"example.com"});
    const int before = notifications;
    EXPECT_TRUE(presenter.addBypassRule(QStringLiteral("example.com"))); // only clears the field
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(c.settings().bypassList(), QStringList{"example.com"});

    // A bare wildcard, an IPv4 prefix above 32, an octet above 255 and a bracketed IPv6 address.
    for (const char* rule : {"*", "1.2.3.4/33", "300.1.1.1", "[::1]"}) {
        SCOPED_TRACE(rule);
        EXPECT_FALSE(presenter.addBypassRule(QString::fromUtf8(rule)));
        EXPECT_TRUE(presenter.bypassInvalid());
        presenter.clearBypassInvalid(); // the next keystroke
        EXPECT_FALSE(presenter.bypassInvalid());
    }
    EXPECT_EQ(*refused, 4);
    EXPECT_EQ(c.settings().bypassList(), QStringList{"example.com"});
    EXPECT_EQ(presenter.removeRuleTooltip(QStringLiteral("example.com")), QStringLiteral("Remove example.com"));
}

TEST_F(SettingsPresenterTest, RemovingAChipRemovesEveryEqualEntry) {
    // The duplicate comes in through the settings, since addBypassRule would not append it. The
    // remaining rules must keep their order.
    auto& c = withSettings(ProxySettings::defaults().copyWith(
        {.bypassList = QStringList{"a.example", "b.example", "a.example", "*.c.example"}}));
    presenter.removeBypassRule(QStringLiteral("a.example"));
    EXPECT_EQ(c.settings().bypassList(), (QStringList{"b.example", "*.c.example"}));
    EXPECT_EQ(presenter.bypassRules(), c.settings().bypassList());
}

TEST_F(SettingsPresenterTest, LanguageValueAndSheetRows) {
    // Two sources need the German locale: the sheet's subtitle asks this function, while
    // languageValue() takes the loaded language from I18n.
    presenter.setSystemLocales([] { return QList<QLocale>{QLocale(QStringLiteral("de-DE"))}; });
    I18n::load(std::nullopt, QList<QLocale>{QLocale(QStringLiteral("de-DE"))});
    auto& c = withSettings(ProxySettings::defaults());
    EXPECT_EQ(presenter.languageValue(),
              trf(QStringLiteral("Automatic ({language})"), {{QStringLiteral("language"), QStringLiteral("Deutsch")}}));
    auto options = presenter.languageOptions();
    // Eight languages follow the automatic row, which is why row i is checked against name i - 1.
    ASSERT_EQ(options.size(), 9);
    EXPECT_TRUE(options[0].code().isEmpty());
    EXPECT_TRUE(options[0].selected());
    EXPECT_EQ(options[0].subtitle(), trf(QStringLiteral("Follows your device: {language}"),
                                         {{QStringLiteral("language"), QStringLiteral("Deutsch")}}));
    const QStringList names{"English",  "Español", "简体中文", "Deutsch",
                            "Français", "日本語",  "한국어",   "Português (Brasil)"};
    const QStringList flags{"us", "es", "cn", "de", "fr", "jp", "kr", "br"};
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(options[i].title(), names[i - 1]);
        EXPECT_EQ(options[i].flag(), flags[i - 1]);
        EXPECT_FALSE(options[i].selected());
    }

    // A stored code outside the table reads as English and marks no row.
    testing::waitForTask(c.updateSettings(c.settings().copyWith({.language = QStringLiteral("it")})));
    EXPECT_EQ(presenter.languageValue(), QStringLiteral("English"));
    options = presenter.languageOptions();
    EXPECT_TRUE(std::none_of(options.begin(), options.end(), [](const LanguageOption& o) { return o.selected(); }));

    presenter.chooseLanguage(QStringLiteral("fr"));
    ASSERT_TRUE(spinUntil([&] { return I18n::code() == QStringLiteral("fr"); }));
    EXPECT_EQ(presenter.languageValue(), QStringLiteral("Français"));
    // Row 5 is French: the automatic row is 0 and French is fifth in the table.
    EXPECT_TRUE(presenter.languageOptions()[5].selected());
    presenter.chooseLanguage(QString());
    // The empty code clears the choice; waiting for settled() too lets the update finish before
    // teardown.
    ASSERT_TRUE(spinUntil([&] { return c.settled() && !c.settings().language(); }));
}

// The limit lies between 7 and 8 characters; the 40-character key shows that the dots do not grow
// with it.
TEST(MaskKey, ShowsFourAndFourAroundDots) {
    struct Case {
        std::optional<QString> key;
        QString masked;
    } cases[] = {
        {std::nullopt, {}},
        {QStringLiteral("abcdefg"), {}},
        {QStringLiteral("abcdefgh"), QStringLiteral("abcd••••efgh")},
        {QStringLiteral("AAAA") + QString(32, u'x') + QStringLiteral("ZZZZ"), QStringLiteral("AAAA••••ZZZZ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.value_or(QStringLiteral("none")).toStdString());
        EXPECT_EQ(maskKey(c.key), c.masked);
    }
}

TEST_F(SettingsPresenterTest, AccountShowsTheEmailAndMaskedKeyAndSignsOut) {
    auto& c = withSettings(ProxySettings::defaults());
    EXPECT_EQ(presenter.accountTitle(), QStringLiteral("a@b.c"));
    EXPECT_EQ(presenter.maskedKey(), QStringLiteral("KvDe••••4c5d"));
    presenter.signOut();
    // The account strings are the presenter's own copies, so they change only when rebuild() runs
    // without a session.
    ASSERT_TRUE(spinUntil([&] { return c.authPhase() == AuthPhase::signedOut && c.settled(); }));
    EXPECT_EQ(presenter.accountTitle(), QStringLiteral("API key"));
    EXPECT_EQ(presenter.maskedKey(), QString());
}

} // namespace
} // namespace korvane
