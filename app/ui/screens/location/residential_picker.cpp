/*
 * Drives the residential location picker: it walks from countries to a country to a region and
 * edits a draft target on the way. Each rebuild reads the stored target and the pool, then fills
 * the rows, tabs and chips for the current level and a table of actions by row key. A tap looks up
 * its key there, and the action edits the draft, changes level or applies a target at once. Edits
 * stay in the draft until apply hands them to the controller. Typed text filters loaded rows
 * directly, while the worldwide search waits for a pause.
 */
#include "app/ui/screens/location/residential_picker.h"

#include "app/data/api.h"
#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"
#include "app/ui/components/membership_view.h"

#include <QPointer>

#include <algorithm>

namespace korvane {
namespace {

// How long typing must rest before the text becomes the search query; each new keystroke starts
// the wait again.
constexpr std::chrono::milliseconds searchPause{180};

// The first 18 rows enter 20 ms apart; later ones appear at once.
int placeEntranceDelay(int position) {
    // Position 0 gives 0 ms, position 17 gives 340 ms, and position 18 gives -1, which means no
    // animation.
    return position < 18 ? position * 20 : -1;
}

// The network number a search text names: "as79" and "79" both give "79".
QString numberText(const QString& text) {
    // The prefix goes only when a digit follows it, so "asia" and a bare "as" stay whole and
    // "AS79" becomes "79". Text without the prefix comes back trimmed and in lower case.
    QString t = text.trimmed().toLower();
    if (t.startsWith(QStringLiteral("as")) && t.size() > 2 && t[2].isDigit()) {
        t.remove(0, 2);
    }
    return t;
}

// Compares networks by number alone, so a differing name does not matter.
bool hasNetwork(const std::vector<GeoAsn>& networks, qint64 number) {
    return std::any_of(networks.begin(), networks.end(), [&](const GeoAsn& a) { return a.asn() == number; });
}

// Names a place across rebuilds: "us/texas/austin/7922", empty parts left empty.
QString placeKey(const std::optional<GeoCountry>& country, const std::optional<GeoRegion>& region,
                 const std::optional<GeoCity>& city, const std::optional<GeoAsn>& network) {
    // The four positions are fixed, so a country alone gives "us///" and a network without region
    // or city gives "us///7922". A value can't slip into a neighbour's place and make two
    // different targets share a key.
    return QStringList{country ? country->code() : QString(), region ? region->slug() : QString(),
                       city ? city->slug() : QString(), network ? QString::number(network->asn()) : QString()}
        .join(u'/');
}

// Leaves region, city and network unset, which drops whatever finer choice the draft held before.
ResidentialTarget countryAlone(const GeoCountry& country) {
    return {country, std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

// Offers at most three recent targets, in the order given, each already fitted to the pool.
std::vector<ResidentialTarget> offeredRecentTargets(const std::vector<ResidentialTarget>& recent,
                                                    ResidentialPool pool) {
    std::vector<ResidentialTarget> offered;
    for (const auto& target : recent) {
        // Fitting comes before the comparison: two targets that differ only in a part the pool
        // doesn't keep become equal here, and the first one stands for both.
        const auto fitted = clampTarget(target, pool);
        if (std::none_of(offered.begin(), offered.end(), [&](const auto& o) { return sameTarget(o, fitted); })) {
            offered.push_back(fitted);
        }
        if (offered.size() == 3) {
            break;
        }
    }
    return offered;
}

// The catalog is held as a function and asked again at each use, so one that is loaded later is
// picked up. The four loaders share the same callback, which refreshes the presenter so that new
// results reach the rows.
ResidentialPickerPresenter::ResidentialPickerPresenter(QObject* parent)
    : ScopedPresenter(parent),
      catalog_(&GeoCatalog::loaded),
      pause_(std::make_unique<QtPauseTimer>()),
      countries_([this] { refresh(); }),
      hits_([this] { refresh(); }),
      countryLists_([this] { refresh(); }),
      regionCities_([this] { refresh(); }) {}

// Drops a pending search pause together with its callback. The callback also holds a QPointer, so
// it does nothing if it runs without a living presenter.
ResidentialPickerPresenter::~ResidentialPickerPresenter() {
    pause_->cancel();
}

// Stores the id and announces it, nothing more. The draft, the level and the tabs are set up for
// this id in begin, so the id has to be in place before begin runs.
void ResidentialPickerPresenter::setMembershipId(const QString& id) {
    if (id == membershipId_) {
        return;
    }
    membershipId_ = id;
    emit membershipIdChanged();
}

void ResidentialPickerPresenter::setHasBack(bool given) {
    if (given != hasBack_) {
        hasBack_ = given;
        refresh();
    }
}

// Null when no catalog function is set or when it returns none; callers have to handle that.
const GeoCatalog* ResidentialPickerPresenter::catalog() const {
    return catalog_ ? catalog_() : nullptr;
}

QString ResidentialPickerPresenter::levelName() const {
    switch (level_) {
    case Level::countries:
        return QStringLiteral("countries");
    case Level::country:
        return QStringLiteral("country");
    case Level::region:
        break;
    }
    // The region case breaks out to this return, so the function returns a value on every path.
    return QStringLiteral("region");
}

// Names the page shown, for example "region/us/texas". Moving to another level, country or region
// changes the key, while typing, switching tabs or editing the draft leaves it alone.
QString ResidentialPickerPresenter::bodyKey() const {
    return levelName() + u'/' + (country_ ? country_->code() : QString()) + u'/' +
           (region_ ? region_->slug() : QString());
}

QString ResidentialPickerPresenter::randomDraftText() const {
    return korvane::tr(QStringLiteral("Random location worldwide"));
}

QString ResidentialPickerPresenter::removeTooltip() const {
    return korvane::tr(QStringLiteral("Remove"));
}

// Compares with the target read at the last rebuild, not with a fresh read from the controller.
// The confirm label follows from this answer.
bool ResidentialPickerPresenter::draftIsStored() const {
    return sameTarget(stored_, draft_);
}

QString ResidentialPickerPresenter::confirmLabel() const {
    return draftIsStored() ? korvane::tr(QStringLiteral("Keep this location"))
                           : korvane::tr(QStringLiteral("Use this location"));
}

// False for a draft without a country, the random location.
bool ResidentialPickerPresenter::inCountry(const QString& code) const {
    return draft_.country() && draft_.country()->code() == code;
}

// The country is checked along with the slug, so a region with the same slug in another country
// does not count as chosen.
bool ResidentialPickerPresenter::inRegion(const QString& code, const QString& slug) const {
    return inCountry(code) && draft_.region() && draft_.region()->slug() == slug;
}

// Case-insensitive match anywhere in the name: "aus" keeps "Austin". It reads text_ rather than
// query_, so the lists narrow with each keystroke, and blank text lets every name through.
bool ResidentialPickerPresenter::passes(const QString& name) const {
    const QString filter = text_.trimmed().toLower();
    return filter.isEmpty() || name.toLower().contains(filter);
}

// ---------------------------------------------------------------- state

void ResidentialPickerPresenter::begin() {
    const auto stored = controller().targetFor(membershipId_);
    // With no stored target, or one that is not residential, the draft starts as the random
    // location.
    draft_ = stored && stored->residential() != nullptr ? *stored->residential() : ResidentialTarget::empty();
    // The lambda returns a pointer into the controller's own list, or null when the list is absent
    // or lacks this id. The pointer is used right here and not kept.
    if (const auto* membership = [&]() -> const Membership* {
            if (const auto& all = controller().memberships()) {
                for (const auto& m : *all) {
                    if (m.id() == membershipId_) {
                        return &m;
                    }
                }
            }
            return nullptr;
        }();
        membership != nullptr && membership->residential() != nullptr) {
        pool_ = membership->residential()->pool();
    }
    // Opens where the stored target lies: "us/texas/austin" starts in Texas and "us" alone starts
    // in the United States. A random target or a country-only picker stays on the country list.
    if (!countryOnly() && draft_.country()) {
        country_ = draft_.country();
        region_ = draft_.region();
        level_ = region_ ? Level::region : Level::country;
    }
    // A stored network is found on the ISP tab, so both levels start there and show it without a
    // further tap.
    if (draft_.asn()) {
        countryTab_ = Tab::isp;
        regionTab_ = Tab::isp;
    }
}

// Text takes effect in two steps: the refresh below filters the current lists at once, and query_
// follows only after the pause. Until then the country level keeps showing its former content.
void ResidentialPickerPresenter::setText(const QString& text) {
    text_ = text;
    pause_->start(searchPause, [self = QPointer<ResidentialPickerPresenter>(this)] {
        if (ResidentialPickerPresenter* const picker = self.data()) {
            // Reads the text when the pause ends rather than when it began, so the query is the
            // latest text without its outer spaces.
            picker->query_ = picker->text_.trimmed();
            picker->refresh();
        }
    });
    refresh();
}

void ResidentialPickerPresenter::tap(const QString& key) {
    // A key that the latest rebuild did not register, such as that of a row already gone, is
    // ignored, as are taps while not attached.
    if (const auto found = actions_.constFind(key); attached() && found != actions_.constEnd()) {
        // A copy: the action rebuilds the table it came from.
        const auto run = *found;
        run();
    }
}

// Each level remembers its own tab, so choosing one inside a region leaves the country's tab as it
// was. Any value other than "regions" or "cities" selects the ISP tab.
void ResidentialPickerPresenter::chooseTab(const QString& value) {
    const Tab tab = value == QStringLiteral("regions")  ? Tab::regions
                    : value == QStringLiteral("cities") ? Tab::cities
                                                        : Tab::isp;
    if (level_ == Level::region) {
        // A region has no list of regions to show, so that value turns into cities.
        regionTab_ = tab == Tab::regions ? Tab::cities : tab;
    } else {
        countryTab_ = tab;
    }
    refresh();
}

// Removing a part also removes the places inside it but keeps the network, except that removing
// the country clears everything. From "us/texas/austin/7922", removing the region gives
// "us///7922" and removing the city gives "us/texas//7922". The level on screen does not change.
void ResidentialPickerPresenter::removeChip(const QString& part) {
    // A reference to the draft is enough here: each call builds a complete new target from it
    // before setDraft overwrites the draft.
    const auto& current = draft_;
    if (part == QStringLiteral("country")) {
        setDraft(ResidentialTarget::empty());
    } else if (part == QStringLiteral("region")) {
        setDraft({current.country(), std::nullopt, std::nullopt, current.asn()});
    } else if (part == QStringLiteral("city")) {
        setDraft({current.country(), current.region(), std::nullopt, current.asn()});
    } else if (part == QStringLiteral("asn")) {
        setDraft({current.country(), current.region(), current.city(), std::nullopt});
    }
}

// The draft is copied into the task, so chips or rows tapped while it is being stored do not
// change what is sent.
void ResidentialPickerPresenter::confirm() {
    if (attached()) {
        start(apply(draft_));
    }
}

// Goes up one level without touching the draft. On the country list there is nothing above, so the
// request is passed outward, and only if the host has said that it offers a way back.
void ResidentialPickerPresenter::back() {
    switch (level_) {
    case Level::region:
        goTo(Level::country, std::nullopt, std::nullopt, false);
        break;
    case Level::country:
        goTo(Level::countries, std::nullopt, std::nullopt, false);
        break;
    case Level::countries:
        if (hasBack_) {
            emit backRequested();
        }
        break;
    }
}

// Moves the draft to another place and keeps its network only if the catalog lists that network
// there. With 7922 chosen in Austin, picking Dallas keeps 7922 if Dallas offers it and otherwise
// clears it. Without a catalog this can't be checked, so the network is cleared.
void ResidentialPickerPresenter::setPlace(const GeoCountry& country, const std::optional<GeoRegion>& region,
                                          const std::optional<GeoCity>& city) {
    std::optional<GeoAsn> network;
    if (const auto* geo = catalog(); geo != nullptr && draft_.asn()) {
        const auto& offered = geo->isps(country.code(), region ? std::optional(region->slug()) : std::nullopt,
                                        city ? std::optional(city->slug()) : std::nullopt);
        if (hasNetwork(offered, draft_.asn()->asn())) {
            network = draft_.asn();
        }
    }
    setDraft({country, region, city, network});
}

// Changes only what the picker shows; the controller learns of it when apply runs.
void ResidentialPickerPresenter::setDraft(ResidentialTarget draft) {
    draft_ = std::move(draft);
    refresh();
}

// Keeps the rule that rebuild relies on: the country level needs country_, and the region level
// needs both country_ and region_, because rebuild reads them without a check.
void ResidentialPickerPresenter::goTo(Level level, const std::optional<GeoCountry>& country,
                                      const std::optional<GeoRegion>& region, bool forward) {
    forward_ = forward;
    level_ = level;
    // No country means "keep the current one", whereas the region is always replaced. Going back
    // from Texas passes neither, which leaves the United States open and clears Texas.
    if (country) {
        country_ = country;
    }
    region_ = region;
    // Text typed on one level would otherwise filter the next one. The pending pause goes too,
    // since its query has just been cleared.
    text_.clear();
    query_.clear();
    pause_->cancel();
    refresh();
}

// Takes the target by value, so the coroutine owns it across the wait even if the draft or the
// tapped row has changed by then.
QCoro::Task<> ResidentialPickerPresenter::apply(ResidentialTarget target) {
    // The presenter can be destroyed while setTarget is awaited. This pointer then turns null, and
    // the check after the wait ends the coroutine before it touches a member.
    const QPointer<ResidentialPickerPresenter> self(this);
    // Storing the stored target again would reconnect for nothing: a new
    // session, a new exit address and every open connection closed.
    if (!sameTarget(controller().targetFor(membershipId_), clampTarget(target, pool_))) {
        try {
            co_await controller().setTarget(membershipId_, Target(target));
        } catch (...) {
            // A failed store leaves the draft as it is and does not emit done. No member is
            // touched here, because the presenter may no longer exist.
            co_return;
        }
        if (!self) {
            co_return;
        }
    }
    // The controller fits the target to the pool; the draft shows what it kept.
    const auto stored = controller().targetFor(membershipId_);
    draft_ = stored && stored->residential() != nullptr ? *stored->residential() : clampTarget(target, pool_);
    refresh();
    // Also reached when nothing had to be stored, so keeping the current location finishes the
    // picker just as a new one does.
    emit done();
}

// ---------------------------------------------------------------- rows

void ResidentialPickerPresenter::add(ListRow row, std::function<void()> action) {
    // The size before the push is the index of the new row.
    row.delay = placeEntranceDelay(static_cast<int>(rows_.size()));
    if (action) {
        row.tappable = true;
        // The key is read before the row is moved away. Keys must be unique within one rebuild,
        // since a second insert under the same key would replace the first row's action.
        actions_.insert(row.key, std::move(action));
    }
    rows_.push_back(std::move(row));
}

// Reads the controller's state first, because the builders depend on the stored target and the
// pool. Then it starts rows, tabs and actions from empty and builds them for one level.
void ResidentialPickerPresenter::rebuild() {
    stored_ = controller().targetFor(membershipId_);
    // If the list is absent or no longer holds this membership, the pool and its label keep their
    // last values.
    if (const auto& all = controller().memberships()) {
        for (const auto& m : *all) {
            if (m.id() == membershipId_ && m.residential() != nullptr) {
                pool_ = m.residential()->pool();
                poolLabel_ = MembershipView::from(m).poolLabel;
            }
        }
    }
    rows_.clear();
    tabs_.clear();
    // This destroys the places captured by the old actions, possibly those of the action now
    // running, which is why tap runs a copy.
    actions_.clear();
    switch (level_) {
    case Level::countries:
        title_ = korvane::tr(QStringLiteral("Choose location"));
        searchHint_ = countryOnly() ? korvane::tr(QStringLiteral("Search countries"))
                                    : korvane::tr(QStringLiteral("Search country, state, city or ISP"));
        // Decided by the query and not by the text: while the pause is still running after the
        // first letter, the country list stays.
        query_.isEmpty() ? buildCountries() : buildSearch();
        break;
    case Level::country:
        title_ = korvane::tr(country_->name());
        searchHint_ = trf(QStringLiteral("Search in {place}"), {{QStringLiteral("place"), title_}});
        buildCountry();
        break;
    case Level::region:
        title_ = region_->name();
        searchHint_ = trf(QStringLiteral("Search in {place}"), {{QStringLiteral("place"), title_}});
        buildRegion();
        break;
    }
    buildChips();
}

// One country can appear twice on the page, as "popular-us" and "country-us"; the prefix keeps
// their keys and actions apart.
void ResidentialPickerPresenter::addCountryRow(const GeoCountry& country, const QString& keyPrefix) {
    const bool only = countryOnly();
    add({.kind = RowKind::place,
         .key = keyPrefix + country.code(),
         .flag = country.code(),
         .title = korvane::tr(country.name()),
         .trailing = only ? QString() : QStringLiteral("chevron"),
         .selected = inCountry(country.code())},
        [this, country, only] {
            // With country-only targeting there is no deeper level to open, so the tap applies the
            // country directly.
            if (only) {
                apply(countryAlone(country));
                return;
            }
            // Opening the draft's own country keeps its finer parts: with "us/texas" drafted, a
            // tap on the United States leaves Texas chosen. Another country replaces the whole
            // draft, network included.
            if (!inCountry(country.code())) {
                setDraft(countryAlone(country));
            }
            goTo(Level::country, country);
        });
}

void ResidentialPickerPresenter::buildCountries() {
    auto& api = controller().api();
    countries_.use(QStringLiteral("countries"), [&api] { return api.countries(); });
    if (const auto note = poolLimitNote(pool_)) {
        add({.kind = RowKind::note, .key = QStringLiteral("note"), .icon = QStringLiteral("lock"), .title = *note});
    }
    // Stands for the empty target, so it is selected as long as the draft has no country. A tap
    // applies it at once without passing through the draft bar.
    add({.kind = RowKind::place,
         .key = QStringLiteral("random"),
         .flag = QStringLiteral("globe"),
         .title = korvane::tr(QStringLiteral("Random location")),
         .subtitle = korvane::tr(QStringLiteral("Best available IP, anywhere")),
         .selected = !draft_.country()},
        [this] { apply(ResidentialTarget::empty()); });

    // The section is left out completely when there is nothing to offer, label included.
    const auto recent = offeredRecentTargets(controller().recentTargets(), pool_);
    if (!recent.empty()) {
        add({.kind = RowKind::section,
             .key = QStringLiteral("recent"),
             .title = korvane::tr(QStringLiteral("Recent"))});
        for (const auto& target : recent) {
            const auto described = describeTarget(Target(target));
            add({.kind = RowKind::place,
                 .key = QStringLiteral("recent-") +
                        placeKey(target.country(), target.region(), target.city(), target.asn()),
                 .flag = target.country() ? target.country()->code() : QStringLiteral("globe"),
                 .title = described.title,
                 .subtitle = described.subtitle,
                 .trailing = QStringLiteral("history")},
                [this, target] { apply(target); });
        }
    }

    const auto& list = countries_.value();
    // Placeholders show only while there is no list at all; during a reload the earlier list stays
    // visible. If loading has ended without a list, the section labels remain with no rows under
    // them.
    const bool loading = !list && countries_.loading();
    add({.kind = RowKind::section, .key = QStringLiteral("popular"), .title = korvane::tr(QStringLiteral("Popular"))});
    if (loading) {
        add({.kind = RowKind::skeleton, .key = QStringLiteral("popular-skeleton"), .count = 3});
    } else if (list) {
        // The order here is the order on screen, and a code missing from the loaded list is
        // skipped.
        for (const char* code : {"us", "gb", "de", "fr", "ca"}) {
            const auto found = std::find_if(list->begin(), list->end(),
                                            [&](const GeoCountry& c) { return c.code() == QLatin1String(code); });
            if (found != list->end()) {
                addCountryRow(*found, QStringLiteral("popular-"));
            }
        }
    }
    add({.kind = RowKind::section,
         .key = QStringLiteral("all"),
         .title = korvane::tr(QStringLiteral("All countries")),
         .count = list ? static_cast<int>(list->size()) : -1});
    if (loading) {
        add({.kind = RowKind::skeleton, .key = QStringLiteral("all-skeleton"), .count = 6});
    } else if (list) {
        for (const auto& country : *list) {
            addCountryRow(country, QStringLiteral("country-"));
        }
    }
}

// Replaces the whole country page while a query is set. Each hit is a complete target, so a tap
// applies it at once rather than opening a level.
void ResidentialPickerPresenter::buildSearch() {
    auto& api = controller().api();
    hits_.use(query_, [&api, query = query_] { return api.searchGeo(query); });
    // Hits that are already there stay on screen while the loader is busy; placeholders appear
    // only when there are none.
    if (!hits_.value() && hits_.loading()) {
        add({.kind = RowKind::skeleton, .key = QStringLiteral("search-skeleton"), .count = 4});
        return;
    }
    if (hits_.value()) {
        for (const auto& hit : *hits_.value()) {
            // Places finer than a country can't be chosen here, so they are dropped. If no country
            // is among the hits, the empty state below appears.
            if (countryOnly() && hit.kind != GeoHitKind::country) {
                continue;
            }
            const QString country = korvane::tr(hit.country.name());
            ListRow row{.kind = RowKind::place,
                        .key = QStringLiteral("hit%1-").arg(static_cast<int>(hit.kind)) +
                               placeKey(hit.country, hit.region, hit.city, hit.asn),
                        .flag = hit.country.code()};
            switch (hit.kind) {
            case GeoHitKind::country:
                row.title = country;
                row.subtitle = korvane::tr(QStringLiteral("Any city"));
                row.pill = korvane::tr(QStringLiteral("Country"));
                row.pillIcon = QStringLiteral("globe");
                break;
            case GeoHitKind::region:
                row.title = hit.region ? hit.region->name() : QString();
                row.subtitle = country;
                row.pill = korvane::tr(QStringLiteral("State"));
                row.pillIcon = QStringLiteral("map");
                break;
            case GeoHitKind::city: {
                row.title = hit.city ? hit.city->name() : QString();
                // With a region this reads "Texas, United States", and without one just the
                // country, with no stray comma.
                QStringList parts;
                if (hit.region) {
                    parts << hit.region->name();
                }
                parts << country;
                row.subtitle = parts.join(QStringLiteral(", "));
                row.pill = korvane::tr(QStringLiteral("City"));
                row.pillIcon = QStringLiteral("pin");
                break;
            }
            case GeoHitKind::asn:
                row.title = hit.asn ? hit.asn->name() : QString();
                row.subtitle = QStringLiteral("AS") + QString::number(hit.asn ? hit.asn->asn() : 0) +
                               QStringLiteral(" · ") + country;
                row.pill = korvane::tr(QStringLiteral("ISP"));
                row.pillIcon = QStringLiteral("network");
                break;
            }
            add(std::move(row), [this, hit] { apply({hit.country, hit.region, hit.city, hit.asn}); });
        }
    }
    // Covers an empty result, one filtered down to nothing, and a load that ended without a value.
    if (rows_.empty()) {
        add({.kind = RowKind::empty,
             .key = QStringLiteral("no-hits"),
             .icon = QStringLiteral("search"),
             .title = korvane::tr(QStringLiteral("No matches")),
             .subtitle = trf(QStringLiteral("Nothing found for “{query}”. Try a country, state, city or ISP."),
                             {{QStringLiteral("query"), query_}})});
    }
}

void ResidentialPickerPresenter::buildCountry() {
    // A copy, because the row actions capture it and country_ can change before they run.
    const GeoCountry country = *country_;
    const QString code = country.code();
    auto& api = controller().api();
    // Keyed by country code, so another country asks for its own lists. States and cities are
    // fetched one after the other and arrive as one value, which lets the city tab look up each
    // city's state.
    countryLists_.use(
        code,
        [&api, code]() -> QCoro::Task<CountryLists> {
            CountryLists lists;
            lists.regions = co_await api.regions(code);
            lists.cities = co_await api.cities(code, std::nullopt);
            co_return lists;
        },
        false);
    const QString name = korvane::tr(country.name());
    add({.kind = RowKind::place,
         .key = QStringLiteral("any-country"),
         .flag = code,
         .title = trf(QStringLiteral("Any location in {country}"), {{QStringLiteral("country"), name}}),
         .subtitle = korvane::tr(QStringLiteral("Country-level targeting")),
         .selected = inCountry(code) && !draft_.region() && !draft_.city()},
        [this, country] { setPlace(country); });

    const auto& lists = countryLists_.value();
    const bool loading = !lists && countryLists_.loading();
    // Gives -1 during any load, which hides the number, then the real size, or 0 if the load ended
    // without lists.
    const auto count = [&](auto size) { return countryLists_.loading() ? -1 : lists ? static_cast<int>(size) : 0; };
    tabs_ = {
        {.value = QStringLiteral("regions"),
         .label = korvane::tr(QStringLiteral("States")),
         .count = count(lists ? lists->regions.size() : 0U),
         .selected = countryTab_ == Tab::regions},
        {.value = QStringLiteral("cities"),
         .label = korvane::tr(QStringLiteral("Cities")),
         .count = count(lists ? lists->cities.size() : 0U),
         .selected = countryTab_ == Tab::cities},
        {.value = QStringLiteral("isp"),
         .label = korvane::tr(QStringLiteral("ISP")),
         .selected = countryTab_ == Tab::isp},
    };
    add({.kind = RowKind::tabs, .key = QStringLiteral("tabs")});
    // The tabs are already in place above, so they can be switched during loading, but even the
    // ISP tab waits for the lists.
    if (loading) {
        add({.kind = RowKind::skeleton, .key = QStringLiteral("skeleton"), .count = 5});
        return;
    }
    // A lasting empty value, so the reference below has something to bind to and the loops simply
    // run zero times without lists.
    static const CountryLists none;
    const CountryLists& loaded = lists ? *lists : none;
    switch (countryTab_) {
    case Tab::regions: {
        // Comparing the row count before and after tells whether the loop added anything, whether
        // the list was empty or the filter rejected it all.
        const int before = static_cast<int>(rows_.size());
        for (const auto& region : loaded.regions) {
            if (!passes(region.name())) {
                continue;
            }
            const bool open = inRegion(code, region.slug());
            add({.kind = RowKind::place,
                 .key = QStringLiteral("region-") + region.slug(),
                 .icon = QStringLiteral("map"),
                 .title = region.name(),
                 .subtitle = open && draft_.city() ? draft_.city()->name() : QString(),
                 .trailing = QStringLiteral("chevron"),
                 .selected = open},
                [this, country, region] {
                    // Reopening the drafted region must not reset it, since setPlace without a
                    // city would drop the chosen city.
                    if (!inRegion(country.code(), region.slug())) {
                        setPlace(country, region);
                    }
                    goTo(Level::region, country, region);
                });
        }
        if (static_cast<int>(rows_.size()) == before) {
            add({.kind = RowKind::message,
                 .key = QStringLiteral("none"),
                 .title = korvane::tr(QStringLiteral("No states match your search."))});
        }
        break;
    }
    case Tab::cities: {
        const int before = static_cast<int>(rows_.size());
        for (const auto& city : loaded.cities) {
            if (!passes(city.name())) {
                continue;
            }
            // A city without a state, or with one that is not in the list, keeps an empty region
            // and shows no subtitle.
            std::optional<GeoRegion> region;
            if (city.regionSlug()) {
                const auto found = std::find_if(loaded.regions.begin(), loaded.regions.end(),
                                                [&](const GeoRegion& r) { return r.slug() == *city.regionSlug(); });
                if (found != loaded.regions.end()) {
                    region = *found;
                }
            }
            const bool selected = inCountry(code) && draft_.city() && draft_.city()->slug() == city.slug() &&
                                  draft_.region() && draft_.region()->slug() == city.regionSlug();
            add({.kind = RowKind::place,
                 .key = QStringLiteral("city-") + city.regionSlug().value_or(QString()) + u'/' + city.slug(),
                 .icon = QStringLiteral("pin"),
                 .title = city.name(),
                 .subtitle = region ? region->name() : QString(),
                 .selected = selected},
                [this, country, region, city] { setPlace(country, region, city); });
        }
        if (static_cast<int>(rows_.size()) == before) {
            add({.kind = RowKind::message,
                 .key = QStringLiteral("none"),
                 .title = korvane::tr(QStringLiteral("No cities match your search."))});
        }
        break;
    }
    case Tab::isp:
        // The draft's region and city belong to its own country, so they narrow the networks only
        // there. For any other country the list covers the whole country.
        if (inCountry(code)) {
            buildNetworks(country, draft_.region(), draft_.city());
        } else {
            buildNetworks(country, std::nullopt, std::nullopt);
        }
        break;
    }
}

void ResidentialPickerPresenter::buildRegion() {
    const GeoCountry country = *country_;
    const GeoRegion region = *region_;
    const QString code = country.code();
    auto& api = controller().api();
    // Keyed by country and region together, as in "us/texas", so equal slugs in two countries do
    // not share a city list.
    regionCities_.use(
        code + u'/' + region.slug(), [&api, code, slug = region.slug()] { return api.cities(code, slug); }, false);
    // Whether the draft lies in this region; without it, a drafted city of another region could
    // mark a row here.
    const bool here = inRegion(code, region.slug());
    add({.kind = RowKind::place,
         .key = QStringLiteral("any-region"),
         .icon = QStringLiteral("map"),
         .title = trf(QStringLiteral("Any city in {place}"), {{QStringLiteral("place"), region.name()}}),
         .subtitle =
             trf(QStringLiteral("State-level · {country}"), {{QStringLiteral("country"), korvane::tr(country.name())}}),
         .selected = here && !draft_.city()},
        [this, country, region] { setPlace(country, region); });

    const auto& cities = regionCities_.value();
    const bool loading = regionCities_.loading();
    tabs_ = {
        {.value = QStringLiteral("cities"),
         .label = korvane::tr(QStringLiteral("Cities")),
         .count = !loading && cities ? static_cast<int>(cities->size()) : -1,
         .selected = regionTab_ == Tab::cities},
        {.value = QStringLiteral("isp"),
         .label = korvane::tr(QStringLiteral("ISP")),
         .selected = regionTab_ == Tab::isp},
    };
    add({.kind = RowKind::tabs, .key = QStringLiteral("tabs")});
    if (loading && !cities) {
        add({.kind = RowKind::skeleton, .key = QStringLiteral("skeleton"), .count = 4});
        return;
    }
    if (regionTab_ == Tab::isp) {
        // The drafted city narrows the networks only when it lies in this region.
        buildNetworks(country, region, here ? draft_.city() : std::nullopt);
        return;
    }
    const int before = static_cast<int>(rows_.size());
    if (cities) {
        for (const auto& city : *cities) {
            if (!passes(city.name())) {
                continue;
            }
            add({.kind = RowKind::place,
                 .key = QStringLiteral("city-") + city.slug(),
                 .icon = QStringLiteral("pin"),
                 .title = city.name(),
                 .selected = here && draft_.city() && draft_.city()->slug() == city.slug()},
                [this, country, region, city] { setPlace(country, region, city); });
        }
    }
    // During a reload with an earlier list the message is held back, since the new list may still
    // bring a match.
    if (static_cast<int>(rows_.size()) == before && !loading) {
        add({.kind = RowKind::message,
             .key = QStringLiteral("none"),
             .title = korvane::tr(QStringLiteral("No cities match your search."))});
    }
}

// Lists the networks of the narrowest place given, and names that same place in the intro: city
// before region before country.
void ResidentialPickerPresenter::buildNetworks(const GeoCountry& country, const std::optional<GeoRegion>& region,
                                               const std::optional<GeoCity>& city) {
    const QString place = city ? city->name() : region ? region->name() : korvane::tr(country.name());
    add({.kind = RowKind::intro,
         .key = QStringLiteral("isp-intro"),
         .title = trf(QStringLiteral("ISPs available in {place}. Pick one to only get IPs from that provider."),
                      {{QStringLiteral("place"), place}})});
    static const std::vector<GeoAsn> none;
    const auto* geo = catalog();
    // Without a catalog the list is empty, so the page shows the intro and the "no match" line.
    // The static list gives the reference something that outlives this statement.
    const auto& networks = geo == nullptr
                               ? none
                               : geo->isps(country.code(), region ? std::optional(region->slug()) : std::nullopt,
                                           city ? std::optional(city->slug()) : std::nullopt);
    const QString number = numberText(text_);
    const int before = static_cast<int>(rows_.size());
    for (const auto& network : networks) {
        // A network stays if its name contains the text or its number starts with the typed
        // digits. "as79" keeps 7922 by number, while "22" does not, because only the start counts.
        if (!passes(network.name()) && (number.isEmpty() || !QString::number(network.asn()).startsWith(number))) {
            continue;
        }
        const bool chosen = draft_.asn() && draft_.asn()->asn() == network.asn();
        add({.kind = RowKind::place,
             .key = QStringLiteral("asn-") + QString::number(network.asn()),
             .icon = QStringLiteral("network"),
             .title = network.name(),
             .subtitle = QStringLiteral("AS") + QString::number(network.asn()),
             .selected = inCountry(country.code()) && chosen},
            [this, country, region, city, network] {
                // The draft is read at the tap, not when the row was built. Tapping the chosen
                // network clears it and keeps the place. Picking one also moves the draft to the
                // place this list was built for.
                const bool again = draft_.asn() && draft_.asn()->asn() == network.asn();
                setDraft({country, region, city, again ? std::nullopt : std::optional(network)});
            });
    }
    if (static_cast<int>(rows_.size()) == before) {
        add({.kind = RowKind::message,
             .key = QStringLiteral("none"),
             .title = korvane::tr(QStringLiteral("No ISPs match your search."))});
    }
}

// Shows the draft from wide to narrow, with the network last. A random draft gives no chips, and a
// country-only picker has none because its taps apply directly.
void ResidentialPickerPresenter::buildChips() {
    chips_.clear();
    if (countryOnly()) {
        return;
    }
    const auto separator = [this](const char* kindName) {
        // Evaluated before the new chip is pushed, so the first chip gets no separator whichever
        // part it is. "us/texas/7922" reads as country, chevron, region, plus, network.
        return chips_.isEmpty() ? QString() : QString::fromLatin1(kindName);
    };
    if (const auto& c = draft_.country()) {
        chips_.push_back({.key = QStringLiteral("country-") + c->code(),
                          .part = QStringLiteral("country"),
                          .label = korvane::tr(c->name()),
                          .flag = c->code()});
    }
    if (const auto& r = draft_.region()) {
        chips_.push_back({.key = QStringLiteral("region-") + r->slug(),
                          .part = QStringLiteral("region"),
                          .label = r->name(),
                          .separator = separator("chevron")});
    }
    if (const auto& c = draft_.city()) {
        chips_.push_back({.key = QStringLiteral("city-") + c->slug(),
                          .part = QStringLiteral("city"),
                          .label = c->name(),
                          .separator = separator("chevron")});
    }
    if (const auto& a = draft_.asn()) {
        chips_.push_back({.key = QStringLiteral("asn-") + QString::number(a->asn()),
                          .part = QStringLiteral("asn"),
                          .label = a->name(),
                          .separator = separator("plus"),
                          .maxWidth = 170});
    }
}

} // namespace korvane
