/*
 * Turns controller state and window sizes into the plain values that views show. For the screen,
 * gateInputs takes a snapshot, chooseGate ranks it, gateKey names the result and GateMemory
 * compares it with the one before. The remaining functions work out widths, chip contents and
 * account labels from their arguments and the loaded language; GateMemory's previous_ is the one
 * value kept here between calls.
 */
#include "app/ui/shell/shell_rules.h"

#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"

#include <algorithm>

namespace korvane {

GateInputs gateInputs(const AppController& controller, SizeClass sizeClass) {
    return GateInputs{.phase = controller.authPhase(),
                      .membershipsLoaded = controller.memberships().has_value(),
                      .membershipsFailed = controller.membershipsError().has_value(),
                      .hasActiveMembership = controller.activeMembership() != nullptr,
                      .sizeClass = sizeClass};
}

Gate chooseGate(const GateInputs& in) {
    switch (in.phase) {
    case AuthPhase::booting:
        return Gate::splash;
    case AuthPhase::signedOut:
        return Gate::login;
    case AuthPhase::signedIn:
        break;
    }
    // A failed load counts as an answer: a signed-in user with an error and no list goes on to
    // choosePlan instead of staying on the loading screen. A list kept beside a later error passes
    // as well.
    if (!in.membershipsLoaded && !in.membershipsFailed) {
        return Gate::loadingPlans;
    }
    if (!in.hasActiveMembership) {
        return Gate::choosePlan;
    }
    return in.sizeClass == SizeClass::compact ? Gate::compact : Gate::wide;
}

QString gateKey(Gate gate) {
    switch (gate) {
    case Gate::splash:
    case Gate::loadingPlans:
        return QStringLiteral("splash");
    case Gate::login:
        return QStringLiteral("login");
    case Gate::choosePlan:
        return QStringLiteral("plans");
    case Gate::compact:
        return QStringLiteral("compact");
    case Gate::wide:
        return QStringLiteral("wide");
    }
    return {};
}

bool GateMemory::choose(Gate chosen) {
    // Compared before the overwrite below. The calls wide, wide, compact return false, false,
    // true: the first has nothing to differ from.
    const bool changed = previous_.has_value() && *previous_ != chosen;
    previous_ = chosen;
    return changed;
}

namespace wideshell {

bool usesSidebar(qreal windowWidth) {
    return layoutx::sizeClass(windowWidth) == SizeClass::expanded;
}

qreal navigationWidth(qreal windowWidth) {
    return usesSidebar(windowWidth) ? sidebarWidth : railWidth;
}

std::optional<qreal> sidePanelWidth(qreal bodyWidth) {
    if (bodyWidth < sidePanelMinBody) {
        return std::nullopt;
    }
    // The clamp holds the panel at 320 up to a body of about 762 and at 460 from about 1095;
    // between them the 0.42 share applies.
    return std::clamp(0.42 * bodyWidth, 320.0, 460.0);
}

int heroSize(qreal bodyHeight) {
    return bodyHeight >= 640 ? 150 : 112;
}

} // namespace wideshell

StatusChip statusChip(const ProxyConnection& connection) {
    switch (connection.status()) {
    case ConnectionStatus::disconnected:
        return {.dot = QColor(0x5C6680), .text = tr(QStringLiteral("Not connected")), .exitAddress = {}};
    case ConnectionStatus::connecting:
        return {.dot = QColor(0x5BA3FF), .text = tr(QStringLiteral("Connecting…")), .exitAddress = {}};
    case ConnectionStatus::connected:
        // An unknown exit leaves exitAddress empty while connected stays true, so an empty address
        // alone does not mean disconnected.
        return {.dot = QColor(0x3DBA78),
                .text = tr(QStringLiteral("Connected")),
                .exitAddress = connection.exitIp().value_or(QString()),
                .connected = true};
    case ConnectionStatus::error:
        return {.dot = QColor(0xEF4444), .text = tr(QStringLiteral("Failed")), .exitAddress = {}};
    }
    return {};
}

QString accountName(const std::optional<Session>& session) {
    if (!session) {
        return {};
    }
    const User& user = session->user();
    // A name of blanks counts as missing, so the username gets its turn.
    if (user.name() && !user.name()->trimmed().isEmpty()) {
        return user.name()->trimmed();
    }
    if (user.username() && !user.username()->trimmed().isEmpty()) {
        return user.username()->trimmed();
    }
    return {};
}

QString avatarLetter(const std::optional<Session>& session) {
    if (!session) {
        return QStringLiteral("K");
    }
    QString source = accountName(session);
    if (source.isEmpty()) {
        // accountName does not fall back to the e-mail, so that happens here.
        source = session->user().email().trimmed();
    }
    if (source.isEmpty()) {
        return QStringLiteral("K");
    }
    // One user-perceived letter: keep a surrogate pair whole.
    const int length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    return source.left(length).toUpper();
}

} // namespace korvane
