/*
 * Renders the sign-in, plans and settings views over a real controller with scripted answers. Each
 * loader gives a new fixture to the render, prepares the API and the stored settings, boots the
 * controller and hands over its scope, and only then loads the QML. States that need input are
 * reached afterwards through the presenter or a control of the loaded view. Answers that must stay
 * out wait at the fixture's gate, which opens when the fixture is destroyed. A loader returns
 * false when the QML does not load or an object it checks for is not found; an unknown state name
 * is not refused.
 */
#pragma once
// The sign-in, plans and settings screens in chosen states over a controller
// of fakes, shared by their render tests and korvane_render.

#include "app/data/api.h"
#include "app/i18n/i18n.h"
#include "app/ui/screens/login_presenter.h"
#include "app/ui/screens/plans_presenter.h"
#include "app/ui/screens/settings_presenter.h"
#include "app/ui/testing/controller_fixture.h"
#include "app/ui/testing/qml_render.h"

#include <QJSValue>
#include <QString>
#include <QStringList>

#include <memory>

namespace korvane::testing {

namespace accountviews {

// The screen under test with the hosts of sheets, dialogs and tooltips.
inline QByteArray host(const QByteArray& screen) {
    // The text brings its own imports, so loadSnippet adds none. The screen is pasted straight
    // into the Item, so it may be several children or even a handler of that Item. The two layers
    // are later siblings and therefore stack above the screen.
    return "import QtQuick\nimport Korvane\nItem {\n" + screen +
           "\n    KvModalLayer { anchors.fill: parent }\n    KvTooltipLayer { anchors.fill: parent }\n}\n";
}

// Gives null both for a name that is not found and for a presenter of another type, so one check
// in the caller covers both.
template <class T>
T* presenterOf(QmlRender& render, const QString& objectName) {
    QObject* item = render.findObject(objectName);
    return item != nullptr ? qobject_cast<T*>(item->property("presenter").value<QObject*>()) : nullptr;
}

// The render owns the fixture and clears what it keeps after its window and engine are gone, so
// the views never outlive the controller and scope they use.
inline ControllerFixture& fixture(QmlRender& render) {
    auto& f = render.keep(std::make_unique<ControllerFixture>());
    return f;
}

inline Workspace personalSpace() {
    return Workspace(QStringLiteral("w-me"), QStringLiteral("Me"), QStringLiteral("owner"), true);
}

// The expired-open state passes this id to toggleExpired, so it has to be the one the team plans
// carry.
inline Workspace teamSpace() {
    return Workspace(QStringLiteral("w-acme"), QStringLiteral("Acme Research"), QStringLiteral("member"), false);
}

// The end date is counted in days from now, and a negative number puts it in the past. The status
// is not derived from it: the caller has to pass two that agree, such as expired with -30.
inline Membership sample(const QString& id, const QString& name, MembershipStatus status,
                         std::optional<Workspace> workspace, int days, qint64 remainingGb = 3) {
    // Decimal gigabytes in 64 bits: 5 * gb is 5,000,000,000, more than a 32-bit int holds.
    const qint64 gb = 1000LL * 1000 * 1000;
    return Membership(
        ResidentialMembership(MembershipBase::Fields{.id = id,
                                                     .workspace = std::move(workspace),
                                                     .name = name,
                                                     .status = status,
                                                     .expiresAt = QDateTime::currentDateTime().addDays(days),
                                                     .renewsAt = std::nullopt,
                                                     .manageUrl = QStringLiteral("https://korvane.io/panel/") + id},
                              ResidentialPool::full, Traffic(5 * gb, remainingGb * gb)));
}

// One personal plan and four team plans, two of them expired, so there are two groups to show and
// expired plans to unfold. The loaders name p1 as the active plan, so that id must stay in the
// list.
inline MembershipCatalog groupedCatalog() {
    return {{sample("p1", "Residential 5 GB", MembershipStatus::active, personalSpace(), 24),
             sample("t1", "Team Residential", MembershipStatus::expiring, teamSpace(), 3, 1),
             sample("t2", "Scraping pool", MembershipStatus::suspended, teamSpace(), 40),
             sample("t3", "Old trial", MembershipStatus::expired, teamSpace(), -30, 0),
             sample("t4", "Spring campaign", MembershipStatus::expired, teamSpace(), -5, 0)},
            {personalSpace(), teamSpace()}};
}

// Forty characters long, so that left(20) in loadLogin is exactly half and the second edit adds
// the other 20.
inline QString demoKey() {
    return QStringLiteral("KvDemo7a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d40");
}

} // namespace accountviews

// Names that loadLogin compares with. "idle" has no branch there, being the screen as it loads,
// and a name added here without a branch would look the same.
inline QStringList loginStates() {
    return {QStringLiteral("idle"), QStringLiteral("error"), QStringLiteral("verifying"), QStringLiteral("verified"),
            QStringLiteral("revealed")};
}

inline bool loadLogin(QmlRender& render, const QString& state, QSize size) {
    using namespace accountviews;
    auto& f = fixture(render);
    // The scope is null until the fixture has booted, so this comes before setScope.
    f.signedOut();
    render.setScope(f.scope.get());
    if (!render.loadSnippet(host("LoginScreen { objectName: \"screen\"; anchors.fill: parent }"), size)) {
        return false;
    }
    auto* presenter = presenterOf<LoginPresenter>(render, QStringLiteral("screen"));
    if (presenter == nullptr) {
        return false;
    }
    const QString key = demoKey();
    if (state == u"error") {
        // Eleven characters against the forty of demoKey, and sent by an explicit submit, where
        // the verifying states need only the edit.
        presenter->edit(QStringLiteral("kv-demo-123"));
        presenter->submit();
    } else if (state == u"verifying" || state == u"verified") {
        if (state == u"verifying") {
            // The answer waits at the gate, so the check is still running when the picture is
            // taken.
            f.api.verify.push([key] { return sessionFor(key); }, &f.hold);
        } else {
            // Here the answer comes at once, and the presenter's pause is held instead: whatever
            // length it asks for, it waits at the gate, and nothing after it runs while the
            // fixture lives.
            f.api.verify.push([key] { return sessionFor(key); });
            presenter->setPause([&f](std::chrono::milliseconds) -> QCoro::Task<> { co_await f.hold; });
        }
        // Forty characters in one edit start the check without a submit, so the answer and the
        // pause must be in place before this line.
        presenter->edit(key);
    } else if (state == u"revealed") {
        // Two edits of 20 characters do not start the check that the whole key in one edit does,
        // so no answer is scripted and the key stays in the field to be revealed.
        presenter->edit(key.left(20));
        presenter->edit(key); // grown by 20: typed, not pasted
        presenter->toggleReveal();
    }
    return true;
}

inline QStringList plansStates() {
    return {QStringLiteral("grouped"), QStringLiteral("single"),       QStringLiteral("loading"),
            QStringLiteral("error"),   QStringLiteral("expired-open"), QStringLiteral("embedded"),
            QStringLiteral("switcher")};
}

inline bool loadPlans(QmlRender& render, const QString& state, QSize size) {
    using namespace accountviews;
    auto& f = fixture(render);
    if (state == u"single") {
        // "single" means one workspace, not one plan: both plans belong to the personal space.
        f.signedIn({{sample("p1", "Residential 5 GB", MembershipStatus::active, personalSpace(), 24),
                     sample("p2", "Residential 25 GB", MembershipStatus::active, personalSpace(), 12, 19)},
                    {personalSpace()}});
    } else if (state == u"loading") {
        // The held answer never arrives during the render, so signedIn is told not to wait for
        // plans; the empty catalogue passed to it is only the fallback.
        f.api.catalog.push([] { return MembershipCatalog{}; }, &f.hold);
        f.signedIn({}, std::nullopt, ProxySettings::defaults(), false);
    } else if (state == u"error") {
        f.api.catalog.push([]() -> MembershipCatalog {
            throw ApiException(
                ApiErrorCode::network,
                korvane::tr(QStringLiteral("Couldn't reach Korvane. Check your connection and try again.")));
        });
        f.signedIn({}, std::nullopt, ProxySettings::defaults(), false);
        // No plans will come, so the wait is for the error, and for the controller to settle,
        // before the view loads.
        spinUntil([&f] { return f.controller->membershipsError().has_value() && f.controller->settled(); });
    } else {
        // The || binds tighter than the ?:, so "grouped" and "expired-open" store no active plan,
        // while "embedded" and "switcher" store p1.
        f.signedIn(groupedCatalog(), state == u"grouped" || state == u"expired-open"
                                         ? std::nullopt
                                         : std::optional(QStringLiteral("p1")));
    }
    render.setScope(f.scope.get());
    QByteArray screen = "PlansScreen { objectName: \"screen\"; anchors.fill: parent; showSettings: true }";
    if (state == u"embedded") {
        screen = "PlansScreen { objectName: \"screen\"; anchors.fill: parent; embedded: true }";
    } else if (state == u"switcher") {
        // The handler lands in the Item that host() writes around this text, so the switcher opens
        // over a plain background once that Item is complete. No object is named "screen" in this
        // state.
        screen = "Rectangle { anchors.fill: parent; color: KvPalette.background }\n"
                 "    Component.onCompleted: PlanSwitcher.show()";
    }
    if (!render.loadSnippet(host(screen), size)) {
        return false;
    }
    if (state == u"expired-open") {
        // The presenter belongs to the list inside the screen, hence the other name, and exists
        // only after loading.
        auto* presenter = presenterOf<PlansPresenter>(render, QStringLiteral("plansList"));
        if (presenter == nullptr) {
            return false;
        }
        presenter->toggleExpired(teamSpace().id());
    }
    return true;
}

inline QStringList settingsStates() {
    return {QStringLiteral("sticky"),   QStringLiteral("rotating"), QStringLiteral("bypass-invalid"),
            QStringLiteral("language"), QStringLiteral("sign-out"), QStringLiteral("embedded")};
}

inline bool loadSettings(QmlRender& render, const QString& state, QSize size) {
    using namespace accountviews;
    auto& f = fixture(render);
    // signedIn stores these before it boots the controller, so the screen starts with them. Every
    // state but "rotating" gets sticky sessions, with 600 seconds, or ten minutes.
    auto settings = ProxySettings::defaults().copyWith(
        {.sessionMode = state == u"rotating" ? SessionMode::rotating : SessionMode::sticky,
         .ttlSeconds = 600,
         .autoConnect = true,
         .bypassList = QStringList{QStringLiteral("*.bank.example"), QStringLiteral("intranet.local"),
                                   QStringLiteral("10.0.0.0/8")}});
    f.signedIn(groupedCatalog(), QStringLiteral("p1"), settings);
    render.setScope(f.scope.get());
    const QByteArray screen = state == u"embedded"
                                  ? "SettingsScreen { objectName: \"screen\"; anchors.fill: parent; embedded: true }"
                                  : "SettingsScreen { objectName: \"screen\"; anchors.fill: parent; back: () => {} }";
    if (!render.loadSnippet(host(screen), size)) {
        return false;
    }
    auto* presenter = presenterOf<SettingsPresenter>(render, QStringLiteral("screen"));
    if (presenter == nullptr) {
        return false;
    }
    if (state == u"bypass-invalid") {
        // An IPv4 prefix has at most 32 bits, so /33 spoils a rule whose address is well formed.
        presenter->addBypassRule(QStringLiteral("1.2.3.4/33"));
    } else if (state == u"language") {
        // Emitting the signal by name runs the control's own handlers without any pointer input.
        QMetaObject::invokeMethod(render.findObject(QStringLiteral("settingsLanguage")), "tapped");
    } else if (state == u"sign-out") {
        QObject* button = render.findObject(QStringLiteral("settingsSignOut"));
        if (button == nullptr) {
            return false;
        }
        // The property holds a JavaScript function, so it is read as a QJSValue and called
        // directly.
        button->property("action").value<QJSValue>().call();
    }
    return true;
}

} // namespace korvane::testing
