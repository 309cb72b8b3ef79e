#pragma once
// The update dialog over a screen, in chosen phases, inside a root of the
// layers the app stacks (content, sheets and dialogs, tooltips, the update
// overlay) with the window's back handler. Shared by the render tests and
// korvane_render.

#include "app/ui/testing/account_states.h"
#include "app/ui/testing/qml_render.h"
#include "app/ui/testing/screen_scenes.h"
#include "app/ui/testing/update_states.h"
#include "app/update/update_texts.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace korvane::testing {

// The root with `screen` as its content.
inline QByteArray updateRoot(const QByteArray& screen) {
    return "import QtQuick\nimport Korvane\nItem {\n"
           "    BackHandler { updates: UpdateScope; onBack: Navigator.back() }\n"
           "    Item {\n        objectName: \"content\"\n        anchors.fill: parent\n"
           "        enabled: !overlay.excluding\n        Accessible.ignored: overlay.excluding\n" +
           screen +
           "\n    }\n"
           "    KvModalLayer { anchors.fill: parent; enabled: !overlay.excluding }\n"
           "    KvTooltipLayer { anchors.fill: parent }\n"
           "    UpdateOverlay { id: overlay; anchors.fill: parent }\n}\n";
}

inline QStringList updateDialogStates() {
    return {QStringLiteral("available"), QStringLiteral("downloading"), QStringLiteral("ready-connected"),
            QStringLiteral("required"),  QStringLiteral("unavailable"), QStringLiteral("entry")};
}

// Sets the fake coordinator and host to `state`; false for an unknown one.
inline bool setUpdateState(UpdateWorld& world, const QString& state) {
    auto& c = world.control;
    c.checked = QDateTime(QDate(2026, 12, 16), QTime(9, 41, 12), Qt::LocalTime);
    const Release release = updateRelease("1.5.0", 38'273'024,
                                          "Faster reconnects after sleep, a clearer update dialog and fixes for "
                                          "the bypass list.");
    if (state == u"available") {
        c.phaseValue = UpdatePhase::available;
        c.candidateValue = release;
    } else if (state == u"downloading") {
        c.phaseValue = UpdatePhase::downloading;
        c.candidateValue = release;
        c.runningValue = true;
        c.progressValue = 0.42;
    } else if (state == u"ready-connected") {
        c.phaseValue = UpdatePhase::ready;
        c.candidateValue = release;
        c.staged = true;
    } else if (state == u"required") {
        c.phaseValue = UpdatePhase::downloading;
        c.candidateValue = release;
        c.runningValue = true;
        c.progressValue = 0.64;
        world.host.require("1.5.0");
        return true;
    } else if (state == u"unavailable") {
        c.setCapabilities({false, false, false, QString::fromUtf8(updateText::unmanaged)});
        c.phaseValue = UpdatePhase::unavailable;
    } else if (state == u"entry") {
        c.automatic = true;
        c.notify();
        return true;
    } else {
        return false;
    }
    world.host.open = true;
    world.host.notify();
    c.notify();
    return true;
}

// A signed-in account (a dashboard state: "disconnected", "connected") and
// an update world, both kept by the render and given to its views.
inline UpdateWorld& signedInWithUpdates(QmlRender& render, const QString& dashboard) {
    auto world = scenes::dashboard(dashboard);
    render.setScope(world->scope());
    render.keep(std::move(world));
    auto& updates = render.keep(std::make_unique<UpdateWorld>());
    render.setUpdateScope(updates.scope.get());
    return updates;
}

// The update dialog over the settings page of a signed-in account;
// connected for "ready-connected". "entry" shows the page without the dialog.
inline bool loadUpdateDialog(QmlRender& render, const QString& state, QSize size) {
    auto& updates = signedInWithUpdates(render, state == u"ready-connected" ? QStringLiteral("connected")
                                                                            : QStringLiteral("disconnected"));
    if (!render.loadSnippet(
            updateRoot("SettingsScreen { objectName: \"screen\"; anchors.fill: parent; back: () => {} }"), size)) {
        return false;
    }
    if (!setUpdateState(updates, state)) {
        return false;
    }
    if (state == u"entry") {
        // The page scrolled to its end, where the entry is.
        render.settle();
        for (QQuickItem* item : render.root()->findChildren<QQuickItem*>()) {
            if (item->inherits("QQuickFlickable")) {
                const qreal end = item->property("contentHeight").toReal() - item->height();
                item->setProperty("contentY", std::max<qreal>(0, end));
                break;
            }
        }
    }
    return true;
}

} // namespace korvane::testing
