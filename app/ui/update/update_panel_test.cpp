// The update views' rules over a fake coordinator and host: the panel's
// actions in every phase, the required-update panel, the settings entry,
// the size text, and what blocks the dialog and back navigation.

#include "app/ui/update/update_panel.h"

#include "app/ui/testing/update_states.h"
#include "app/update/update_texts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

using testing::FakeUpdateControl;
using testing::updateRelease;
using testing::UpdateWorld;

// The edge case is 1,048,575 bytes, one short of a megabyte, which rounds up to "1.0 MB" instead
// of showing more digits. Zero keeps its decimal as well.
TEST(UpdateSizeText, HasExactlyOneDecimal) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {1'048'576, "1.0 MB"}, {50 * 1'048'576LL, "50.0 MB"}, {1'048'575, "1.0 MB"}, {1'572'864, "1.5 MB"},
        {0, "0.0 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(megabytesText(c.bytes), QString::fromUtf8(c.text));
    }
}

// What a row of the table expects the panel to offer.
struct Offer {
    // The defaults describe a panel without a candidate and with nothing running, so each row
    // below names only what differs from that.
    bool download = false;
    const char* install = "";
    bool notice = false;
    bool cancel = false;
    bool check = true;
    bool checkEnabled = true;
    const char* close = "Close";
    bool closeEnabled = true;
    bool progress = false;
    // Compared only in rows that expect progress; the other rows can leave it alone.
    bool indeterminate = true;
};

TEST(UpdatePanelActions, FollowThePhaseTheCandidateAndTheConnection) {
    const Release candidate = updateRelease("1.5.0", 52'428'800);
    // Builds the setup for a row that has a candidate. A staged package is what lets the fake
    // offer an install in the ready and error phases.
    const auto with = [&](UpdatePhase phase, bool running = false, bool staged = false) {
        // Captures by value because the returned function runs in the loop below, long after this
        // call's parameters are gone.
        return [=](FakeUpdateControl& c) {
            c.candidateValue = candidate;
            c.phaseValue = phase;
            c.runningValue = running;
            c.staged = staged;
            // Set in every phase on purpose: the verifying and preparingInstall rows then prove
            // that the view replaces 0.4 with 0 when the bar has no value.
            c.progressValue = 0.4;
        };
    };
    const struct Case {
        const char* name;
        std::function<void(FakeUpdateControl&)> set;
        bool connected;
        Offer offer;
    } cases[] = {
        {"no candidate", [](FakeUpdateControl& c) { c.phaseValue = UpdatePhase::current; }, false, {}},
        {"no candidate, connected", [](FakeUpdateControl& c) { c.phaseValue = UpdatePhase::current; }, true, {}},
        {"checking",
         [](FakeUpdateControl& c) {
             // Checking has no candidate yet, so the close label stays "Close" and no progress bar
             // is expected although an operation runs.
             c.phaseValue = UpdatePhase::checking;
             c.runningValue = true;
         },
         false,
         {.checkEnabled = false}},
        {"available", with(UpdatePhase::available), false, {.download = true, .close = "Later"}},
        {"available, connected", with(UpdatePhase::available), true, {.download = true, .close = "Later"}},
        {"downloading",
         with(UpdatePhase::downloading, true),
         false,
         {.cancel = true, .checkEnabled = false, .close = "Later", .progress = true, .indeterminate = false}},
        {"downloading, no cancelling",
         [&](FakeUpdateControl& c) {
             // Starts from the same state as the row above and then takes one capability away, so
             // the missing cancel button is the only difference between the two.
             with(UpdatePhase::downloading, true)(c);
             c.setCapabilities({true, false, true, std::nullopt});
         },
         false,
         {.checkEnabled = false, .close = "Later", .progress = true, .indeterminate = false}},
        {"verifying",
         with(UpdatePhase::verifying, true),
         false,
         {.checkEnabled = false, .close = "Later", .progress = true}},
        {"ready",
         with(UpdatePhase::ready, false, true),
         false,
         {.install = "Restart and install", .check = false, .close = "Later"}},
        {"ready, connected",
         with(UpdatePhase::ready, false, true),
         true,
         {.install = "Disconnect and restart", .notice = true, .check = false, .close = "Later"}},
        {"failed install with a staged package",
         with(UpdatePhase::error, false, true),
         false,
         {.download = true, .install = "Restart and install", .close = "Later"}},
        {"failed download", with(UpdatePhase::error), false, {.download = true, .close = "Later"}},
        {"preparingInstall",
         with(UpdatePhase::preparingInstall, true, true),
         false,
         {.checkEnabled = false, .close = "Later", .closeEnabled = false, .progress = true}},
        {"handingOff", with(UpdatePhase::handingOff, false, true), false, {.check = false, .close = "Later"}},
        {"candidate below the minimum",
         [&](FakeUpdateControl& c) {
             // The candidate is still shown, hence "Later", but it can't be downloaded because it
             // doesn't meet the minimum. Checking again stays possible.
             with(UpdatePhase::available)(c);
             c.meetsMinimum = false;
         },
         false,
         {.close = "Later"}},
        {"no native library",
         [](FakeUpdateControl& c) {
             // Even with no capabilities the check button stays active, since the view hides it
             // only in the ready and handingOff phases.
             c.setCapabilities({false, false, false, QString::fromUtf8(updateText::unmanaged)});
             c.phaseValue = UpdatePhase::unavailable;
         },
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each row, so no phase, candidate or capability leaks into the next one.
        FakeUpdateControl control;
        c.set(control);
        const UpdatePanelView v = updatePanelView(&control, std::nullopt, c.connected);
        EXPECT_EQ(v.download, c.offer.download);
        EXPECT_EQ(v.installLabel, QString::fromUtf8(c.offer.install));
        EXPECT_EQ(v.notice, c.offer.notice);
        EXPECT_EQ(v.cancel, c.offer.cancel);
        EXPECT_EQ(v.check, c.offer.check);
        // The ready and handingOff rows leave checkEnabled at its default of true; combining it
        // with check gives the expected false, as a hidden button must not be active.
        EXPECT_EQ(v.checkEnabled, c.offer.check && c.offer.checkEnabled);
        EXPECT_EQ(v.closeLabel, QString::fromUtf8(c.offer.close));
        EXPECT_EQ(v.closeEnabled, c.offer.closeEnabled);
        EXPECT_EQ(v.progressShown, c.offer.progress);
        // When no bar is shown, its two values have no effect on the panel, so they aren't
        // compared.
        if (c.offer.progress) {
            EXPECT_EQ(v.progressIndeterminate, c.offer.indeterminate);
            EXPECT_DOUBLE_EQ(v.progress, c.offer.indeterminate ? 0.0 : 0.4);
        }
        // These two lines don't depend on the phase or the candidate: the installed version comes
        // from the fake's identity and the status is passed through unchanged.
        EXPECT_EQ(v.installedLine, "Installed: 1.4.2 (42)");
        EXPECT_EQ(v.statusLine, control.status());
    }
}

TEST(UpdatePanelActions, ShowTheCandidateAndTheLastCheck) {
    FakeUpdateControl control;
    control.phaseValue = UpdatePhase::available;
    control.candidateValue = updateRelease("1.5.0", 1'048'575);
    // The time is built as local time and stored as UTC, so the view has to convert it back. The
    // expected text then holds in any time zone, and the 250 milliseconds are cut off.
    const QDateTime checked(QDate(2026, 12, 16), QTime(9, 5, 7, 250), Qt::LocalTime);
    control.checked = checked.toUTC();
    const UpdatePanelView v = updatePanelView(&control, std::nullopt, false);
    EXPECT_EQ(v.statusLine, "Korvane 1.5.0 is available.");
    EXPECT_EQ(v.versionLine, "Version 1.5.0");
    EXPECT_EQ(v.sizeLine, "1.0 MB");
    EXPECT_EQ(v.notes, "Faster connects and a clearer update dialog.");
    EXPECT_EQ(v.lastChecked, "Last checked: 2026-12-16 09:05:07");

    // The same version with empty notes and no earlier check: both texts must come out empty
    // rather than as a label without a value.
    control.candidateValue = updateRelease("1.5.0", 10, "");
    control.checked.reset();
    const UpdatePanelView bare = updatePanelView(&control, std::nullopt, false);
    EXPECT_TRUE(bare.notes.isEmpty());
    EXPECT_TRUE(bare.lastChecked.isEmpty());
}

TEST(UpdatePanelActions, WithoutACoordinatorOnlyTheStatusAndClose) {
    const struct {
        std::optional<QString> unavailable;
        const char* status;
    } cases[] = {
        {QString::fromUtf8(updateText::unavailableBuild), "Update information is unavailable for this build."},
        {std::nullopt, "Update information is loading…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Passes connected as true, so the missing notice is due to the missing coordinator and
        // not to the connection.
        const UpdatePanelView v = updatePanelView(nullptr, c.unavailable, true);
        EXPECT_EQ(v.statusLine, QString::fromUtf8(c.status));
        EXPECT_TRUE(v.installedLine.isEmpty());
        EXPECT_FALSE(v.check || v.download || v.notice || v.hasCandidate);
        EXPECT_TRUE(v.installLabel.isEmpty());
        EXPECT_EQ(v.closeLabel, "Close");
        EXPECT_TRUE(v.closeEnabled);
    }
}

// The first and last rows differ only in the phase and both have nothing running, yet the button
// is on for available and off for handingOff. The error and unavailable rows show a status without
// an operation, so that the user can read what happened and try again.
TEST(RequiredUpdatePanel, ShowsProgressAndStatusOnlyWhileSomethingHappens) {
    const struct {
        UpdatePhase phase;
        bool running;
        bool status;
        bool progress;
        bool indeterminate;
        bool button;
    } cases[] = {
        {UpdatePhase::available, false, false, false, true, true},
        {UpdatePhase::checking, true, true, false, true, false},
        {UpdatePhase::downloading, true, true, true, false, false},
        {UpdatePhase::verifying, true, true, true, true, false},
        {UpdatePhase::preparingInstall, true, true, true, true, false},
        {UpdatePhase::error, false, true, false, true, true},
        {UpdatePhase::unavailable, false, true, false, true, true},
        {UpdatePhase::handingOff, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        FakeUpdateControl control;
        control.required = "2.0.0";
        control.phaseValue = c.phase;
        control.runningValue = c.running;
        control.progressValue = 0.25;
        const RequiredUpdateView v = requiredUpdateView(&control);
        EXPECT_EQ(v.installedVersion, "1.4.2");
        EXPECT_EQ(v.requiredVersion, "2.0.0");
        EXPECT_EQ(v.statusShown, c.status);
        EXPECT_EQ(v.progressShown, c.progress);
        // The indeterminate column is true in rows without a bar too, but it counts only where
        // progress is expected; a download then shows 0.25 and the other phases 0.
        if (c.progress) {
            EXPECT_EQ(v.progressIndeterminate, c.indeterminate);
            EXPECT_DOUBLE_EQ(v.progress, c.indeterminate ? 0.0 : 0.25);
        }
        EXPECT_EQ(v.updateEnabled, c.button);
    }
}

TEST(AppUpdatesEntry, ShowsTheSwitchOnlyWhereTheInstallerAllowsInstalling) {
    FakeUpdateControl managed;
    // Turned on so that the view's value can't be mistaken for its default of false.
    managed.automatic = true;
    const AppUpdatesEntryView m = appUpdatesEntryView(&managed);
    EXPECT_EQ(m.versionLine, "Version 1.4.2 (42)");
    EXPECT_TRUE(m.switchShown);
    EXPECT_TRUE(m.automaticInstall);

    FakeUpdateControl unmanaged;
    unmanaged.setCapabilities({false, false, false, QString::fromUtf8(updateText::unmanaged)});
    const AppUpdatesEntryView u = appUpdatesEntryView(&unmanaged);
    EXPECT_EQ(u.versionLine, "Version 1.4.2 (42)");
    EXPECT_FALSE(u.switchShown);

    // Without a coordinator the entry keeps its defaults: no version text and no switch.
    const AppUpdatesEntryView none = appUpdatesEntryView(nullptr);
    EXPECT_TRUE(none.versionLine.isEmpty());
    EXPECT_FALSE(none.switchShown);
}

TEST(UpdatePresenters, CallOnlyWhatTheViewOffersAndFollowTheCoordinator) {
    UpdateWorld world;
    UpdatePanelPresenter panel;
    // The panel gets no app or controller here, so it counts as not connected throughout.
    panel.attach(world.scope.get());
    // Listens only after attach, so the count below covers the coordinator's notification alone.
    QSignalSpy changes(&panel, &UpdateScopedPresenter::changed);

    world.control.phaseValue = UpdatePhase::available;
    world.control.candidateValue = updateRelease("1.5.0", 1'048'576);
    world.control.notify();
    // Three fields changed but one notification was sent, so the view is rebuilt and announced
    // once.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(panel.view().sizeLine, "1.0 MB");
    panel.install(); // not offered: nothing staged
    panel.download();
    panel.check();
    EXPECT_EQ(world.control.installs, 0);
    EXPECT_EQ(world.control.downloads, 1);
    EXPECT_EQ(world.control.checks, 1);

    world.control.phaseValue = UpdatePhase::downloading;
    world.control.runningValue = true;
    // Needed before cancelDownload, which goes by the view of the last rebuild; check asks the
    // coordinator directly and would see the running operation without it.
    world.control.notify();
    panel.check(); // inactive while an operation runs
    panel.cancelDownload();
    EXPECT_EQ(world.control.checks, 1);
    EXPECT_EQ(world.control.cancels, 1);

    AppUpdatesEntryPresenter entry;
    entry.attach(world.scope.get());
    entry.setAutomaticInstall(true);
    EXPECT_EQ(world.control.automaticSet, true);
    // The test sends no notification after the call, so the entry has to pick up the new setting
    // from the call itself.
    EXPECT_TRUE(entry.view().automaticInstall);
    entry.showDialog();
    EXPECT_TRUE(world.host.open);

    RequiredUpdatePresenter required;
    required.attach(world.scope.get());
    required.updateNow(); // an operation runs
    world.control.runningValue = false;
    world.control.phaseValue = UpdatePhase::error;
    // Without this the presenter would still hold the disabled button from the running download,
    // and the second call would be dropped too.
    world.control.notify();
    required.updateNow();
    // One update from two calls: the first came while an operation ran and was ignored, the second
    // came in the error phase, where trying again is allowed.
    EXPECT_EQ(world.control.updates, 1);
}

// Walks one world through four states: closed, open, preparing and required. The states build on
// each other, and the postponed count runs through to the end, so the order of the steps matters.
TEST(UpdateBlocking, ARequiredUpdateOrAnInstallBeingPreparedKeepsTheDialog) {
    UpdateWorld world;
    UpdateOverlayPresenter overlay;
    overlay.attach(world.scope.get());
    UpdateBackGuard guard;
    guard.attach(world.scope.get());
    EXPECT_FALSE(overlay.shown());
    EXPECT_TRUE(guard.allowBack());

    // Open and idle: the barrier dismisses, back closes the dialog instead of
    // going back, and the close postpones prompts.
    world.scope->show();
    EXPECT_TRUE(overlay.shown());
    EXPECT_TRUE(overlay.dismissible());
    EXPECT_EQ(overlay.barrierLabel(), "Close app updates");
    EXPECT_EQ(overlay.dialogLabel(), "App updates");
    // Asking the guard has an effect: it refuses to go back and closes the dialog in the same
    // call. The next line therefore finds the overlay hidden although nothing called close.
    EXPECT_FALSE(guard.allowBack());
    EXPECT_FALSE(overlay.shown());
    EXPECT_EQ(world.host.postponed, 1);
    // With the dialog closed, the same question now lets the view go back.
    EXPECT_TRUE(guard.allowBack());

    // Preparing the install: nothing dismisses it.
    world.scope->show();
    world.control.phaseValue = UpdatePhase::preparingInstall;
    world.control.runningValue = true;
    world.control.notify();
    EXPECT_FALSE(overlay.dismissible());
    // Both ways out are tried, the overlay's close and the back gesture, and neither may hide the
    // dialog. The postponed count stays at 1 because a refused close postpones nothing.
    overlay.close();
    EXPECT_FALSE(guard.allowBack());
    EXPECT_TRUE(overlay.shown());
    EXPECT_EQ(world.host.postponed, 1);

    // Required: shown by itself, no barrier label, no way out.
    world.host.open = false;
    world.control.phaseValue = UpdatePhase::available;
    world.control.runningValue = false;
    world.host.require("2.0.0");
    EXPECT_TRUE(overlay.shown());
    EXPECT_TRUE(overlay.required());
    EXPECT_FALSE(overlay.dismissible());
    EXPECT_TRUE(overlay.barrierLabel().isEmpty());
    EXPECT_EQ(overlay.dialogLabel(), "Update required");
    // A required update refuses the same two ways out, though the phase is available and nothing
    // runs, so the requirement alone blocks them.
    overlay.close();
    EXPECT_FALSE(guard.allowBack());
    EXPECT_TRUE(overlay.shown());
    EXPECT_EQ(world.host.postponed, 1);
}

// The scope has two signals: updated reports any news, while changed is kept for a difference in
// what the scope itself holds. Progress during a download would otherwise make every dependant
// start over.
TEST(UpdateScope, TellsDependantsOnlyWhenTheCoordinatorTheMessageOrBlockingDiffer) {
    UpdateWorld world;
    QSignalSpy scopeChanges(world.scope.get(), &UpdateScope::changed);
    QSignalSpy updates(world.scope.get(), &UpdateScope::updated);

    world.control.progressValue = 0.5;
    world.control.notify(); // the coordinator's own change
    world.host.notify();    // nothing the scope holds differs
    EXPECT_EQ(scopeChanges.count(), 0);
    // Both notifications are passed on as updated, even the host's, which brought nothing new.
    EXPECT_EQ(updates.count(), 2);

    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"blocking", [&] { world.host.open = true; }},
        {"coordinator", [&] { world.host.controlValue = nullptr; }},
        {"unavailable message", [&] { world.host.unavailable = QStringLiteral("x"); }},
    };
    // The rows add up: the dialog stays open and the coordinator stays null for the rows after
    // them. Each one therefore changes a single thing compared with the state before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scopeChanges.clear();
        c.change();
        // Setting the fake's fields tells nobody; the scope compares them with what it holds when
        // the host notifies.
        world.host.notify();
        EXPECT_EQ(scopeChanges.count(), 1);
    }
    // The old coordinator is no longer followed.
    updates.clear();
    // The fake coordinator still exists and can notify, but the host has handed out null since the
    // second row, so the scope must have let go of it.
    world.control.notify();
    EXPECT_EQ(updates.count(), 0);
}

TEST(BackHandler, TakesEscapeAltLeftAndTheMouseBackButton) {
    const QPointF at(1, 1);
    const struct {
        const char* name;
        // A function rather than a finished event: each row makes its own event when it is tested,
        // and the pointer to the base class frees it after the check.
        std::function<std::unique_ptr<QEvent>()> make;
        bool back;
    } cases[] = {
        {"Escape", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier); }, true},
        {"Alt+Left", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier); }, true},
        {"Left", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier); }, false},
        {"Shift+Escape",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier); }, false},
        {"Escape released",
         [] { return std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier); }, false},
        {"back button",
         [at] {
             // The first button is the one that caused the event, the second the set held down at
             // that moment; a plain press has the same value in both.
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::BackButton, Qt::BackButton,
                                                  Qt::NoModifier);
         },
         true},
        {"left button",
         [at] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                                                  Qt::NoModifier);
         },
         false},
    };
    // The near misses matter as much as the hits: Left needs Alt, Escape must come without Shift,
    // and a key release doesn't count, so pressing and letting go of Escape goes back once and not
    // twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackHandler::isBackGesture(*c.make()), c.back);
    }
}

} // namespace
} // namespace korvane
