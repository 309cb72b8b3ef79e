#include "app/data/geo_catalog.h"

#include "app/assets/assets.h"
#include "app/data/format.h"
#include "app/data/json.h"

#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <array>
#include <charconv>
#include <limits>
#include <string>

namespace korvane {

namespace {

const QString kAsPrefix = QStringLiteral("as");

QString text(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// "^(as)?\d+$" over the trimmed, lower-cased query.
bool isNetworkNumber(QStringView query)
{
    if (query.startsWith(kAsPrefix))
        query = query.mid(kAsPrefix.size());
    if (query.isEmpty())
        return false;
    for (const QChar ch : query) {
        if (ch < u'0' || ch > u'9')
            return false;
    }
    return true;
}

} // namespace

QString toString(GeoHitKind kind)
{
    switch (kind) {
    case GeoHitKind::country:
        return QStringLiteral("GeoHitKind.country");
    case GeoHitKind::region:
        return QStringLiteral("GeoHitKind.region");
    case GeoHitKind::city:
        return QStringLiteral("GeoHitKind.city");
    case GeoHitKind::asn:
        return QStringLiteral("GeoHitKind.asn");
    }
    return {};
}

// Builds the catalogue in one pass over the decoded asset; every shape error
// names where in the document it is.
class GeoCatalog::Parser final {
public:
    explicit Parser(GeoCatalog& catalog) : catalog_(catalog) {}

    void run(const Json& doc)
    {
        if (!doc.is_object())
            fail("the top level is not an object");
        readNames(member(doc, "isps", Json::value_t::object));
        const Json& countries = member(doc, "countries", Json::value_t::array);
        catalog_.countries_.reserve(countries.size());
        for (country_ = 0; country_ < countries.size(); ++country_)
            readCountry(countries[country_]);
        country_ = npos;
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    [[noreturn]] void fail(const std::string& what) const
    {
        std::string where;
        if (country_ != npos)
            where += "countries[" + std::to_string(country_) + "]";
        if (region_ != npos)
            where += ".regions[" + std::to_string(region_) + "]";
        if (city_ != npos)
            where += ".cities[" + std::to_string(city_) + "]";
        throw GeoCatalogError("geo catalogue: " + (where.empty() ? what : where + ": " + what));
    }

    const Json& member(const Json& object, const char* key, Json::value_t type) const
    {
        if (!object.is_object())
            fail(std::string("an entry is not an object where \"") + key + "\" is expected");
        const auto it = object.find(key);
        if (it == object.end())
            fail(std::string("\"") + key + "\" is missing");
        if (it->type() != type)
            fail(std::string("\"") + key + "\" has the wrong type");
        return *it;
    }

    QString name(const Json& object) const { return text(member(object, "name", Json::value_t::string).get_ref<const std::string&>()); }

    static bool integer(const Json& value, qint64& out)
    {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                return false;
            out = static_cast<qint64>(u);
            return true;
        }
        if (value.is_number_integer()) {
            out = value.get<qint64>();
            return true;
        }
        return false;
    }

    void readNames(const Json& isps)
    {
        catalog_.asnNames_.reserve(static_cast<qsizetype>(isps.size()));
        for (const auto& [key, value] : isps.items()) {
            qint64 number = 0;
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
            if (key.empty() || error != std::errc() || end != key.data() + key.size())
                fail("network number \"" + key + "\" in \"isps\" is not a decimal integer");
            if (!value.is_string())
                fail("the name of network " + key + " is not text");
            catalog_.asnNames_.insert(number, text(value.get_ref<const std::string&>()));
        }
    }

    // The list named by an "isps" array, with the one shared value per number.
    std::vector<GeoAsn> networks(const Json& object)
    {
        const Json& numbers = member(object, "isps", Json::value_t::array);
        std::vector<GeoAsn> list;
        list.reserve(numbers.size());
        for (const Json& value : numbers) {
            qint64 number = 0;
            if (!integer(value, number))
                fail("\"isps\" holds a value that is not an integer");
            auto it = asns_.find(number);
            if (it == asns_.end()) {
                const auto named = catalog_.asnNames_.constFind(number);
                it = asns_.insert(number, GeoAsn{number, named != catalog_.asnNames_.cend()
                                                             ? *named
                                                             : QStringLiteral("AS") + QString::number(number)});
            }
            list.push_back(*it);
        }
        return list;
    }

    void addEntry(const QString& display, GeoSearchResult result, QString asnKey = {})
    {
        catalog_.entries_.push_back(Entry{display.toLower(), std::move(result), std::move(asnKey)});
    }

    void readCountry(const Json& object)
    {
        const GeoCountry country{text(member(object, "code", Json::value_t::string).get_ref<const std::string&>()),
                                 name(object)};
        catalog_.countries_.push_back(country);
        addEntry(country.name(), GeoSearchResult{GeoHitKind::country, country, {}, {}, {}});

        std::vector<GeoAsn> countryNetworks = networks(object);
        for (const GeoAsn& asn : countryNetworks)
            addEntry(asn.name(), GeoSearchResult{GeoHitKind::asn, country, {}, {}, asn},
                     kAsPrefix + QString::number(asn.asn()));
        catalog_.networksByPlace_.insert(country.code(), std::move(countryNetworks));

        const Json& regions = member(object, "regions", Json::value_t::array);
        std::vector<GeoRegion> regionList;
        regionList.reserve(regions.size());
        std::vector<std::vector<GeoCity>> citiesOfRegion(regions.size());
        for (region_ = 0; region_ < regions.size(); ++region_) {
            const Json& regionObject = regions[region_];
            const QString regionName = name(regionObject);
            const GeoRegion region{slugify(regionName), regionName};
            regionList.push_back(region);
            addEntry(region.name(), GeoSearchResult{GeoHitKind::region, country, region, {}, {}});
            const QString regionKey = country.code() + u'/' + region.slug();
            catalog_.networksByPlace_.insert(regionKey, networks(regionObject));

            const Json& cities = member(regionObject, "cities", Json::value_t::array);
            std::vector<GeoCity>& cityList = citiesOfRegion[region_];
            cityList.reserve(cities.size());
            for (city_ = 0; city_ < cities.size(); ++city_) {
                const Json& cityObject = cities[city_];
                const QString cityName = name(cityObject);
                const GeoCity city{slugify(cityName), cityName, region.slug()};
                cityList.push_back(city);
                addEntry(city.name(), GeoSearchResult{GeoHitKind::city, country, region, city, {}});
                catalog_.networksByPlace_.insert(regionKey + u'/' + city.slug(), networks(cityObject));
            }
            city_ = npos;
        }
        region_ = npos;
        catalog_.regionsByCountry_.insert(country.code(), std::move(regionList));

        const Json& rank = member(object, "cityRank", Json::value_t::array);
        std::vector<GeoCity> ranked;
        ranked.reserve(rank.size());
        for (std::size_t i = 0; i < rank.size(); ++i) {
            const Json& pair = rank[i];
            qint64 r = 0;
            qint64 c = 0;
            if (!pair.is_array() || pair.size() != 2 || !integer(pair[0], r) || !integer(pair[1], c))
                fail("\"cityRank\"[" + std::to_string(i) + "] is not a pair of integers");
            if (r < 0 || static_cast<std::size_t>(r) >= citiesOfRegion.size())
                fail("\"cityRank\"[" + std::to_string(i) + "] names region " + std::to_string(r)
                     + " of " + std::to_string(citiesOfRegion.size()));
            const auto& cityList = citiesOfRegion[static_cast<std::size_t>(r)];
            if (c < 0 || static_cast<std::size_t>(c) >= cityList.size())
                fail("\"cityRank\"[" + std::to_string(i) + "] names city " + std::to_string(c) + " of "
                     + std::to_string(cityList.size()) + " in region " + std::to_string(r));
            ranked.push_back(cityList[static_cast<std::size_t>(c)]);
        }
        catalog_.citiesByCountry_.insert(country.code(), std::move(ranked));
    }

    GeoCatalog& catalog_;
    QHash<qint64, GeoAsn> asns_;
    std::size_t country_ = npos;
    std::size_t region_ = npos;
    std::size_t city_ = npos;
};

GeoCatalog GeoCatalog::parse(const QByteArray& bytes)
{
    Json doc;
    try {
        doc = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::parse_error& error) {
        throw GeoCatalogError(std::string("geo catalogue: not JSON: ") + error.what());
    }
    GeoCatalog catalog;
    Parser(catalog).run(doc);
    return catalog;
}

GeoCatalog::SharedLoad::SharedLoad(QString path) : path_(std::move(path)) {}

GeoCatalog::SharedLoad::~SharedLoad() = default;

QCoro::Task<const GeoCatalog*> GeoCatalog::SharedLoad::get()
{
    if (!future_) {
        promise_.start();
        future_ = promise_.future();
        // Callers (the boot) must not wait for the parse: it runs on the next
        // turn of the event loop.
        QTimer::singleShot(0, &context_, [this] { run(); });
    }
    const QFuture<const GeoCatalog*> future = *future_;
    co_return co_await future;
}

void GeoCatalog::SharedLoad::run()
{
    try {
        const auto bytes = readFileBytes(path_);
        if (!bytes)
            throw GeoCatalogError("geo catalogue: cannot read " + path_.toStdString());
        loaded_ = std::make_unique<const GeoCatalog>(parse(*bytes));
        promise_.addResult(loaded_.get());
    } catch (...) {
        promise_.setException(std::current_exception());
    }
    promise_.finish();
}

namespace {

GeoCatalog::SharedLoad& processLoad()
{
    // Kept until exit on purpose: the catalogue outlives every reader.
    static auto* load = new GeoCatalog::SharedLoad(assetPath(QStringLiteral("geo/catalog.json")));
    return *load;
}

} // namespace

QCoro::Task<const GeoCatalog*> GeoCatalog::load()
{
    return processLoad().get();
}

const GeoCatalog* GeoCatalog::loaded()
{
    return processLoad().loaded();
}

const std::vector<GeoRegion>& GeoCatalog::regions(const QString& country) const
{
    static const std::vector<GeoRegion> none;
    const auto it = regionsByCountry_.constFind(country);
    return it == regionsByCountry_.cend() ? none : *it;
}

std::vector<GeoCity> GeoCatalog::cities(const QString& country, const std::optional<QString>& region) const
{
    const auto it = citiesByCountry_.constFind(country);
    if (it == citiesByCountry_.cend())
        return {};
    if (!region)
        return *it;
    std::vector<GeoCity> inRegion;
    for (const GeoCity& city : *it) {
        if (city.regionSlug() == *region)
            inRegion.push_back(city);
    }
    return inRegion;
}

const std::vector<GeoAsn>& GeoCatalog::isps(const QString& country, const std::optional<QString>& region,
                                            const std::optional<QString>& city) const
{
    static const std::vector<GeoAsn> none;
    QString key = country;
    if (region) {
        key += u'/' + *region;
        if (city)
            key += u'/' + *city;
    }
    const auto it = networksByPlace_.constFind(key);
    return it == networksByPlace_.cend() ? none : *it;
}

std::vector<GeoSearchResult> GeoCatalog::search(const QString& query) const
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return {};
    const QString numberKey = !isNetworkNumber(needle)          ? QString()
                              : needle.startsWith(kAsPrefix) ? needle
                                                             : kAsPrefix + needle;

    // Buckets 0-3: names that begin with the text (a network also by its
    // number); 4-7: names that contain it elsewhere; each by kind index.
    // Only the first maxSearchHits of the joined buckets count, so a bucket
    // stops growing there and buckets past the cut are not tested at all.
    std::array<std::vector<const GeoSearchResult*>, 8> buckets;
    std::size_t last = buckets.size() - 1;
    const auto add = [&](std::size_t bucket, const GeoSearchResult* hit) {
        auto& list = buckets[bucket];
        if (list.size() >= maxSearchHits)
            return;
        list.push_back(hit);
        std::size_t before = 0;
        for (std::size_t b = 0; b < last; ++b) {
            before += buckets[b].size();
            if (before >= maxSearchHits) {
                last = b;
                break;
            }
        }
    };

    for (const Entry& entry : entries_) {
        const auto kind = static_cast<std::size_t>(entry.result.kind);
        if (kind > last)
            continue;
        if (!numberKey.isEmpty() && !entry.asnKey.isEmpty() && entry.asnKey.startsWith(numberKey)) {
            add(static_cast<std::size_t>(GeoHitKind::asn), &entry.result);
            continue;
        }
        if (entry.name.startsWith(needle))
            add(kind, &entry.result);
        else if (kind + 4 <= last && entry.name.contains(needle))
            add(kind + 4, &entry.result);
    }

    std::vector<GeoSearchResult> hits;
    hits.reserve(maxSearchHits);
    for (const auto& bucket : buckets) {
        for (const GeoSearchResult* hit : bucket) {
            if (hits.size() == maxSearchHits)
                return hits;
            hits.push_back(*hit);
        }
    }
    return hits;
}

} // namespace korvane
