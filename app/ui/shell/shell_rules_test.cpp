// The screen gate's rules and switch keys, the return to the first page, and
// the wide shell's columns, side panel, status chip and sections.
#include "app/data/api.h"
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"
#include "app/state/testing/controller_fakes.h"
#include "app/theme/tokens.h"
#include "app/ui/shell/shell_presenters.h"
#include "app/ui/shell/shell_rules.h"

#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::catalogOf;
using testing::residential;
using testing::spinUntil;

// Each row fills GateInputs by position: phase, loaded, failed, active, size class. Several rows
// satisfy more than one rule, which is what pins the order: the booting row also has a list and an
// active plan on an expanded window, yet must give splash. A new field in the middle of the struct
// would shift the rows.
TEST(GateRules, TheFirstRuleThatHoldsDecides) {
    struct Case {
        const char* name;
        GateInputs in;
        Gate gate;
    } cases[] = {
        {"booting, whatever else", {AuthPhase::booting, true, false, true, SizeClass::expanded}, Gate::splash},
        {"signed out", {AuthPhase::signedOut, true, false, true, SizeClass::compact}, Gate::login},
        {"no list, no error", {AuthPhase::signedIn, false, false, false, SizeClass::compact}, Gate::loadingPlans},
        {"failed first load", {AuthPhase::signedIn, false, true, false, SizeClass::compact}, Gate::choosePlan},
        {"list without an active plan",
         {AuthPhase::signedIn, true, false, false, SizeClass::expanded},
         Gate::choosePlan},
        {"reload failed, active kept", {AuthPhase::signedIn, true, true, true, SizeClass::compact}, Gate::compact},
        {"compact", {AuthPhase::signedIn, true, false, true, SizeClass::compact}, Gate::compact},
        {"medium", {AuthPhase::signedIn, true, false, true, SizeClass::medium}, Gate::wide},
        {"expanded", {AuthPhase::signedIn, true, false, true, SizeClass::expanded}, Gate::wide},
    };
    for (const auto& kase : cases) {
        // The row's name is added to a failure message, which would otherwise not tell which row
        // of the loop failed.
        SCOPED_TRACE(kase.name);
        EXPECT_EQ(chooseGate(kase.in), kase.gate);
    }
}

TEST(GateRules, SplashAndPlanLoadingShareOneKeyAndTheRestDiffer) {
    EXPECT_EQ(gateKey(Gate::splash), gateKey(Gate::loadingPlans));
    const Gate others[] = {Gate::login, Gate::choosePlan, Gate::compact, Gate::wide};
    // The list starts with the shared splash key and grows with each gate checked, so every key is
    // compared with all those before it and not just with the splash.
    QStringList keys{gateKey(Gate::splash)};
    for (Gate gate : others) {
        EXPECT_FALSE(keys.contains(gateKey(gate))) << gateKey(gate).toStdString();
        keys << gateKey(gate);
    }
}

TEST(GateRules, PagesCloseOnAChangeButNotOnTheFirstBuildOrARepeat) {
    // One memory takes the whole sequence, because each answer depends on the call before. The
    // repeat of wide shows that an equal gate stays quiet, and login after compact shows that a
    // second change in a row is reported too.
    GateMemory memory;
    EXPECT_FALSE(memory.choose(Gate::wide));
    EXPECT_FALSE(memory.choose(Gate::wide));
    EXPECT_TRUE(memory.choose(Gate::compact));
    EXPECT_TRUE(memory.choose(Gate::login));
    EXPECT_EQ(memory.remembered(), Gate::login);
}

TEST(WideShellRules, ColumnsPanelAndHeroFollowTheSize) {
    // 1024 and 1023 sit on either side of the step to the expanded size class, where the 268
    // sidebar gives way to the 88 rail.
    EXPECT_TRUE(wideshell::usesSidebar(1024));
    EXPECT_FALSE(wideshell::usesSidebar(1023));
    EXPECT_EQ(wideshell::navigationWidth(1024), 268);
    EXPECT_EQ(wideshell::navigationWidth(600), 88);

    // The rows cover each branch of the panel rule: 699.5 is just too narrow, 700 gives 294 and is
    // raised to 320, 900 gives 378 unchanged, 1095.2 gives 459.984 just under the cap, and 1200
    // gives 504 and is cut to 460.
    struct Case {
        qreal body;
        std::optional<qreal> panel;
    } panels[] = {{699.5, std::nullopt}, {700, 320}, {900, 378}, {1095.2, 459.984}, {1200, 460}};
    for (const auto& kase : panels) {
        SCOPED_TRACE(kase.body);
        const auto width = wideshell::sidePanelWidth(kase.body);
        // An ASSERT, since the comparison below dereferences both optionals and needs them to
        // agree on holding a value. The widths are products of floating-point numbers, hence the
        // small tolerance there.
        ASSERT_EQ(width.has_value(), kase.panel.has_value());
        if (width) {
            EXPECT_NEAR(*width, *kase.panel, 1e-9);
        }
    }
    EXPECT_EQ(wideshell::heroSize(640), 150);
    EXPECT_EQ(wideshell::heroSize(639), 112);
}

TEST(WideShellRules, StatusChipShowsTheAddressOnlyWhenConnected) {
    // statusChip translates its text when called, so the language has to be loaded before the
    // English texts in the table can match.
    I18n::load(QStringLiteral("en"));
    const Target target{ResidentialTarget(GeoCountry(QStringLiteral("de"), QStringLiteral("Germany")), std::nullopt,
                                          std::nullopt, std::nullopt)};
    struct Case {
        const char* name;
        ProxyConnection connection;
        QColor dot;
        QString text;
        QString address;
    } cases[] = {
        {"disconnected", ProxyConnection::disconnected(), QColor(0x5C6680), QStringLiteral("Not connected"), {}},
        {"connecting",
         ProxyConnection::connecting(QStringLiteral("a"), target),
         QColor(0x5BA3FF),
         QStringLiteral("Connecting…"),
         {}},
        {"connected",
         ProxyConnection::connected(QStringLiteral("a"), target, QDateTime::currentDateTime(),
                                    QStringLiteral("203.0.113.7"), QStringLiteral("DE")),
         QColor(0x3DBA78), QStringLiteral("Connected"), QStringLiteral("203.0.113.7")},
        {"error", ProxyConnection::failed(QStringLiteral("no route")), QColor(0xEF4444), QStringLiteral("Failed"), {}},
    };
    // The address is compared in every row, so the three states other than connected also prove
    // that they leave it empty.
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        const StatusChip chip = statusChip(kase.connection);
        EXPECT_EQ(chip.dot, kase.dot);
        EXPECT_EQ(chip.text, kase.text);
        EXPECT_EQ(chip.exitAddress, kase.address);
    }
}

TEST(WideShellRules, AvatarLetter) {
    // Builds a session whose user has an id, an e-mail and perhaps a name, but no username. With
    // the name blank, accountName therefore comes back empty and avatarLetter has to use the
    // e-mail.
    auto withUser = [](std::optional<QString> name, QString email) {
        return std::optional<Session>(
            Session(User(User::Fields{.id = QStringLiteral("u"), .email = std::move(email), .name = std::move(name)}),
                    QStringLiteral("k"), QDateTime::currentDateTime()));
    };
    EXPECT_EQ(avatarLetter(std::nullopt), QStringLiteral("K"));
    EXPECT_EQ(avatarLetter(withUser(QStringLiteral("mara"), QStringLiteral("x@y.z"))), QStringLiteral("M"));
    // QString() converts to an optional that holds an empty string, not to an empty optional. This
    // takes the path where a name is present but blank after trimming.
    EXPECT_EQ(avatarLetter(withUser(QString(), QStringLiteral("x@y.z"))), QStringLiteral("X"));
    // The emoji takes two UTF-16 units, so the expected result is two units long; cutting after
    // one would leave half a character.
    EXPECT_EQ(avatarLetter(withUser(QStringLiteral("\U0001F600 Joy"), QStringLiteral("x@y.z"))),
              QStringLiteral("\U0001F600"));
    EXPECT_EQ(accountName(withUser(QStringLiteral("  Mara "), QStringLiteral("x@y.z"))), QStringLiteral("Mara"));
}

// The presenters over a controller on fakes, as the views use them.
class ShellPresenters : public ::testing::Test {
protected:
    // Runs after the test body, when its local presenters are already gone, but before the
    // fixture's members are destroyed. Tests that never called start have no controller and
    // nothing to wait for.
    void TearDown() override {
        if (controller) {
            // A boot still running would outlive the controller's owner.
            EXPECT_TRUE(
                spinUntil([this] { return controller->authPhase() != AuthPhase::booting && controller->settled(); }));
        }
    }

    // Has to run before attach, which hands out the scope made here. Tests that want a signed-in
    // boot write the session and the active membership to the store first, so that the controller
    // finds them when it boots.
    AppController& start() {
        controller = std::make_unique<AppController>(api, engine, store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(30)},
                                                     []() -> QCoro::Task<bool> { co_return false; });
        scope = std::make_unique<AppScope>(*controller);
        return *controller;
    }

    // Does by hand what a QML engine would do for a declared element: sets the property, then
    // reports completion. Tests set the window width before calling it, so that the first build
    // already has a size to choose by.
    template <typename P>
    P& attach(P& presenter) {
        presenter.setApp(scope.get());
        presenter.componentComplete();
        return presenter;
    }

    // The order of these members matters, as they are destroyed from the bottom up: the scope goes
    // before the controller it refers to, and the controller before the engine, API and store it
    // was given.
    korvane::testing::TempDir dir;
    PersistentStore store{dir.path()};
    testing::FakeApi api;
    testing::FakeEngine engine;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<AppScope> scope;
};

TEST_F(ShellPresenters, AFailedFirstLoadShowsPlansAndItsRetryShowsTheSplashUntilTheResult) {
    testing::waitForTask(store.writeSession(testing::session()));
    testing::waitForTask(store.writeActiveMembership(QStringLiteral("a")));
    // Held, so the first build sees the splash however slow the machine.
    testing::Gate failing;
    api.catalog.push([]() -> MembershipCatalog { throw ApiException(ApiErrorCode::network, "offline"); }, &failing);
    auto& c = start();
    AppRootPresenter root;
    root.setWindowWidth(390);
    attach(root);
    // Starts with the key of the first build and adds one only when it differs from the last.
    // Repeated signals leave no trace, and neither does a move from splash to loadingPlans, which
    // share a key.
    QStringList keys{root.gateKeyText()};
    QObject::connect(&root, &AppRootPresenter::changed, [&] {
        if (keys.back() != root.gateKeyText()) {
            keys << root.gateKeyText();
        }
    });
    failing.open();
    ASSERT_TRUE(spinUntil([&] { return root.gate() == Gate::choosePlan; }));
    EXPECT_EQ(keys, (QStringList{"splash", "plans"})); // boot and loading were one splash

    testing::Gate slow;
    api.catalog.push([] { return catalogOf({residential(QStringLiteral("a"))}); }, &slow);
    // The task is kept and awaited only after slow is opened; waiting for it here would block on a
    // reply that the gate still holds back.
    auto retry = c.reloadMemberships();
    // Once the request is waiting at the gate, the reload is surely under way. loadingPlans on the
    // next line then shows that the earlier error no longer counts, since chooseGate gives that
    // gate only with neither a list nor an error.
    ASSERT_TRUE(spinUntil([&] { return slow.waiting() == 1; }));
    EXPECT_EQ(root.gate(), Gate::loadingPlans);
    slow.open();
    testing::waitForTask(std::move(retry));
    ASSERT_TRUE(spinUntil([&] { return root.gate() == Gate::compact; }));
    EXPECT_EQ(keys, (QStringList{"splash", "plans", "splash", "compact"}));
}

TEST_F(ShellPresenters, AStoredSessionShowsOneSplashFromStartToTheShell) {
    testing::waitForTask(store.writeSession(testing::session()));
    testing::waitForTask(store.writeActiveMembership(QStringLiteral("a")));
    testing::Gate plans;
    api.catalog.push([] { return catalogOf({residential(QStringLiteral("a"))}); }, &plans);
    start();
    AppRootPresenter root;
    root.setWindowWidth(1280);
    attach(root);
    // Gates and keys are recorded side by side: the gates show that plan loading was a step of its
    // own, the keys that the switcher saw no change for it.
    QList<Gate> gates{root.gate()};
    QStringList keys{root.gateKeyText()};
    QObject::connect(&root, &AppRootPresenter::changed, [&] {
        if (gates.back() != root.gate()) {
            gates << root.gate();
        }
        if (keys.back() != root.gateKeyText()) {
            keys << root.gateKeyText();
        }
    });
    ASSERT_TRUE(spinUntil([&] { return plans.waiting() == 1; }));
    plans.open();
    ASSERT_TRUE(spinUntil([&] { return root.gate() == Gate::wide; }));
    // The boot may be over before the first build; the plans' load is not.
    ASSERT_GE(gates.size(), 2);
    // Only the last two are compared, so a run that begins with splash, loadingPlans, wide passes
    // as well as one that begins at loadingPlans. The keys come out the same in both.
    EXPECT_EQ(gates.mid(gates.size() - 2), (QList<Gate>{Gate::loadingPlans, Gate::wide}));
    EXPECT_EQ(keys, (QStringList{"splash", "wide"}));
}

TEST_F(ShellPresenters, WideningAcross600ReturnsToTheFirstPageOnceAfterTheTurn) {
    testing::waitForTask(store.writeSession(testing::session()));
    testing::waitForTask(store.writeActiveMembership(QStringLiteral("a")));
    api.catalog.fallback = [] { return catalogOf({residential(QStringLiteral("a"))}); };
    start();
    AppRootPresenter root;
    root.setWindowWidth(390);
    QSignalSpy closes(&root, &AppRootPresenter::returnToFirstPage);
    attach(root);
    ASSERT_TRUE(spinUntil([&] { return root.gate() == Gate::compact; }));
    // Delivers the return still queued from leaving the splash. Without this it would arrive
    // during the later processEvents and be counted as part of the widening.
    QCoreApplication::processEvents();
    const int beforeWidening = closes.count(); // splash -> compact closed what the splash had
    // 599 is the last compact width and 600 the first medium one, so only the second call changes
    // the gate. The gate follows at once, while the signal waits for the event loop.
    root.setWindowWidth(599);
    root.setWindowWidth(600);
    EXPECT_EQ(root.gate(), Gate::wide);
    EXPECT_EQ(closes.count(), beforeWidening); // not within the same turn
    QCoreApplication::processEvents();
    EXPECT_EQ(closes.count(), beforeWidening + 1);
    // 800 is another width but still Gate::wide, so GateMemory sees a repeat and no further return
    // may follow.
    root.setWindowWidth(800);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes.count(), beforeWidening + 1);
}

TEST_F(ShellPresenters, TheFirstBuildClosesNothing) {
    start();
    AppRootPresenter root;
    root.setWindowWidth(1280);
    QSignalSpy closes(&root, &AppRootPresenter::returnToFirstPage);
    attach(root);
    // Gives a queued signal the chance to arrive; a count of zero taken before that would prove
    // nothing. The end of the boot is not awaited, because leaving the splash is a change and
    // would count.
    QCoreApplication::processEvents();
    EXPECT_EQ(closes.count(), 0);
}

TEST(WideShellRules, NavigationListsTheSectionsInOrderInTheCurrentLanguage) {
    struct Case {
        const char* language;
        QStringList labels;
    } cases[] = {
        {"en", {QStringLiteral("Connect"), QStringLiteral("Plans"), QStringLiteral("Settings")}},
        {"de", {QStringLiteral("Verbinden"), QStringLiteral("Tarife"), QStringLiteral("Einstellungen")}},
    };
    for (const Case& kase : cases) {
        SCOPED_TRACE(kase.language);
        // nav is static and takes its labels from the language loaded at the time of the call, so
        // it is called anew for each language.
        I18n::load(QString::fromLatin1(kase.language));
        const QList<NavEntry> nav = WideShellPresenter::nav();
        // An ASSERT, because the lines below index the list and must not run on a shorter one.
        ASSERT_EQ(nav.size(), 3);
        EXPECT_EQ(nav[0].section(), Section::connect);
        EXPECT_EQ(nav[1].section(), Section::plans);
        EXPECT_EQ(nav[2].section(), Section::settings);
        EXPECT_EQ(nav[0].icon(), QStringLiteral("power"));
        EXPECT_EQ(nav[1].icon(), QStringLiteral("layers"));
        EXPECT_EQ(nav[2].icon(), QStringLiteral("settings"));
        EXPECT_EQ((QStringList{nav[0].label(), nav[1].label(), nav[2].label()}), kase.labels);
    }
    // The loaded language outlives the test, so English is put back for tests that run later in
    // the same process.
    I18n::load(QStringLiteral("en"));
}

TEST_F(ShellPresenters, WideShellTopBarNamesThePoolOfTheActiveMembership) {
    I18n::load(QStringLiteral("en"));
    // Both memberships carry the id "a", the one stored as active, so the same stored choice finds
    // its plan in either catalog and only the pool differs.
    struct Case {
        const char* name;
        Membership membership;
        QString label;
        KvTone tone;
    } cases[] = {
        {"residential", residential(QStringLiteral("a")), QStringLiteral("Residential"), KvTone::info},
        {"isp", testing::isp(QStringLiteral("a")), QStringLiteral("ISP"), KvTone::neutral},
    };
    testing::waitForTask(store.writeSession(testing::session()));
    testing::waitForTask(store.writeActiveMembership(QStringLiteral("a")));
    auto& c = start();
    for (const Case& kase : cases) {
        SCOPED_TRACE(kase.name);
        api.catalog.fallback = [&kase] { return catalogOf({kase.membership}); };
        // The boot has to be over before the reload, which then replaces the previous row's list
        // with this one's.
        ASSERT_TRUE(spinUntil([&] { return c.authPhase() == AuthPhase::signedIn; }));
        testing::waitForTask(c.reloadMemberships());
        ASSERT_TRUE(spinUntil([&] { return c.activeMembership() != nullptr; }));
        // A new presenter for each row reads the controller as it is after the reload, so nothing
        // shown for the row before can carry over.
        WideShellPresenter shell;
        shell.setWindowWidth(1280);
        attach(shell);
        EXPECT_EQ(shell.connectTitle(), QStringLiteral("Connect")); // a personal workspace
        EXPECT_EQ(shell.poolLabel(), kase.label);
        EXPECT_EQ(shell.poolTone(), static_cast<int>(kase.tone));
    }
}

TEST_F(ShellPresenters, WideShellKeepsItsSectionAcrossWidthsAndOffersSwitchOnlyWithAChoice) {
    testing::waitForTask(store.writeSession(testing::session()));
    testing::waitForTask(store.writeActiveMembership(QStringLiteral("a")));
    api.catalog.fallback = [] { return catalogOf({residential(QStringLiteral("a"))}); };
    auto& c = start();
    ASSERT_TRUE(spinUntil([&] { return c.activeMembership() != nullptr; }));
    WideShellPresenter shell;
    shell.setWindowWidth(1024);
    attach(shell);
    EXPECT_TRUE(shell.hasMembership());
    // The catalog holds a single membership here, so there is nothing to switch to.
    EXPECT_FALSE(shell.canSwitch());
    EXPECT_EQ(shell.statusText(), QStringLiteral("Not connected"));
    EXPECT_EQ(shell.avatarLetterText(), QStringLiteral("A")); // a@b.c without a name
    EXPECT_TRUE(shell.sidebar());

    // A section other than the first is chosen before narrowing; a presenter that fell back to its
    // initial section would otherwise go unnoticed.
    shell.go(static_cast<int>(Section::settings));
    shell.setWindowWidth(1023);
    EXPECT_FALSE(shell.sidebar());
    EXPECT_EQ(shell.navigationWidth(), 88);
    EXPECT_EQ(shell.section(), Section::settings);
    // 7 matches none of the three sections, and such a call leaves the current one as it was.
    shell.go(7);
    EXPECT_EQ(shell.section(), Section::settings);

    // A second membership joins while "a" stays in the list. The same presenter must then offer
    // the switch, without being attached again.
    api.catalog.fallback = [] {
        return catalogOf({residential(QStringLiteral("a")), residential(QStringLiteral("b"))});
    };
    testing::waitForTask(c.reloadMemberships());
    EXPECT_TRUE(shell.canSwitch());
}

} // namespace
} // namespace korvane
