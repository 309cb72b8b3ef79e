/*
 * Builds the ISP picker's rows and stores the address that is tapped. Every change, whether a new
 * membership, a filter, a search text or the end of a load, goes through refresh(), and rebuild()
 * then derives the pill, the country choices and the rows anew from the controller, the loaded
 * list and the filters. The list is loaded once per membership, so filtering works on what is
 * already there. rebuild() also records which address each row stands for, and pick() looks the
 * tapped key up there before storing it.
 */
#include "app/ui/screens/location/isp_picker.h"

#include "app/data/api.h"
#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"

#include <QPointer>

#include <algorithm>

namespace korvane {
namespace {

// Expects `text` trimmed and in lower case already. The network number is matched as "as" plus its
// digits, anywhere in it: "922" and "as79" both find 7922, while "as922" does not.
bool passesText(const IspIp& ip, const QString& text) {
    if (text.isEmpty() || ip.label().toLower().contains(text)) {
        return true;
    }
    if (ip.city() && ip.city()->toLower().contains(text)) {
        return true;
    }
    return ip.asn() && (QStringLiteral("as") + QString::number(*ip.asn())).contains(text);
}

// Rows enter 18 ms apart; from the 17th on they all start together.
int ispEntranceDelay(int position) {
    // Position 15 waits 15 × 18 = 270 ms, and 16 and later 288 ms, so a long list does not keep
    // its last rows waiting.
    return std::min(position, 16) * 18;
}

} // namespace

std::vector<IspGroup> groupIspIps(const std::vector<IspIp>& ips, const QString& countryFilter, const QString& search) {
    const QString text = search.trimmed().toLower();
    std::vector<IspGroup> groups;
    for (const auto& ip : ips) {
        if ((countryFilter != QStringLiteral("all") && ip.country() != countryFilter) || !passesText(ip, text)) {
            continue;
        }
        // Searches all the groups, not just the last, so addresses of one city join even when
        // others come between them. Two missing cities compare equal, which puts a country's
        // addresses without a city in one group.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const IspGroup& g) { return g.country == ip.country() && g.city == ip.city(); });
        if (group == groups.end()) {
            groups.push_back({ip.country(), ip.city(), {}});
            // push_back may move the vector's storage, so the iterator has to be taken again.
            group = std::prev(groups.end());
        }
        group->ips.push_back(ip);
    }
    return groups;
}

// Loads that end later refresh through this callback. AsyncValue drops it on destruction, so a
// late load never reaches a destroyed presenter.
IspPickerPresenter::IspPickerPresenter(QObject* parent) : ScopedPresenter(parent), ips_([this] { refresh(); }) {}

void IspPickerPresenter::setMembershipId(const QString& id) {
    if (id == membershipId_) {
        return;
    }
    membershipId_ = id;
    emit membershipIdChanged();
    refresh();
}

QString IspPickerPresenter::title() const {
    return korvane::tr(QStringLiteral("Choose an IP"));
}

QString IspPickerPresenter::searchHint() const {
    return korvane::tr(QStringLiteral("Search city, carrier or ASN"));
}

void IspPickerPresenter::setSearch(const QString& text) {
    // Kept as typed, since the property gives it back; groupIspIps() trims and lowers its own
    // copy.
    search_ = text;
    refresh();
}

void IspPickerPresenter::setCountryFilter(const QString& value) {
    countryFilter_ = value;
    refresh();
}

void IspPickerPresenter::rebuild() {
    auto& api = controller().api();
    // Comes before the rows are built, so a load that ends at once is shown in this same pass. The
    // id is copied because membershipId_ may change while the load runs.
    ips_.use(membershipId_, [&api, id = membershipId_] { return api.ispIps(id); });

    const Membership* membership = nullptr;
    if (const auto& all = controller().memberships()) {
        const auto found =
            std::find_if(all->begin(), all->end(), [&](const Membership& m) { return m.id() == membershipId_; });
        membership = found == all->end() ? nullptr : &*found;
    }
    const IspMembership* plan = membership != nullptr ? membership->isp() : nullptr;
    // Taken from the plan, not from the loaded list, so it is right while loading and does not
    // change with the filters. Without an ISP plan of this id it reads 0.
    countPill_ =
        trf(QStringLiteral("{n} IPs"), {{QStringLiteral("n"), QString::number(plan ? plan->proxyCount() : 0)}});

    countries_.clear();
    if (plan != nullptr && plan->countries().size() > 1) {
        countries_.push_back({.value = QStringLiteral("all"),
                              .label = korvane::tr(QStringLiteral("All")),
                              .flag = {},
                              .count = -1,
                              .selected = countryFilter_ == QStringLiteral("all")});
        for (const auto& code : plan->countries()) {
            countries_.push_back({.value = code,
                                  .label = code.toUpper(),
                                  .flag = code,
                                  .count = -1,
                                  .selected = countryFilter_ == code});
        }
    }

    // Stays empty when nothing or a residential target is stored, and then equals no address id,
    // so no row is selected.
    std::optional<QString> selectedId;
    if (const auto stored = controller().targetFor(membershipId_); stored && stored->isp() != nullptr) {
        selectedId = stored->isp()->ip().id();
    }

    rows_.clear();
    // Cleared together with the rows, so a key that is no longer shown cannot be picked.
    actions_.clear();
    // A failed load has no value either but is no longer loading, so it falls through to the empty
    // row instead of showing the skeleton for good.
    if (!ips_.value() && ips_.loading()) {
        rows_.push_back({.kind = RowKind::skeleton, .key = QStringLiteral("skeleton"), .count = 6});
        return;
    }
    static const std::vector<IspIp> none;
    const auto groups = groupIspIps(ips_.value() ? *ips_.value() : none, countryFilter_, search_);
    if (groups.empty()) {
        rows_.push_back({.kind = RowKind::empty,
                         .key = QStringLiteral("empty"),
                         .icon = QStringLiteral("search"),
                         .title = korvane::tr(QStringLiteral("No IPs match")),
                         .subtitle = korvane::tr(QStringLiteral("Try a different city, carrier or ASN."))});
        return;
    }
    // Runs on across the groups, so the rows enter as one sequence; section rows take no step in
    // it.
    int position = 0;
    for (const auto& group : groups) {
        rows_.push_back({.kind = RowKind::section,
                         .key = QStringLiteral("section-") + group.country + u'-' + group.city.value_or(QString()),
                         .flag = group.country,
                         .title = group.city ? *group.city : group.country.toUpper(),
                         .count = static_cast<int>(group.ips.size())});
        for (const auto& ip : group.ips) {
            rows_.push_back({.kind = RowKind::place,
                             .key = QStringLiteral("ip-") + ip.id(),
                             .icon = QStringLiteral("dot"),
                             .title = ip.label(),
                             .subtitle = ispIpPlace(ip),
                             .selected = selectedId == ip.id(),
                             .delay = ispEntranceDelay(position++),
                             .tappable = true});
            actions_.insert(rows_.back().key, ip);
        }
    }
}

void IspPickerPresenter::pick(const QString& key) {
    // Keys of section, skeleton and empty rows are not in the map, so tapping those does nothing.
    if (const auto found = actions_.constFind(key); attached() && found != actions_.constEnd()) {
        start(store(*found));
    }
}

// Takes the address by value: storing it can trigger a rebuild, which clears the map it came from
// while this coroutine still waits.
QCoro::Task<> IspPickerPresenter::store(IspIp ip) {
    const QPointer<IspPickerPresenter> self(this);
    // Storing the address already stored would reconnect for nothing, with a
    // new session and every open connection closed.
    const auto stored = controller().targetFor(membershipId_);
    if (!stored || stored->isp() == nullptr || stored->isp()->ip().id() != ip.id()) {
        try {
            co_await controller().setTarget(membershipId_, Target(IspTarget(ip)));
        } catch (...) {
            // A failed store ends without `done`, which leaves the picker open for another try.
            co_return;
        }
    }
    // The picker may have been destroyed during the wait, so it is touched again only through the
    // guarded pointer.
    if (self) {
        emit done();
    }
}

} // namespace korvane
