/*
 * Runs the geo catalogue against three kinds of input: a small literal document, files written to
 * a temporary directory, and the asset that ships with the app. The first group parses the literal
 * once and then compares search hits, city lists and network lists, rendered as short strings so
 * that one comparison covers both content and order. The malformed-input tests start from that
 * same literal and break one part at a time. The load tests give a SharedLoad its own path, so
 * their outcomes stay apart from the process-wide load. The asset tests use that process-wide load
 * and therefore share one catalogue, whichever of them runs first.
 */
#include "app/data/geo_catalog.h"

#include "app/base/json.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace korvane {
namespace {

using testing::waitForTask;

// Two regions of the US share the slug "texas"; Dallas and Buffalo are named
// by no rank pair; 64999 is missing from the names table; 7922 serves two
// countries and 79220 shares its leading digits.
constexpr const char* fixtureJson = R"({
  "isps": {"7922": "Comcast Cable", "79220": "Comcast Labs", "701": "Verizon", "3320": "Deutsche Telekom"},
  "countries": [
    {"code": "us", "name": "United States", "isps": [7922, 79220, 701, 64999],
     "regions": [
       {"name": "Texas", "isps": [7922],
        "cities": [{"name": "Austin", "isps": [701]}, {"name": "Dallas", "isps": []}]},
       {"name": "New York", "isps": [],
        "cities": [{"name": "New York City", "isps": []}, {"name": "Buffalo", "isps": []}]},
       {"name": "  texas ", "isps": [701],
        "cities": [{"name": "El Paso", "isps": [64999]}]}
     ],
     "cityRank": [[1, 0], [0, 0], [2, 0]]},
    {"code": "br", "name": "Brazil", "isps": [7922],
     "regions": [{"name": "São Paulo", "isps": [],
                  "cities": [{"name": "São Paulo", "isps": []}, {"name": "Santos", "isps": []}]}],
     "cityRank": [[0, 0], [0, 1]]},
    {"code": "de", "name": "Germany", "isps": [3320],
     "regions": [{"name": "Bavaria", "isps": [], "cities": [{"name": "7922 Junction", "isps": []}]}],
     "cityRank": [[0, 0]]}
  ]
})";

// Parsed on the first call and shared by the tests that only read it. If the parse throws, the
// static stays uninitialised and the next caller tries again, so a broken fixture shows up in each
// test that asks for it.
const GeoCatalog& fixture() {
    static const GeoCatalog catalog = GeoCatalog::parse(QByteArray(fixtureJson));
    return catalog;
}

// "kind:most precise name@country" for one hit.
std::string describe(const GeoSearchResult& hit) {
    // Starts from the country and is replaced by the most precise part that is set. The order of
    // the checks matters: a city hit carries its region too, so asking for the region first would
    // print "Texas" for Austin.
    QString name = hit.country.name();
    if (hit.asn) {
        name = hit.asn->name();
    } else if (hit.city) {
        name = hit.city->name();
    } else if (hit.region) {
        name = hit.region->name();
    }
    // "GeoHitKind." is 11 characters long, so mid(11) turns "GeoHitKind.city" into "city", and the
    // hit for El Paso reads "city:El Paso@us".
    return (toString(hit.kind).mid(11) + u':' + name + u'@' + hit.country.code()).toStdString();
}

// Keeps the order of the hits, so comparing the result with an expected list checks the ranking as
// well as the set.
std::vector<std::string> describe(const std::vector<GeoSearchResult>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) {
        out.push_back(describe(hit));
    }
    return out;
}

// Works for countries, regions, cities and networks alike, as it needs nothing but name(). Names
// come out as stored, with spaces: the third US region stays "  texas ".
template <typename T>
std::vector<std::string> names(const std::vector<T>& places) {
    std::vector<std::string> out;
    for (const auto& place : places) {
        out.push_back(place.name().toStdString());
    }
    return out;
}

using Strings = std::vector<std::string>;

// The expected lists spell out the ranking: names that begin with the query come before names that
// merely contain it, and within both halves the kinds follow the order of GeoHitKind. For "e", El
// Paso leads although it is a city, and it is not repeated among the cities that contain an "e".
// Inside one group the hits keep the order of the document.
TEST(GeoCatalog, SearchGroupsHitsByMatchAndKind) {
    const struct {
        const char* query;
        Strings hits;
    } cases[] = {
        {"   ", {}},
        // Begins-with groups first (city "El Paso"), then contains groups.
        {"e",
         {"city:El Paso@us", "country:United States@us", "country:Germany@de", "region:Texas@us", "region:New York@us",
          "region:  texas @us", "city:New York City@us", "asn:Comcast Cable@us", "asn:Verizon@us",
          "asn:Comcast Cable@br", "asn:Deutsche Telekom@de"}},
        {"  NEW york ", {"region:New York@us", "city:New York City@us"}},
        // A number finds networks by number, once per country, and places by name.
        {"7922", {"city:7922 Junction@de", "asn:Comcast Cable@us", "asn:Comcast Labs@us", "asn:Comcast Cable@br"}},
        {"AS7922", {"asn:Comcast Cable@us", "asn:Comcast Labs@us", "asn:Comcast Cable@br"}},
        {"as7922", {"asn:Comcast Cable@us", "asn:Comcast Labs@us", "asn:Comcast Cable@br"}},
        {"as 7922", {}},
        {"79220", {"asn:Comcast Labs@us"}},
        // A network without a name is known as "AS" and its number.
        {"as64999", {"asn:AS64999@us"}},
        {"AS64", {"asn:AS64999@us"}},
        // No accent folding in the search.
        {"sao", {}},
        {"são", {"region:São Paulo@br", "city:São Paulo@br"}},
        // A city that no rank pair names is still found.
        {"dallas", {"city:Dallas@us"}},
    };
    // The queries are UTF-8 literals, hence fromUtf8: read as Latin-1, "são" would become four
    // characters and match nothing. The trace names the query of a failing row, and the
    // expectation lets the remaining rows run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(describe(fixture().search(QString::fromUtf8(c.query))), c.hits);
    }
}

// A city hit has to carry the region it lies in, while a network hit has a country and a network
// but neither region nor city.
TEST(GeoCatalog, SearchResultCarriesThePartsOfItsKind) {
    const auto hits = fixture().search(QStringLiteral("austin"));
    ASSERT_EQ(hits.size(), 1U);
    EXPECT_EQ(hits[0].kind, GeoHitKind::city);
    EXPECT_EQ(hits[0].country.code(), QStringLiteral("us"));
    // Stops the test here if a part is missing, because the lines below dereference both
    // optionals.
    ASSERT_TRUE(hits[0].region && hits[0].city);
    EXPECT_EQ(hits[0].region->slug(), QStringLiteral("texas"));
    EXPECT_EQ(hits[0].city->slug(), QStringLiteral("austin"));
    EXPECT_EQ(hits[0].city->regionSlug(), QStringLiteral("texas"));
    EXPECT_FALSE(hits[0].asn);

    // 701 is listed by the US, by the second "texas" region and by Austin, yet it is found once:
    // networks are indexed per country. The numbers 7922, 79220 and 64999 do not begin with 701,
    // so they stay out.
    const auto networks = fixture().search(QStringLiteral("701"));
    ASSERT_EQ(networks.size(), 1U);
    EXPECT_EQ(networks[0].kind, GeoHitKind::asn);
    EXPECT_FALSE(networks[0].region || networks[0].city);
    ASSERT_TRUE(networks[0].asn);
    EXPECT_EQ(networks[0].asn->asn(), 701);
    EXPECT_EQ(toString(GeoHitKind::asn), QStringLiteral("GeoHitKind.asn"));
}

// The cap counts hits over all groups together, not per group. The query "a" would match the
// country, 60 regions and 60 cities by their beginning and Lava by its inside, 122 names in all,
// of which 50 come back.
TEST(GeoCatalog, SearchStopsAtFiftyHitsAcrossGroups) {
    // 60 regions beginning with "a" fill the cap after the country: the city
    // group and every contains group are cut off entirely.
    Json country = {{"code", "aa"},
                    {"name", "Arcadia"},
                    {"isps", Json::array()},
                    {"regions", Json::array()},
                    {"cityRank", Json::array()}};
    // Gives each region one city with the same number, so the city group would have 60 hits of its
    // own if the cap left room for it.
    for (int i = 0; i < 60; ++i) {
        country["regions"].push_back({{"name", "Amber " + std::to_string(i)},
                                      {"isps", Json::array()},
                                      {"cities", {{{"name", "Ash " + std::to_string(i)}, {"isps", Json::array()}}}}});
    }
    // "Lava" holds an "a" but does not begin with one. That puts it in a contains group, which the
    // first query cuts off and the query "ava" reaches.
    country["regions"].push_back({{"name", "Lava"}, {"isps", Json::array()}, {"cities", Json::array()}});
    const Json doc = {{"isps", Json::object()}, {"countries", {country}}};
    const GeoCatalog catalog = GeoCatalog::parse(QByteArray::fromStdString(doc.dump()));

    const auto hits = describe(catalog.search(QStringLiteral("a")));
    ASSERT_EQ(hits.size(), 50U);
    // The country takes the first place and leaves 49 for the regions, Amber 0 to Amber 48. Amber
    // 49 would be hit number 51.
    EXPECT_EQ(hits.front(), "country:Arcadia@aa");
    EXPECT_EQ(hits[1], "region:Amber 0@aa");
    EXPECT_EQ(hits.back(), "region:Amber 48@aa");

    // Below the cap the later groups do show.
    const auto contains = describe(catalog.search(QStringLiteral("ava")));
    EXPECT_EQ(contains, Strings{"region:Lava@aa"});
    // Ash 5 and Ash 50 to Ash 59 begin with the query, 1 + 10 = 11 hits. Being under the cap, the
    // city group now appears in full.
    EXPECT_EQ(catalog.search(QStringLiteral("ash 5")).size(), 11U);
}

// The rank list decides both membership and order, so a city without a rank pair is missing here
// even though search finds it.
TEST(GeoCatalog, CitiesListOnlyRankedCitiesInRankOrder) {
    const auto& geo = fixture();
    // The pairs are region index and city index. [1, 0] is New York City, [0, 0] is Austin and [2,
    // 0] is El Paso, which gives this order although Texas stands first in the document. Dallas,
    // at [0, 1], and Buffalo, at [1, 1], have no pair.
    EXPECT_EQ(names(geo.cities(QStringLiteral("us"))), (Strings{"New York City", "Austin", "El Paso"}));
    // Both regions with the slug "texas" count.
    EXPECT_EQ(names(geo.cities(QStringLiteral("us"), QStringLiteral("texas"))), (Strings{"Austin", "El Paso"}));
    EXPECT_EQ(names(geo.cities(QStringLiteral("us"), QStringLiteral("new_york"))), Strings{"New York City"});
    // A country code that the catalogue lacks gives an empty list, not an error. The same holds
    // for regions further down, where the result is a reference to an empty list.
    EXPECT_TRUE(geo.cities(QStringLiteral("xx")).empty());
    // Regions that share a slug stay separate entries with their own names, in document order.
    // Merging them by slug would also shift the region indexes that the rank pairs rely on.
    EXPECT_EQ(names(geo.regions(QStringLiteral("us"))), (Strings{"Texas", "New York", "  texas "}));
    EXPECT_TRUE(geo.regions(QStringLiteral("xx")).empty());
    // The slug is folded: "São Paulo" loses its accent, its capitals and its space and becomes
    // "sao_paulo". The name itself keeps its accent, which is why the search for "sao" finds
    // nothing.
    EXPECT_EQ(geo.regions(QStringLiteral("br"))[0].slug(), QStringLiteral("sao_paulo"));
    EXPECT_EQ(names(geo.countries()), (Strings{"United States", "Brazil", "Germany"}));
}

// Country, region and city have separate network lists, and the arguments select one of them. The
// lists are not merged, so a city's answer can lack networks that its country has.
TEST(GeoCatalog, IspsAnswerForTheMostPrecisePlace) {
    const auto& geo = fixture();
    const auto numbers = [](const std::vector<GeoAsn>& list) {
        std::vector<qint64> out;
        for (const auto& asn : list) {
            out.push_back(asn.asn());
        }
        return out;
    };
    using N = std::vector<qint64>;
    const QString us = QStringLiteral("us");
    const QString texas = QStringLiteral("texas");
    EXPECT_EQ(numbers(geo.isps(us)), (N{7922, 79220, 701, 64999}));
    // The later region with the shared slug wins the shared key.
    EXPECT_EQ(numbers(geo.isps(us, texas)), N{701});
    // Austin lies in the first "texas" region and El Paso in the second. Their city keys differ,
    // so both stay reachable under the shared region slug.
    EXPECT_EQ(numbers(geo.isps(us, texas, QStringLiteral("austin"))), N{701});
    EXPECT_EQ(numbers(geo.isps(us, texas, QStringLiteral("el_paso"))), N{64999});
    // A city without a region is not looked up: the answer is the country's four networks and not
    // Austin's single 701. City names can repeat across regions, so the city alone would not
    // identify a place.
    EXPECT_EQ(numbers(geo.isps(us, std::nullopt, QStringLiteral("austin"))), numbers(geo.isps(us)));
    // An unknown region in a known country is empty as well. There is no fallback to the country's
    // list, so callers can tell the two apart.
    EXPECT_TRUE(geo.isps(us, QStringLiteral("ohio")).empty());
    EXPECT_TRUE(geo.isps(QStringLiteral("xx")).empty());

    EXPECT_EQ(geo.isps(us)[3].name(), QStringLiteral("AS64999"));
    EXPECT_EQ(geo.isps(us, texas, QStringLiteral("el_paso"))[0].name(), QStringLiteral("AS64999"));
    EXPECT_EQ(geo.asnNames().value(7922), QStringLiteral("Comcast Cable"));
    // The "AS" name is made for the lists and does not enter the names table.
    // HttpKorvaneApi::ispIps depends on this: a number missing from asnNames() is what makes it
    // ask the service for a name.
    EXPECT_FALSE(geo.asnNames().contains(64999));
}

// The parse accepts a document whole or not at all. Each row breaks one rule and expects
// GeoCatalogError, so a different exception type, such as one from the JSON library, fails the
// row.
TEST(GeoCatalog, ParseRejectsEveryMalformedPart) {
    const Json valid = Json::parse(fixtureJson);
    using Edit = std::function<void(Json&)>;
    // The explicit Json& return type is needed. With a deduced type the lambda would return a
    // copy, the edits would be lost, and the rows would parse a valid document.
    const auto us = [](Json& doc) -> Json& { return doc["countries"][0]; };
    const struct {
        const char* label;
        Edit edit;
    } cases[] = {
        {"top level is a list", [](Json& doc) { doc = Json::array(); }},
        {"no isps table", [](Json& doc) { doc.erase("isps"); }},
        {"isps table is a list", [](Json& doc) { doc["isps"] = Json::array(); }},
        {"no countries", [](Json& doc) { doc.erase("countries"); }},
        {"countries is an object", [](Json& doc) { doc["countries"] = Json::object(); }},
        {"network key with prefix", [](Json& doc) { doc["isps"]["as5"] = "x"; }},
        {"network key with trailing text", [](Json& doc) { doc["isps"]["12x"] = "x"; }},
        {"empty network key", [](Json& doc) { doc["isps"][""] = "x"; }},
        {"network name not text", [](Json& doc) { doc["isps"]["5"] = 5; }},
        {"country not an object", [](Json& doc) { doc["countries"][1] = "br"; }},
        {"no code", [&](Json& doc) { us(doc).erase("code"); }},
        {"code not text", [&](Json& doc) { us(doc)["code"] = 840; }},
        {"no name", [&](Json& doc) { us(doc).erase("name"); }},
        {"no country isps", [&](Json& doc) { us(doc).erase("isps"); }},
        {"network number as text", [&](Json& doc) { us(doc)["isps"][0] = "7922"; }},
        {"network number with fraction", [&](Json& doc) { us(doc)["isps"][0] = 7922.5; }},
        {"network number past 64 bits", [&](Json& doc) { us(doc)["isps"][0] = 18446744073709551615ULL; }},
        {"code is a list", [&](Json& doc) { us(doc)["code"] = Json::array({"us"}); }},
        {"no regions", [&](Json& doc) { us(doc).erase("regions"); }},
        {"region not an object", [&](Json& doc) { us(doc)["regions"][1] = Json::array(); }},
        {"city not an object", [&](Json& doc) { us(doc)["regions"][0]["cities"][0] = "Austin"; }},
        {"region without name", [&](Json& doc) { us(doc)["regions"][1].erase("name"); }},
        {"region without isps", [&](Json& doc) { us(doc)["regions"][1].erase("isps"); }},
        {"region without cities", [&](Json& doc) { us(doc)["regions"][1].erase("cities"); }},
        {"city name not text", [&](Json& doc) { us(doc)["regions"][0]["cities"][1]["name"] = nullptr; }},
        {"city without isps", [&](Json& doc) { us(doc)["regions"][0]["cities"][1].erase("isps"); }},
        {"no cityRank", [&](Json& doc) { us(doc).erase("cityRank"); }},
        {"rank entry not a pair", [&](Json& doc) { us(doc)["cityRank"][0] = Json::array({1}); }},
        {"rank entry of three",
         [&](Json& doc) {
             us(doc)["cityRank"][0] = Json::array({1, 0, 0});
         }},
        {"rank index as text",
         [&](Json& doc) {
             us(doc)["cityRank"][0] = Json::array({"1", 0});
         }},
        {"region index past the end",
         [&](Json& doc) {
             // The US has three regions, indexes 0 to 2, so 3 is the first index past the end and
             // catches a bound that is off by one.
             us(doc)["cityRank"][0] = Json::array({3, 0});
         }},
        {"negative region index",
         [&](Json& doc) {
             us(doc)["cityRank"][0] = Json::array({-1, 0});
         }},
        {"city index past the end",
         [&](Json& doc) {
             // Region 2 holds only El Paso, at city index 0. City 1 is therefore out of range
             // there, although it would be valid in regions 0 and 1: the bound has to come from
             // the region the pair names.
             us(doc)["cityRank"][0] = Json::array({2, 1});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy per row keeps one edit from leaking into the next, which would let a row
        // pass because of an earlier row's damage.
        Json doc = valid;
        c.edit(doc);
        EXPECT_THROW((void)GeoCatalog::parse(QByteArray::fromStdString(doc.dump())), GeoCatalogError);
    }
    // These texts are no single complete JSON document. The last one begins with a valid
    // catalogue, so it checks that the parse goes on to the end of the input and does not stop at
    // the closing brace.
    for (const char* text : {"", "{", "not json", "{\"isps\": {}, \"countries\": []} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)GeoCatalog::parse(QByteArray(text)), GeoCatalogError);
    }
    // The brackets balance and sit under an unknown key, so depth is the one thing wrong here. A
    // parser or skipper that recursed per level without a limit could run out of stack; the test
    // wants an ordinary GeoCatalogError.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_THROW(
        (void)GeoCatalog::parse(QByteArray::fromStdString(R"({"extra":)" + deep + R"(,"isps": {}, "countries": []})")),
        GeoCatalogError);
    // Empty tables are valid: the keys have to be present, their contents may be empty.
    EXPECT_TRUE(GeoCatalog::parse(QByteArray(R"({"isps": {}, "countries": []})")).countries().empty());
}

// JSON objects have no fixed key order, so nothing may depend on "code" preceding "regions" or on
// "isps" preceding "countries". Here the rank pairs come before the regions they index, and the
// unknown "extra" hides an "isps" of the wrong type that has to be skipped with it.
TEST(GeoCatalog, ParseTakesKeysInAnyOrderAndSkipsUnknownOnes) {
    const GeoCatalog geo = GeoCatalog::parse(QByteArray(R"({
      "countries": [{"cityRank": [[0, 0]], "extra": {"a": [1, {"isps": "x"}]},
                     "regions": [{"cities": [{"isps": [5], "name": "Town"}], "isps": [], "name": "Shire"}],
                     "isps": [5], "name": "Land", "code": "ld"}],
      "isps": {"5": "Five Net"}, "version": [3]})"));
    ASSERT_EQ(geo.countries().size(), 1U);
    EXPECT_EQ(geo.countries()[0].code(), QStringLiteral("ld"));
    EXPECT_EQ(names(geo.cities(QStringLiteral("ld"))), Strings{"Town"});
    // The names table came after the lists that use it.
    EXPECT_EQ(names(geo.isps(QStringLiteral("ld"))), Strings{"Five Net"});
    // The city's list, like the country's, was read before the names table, so its networks also
    // need their names filled in afterwards.
    EXPECT_EQ(names(geo.isps(QStringLiteral("ld"), QStringLiteral("shire"), QStringLiteral("town"))),
              Strings{"Five Net"});
}

TEST(GeoCatalog, ErrorNamesWhereTheAssetIsWrong) {
    Json doc = Json::parse(fixtureJson);
    // Region 2 exists but has one city, so city 7 is the wrong half of the pair. The expected text
    // gives the path to the country, the position in the rank list, the bad index and the count it
    // exceeded.
    doc["countries"][0]["cityRank"][2] = Json::array({2, 7});
    try {
        (void)GeoCatalog::parse(QByteArray::fromStdString(doc.dump()));
        FAIL() << "no error";
    } catch (const GeoCatalogError& error) {
        EXPECT_STREQ(error.what(), "geo catalogue: countries[0]: \"cityRank\"[2] names city 7 of 1 in region 2");
    }
}

// Replaces a file of that name if there is one. The QFile closes when the function returns, so the
// bytes are flushed before a load opens the path.
QString writeFile(const testing::TempDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = QString::fromStdString((dir / name).string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Takes three tasks from one load before waiting for any of them, then a further one after the
// file is gone. Equal pointers show that a single catalogue was built, where equal contents could
// also come from two reads.
TEST(GeoCatalogLoad, CallersShareOneLoadAndItsResult) {
    const testing::TempDir dir;
    const QString path = writeFile(dir, "catalog.json", QByteArray(fixtureJson));
    GeoCatalog::SharedLoad load(path);
    EXPECT_EQ(load.loaded(), nullptr);

    // The boot starts the load and drops its task without waiting.
    (void)load.get();
    auto first = load.get();
    auto second = load.get();
    // The caller that starts the load is not held up by it.
    EXPECT_EQ(load.loaded(), nullptr);
    const GeoCatalog* a = waitForTask(std::move(first));
    const GeoCatalog* b = waitForTask(std::move(second));
    // The catalogue is dereferenced below, so a null pointer has to end the test here.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(load.loaded(), a);
    EXPECT_EQ(a->countries().size(), 3U);

    // No reload: the file is not read again.
    QFile::remove(path);
    EXPECT_EQ(waitForTask(load.get()), a);
}

// The load's error text, or "" when it succeeded.
std::string failureOf(GeoCatalog::SharedLoad& load) {
    // Catches just the catalogue's own error type. Another exception leaves the function and fails
    // the test, so it cannot be mistaken for an empty message, which stands for success.
    try {
        (void)waitForTask(load.get());
    } catch (const GeoCatalogError& error) {
        return error.what();
    }
    return std::string();
}

TEST(GeoCatalogLoad, AFailedLoadFailsEveryCallerTheSameWay) {
    const testing::TempDir dir;
    const struct {
        const char* label;
        // Without content no file is written, and the load gets a path that does not exist.
        std::optional<QByteArray> content;
        const char* message;
    } cases[] = {
        {"missing file", std::nullopt, "geo catalogue: cannot read "},
        {"not JSON", QByteArray("{\"isps\":"), "geo catalogue: not JSON"},
        {"top level list", QByteArray("[]"), "geo catalogue: the top level is not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path =
            c.content ? writeFile(dir, c.label, *c.content) : QString::fromStdString((dir / "absent.json").string());
        GeoCatalog::SharedLoad load(path);
        std::string firstError;
        // The first round records the message and the second has to repeat it. In the missing-file
        // row the good file written in between lands on the very path that failed, so a load that
        // tried again would succeed and return an empty text.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string error = failureOf(load);
            if (attempt == 0) {
                firstError = error;
            }
            EXPECT_EQ(error, firstError);
            // A later good file changes nothing: there is no retry.
            writeFile(dir, "absent.json", QByteArray(fixtureJson));
        }
        // Compares the beginning only, since the message for an unreadable file goes on with more
        // text after "cannot read ".
        EXPECT_TRUE(QString::fromStdString(firstError).startsWith(QString::fromUtf8(c.message))) << firstError;
        EXPECT_EQ(load.loaded(), nullptr);
        QFile::remove(path);
    }
}

// Checks the real asset for properties, not exact contents, so that updated data does not break
// the test. The second load() has to give the same pointer as the first.
TEST(GeoCatalogAsset, ShippedCatalogueLoadsWithTheShapeTheScreensNeed) {
    const GeoCatalog* geo = waitForTask(GeoCatalog::load());
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(GeoCatalog::loaded(), geo);
    EXPECT_EQ(waitForTask(GeoCatalog::load()), geo);

    const QRegularExpression code(QStringLiteral("^[a-z]{2}$"));
    EXPECT_GT(geo->countries().size(), 200U);
    for (const GeoCountry& country : geo->countries()) {
        SCOPED_TRACE(country.code().toStdString());
        EXPECT_TRUE(code.match(country.code()).hasMatch());
        EXPECT_FALSE(country.name().trimmed().isEmpty());
        // Slugs are lookup keys and reach the gateway, so a name that folds to nothing would make
        // its region impossible to select.
        for (const GeoRegion& region : geo->regions(country.code())) {
            EXPECT_FALSE(region.slug().isEmpty()) << region.name().toStdString();
        }
        for (const GeoCity& city : geo->cities(country.code())) {
            EXPECT_FALSE(city.slug().isEmpty()) << city.name().toStdString();
            EXPECT_FALSE(city.slug().contains(u'-'));
        }
    }

    const QString us = QStringLiteral("us");
    EXPECT_FALSE(geo->isps(us).empty());
    EXPECT_FALSE(geo->cities(us, QStringLiteral("texas")).empty());
    // The exact number has to come first and in the US. As the fixture shows, longer numbers
    // beginning with 7922 match too, so this also depends on the order of the asset's lists.
    const auto hits = geo->search(QStringLiteral("AS7922"));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].kind, GeoHitKind::asn);
    EXPECT_EQ(hits[0].asn->asn(), 7922);
    EXPECT_EQ(hits[0].country.code(), us);
}

// The region source writes some names without their accents; the asset keeps
// them, and the slugs that reach the gateway stay the folded ones.
TEST(GeoCatalogAsset, RegionNamesKeepTheirAccents) {
    const GeoCatalog* geo = waitForTask(GeoCatalog::load());
    ASSERT_NE(geo, nullptr);
    const struct {
        const char* country;
        const char* slug;
        const char* name;
    } cases[] = {
        {"de", "baden_wurttemberg", "Baden-Württemberg"},
        {"cz", "vysocina", "Vysočina"},
        {"tr", "canakkale", "Çanakkale"},
        {"ar", "cordoba", "Córdoba"},
        {"jp", "hokkaido", "Hokkaidō"},
        {"vn", "quang_ngai", "Quảng Ngãi"},
    };
    // Finds a region by its folded slug and then compares the accented name, so both spellings are
    // checked on the same entry. The expected names are UTF-8 literals, while slugs and country
    // codes are plain ASCII.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slug);
        const auto& regions = geo->regions(QString::fromLatin1(c.country));
        const auto found = std::find_if(regions.begin(), regions.end(),
                                        [&](const GeoRegion& r) { return r.slug() == QLatin1String(c.slug); });
        // The iterator is dereferenced next, so a missing slug has to stop the test here.
        ASSERT_NE(found, regions.end());
        EXPECT_EQ(found->name(), QString::fromUtf8(c.name));
    }
    // cities() returns by value, and binding the result to a const reference keeps that list alive
    // to the end of the test. It holds ranked cities only, so Köln needs a rank pair as well as
    // its umlaut.
    const auto& german = geo->cities(QStringLiteral("de"));
    EXPECT_TRUE(std::any_of(german.begin(), german.end(),
                            [](const GeoCity& city) { return city.name() == QString::fromUtf8("Köln"); }));
}

} // namespace
} // namespace korvane
