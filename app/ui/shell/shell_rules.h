#pragma once
// What the screen gate and the wide shell decide from the controller and the
// window: which top-level screen shows, when pushed pages close, which
// navigation column and side panel fit, and what the status chip says.
#include "app/data/models.h"
#include "app/ui/widgets/layout.h"

#include <QColor>
#include <QString>
#include <optional>

namespace korvane {

class AppController;

// The top-level screens, in the order of the rules that pick them.
enum class Gate { splash, login, loadingPlans, choosePlan, compact, wide };

struct GateInputs {
    AuthPhase phase = AuthPhase::booting;
    bool membershipsLoaded = false;
    bool membershipsFailed = false;
    bool hasActiveMembership = false;
    SizeClass sizeClass = SizeClass::compact;
};

[[nodiscard]] GateInputs gateInputs(const AppController& controller, SizeClass sizeClass);
// The first rule that holds decides.
[[nodiscard]] Gate chooseGate(const GateInputs& in);
// The switcher's key: screens with one key do not cross-fade (splash and plan loading).
[[nodiscard]] QString gateKey(Gate gate);

// Remembers the gate of the previous build; says when every page, sheet and
// dialog must close (a change, never the first build).
class GateMemory final {
public:
    // True when `chosen` differs from a remembered gate; remembers `chosen`.
    bool choose(Gate chosen);
    [[nodiscard]] std::optional<Gate> remembered() const { return previous_; }

private:
    std::optional<Gate> previous_;
};

// The wide shell's sections, in navigation order.
enum class Section { connect, plans, settings };

namespace wideshell {
inline constexpr qreal sidebarWidth = 268;
inline constexpr qreal railWidth = 88;
inline constexpr qreal sidePanelMinBody = 700;

[[nodiscard]] bool usesSidebar(qreal windowWidth);
[[nodiscard]] qreal navigationWidth(qreal windowWidth);
// The location panel beside the dashboard: none below 700 of body width,
// else 0.42 of it clamped to 320..460.
[[nodiscard]] std::optional<qreal> sidePanelWidth(qreal bodyWidth);
[[nodiscard]] int heroSize(qreal bodyHeight);
} // namespace wideshell

// The connection status as the chip shows it: colour, text and, only when
// connected with a known exit, the address.
struct StatusChip {
    QColor dot;
    QString text;
    QString exitAddress;
    bool connected = false;
};
[[nodiscard]] StatusChip statusChip(const ProxyConnection& connection);

// The account row's letter: the first character of the user's name, "K"
// without a session; a user without a name shows the e-mail's first letter.
[[nodiscard]] QString avatarLetter(const std::optional<Session>& session);
[[nodiscard]] QString accountName(const std::optional<Session>& session);

} // namespace korvane
