/*
 * Runs the ISP picker against a fake API and the real controller, and checks its rows as short
 * strings. A test sets the address list, signs in and shows a picker, which is handed over once
 * its first load has ended. Filters then act at once and are checked directly, whereas picking
 * stores through the controller and has to be waited for. The fake API's call count shows when the
 * list was loaded, and the engine's applied list shows whether a pick reconnected.
 */
#include "app/ui/screens/location/isp_picker.h"

#include "app/data/api.h"
#include "app/ui/testing/presenter_test_support.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::ispPlan;
using testing::PresenterHarness;
using testing::spinUntil;
using Strings = std::vector<std::string>;

IspIp ip(const char* id, const char* country, std::optional<QString> city, std::optional<qint64> asn, const char* isp) {
    return IspIp(IspIp::Fields{.id = QString::fromLatin1(id),
                               .country = QString::fromLatin1(country),
                               .city = std::move(city),
                               .asn = asn,
                               .isp = QString::fromLatin1(isp)});
}

// Sections read "section:title(count)" and addresses "row:title|subtitle", with a trailing "*" on
// the selected one.
constexpr auto describe = [](const QList<ListRow>& rows) { return testing::describeRows(rows); };

class IspPickerTest : public PresenterHarness {
protected:
    // A picker of the plan `id` over these addresses, once its list arrived.
    std::unique_ptr<IspPickerPresenter> show(const QString& id) {
        auto picker = std::make_unique<IspPickerPresenter>();
        picker->setApp(scope());
        // Set before completion, so the first build already loads for this id and the API is
        // called once.
        picker->setMembershipId(id);
        picker->componentComplete();
        // Waits out both states before the result: no rows at all, and the skeleton. What follows
        // is either sections with addresses or the empty row, so a failed load ends the wait too.
        EXPECT_TRUE(
            spinUntil([&] { return !picker->rows().isEmpty() && picker->rows()[0].kind != RowKind::skeleton; }));
        return picker;
    }
    std::unique_ptr<IspPickerPresenter> open(std::vector<IspIp> ips, QStringList countries = {QStringLiteral("us")}) {
        // Set before signing in, so it is in place for the first load. It copies the list and can
        // answer repeated loads, and it numbers the names as numberIspIps() does.
        api.ips.fallback = [ips] { return numberIspIps(ips); };
        signedIn({ispPlan(QStringLiteral("isp"), 12, std::move(countries))});
        return show(QStringLiteral("isp"));
    }
};

TEST_F(IspPickerTest, CountryControlOnlyForPlansOfSeveralCountries) {
    // Each plan claims 12 proxies, and the pill must say so whatever list the API returns.
    signedIn({ispPlan(QStringLiteral("none"), 12, {}), ispPlan(QStringLiteral("one"), 12, {QStringLiteral("us")}),
              ispPlan(QStringLiteral("two"), 12, {QStringLiteral("us"), QStringLiteral("de")})});
    const struct {
        const char* plan;
        Strings control;
    } cases[] = {
        {"none", {}},
        {"one", {}},
        {"two", {"all:All*", "us:US", "de:DE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        auto picker = show(QString::fromLatin1(c.plan));
        Strings control;
        for (const auto& choice : picker->countries()) {
            // Written as value:label, with "*" on the selected choice; "all" is selected at first
            // because it is the filter's default.
            control.push_back((choice.value + u':' + choice.label).toStdString() + (choice.selected ? "*" : ""));
        }
        EXPECT_EQ(control, c.control);
        EXPECT_EQ(picker->countPill(), QStringLiteral("12 IPs"));
    }
}

TEST_F(IspPickerTest, TextMatchesLabelCityAndTheAsNumber) {
    auto picker = open({
        ip("a", "us", QStringLiteral("Dallas"), 7922, "Comcast"),
        ip("b", "us", QStringLiteral("Dallas"), 79220, "Labs"),
        ip("c", "us", QStringLiteral("Austin"), 1922, "Other"),
        ip("d", "us", QStringLiteral("Austin"), std::nullopt, "Net922"),
        ip("e", "us", QStringLiteral("Boston"), std::nullopt, "Plain"),
        ip("f", "us", QStringLiteral("Austin"), 17922, "Far"),
    });
    // "922" is found inside the numbers 7922, 79220, 1922 and 17922, and in the label "Net922" of
    // an address without a number. With "as" in front, 17922 drops out, as "as17922" does not
    // contain "as7922".
    const struct {
        const char* text;
        Strings ids;
    } cases[] = {
        {"", {"a", "b", "c", "d", "e", "f"}},
        {"922", {"a", "b", "c", "d", "f"}},
        // "as" and the number: the number must begin with 7922.
        {"as7922", {"a", "b"}},
        {"  AS7922 ", {"a", "b"}},
        {"bost", {"e"}},
        {"LABS", {"b"}},
        // An address without a network is found only by label and city.
        {"as", {"a", "b", "c", "f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        picker->setSearch(QString::fromLatin1(c.text));
        Strings ids;
        for (const auto& row : picker->rows()) {
            if (row.kind == RowKind::place) {
                // Drops the "ip-" that row keys put before the address id.
                ids.push_back(row.key.mid(3).toStdString());
            }
        }
        // Grouping reorders the rows: by first appearance the cities give a, b, then c, d, f, then
        // e. Sorting leaves only the question of which addresses matched.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(IspPickerTest, GroupsByCountryAndCityInOrderOfFirstAppearanceWithNumberedNames) {
    // "c" joins "a" under Dallas although "b" stands between them, while "e", also in the US but
    // without a city, gets a section of its own. Only the repeated name Comcast is numbered.
    auto picker = open(
        {
            ip("a", "us", QStringLiteral("Dallas"), 7922, "Comcast"),
            ip("b", "de", std::nullopt, 3320, "Telekom"),
            ip("c", "us", QStringLiteral("Dallas"), 7922, "Comcast"),
            ip("d", "gb", std::nullopt, std::nullopt, "Arelion"),
            ip("e", "us", std::nullopt, 701, "Verizon"),
        },
        {QStringLiteral("us"), QStringLiteral("de"), QStringLiteral("gb")});
    EXPECT_EQ(describe(picker->rows()), (Strings{
                                            "section:Dallas(2)",
                                            "row:Comcast #1|Dallas · AS7922",
                                            "row:Comcast #2|Dallas · AS7922",
                                            "section:DE(1)",
                                            "row:Telekom|DE · AS3320",
                                            "section:GB(1)",
                                            "row:Arelion|GB",
                                            "section:US(1)",
                                            "row:Verizon|US · AS701",
                                        }));
    picker->setCountryFilter(QStringLiteral("de"));
    EXPECT_EQ(describe(picker->rows()), (Strings{"section:DE(1)", "row:Telekom|DE · AS3320"}));
    // The "de" filter is still set, and the text narrows further what it left.
    picker->setSearch(QStringLiteral("nothing"));
    EXPECT_EQ(describe(picker->rows()), (Strings{"empty:No IPs match"}));
}

TEST_F(IspPickerTest, RowsEnterEighteenMillisecondsApartUpTo288) {
    std::vector<IspIp> ips;
    for (int i = 0; i < 20; ++i) {
        // The temporary byte arrays live until the end of the full statement, and ip() copies them
        // into strings, so the raw pointers are good for long enough.
        ips.push_back(ip(QString::number(i).toLatin1().constData(), "us", QStringLiteral("Dallas"), 7922,
                         QString::number(i).toLatin1().constData()));
    }
    auto picker = open(ips);
    std::vector<int> delays;
    for (const auto& row : picker->rows()) {
        if (row.kind == RowKind::place) {
            delays.push_back(row.delay);
        }
    }
    // Stops the test if rows are missing, since the checks below index up to 19.
    ASSERT_EQ(delays.size(), 20U);
    EXPECT_EQ(delays[0], 0);
    EXPECT_EQ(delays[1], 18);
    EXPECT_EQ(delays[15], 270);
    // 16 × 18 = 288 is the longest delay; the row at 19 would otherwise wait 342 ms.
    EXPECT_EQ(delays[16], 288);
    EXPECT_EQ(delays[19], 288);
}

TEST_F(IspPickerTest, FiltersNeverReloadAndANewMembershipDoes) {
    auto picker = open({ip("a", "us", QStringLiteral("Dallas"), 7922, "Comcast")});
    EXPECT_EQ(api.ips.calls, 1);
    // Matches no address, so the rows become the empty state; clearing the text later must bring
    // them back from the list already loaded.
    picker->setSearch(QStringLiteral("x"));
    picker->setCountryFilter(QStringLiteral("us"));
    picker->setSearch(QString());
    EXPECT_EQ(api.ips.calls, 1);
    // The signed-in user has no plan of this id. The load depends on the id alone, so the second
    // call is made all the same.
    picker->setMembershipId(QStringLiteral("other"));
    EXPECT_EQ(api.ips.calls, 2);
}

TEST_F(IspPickerTest, ALoadThatFailsShowsTheEmptyState) {
    // The pushed answer is used before the fallback that open() sets, so the first load throws.
    // The picker treats the missing list as an empty one.
    api.ips.push([]() -> std::vector<IspIp> { throw ApiException(ApiErrorCode::network, QStringLiteral("offline")); });
    auto picker = open({});
    EXPECT_EQ(describe(picker->rows()), (Strings{"empty:No IPs match"}));
    EXPECT_EQ(picker->rows()[0].subtitle, QStringLiteral("Try a different city, carrier or ASN."));
}

TEST_F(IspPickerTest, PickingStoresTheAddressAndTheStoredOneOnlyCloses) {
    auto picker =
        open({ip("a", "us", QStringLiteral("Dallas"), 7922, "Comcast"), ip("b", "us", std::nullopt, 701, "Verizon")});
    // `done` is the sign that a pick has finished, so each step below waits for the next count.
    testing::SignalCount done(picker.get(), &IspPickerPresenter::done);
    picker->pick(QStringLiteral("ip-a"));
    ASSERT_TRUE(spinUntil([&] { return done.count() == 1; }));
    ASSERT_TRUE(controller->targetFor(QStringLiteral("isp")) && controller->targetFor(QStringLiteral("isp"))->isp());
    EXPECT_EQ(controller->targetFor(QStringLiteral("isp"))->isp()->ip().id(), QStringLiteral("a"));
    // Row 0 is the Dallas section, so the picked address is at 1; its "*" shows that the rows were
    // rebuilt after storing.
    EXPECT_EQ(describe(picker->rows())[1], "row:Comcast|Dallas · AS7922*");

    testing::waitForTask(controller->connect());
    ASSERT_EQ(controller->connection().status(), ConnectionStatus::connected);
    // The baseline once connected: picking the stored address must leave it as it is, and picking
    // another must add exactly one.
    const auto applied = engine.applied.size();
    // The address already stored: closing must not reconnect with a new session.
    picker->pick(QStringLiteral("ip-a"));
    ASSERT_TRUE(spinUntil([&] { return done.count() == 2; }));
    // Settling first gives an unwanted reconnect time to show up in the engine's list before it is
    // counted.
    EXPECT_TRUE(spinUntil([&] { return controller->settled(); }));
    EXPECT_EQ(engine.applied.size(), applied);
    // Another address reconnects to it.
    picker->pick(QStringLiteral("ip-b"));
    // Both conditions are needed: `done` reports the stored choice, and settling means that the
    // reconnect it caused has ended.
    ASSERT_TRUE(spinUntil([&] { return done.count() == 3 && controller->settled(); }));
    EXPECT_EQ(engine.applied.size(), applied + 1);
    EXPECT_EQ(engine.applied.back().username(), "b");
}

} // namespace
} // namespace korvane
