/*
 * Drives the residential picker's presenter through its public calls and checks the rows, tabs,
 * chips and draft it then shows, along with what the controller stores. Each fixture test signs in
 * with one residential plan, stores a target where it needs one, and only then opens the picker,
 * because the stored target decides the level and tab it starts on. Taps and typed text go through
 * helpers that wait until no skeleton row is left. A choice that takes effect is awaited by its
 * done signal, after which the stored target is compared in a short slash-separated form. The last
 * test checks the recent-target list by itself, with no presenter.
 */
#include "app/ui/screens/location/residential_picker.h"

#include "app/data/format.h"
#include "app/ui/testing/presenter_test_support.h"
#include "app/ui/testing/screen_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane {
namespace {

using testing::describeRows;
using testing::PresenterHarness;
using testing::residentialPlan;
using testing::spinUntil;
using testing::scenes::austin;
using testing::scenes::texas;
using testing::scenes::us;
using Strings = std::vector<std::string>;
using Level = ResidentialPickerPresenter::Level;
using Tab = ResidentialPickerPresenter::Tab;

// The search pause, fired by the test.
class ManualPause final : public PauseTimer {
public:
    // Keeps the callback instead of timing it. A second start replaces the first callback, so only
    // the latest keystroke's search can still run.
    void start(std::chrono::milliseconds pause, std::function<void()> fire) override {
        last = pause;
        pending = std::move(fire);
    }
    void cancel() override { pending = nullptr; }
    void fire() {
        ASSERT_TRUE(pending);
        // The slot is emptied before the callback runs, so a pause started from inside the
        // callback stays pending instead of being wiped afterwards.
        std::exchange(pending, nullptr)();
    }
    // Doubles as the running flag: type() fires the pause only while this holds a callback.
    std::function<void()> pending;
    std::chrono::milliseconds last{0};
};

const GeoCountry de(QStringLiteral("de"), QStringLiteral("Germany"));
const GeoAsn comcast(7922, QStringLiteral("Comcast Cable"));

// "us/texas/austin/7922", "-" for a missing part.
std::string parts(const ResidentialTarget& t) {
    // A missing part keeps its position, so "us/-/-/7922" cannot be mistaken for a region or a
    // city. The network is written by number, so its name plays no part in a comparison.
    return (QStringList{t.country() ? t.country()->code() : QStringLiteral("-"),
                        t.region() ? t.region()->slug() : QStringLiteral("-"),
                        t.city() ? t.city()->slug() : QStringLiteral("-"),
                        t.asn() ? QString::number(t.asn()->asn()) : QStringLiteral("-")})
        .join(u'/')
        .toStdString();
}

// The tests' handle on one picker: it opens the presenter with a hand-fired pause and the test
// catalogue, and turns its state into strings that compare in one line.
class ResidentialPickerTest : public PresenterHarness {
protected:
    // The sources and the membership are set before componentComplete(), which starts the
    // presenter. Targets that should affect the first level must be stored before this call.
    ResidentialPickerPresenter& open(const QString& id = QStringLiteral("res")) {
        picker = std::make_unique<ResidentialPickerPresenter>();
        picker->setApp(scope());
        // The flag is read on each call of the source, not when the source is set. A null pointer
        // stands for a catalogue that is not loaded.
        picker->setCatalogSource([this] { return catalogLoaded ? &testing::pickerCatalog() : nullptr; });
        auto manual = std::make_unique<ManualPause>();
        // The raw pointer is taken before ownership moves to the presenter. It is valid only as
        // long as that presenter keeps the timer.
        pause = manual.get();
        picker->setPauseTimer(std::move(manual));
        picker->setMembershipId(id);
        picker->componentComplete();
        settle();
        return *picker;
    }
    void settle() {
        // Skeleton rows mark a list that is still loading. The wait also ends at once when there
        // are no rows, or when older rows stay up during a new load, so such a load needs a wait
        // on the rows themselves.
        EXPECT_TRUE(spinUntil([this] {
            return std::none_of(picker->rows().begin(), picker->rows().end(),
                                [](const ListRow& row) { return row.kind == RowKind::skeleton; });
        }));
    }
    [[nodiscard]] Strings rows() const { return describeRows(picker->rows()); }
    // Taps the first tappable row with this title.
    void tap(const QString& title) {
        const auto& all = picker->rows();
        // A title can occur more than once: "United States" is under both Popular and All
        // countries. The first one wins, in display order.
        const auto row =
            std::find_if(all.begin(), all.end(), [&](const ListRow& r) { return r.tappable && r.title == title; });
        ASSERT_NE(row, all.end()) << title.toStdString();
        picker->tap(row->key);
        settle();
    }
    // Types into the field; at the countries level the pause then ends.
    void type(const QString& text) {
        picker->setText(text);
        // Inside a country or region the text filters the lists without a pause, so there may be
        // nothing to fire.
        if (pause->pending) {
            pause->fire();
        }
        settle();
    }
    void waitDone(testing::SignalCount& done, int count) {
        // The count must match exactly, so a surplus done signal fails the wait. Waiting for the
        // controller as well means stored() is read after its work has ended.
        ASSERT_TRUE(spinUntil([&] { return done.count() == count && controller->settled(); }));
    }
    // Tells two cases apart: "none" means no residential target is stored, while "-/-/-/-" is a
    // stored target with no parts, the random location.
    [[nodiscard]] std::string stored() const {
        const auto target = controller->targetFor(QStringLiteral("res"));
        return target && target->residential() ? parts(*target->residential()) : "none";
    }
    [[nodiscard]] Strings chipKeys() const {
        Strings keys;
        for (const auto& chip : picker->chips()) {
            // The separator comes first, so the leading chip, which has none, reads "|country-us"
            // and a later one "chevron|region-texas".
            keys.push_back((chip.separator + u'|' + chip.key).toStdString());
        }
        return keys;
    }

    // Set to false before open() to run the picker without a catalogue.
    bool catalogLoaded = true;
    std::unique_ptr<ResidentialPickerPresenter> picker;
    // Not owned; points into the current picker and is replaced by each open().
    ManualPause* pause = nullptr;
};

TEST_F(ResidentialPickerTest, CountriesLevelListsRandomRecentPopularAndAll) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    // The order of these writes matters: the newest target leads the Recent section, so Austin is
    // listed before Germany.
    storeTarget(QStringLiteral("res"), ResidentialTarget(de, std::nullopt, std::nullopt, std::nullopt));
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, austin, std::nullopt));
    // The controller keeps the picker out of the stored country when it opens from the top.
    storeTarget(QStringLiteral("res"), ResidentialTarget::empty());
    open();
    EXPECT_EQ(picker->level(), Level::countries);
    EXPECT_EQ(picker->title(), QStringLiteral("Choose location"));
    EXPECT_EQ(picker->searchHint(), QStringLiteral("Search country, state, city or ISP"));
    EXPECT_EQ(picker->poolLabelText(), QStringLiteral("Full Geo"));
    // The star marks the selected row, here the random location, since the stored target is empty.
    // That empty target is not repeated under Recent. Only the full country list carries a count.
    EXPECT_EQ(rows(), (Strings{
                          "row:Random location|Best available IP, anywhere*",
                          "section:Recent(-1)",
                          "row:Austin|Texas, United States",
                          "row:Germany|Any city",
                          "section:Popular(-1)",
                          "row:United States| >",
                          "row:United Kingdom| >",
                          "row:Germany| >",
                          "section:All countries(3)",
                          "row:United States| >",
                          "row:Germany| >",
                          "row:United Kingdom| >",
                      }));
    // Rows enter 20 ms apart.
    EXPECT_EQ(picker->rows()[0].delay, 0);
    // The delay counts every row, section headers included: Germany is at index 3, so 3 × 20 = 60
    // ms.
    EXPECT_EQ(picker->rows()[3].delay, 60);
}

TEST_F(ResidentialPickerTest, ListsThatFailShowTheFixedRowsAndEmptyMessages) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    // Set before open() so that the country list itself fails. The failure must still replace the
    // skeleton rows, or open() would never settle.
    api.failPlaces = true;
    open();
    EXPECT_EQ(rows(), (Strings{"row:Random location|Best available IP, anywhere*", "section:Popular(-1)",
                               "section:All countries(-1)"}));
    type(QStringLiteral("ger"));
    // A failed search looks the same as one without hits.
    EXPECT_EQ(rows(), Strings{"empty:No matches"});
    EXPECT_EQ(picker->rows()[0].subtitle,
              QStringLiteral("Nothing found for “ger”. Try a country, state, city or ISP."));
}

TEST_F(ResidentialPickerTest, SearchWaitsForThePauseAndKeepsTheLastHitsWhileTheNextLoad) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    open();
    picker->setText(QStringLiteral(" ger"));
    // A keystroke alone sends nothing; the request waits for the pause to end.
    EXPECT_TRUE(api.searches.empty());
    picker->setText(QStringLiteral(" germ "));
    EXPECT_EQ(pause->last, std::chrono::milliseconds(180));
    pause->fire();
    settle();
    // One entry proves two things: "ger" was replaced before its pause ended, and the spaces
    // around "germ" were trimmed before the search.
    EXPECT_EQ(api.searches, std::vector<QString>{QStringLiteral("germ")});
    EXPECT_EQ(rows(), Strings{"row:Germany|Any city"});
    EXPECT_EQ(picker->rows()[0].pill, QStringLiteral("Country"));

    // Holds the next places request open, so the state between two searches can be looked at.
    testing::Gate gate;
    api.placesGate = &gate;
    type(QStringLiteral("texas"));
    // The helper's settle returns at once here, because the old hits stay in place of skeleton
    // rows while the new search is held.
    EXPECT_EQ(rows(), Strings{"row:Germany|Any city"});
    gate.open();
    EXPECT_TRUE(spinUntil([&] { return rows() == Strings{"row:Texas|United States"}; }));
    EXPECT_EQ(picker->rows()[0].pill, QStringLiteral("State"));
}

TEST_F(ResidentialPickerTest, SearchHitsOfEveryKindApplyTheirPartsAtOnce) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    open();
    testing::SignalCount done(picker.get(), &ResidentialPickerPresenter::done);
    type(QStringLiteral("austin"));
    EXPECT_EQ(rows(), Strings{"row:Austin|Texas, United States"});
    EXPECT_EQ(picker->rows()[0].pill, QStringLiteral("City"));
    // An unranked city is only ever offered by the search.
    type(QStringLiteral("dallas"));
    EXPECT_EQ(rows(), Strings{"row:Dallas|Texas, United States"});

    type(QStringLiteral("as7922"));
    // The number matches by its leading digits: 7922 is found in both AS7922 and AS79220.
    EXPECT_EQ(rows(),
              (Strings{"row:Comcast Cable|AS7922 · United States", "row:Comcast Labs|AS79220 · United States"}));
    EXPECT_EQ(picker->rows()[0].pill, QStringLiteral("ISP"));
    tap(QStringLiteral("Comcast Cable"));
    waitDone(done, 1);
    // A network hit names the country and the network only.
    EXPECT_EQ(stored(), "us/-/-/7922");
    EXPECT_EQ(parts(picker->draft()), "us/-/-/7922");
}

TEST_F(ResidentialPickerTest, AStoredNetworkOpensItsPlaceOnTheIspTabWithItsRowSelected) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    // The stored parts choose the start: a region without a city opens the region level, and the
    // network selects the ISP tab instead of the default cities tab.
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, std::nullopt, comcast));
    open();
    EXPECT_EQ(picker->level(), Level::region);
    EXPECT_EQ(picker->tab(), Tab::isp);
    EXPECT_EQ(picker->title(), QStringLiteral("Texas"));
    EXPECT_EQ(picker->searchHint(), QStringLiteral("Search in Texas"));
    // Two rows are selected together, because the place and the network are separate parts of one
    // draft.
    EXPECT_EQ(rows(), (Strings{"row:Any city in Texas|State-level · United States*",
                               "tabs:", "intro:ISPs available in Texas. Pick one to only get IPs from that provider.",
                               "row:Comcast Cable|AS7922*"}));
    EXPECT_EQ(picker->confirmLabel(), QStringLiteral("Keep this location"));
}

TEST_F(ResidentialPickerTest, CountryLevelTabsCountsAndRankedCities) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    open();
    tap(QStringLiteral("United States"));
    EXPECT_EQ(picker->level(), Level::country);
    EXPECT_TRUE(picker->forward());
    Strings tabs;
    for (const auto& tab : picker->tabs()) {
        tabs.push_back(QStringLiteral("%1(%2)").arg(tab.label).arg(tab.count).toStdString());
    }
    // The Cities count covers the ranked cities that the tab lists, not every city of the country.
    // The ISP tab has no count.
    EXPECT_EQ(tabs, (Strings{"States(2)", "Cities(2)", "ISP(-1)"}));
    EXPECT_EQ(rows(), (Strings{"row:Any location in United States|Country-level targeting*", "tabs:", "row:Texas| >",
                               "row:New York| >"}));
    picker->chooseTab(QStringLiteral("cities"));
    // Dallas and Buffalo are named by no rank pair.
    EXPECT_EQ(rows(), (Strings{"row:Any location in United States|Country-level targeting*",
                               "tabs:", "row:New York City|New York", "row:Austin|Texas"}));
    type(QStringLiteral("aus"));
    EXPECT_EQ(rows().back(), "row:Austin|Texas");
    type(QStringLiteral("zzz"));
    EXPECT_EQ(rows().back(), "message:No cities match your search.");
    // The row for the whole country is not filtered, so it can still be tapped when the text
    // matches no city.
    tap(QStringLiteral("Any location in United States"));
    picker->chooseTab(QStringLiteral("regions"));
    type(QStringLiteral("zzz"));
    EXPECT_EQ(rows().back(), "message:No states match your search.");
}

TEST_F(ResidentialPickerTest, NetworkFilterTakesNamesAndNumbersWithOrWithoutAs) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    open();
    tap(QStringLiteral("United States"));
    picker->chooseTab(QStringLiteral("isp"));
    const struct {
        const char* text;
        Strings networks;
    } cases[] = {
        {"", {"Comcast Cable", "Comcast Labs", "Verizon", "Gas79 Net"}},
        {"as79", {"Comcast Cable", "Comcast Labs", "Gas79 Net"}},
        {"AS792", {"Comcast Cable", "Comcast Labs"}},
        {"70", {"Verizon"}},
        {"comcast", {"Comcast Cable", "Comcast Labs"}},
        {"cable", {"Comcast Cable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        type(QString::fromLatin1(c.text));
        Strings networks;
        for (const auto& row : picker->rows()) {
            // The icon picks out the network rows; the whole-country row, the tabs and the intro
            // line share the list but are not results.
            if (row.icon == QStringLiteral("network")) {
                networks.push_back(row.title.toStdString());
            }
        }
        EXPECT_EQ(networks, c.networks);
    }
    type(QStringLiteral("nothing"));
    EXPECT_EQ(rows().back(), "message:No ISPs match your search.");
}

TEST_F(ResidentialPickerTest, DraftFollowsPlacesAndKeepsANetworkOnlyWhereItIsOffered) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    open();
    tap(QStringLiteral("United States"));
    picker->chooseTab(QStringLiteral("isp"));
    tap(QStringLiteral("Comcast Cable"));
    EXPECT_EQ(parts(picker->draft()), "us/-/-/7922");
    // Tapping the chosen network again removes it.
    tap(QStringLiteral("Comcast Cable"));
    EXPECT_EQ(parts(picker->draft()), "us/-/-/-");
    // Puts the network back, so the following steps can show when a change of place keeps it and
    // when it drops it.
    tap(QStringLiteral("Comcast Cable"));

    // Texas carries 7922, its city Austin only 701.
    picker->chooseTab(QStringLiteral("regions"));
    // One tap does two things: it opens the region and makes it the draft's place. The network
    // stays because Texas offers 7922.
    tap(QStringLiteral("Texas"));
    EXPECT_EQ(picker->level(), Level::region);
    EXPECT_EQ(parts(picker->draft()), "us/texas/-/7922");
    tap(QStringLiteral("Austin"));
    EXPECT_EQ(parts(picker->draft()), "us/texas/austin/-");

    // Going up changes only the level and the slide direction. The draft keeps Austin, which is
    // why the Texas row below is selected and names the city.
    picker->back();
    EXPECT_EQ(picker->level(), Level::country);
    EXPECT_FALSE(picker->forward());
    EXPECT_EQ(rows()[2], "row:Texas|Austin >*");
    // Choosing another region replaces the region and clears the city with it, so the draft can't
    // pair New York with Austin.
    tap(QStringLiteral("New York"));
    EXPECT_EQ(parts(picker->draft()), "us/new_york/-/-");

    // Opening the draft's own country keeps it; another country replaces it.
    picker->back();
    picker->back();
    EXPECT_EQ(picker->level(), Level::countries);
    tap(QStringLiteral("United States"));
    EXPECT_EQ(parts(picker->draft()), "us/new_york/-/-");
    picker->back();
    tap(QStringLiteral("Germany"));
    EXPECT_EQ(parts(picker->draft()), "de/-/-/-");
    // Nothing has been stored in this test, so the draft differs from the stored state and the
    // label offers to use it.
    EXPECT_EQ(picker->confirmLabel(), QStringLiteral("Use this location"));
}

TEST_F(ResidentialPickerTest, WithoutTheCatalogueNetworksAreEmptyAndPlacesDropTheNetwork) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, std::nullopt, std::nullopt, comcast));
    // Must come before open(), since the picker builds its first rows from the catalogue while it
    // opens.
    catalogLoaded = false;
    open();
    // The stored network still opens the ISP tab, although no network can be listed. The empty
    // list gives the same message as a filter without matches.
    EXPECT_EQ(rows(), (Strings{"row:Any location in United States|Country-level targeting*", "tabs:",
                               "intro:ISPs available in United States. Pick one to only get IPs from that provider.",
                               "message:No ISPs match your search."}));
    // Without a catalogue nothing confirms that the place offers the network, so choosing the
    // place drops 7922 from the draft, even though the place itself is unchanged.
    tap(QStringLiteral("Any location in United States"));
    EXPECT_EQ(parts(picker->draft()), "us/-/-/-");
}

TEST_F(ResidentialPickerTest, ChipsAreKeyedByPartAndValueAndRemoveTheirParts) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, austin, GeoAsn(701, QStringLiteral("Verizon"))));
    open();
    // A chevron leads from one place part to the next narrower one; a plus sets off the network,
    // which is no part of the place. The value in the key makes a changed part a new chip.
    const Strings keys{"|country-us", "chevron|region-texas", "chevron|city-austin", "plus|asn-701"};
    EXPECT_EQ(chipKeys(), keys);
    EXPECT_EQ(picker->chips()[3].maxWidth, 170);
    // A keystroke rebuilds the bar with the same keys, so no chip pops in again.
    picker->setText(QStringLiteral("a"));
    EXPECT_EQ(chipKeys(), keys);

    // Removing a part takes the narrower places with it: without Texas, Austin goes too. The
    // network stays, now at country level.
    picker->removeChip(QStringLiteral("region"));
    EXPECT_EQ(parts(picker->draft()), "us/-/-/701");
    EXPECT_EQ(chipKeys(), (Strings{"|country-us", "plus|asn-701"}));
    // The country carries everything else, so removing it also removes the network and leaves the
    // random location.
    picker->removeChip(QStringLiteral("country"));
    EXPECT_TRUE(picker->draft().isEmpty());
    EXPECT_TRUE(picker->chips().isEmpty());
    EXPECT_EQ(picker->randomDraftText(), QStringLiteral("Random location worldwide"));
}

TEST_F(ResidentialPickerTest, KeepingTheStoredLocationClosesWithoutReconnecting) {
    signedIn({residentialPlan(QStringLiteral("res"))});
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, std::nullopt, std::nullopt));
    // Connected first, so that a newly applied location would show up as another engine call.
    testing::waitForTask(controller->connect());
    ASSERT_EQ(controller->connection().status(), ConnectionStatus::connected);
    // The baseline for the checks below, because connecting may already have applied a target.
    const auto applied = engine.applied.size();
    open();
    testing::SignalCount done(picker.get(), &ResidentialPickerPresenter::done);
    EXPECT_EQ(picker->confirmLabel(), QStringLiteral("Keep this location"));
    // The draft equals the stored target, so confirming only reports done and leaves the engine
    // alone.
    picker->confirm();
    waitDone(done, 1);
    EXPECT_EQ(engine.applied.size(), applied);
    // So does a tap on the row already selected.
    tap(QStringLiteral("Any city in Texas"));
    picker->confirm();
    waitDone(done, 2);
    EXPECT_EQ(engine.applied.size(), applied);

    tap(QStringLiteral("Austin"));
    EXPECT_EQ(picker->confirmLabel(), QStringLiteral("Use this location"));
    picker->confirm();
    waitDone(done, 3);
    // Exactly one more engine call: the changed draft is applied once, and the two earlier
    // confirmations added none.
    EXPECT_EQ(engine.applied.size(), applied + 1);
    EXPECT_EQ(stored(), "us/texas/austin/-");
    // The stored target has caught up with the draft, so the label changes back without a further
    // tap.
    EXPECT_EQ(picker->confirmLabel(), QStringLiteral("Keep this location"));
}

TEST_F(ResidentialPickerTest, CountryPoolChoosesCountriesOnlyAndAppliesAtOnce) {
    signedIn({residentialPlan(QStringLiteral("res"), ResidentialPool::country)});
    // More precise than the pool allows. Fitted to the country pool it becomes the United States
    // alone, which is the row selected below.
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, std::nullopt, std::nullopt));
    open();
    testing::SignalCount done(picker.get(), &ResidentialPickerPresenter::done);
    EXPECT_TRUE(picker->countryOnly());
    // With the full pool this target would open inside Texas; a country pool has no deeper level
    // to open.
    EXPECT_EQ(picker->level(), Level::countries);
    EXPECT_TRUE(picker->chips().isEmpty());
    EXPECT_EQ(picker->searchHint(), QStringLiteral("Search countries"));
    const auto shown = rows();
    EXPECT_EQ(shown[0], "note:Your Country Geo plan targets by country. Full Geo adds state, city and ISP targeting.");
    // No arrow at the end of the row: a tap applies the country instead of opening it.
    EXPECT_EQ(shown.back(), "row:United Kingdom|");
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), "row:United States|*") != shown.end());

    type(QStringLiteral("e"));
    for (const auto& row : picker->rows()) {
        EXPECT_EQ(row.pill, QStringLiteral("Country")) << row.title.toStdString();
    }
    // Clearing the text leaves the search and brings back the country list for the tap that
    // follows.
    type(QString());
    tap(QStringLiteral("Germany"));
    waitDone(done, 1);
    EXPECT_EQ(stored(), "de/-/-/-");
    EXPECT_EQ(picker->level(), Level::countries);
}

TEST_F(ResidentialPickerTest, NonGeoPoolShowsTheStoredFittedTargetAfterAChoice) {
    // Written straight to the store, before sign-in, so the Recent section has two targets that no
    // choice in this test made.
    testing::waitForTask(store->writeRecentTargets({ResidentialTarget(us, texas, std::nullopt, std::nullopt),
                                                    ResidentialTarget(de, std::nullopt, std::nullopt, std::nullopt)}));
    signedIn({residentialPlan(QStringLiteral("res"), ResidentialPool::nonGeo)});
    open();
    testing::SignalCount done(picker.get(), &ResidentialPickerPresenter::done);
    EXPECT_EQ(picker->poolLabelText(), QStringLiteral("Non-Geo"));
    // This is the country row under Popular. The recent German target is no longer shown by that
    // name, as it is fitted to the random location.
    tap(QStringLiteral("Germany"));
    waitDone(done, 1);
    // The controller fits the country away; the draft must not keep it.
    EXPECT_EQ(stored(), "-/-/-/-");
    EXPECT_TRUE(picker->draft().isEmpty());
    const auto shown = rows();
    EXPECT_EQ(shown[0],
              "note:Non-Geo plans use random IPs worldwide. Upgrade to Country Geo or Full Geo to pick a location.");
    EXPECT_EQ(shown[1], "row:Random location|Best available IP, anywhere*");
    // Both recent targets fit to the random location: one row.
    EXPECT_EQ(shown[2], "section:Recent(-1)");
    EXPECT_EQ(shown[3], "row:Random location|Worldwide · best available");
    EXPECT_EQ(shown[4], "section:Popular(-1)");
    // No country may look selected, although Germany was the row tapped.
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), "row:Germany|*") == shown.end());
}

TEST(OfferedRecentTargets, AreFittedUniqueAndAtMostThree) {
    const ResidentialTarget usTexas(us, texas, std::nullopt, std::nullopt);
    const ResidentialTarget usAustin(us, texas, austin, std::nullopt);
    const ResidentialTarget germany(de, std::nullopt, std::nullopt, std::nullopt);
    const ResidentialTarget usOnly(us, std::nullopt, std::nullopt, std::nullopt);
    const ResidentialTarget usNet(us, std::nullopt, std::nullopt, comcast);
    const std::vector<ResidentialTarget> recent{usTexas, usAustin, germany, usOnly, usNet};
    const auto describeTargets = [](const std::vector<ResidentialTarget>& targets) {
        Strings out;
        for (const auto& t : targets) {
            out.push_back(parts(t));
        }
        return out;
    };
    // Nothing is fitted away here and all five targets differ, so the limit alone cuts the list
    // after the third.
    EXPECT_EQ(describeTargets(offeredRecentTargets(recent, ResidentialPool::full)),
              (Strings{"us/texas/-/-", "us/texas/austin/-", "de/-/-/-"}));
    // Fitting comes before the comparison: the five become us, us, de, us, us, and dropping
    // repeats leaves two, in order of first appearance.
    EXPECT_EQ(describeTargets(offeredRecentTargets(recent, ResidentialPool::country)),
              (Strings{"us/-/-/-", "de/-/-/-"}));
    // All five lose every part and collapse into one empty target, which is kept as the random
    // location.
    EXPECT_EQ(describeTargets(offeredRecentTargets(recent, ResidentialPool::nonGeo)), Strings{"-/-/-/-"});
}

} // namespace
} // namespace korvane
