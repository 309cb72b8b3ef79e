// The component gallery: the Kv components in their variants, the power
// button in every status, membership cards, and a page with a bottom sheet
// or a dialog open over it.
#include "app/ui/components/membership_view.h"
#include "tools/ui/render_views.h"

#include <QDateTime>

namespace {

using korvane::Membership;
using korvane::MembershipStatus;

// Builds each gallery page by joining this shared head to one of five bodies. The head opens the
// root Rectangle and leaves it open, and each body ends with the brace that closes it, so neither
// half is valid QML alone. The load function picks the body by state, makes four sample
// memberships, and passes them in as plans together with the state name as view. The bodies reach
// those values, and the side padding, through the id gallery. The padding is 16 below a width of
// 600 and 32 from there, so a page 400 wide keeps 368 for its content.
constexpr char galleryHead[] = R"(
import QtQuick
import QtQuick.Layouts
import Korvane

Rectangle {
    id: gallery
    color: "#0B0E17"
    property var plans: []
    property string view: ""
    readonly property real pad: width < 600 ? 16 : 32

)";

// Shows the small components side by side, with edge cases among the ordinary ones. Some buttons
// have no action, to show how they look when there is nothing to press. The flags include the code
// "zz" and two with no code at all, and the progress bars include 1.7 and -1, which lie outside
// the range from 0 to 1. The content height adds 48 to the column: 24 for its offset at the top
// and 24 of space below, so the last card does not end flush with the edge when scrolled.
constexpr char buttonsQml[] = R"(
    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 48
        Column {
            id: column
            x: gallery.pad
            y: 24
            width: gallery.width - 2 * gallery.pad
            spacing: 14
            KvEyebrow { text: "membership" }
            Flow {
                width: parent.width
                spacing: 10
                KvButton { text: "Connect"; action: () => {}; icon: KvIcons.power }
                KvButton { text: "Ghost"; variant: KvButtonVariant.ghost; action: () => {} }
                KvButton { text: "Sign out"; variant: KvButtonVariant.danger; action: () => {}; small: true }
                KvButton { text: "Connected"; variant: KvButtonVariant.success; large: true }
                KvButton { text: "No action"; small: true }
            }
            KvButton { width: parent.width; text: "Expanded primary"; trailingIcon: KvIcons.arrowRight; action: () => {}; large: true }
            Row {
                spacing: 12
                KvIconButton { icon: KvIcons.settings; tooltip: "Settings"; action: () => {} }
                KvIconButton { icon: KvIcons.x; tooltip: "Close"; action: () => {}; size: 36; iconSize: 15 }
                KvLinkButton { anchors.verticalCenter: parent.verticalCenter; label: "Open in panel"; icon: KvIcons.external; fontSize: 12.5; action: () => {} }
            }
            Flow {
                width: parent.width
                spacing: 6
                StatusPill { status: 0 }
                StatusPill { status: 1 }
                StatusPill { status: 2 }
                StatusPill { status: 3 }
                KvPill { label: "Residential"; tone: KvTone.info; icon: KvIcons.globe }
                KvPill { label: "ISP"; tone: KvTone.neutral }
                KvPill { label: "Purple"; tone: KvTone.purple; dense: true }
            }
            Row {
                spacing: 10
                IconTile { icon: KvIcons.globe; tone: KvTone.info; size: 48 }
                IconTile { icon: KvIcons.server; tone: KvTone.purple; size: 38 }
                IconTile { icon: KvIcons.logout; tone: KvTone.danger; size: 42 }
                IconTile { icon: KvIcons.search; tone: KvTone.neutral; size: 40 }
            }
            Row {
                spacing: 12
                KvFlag { code: "us"; flagWidth: 24 }
                KvFlag { code: "de"; flagWidth: 24.5 }
                KvFlag { code: "jp"; flagWidth: 40 }
                KvFlag { code: "zz"; flagWidth: 24 }
                KvFlag { flagWidth: 24 }
                KvFlag { flagWidth: 40 }
            }
            Column {
                width: parent.width
                spacing: 8
                KvProgressBar { width: parent.width; value: 0.1 }
                KvProgressBar { width: parent.width; value: 0.25 }
                KvProgressBar { width: parent.width; value: 0.62 }
                KvProgressBar { width: parent.width; value: 1.7 }
                KvProgressBar { width: parent.width; value: -1 }
            }
            Row {
                spacing: 16
                Wordmark { markHeight: 22 }
                Glyph { markHeight: 28 }
            }
            KvCard {
                width: parent.width
                accent: true
                KvLabel { width: parent.width; wrapMode: Text.Wrap; textStyle: KvText.bodyMuted; text: "A card with the accent line and its blurred shadow." }
            }
            KvCard {
                width: parent.width
                action: () => {}
                KvLabel { textStyle: KvText.body; text: "A tappable card" }
            }
        }
    }
}
)";

// Shows bars, fields, rows and selectors with fixed values; their actions are empty functions, so
// pressing one changes nothing here. The odd inputs are deliberate samples: a count of 0, a row
// that is selected but has no action, and a segmented control whose value 7 matches none of its
// values 1, 2 and 3. The search field appears both empty and filled. This body has no Flickable,
// unlike the buttons and membership pages, so content taller than the requested size is cut off in
// the picture.
constexpr char controlsQml[] = R"(
    Column {
        width: parent.width
        KvTopBar { width: parent.width; title: "Location"; back: () => {}; divider: true
            actions: [ KvIconButton { icon: KvIcons.refresh; tooltip: "Refresh"; action: () => {} } ] }
        KvTopBar { width: parent.width; title: "Settings"; large: true; divider: true }
        Column {
            x: gallery.pad
            width: gallery.width - 2 * gallery.pad
            spacing: 10
            KvSearchField { width: parent.width; hint: "Search countries, cities, networks"; value: "" }
            KvSearchField { width: parent.width; hint: "Search"; value: "Germ" }
            SectionLabel { width: parent.width; text: "Countries"; trailing: CountText { count: 252 } }
            SectionLabel { width: parent.width; text: "Germany"; showFlag: true; flagCode: "de"; trailing: CountText { count: 0 } }
            KvRow { width: parent.width; title: "Germany"; subtitle: "16 regions"; selected: true; action: () => {}
                leading: KvFlag { code: "de"; flagWidth: 24 } }
            KvRow { width: parent.width; title: "Any country"; subtitle: "Best available exit"; action: () => {}
                leading: KvFlag { flagWidth: 24 }
                trailingIcon: KvIcons.chevronRight
                pill: KvPill { label: "Fast"; tone: KvTone.success; dense: true } }
            KvRow { width: parent.width; title: "Read only row"; selected: true; trailingIcon: KvIcons.chevronRight
                leading: KvIcon { icon: KvIcons.server; size: 18; color: "#8893A8" } }
            Row {
                spacing: 14
                KvToggle { value: true }
                KvToggle { value: false }
            }
            KvSegmented { width: parent.width; values: ["sticky", "rotating"]; labels: ["Sticky", "Rotating"]; value: "rotating" }
            KvSegmented { width: 300; values: [1, 2, 3]; labels: ["One", "Two", "Three"]; value: 7 }
            EmptyState { width: parent.width; icon: KvIcons.search; title: "No matches"; message: "Try another spelling or a country code."
                action: KvButton { text: "Clear search"; variant: KvButtonVariant.ghost; small: true; action: () => {} } }
        }
    }
}
)";

// The four statuses form a two by two grid below a width of 600 and a single row from there. With
// size taken as the button's width, the row needs 4 * 144 + 3 * 8 = 600, just what the narrowest
// wide page has; the small grid needs 2 * 100 + 8 = 208. The label under each button comes from
// PowerButtonRules, so the text follows the rules for that status and is not repeated here.
constexpr char powerQml[] = R"(
    Grid {
        anchors.centerIn: parent
        columns: gallery.width < 600 ? 2 : 4
        spacing: 8
        Repeater {
            model: [ConnectionStatus.disconnected, ConnectionStatus.connecting, ConnectionStatus.connected, ConnectionStatus.error]
            delegate: Column {
                required property int modelData
                spacing: 4
                PowerButton { status: modelData; size: gallery.width < 600 ? 100 : 144; action: () => {} }
                KvLabel { anchors.horizontalCenter: parent.horizontalCenter; textStyle: KvText.small
                    text: PowerButtonRules.look(modelData).label }
            }
        }
    }
}
)";

// The first four titles repeat one membership at shrinking widths, down to 40, to show how a long
// name and workspace cope with little room. They read plans[0], so the list must not be empty. The
// cards below use the whole list, with the first one selected. The column stops growing at 560: a
// gallery 500 wide gives 500 - 32 = 468, while one 1000 wide would give 936 and is held to 560.
constexpr char membershipQml[] = R"(
    Flickable {
        anchors.fill: parent
        contentHeight: cards.height + 48
        Column {
            id: cards
            x: gallery.pad
            y: 24
            width: Math.min(gallery.width - 2 * gallery.pad, 560)
            spacing: 12
            MembershipTitle { width: parent.width; membership: gallery.plans[0] }
            MembershipTitle { width: 200; membership: gallery.plans[0] }
            MembershipTitle { width: 120; membership: gallery.plans[0] }
            MembershipTitle { width: 40; membership: gallery.plans[0] }
            Repeater {
                model: gallery.plans
                delegate: MembershipCard {
                    required property var modelData
                    required property int index
                    width: cards.width
                    membership: modelData
                    selected: index === 0
                    select: () => {}
                    manage: () => {}
                }
            }
        }
    }
}
)";

// Serves both the sheet and the dialog state. The page stack, modal layer and tooltip layer are
// created first, and Component.onCompleted then drives Navigator, once they exist to show the
// result. The page is pushed before the modal opens, so the modal lies over the pushed page and
// not over Home. Anything other than "sheet" in view opens the dialog. The modals report their
// outcome through closeModal: the row index from the sheet, so "Plan 2" gives 1, and true or false
// from the dialog.
constexpr char modalQml[] = R"(
    KvPageStack {
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: "#0B0E17"
            KvLabel { anchors.centerIn: parent; textStyle: KvText.heading; text: "Home" } }
    }
    KvModalLayer { anchors.fill: parent }
    KvTooltipLayer { anchors.fill: parent }

    Component {
        id: page
        Rectangle {
            color: "#0B0E17"
            KvTopBar { width: parent.width; title: "Settings"; back: () => Navigator.pop(); divider: true }
            KvLabel { anchors.centerIn: parent; textStyle: KvText.body; text: "A pushed page" }
        }
    }
    Component {
        id: sheet
        KvSheetFrame {
            title: "Switch plan"
            Column {
                spacing: 8
                Repeater {
                    model: 4
                    delegate: KvRow { required property int index; width: parent.width; title: "Plan " + (index + 1)
                        subtitle: "Residential"; selected: index === 1; action: () => Navigator.closeModal(index)
                        leading: IconTile { icon: KvIcons.globe; tone: KvTone.info; size: 26 } }
                }
            }
        }
    }
    Component {
        id: dialog
        KvDialogFrame {
            Column {
                spacing: 12
                IconTile { icon: KvIcons.logout; tone: KvTone.danger; size: 42 }
                KvLabel { textStyle: KvText.heading; text: "Sign out of Korvane?" }
                KvLabel { width: parent.width; wrapMode: Text.Wrap; textStyle: KvText.bodyMuted
                    text: "This disconnects the proxy and removes your API key from this device." }
                RowLayout {
                    width: parent.width
                    spacing: 10
                    KvButton { text: "Cancel"; variant: KvButtonVariant.ghost; small: true; expand: true; action: () => Navigator.closeModal(false) }
                    KvButton { text: "Sign out"; variant: KvButtonVariant.danger; small: true; expand: true; action: () => Navigator.closeModal(true) }
                }
            }
        }
    }
    Component.onCompleted: {
        Navigator.push(page, {});
        if (gallery.view === "sheet")
            Navigator.openSheet(sheet, {});
        else
            Navigator.openDialog(dialog, {});
    }
}
)";

// Makes one membership for each index from 0 to 3, chosen so that the four differ in status, kind,
// workspace and traffic. Fields left out of the braces keep their defaults, which is how samples 1
// and 3 come to have no workspace of their own and just sample 0 names a renewal time. The named
// fields must stay in the order in which the struct declares them, or the code does not compile.
Membership sample(int i) {
    // Dates are counted from the present, so a sample stays two days from expiry, or four days
    // past it, whenever the picture is made.
    const QDateTime now = QDateTime::currentDateTime();
    // The long workspace name is useful in the narrow titles, where it has to share the line with
    // the plan's name.
    const korvane::Workspace team(QStringLiteral("w1"), QStringLiteral("Acme Research Laboratories"),
                                  QStringLiteral("member"), false);
    // A decimal gigabyte, 1,000,000,000 bytes. The 64-bit type matters for the products below: 50
    // * gb is 50,000,000,000, far beyond a 32-bit int.
    const qint64 gb = 1000LL * 1000 * 1000;
    switch (i) {
    // This sample comes first in the list, so it is also the one in the four titles and the
    // selected card.
    case 0:
        return korvane::ResidentialMembership({.id = QStringLiteral("m0"),
                                               .workspace = team,
                                               .name = QStringLiteral("Residential Pro 50 GB"),
                                               .status = MembershipStatus::active,
                                               .expiresAt = now.addDays(30),
                                               .renewsAt = now.addDays(12)},
                                              korvane::ResidentialPool::full, korvane::Traffic(50 * gb, 31 * gb));
    case 1:
        // Here gb / 10 is exactly 100,000,000 bytes, so the card has to show an amount below one
        // gigabyte.
        return korvane::ResidentialMembership({.id = QStringLiteral("m1"),
                                               .name = QStringLiteral("Residential Starter"),
                                               .status = MembershipStatus::expiring,
                                               .expiresAt = now.addDays(2)},
                                              korvane::ResidentialPool::country, korvane::Traffic(5 * gb, gb / 10));
    case 2:
        // The one ISP plan, and the one whose expiry date has already passed, in line with its
        // expired status.
        return korvane::IspMembership({.id = QStringLiteral("m2"),
                                       .workspace = team,
                                       .name = QStringLiteral("ISP Static 10"),
                                       .status = MembershipStatus::expired,
                                       .expiresAt = now.addDays(-4)},
                                      10, {QStringLiteral("us")});
    default:
        // Reached with index 3. It passes no traffic at all, which is different from passing zero,
        // so the card is also seen without those figures.
        return korvane::ResidentialMembership({.id = QStringLiteral("m3"),
                                               .name = QStringLiteral("Non-Geo Trial"),
                                               .status = MembershipStatus::suspended,
                                               .expiresAt = now.addDays(9)},
                                              korvane::ResidentialPool::nonGeo, std::nullopt);
    }
}

const korvane::render::ViewRegistration galleryView{{
    .name = QStringLiteral("gallery"),
    .description = QStringLiteral("The Kv components, the power button, membership cards, a sheet and a dialog"),
    .states = {QStringLiteral("buttons"), QStringLiteral("controls"), QStringLiteral("power"),
               QStringLiteral("membership"), QStringLiteral("sheet"), QStringLiteral("dialog")},
    .load =
        [](korvane::testing::QmlRender& render, const korvane::render::Request& request) {
            // The reference stays valid throughout, since the request outlives this call.
            const QString& s = request.state;
            // The names must match the states listed above. "buttons" has no test of its own and
            // is the fallback, so a state added to the list but not here would show the buttons
            // page.
            const char* body = s == u"controls"                  ? controlsQml
                               : s == u"power"                   ? powerQml
                               : s == u"membership"              ? membershipQml
                               : s == u"sheet" || s == u"dialog" ? modalQml
                                                                 : buttonsQml;
            // Built for every state, even those whose body ignores it, because the shared head
            // declares the property for them all.
            QVariantList plans;
            for (int i = 0; i < 4; ++i) {
                // The QML reads memberships through MembershipView, and QVariant carries each view
                // into the list. The order is kept, so plans[0] is sample 0.
                plans.append(QVariant::fromValue(korvane::MembershipView::from(sample(i))));
            }
            // The head is wrapped in a QByteArray because two plain char pointers cannot be added.
            // The property names must match those declared in the head.
            return render.loadSnippet(QByteArray(galleryHead) + body, request.size,
                                      {{QStringLiteral("plans"), plans}, {QStringLiteral("view"), s}});
        },
}};

} // namespace
