/*
 * Chooses the picker for the active membership on rebuild: "isp" when it has an isp() part,
 * "residential" for every other one, and "none" with an empty id without a membership.
 */
#include "app/ui/screens/location/location_screen.h"

#include "app/state/app_controller.h"

namespace korvane {

LocationScreenPresenter::LocationScreenPresenter(QObject* parent) : ScopedPresenter(parent) {}

void LocationScreenPresenter::rebuild() {
    const Membership* membership = controller().activeMembership();
    if (membership == nullptr) {
        picker_ = QStringLiteral("none");
        membershipId_.clear();
        return;
    }
    picker_ = membership->isp() != nullptr ? QStringLiteral("isp") : QStringLiteral("residential");
    membershipId_ = membership->id();
}

} // namespace korvane
