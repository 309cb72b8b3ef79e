#include "app/data/geo_catalog.h"

#include "app/assets/assets.h"
#include "app/data/format.h"

#include <QPromise>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <qcoro/qcorofuture.h>

#include <array>
#include <charconv>
#include <limits>
#include <string>

namespace korvane {

namespace {

// Not the app's ordered Json: no key order matters in the asset, and the
// ordered map's linear inserts make the 5,000-name "isps" table quadratic.
using CatalogJson = nlohmann::json;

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

// Whether the decimal form of a non-negative number begins with the digits.
bool numberBeginsWith(qint64 number, QStringView digits)
{
    std::array<char, 24> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), number);
    const auto length = static_cast<qsizetype>(end - text.data());
    if (error != std::errc() || digits.size() > length)
        return false;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (digits[i] != QLatin1Char(text[static_cast<std::size_t>(i)]))
            return false;
    }
    return true;
}

quint64 unitBit(char16_t unit)
{
    return quint64(1) << ((unit * 0x9E3779B1U) >> 26);
}

quint64 pairBit(char16_t first, char16_t second)
{
    return quint64(1) << (((first * 0x10001U + second) * 0x9E3779B1U) >> 26);
}

// The hashed unit and pair sets of a text, as Entries keeps them.
std::pair<quint64, quint64> gramMasks(QStringView text)
{
    quint64 units = 0;
    quint64 pairs = 0;
    const char16_t* t = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        units |= unitBit(t[i]);
        if (i > 0)
            pairs |= pairBit(t[i - 1], t[i]);
    }
    return {units, pairs};
}

// Where the needle occurs in the name: 0 at the start, 1 elsewhere, -1 not
// at all. The names are short, so a scan for the needle's first unit beats a
// general substring search.
int findIn(QStringView name, QStringView needle)
{
    const qsizetype n = needle.size();
    const qsizetype lastStart = name.size() - n;
    const char16_t* h = name.utf16();
    const char16_t* s = needle.utf16();
    const char16_t first = s[0];
    const auto rest = static_cast<std::size_t>(n - 1);
    for (qsizetype at = 0; at <= lastStart; ++at) {
        if (h[at] == first && std::char_traits<char16_t>::compare(h + at + 1, s + 1, rest) == 0)
            return at == 0 ? 0 : 1;
    }
    return -1;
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

    void run(const CatalogJson& doc)
    {
        if (!doc.is_object())
            fail("the top level is not an object");
        readNames(member(doc, "isps", CatalogJson::value_t::object));
        const CatalogJson& countries = member(doc, "countries", CatalogJson::value_t::array);
        catalog_.countries_.reserve(countries.size());
        reserve(countries);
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

    const CatalogJson& member(const CatalogJson& object, const char* key, CatalogJson::value_t type) const
    {
        if (!object.is_object())
            fail(std::string("an entry is not an object where \"") + key + "\" is expected");
        for (const auto& [field, value] : object.get_ref<const CatalogJson::object_t&>()) {
            if (field != key)
                continue;
            if (value.type() != type)
                fail(std::string("\"") + key + "\" has the wrong type");
            return value;
        }
        fail(std::string("\"") + key + "\" is missing");
    }

    QString name(const CatalogJson& object) const { return text(member(object, "name", CatalogJson::value_t::string).get_ref<const std::string&>()); }

    static bool integer(const CatalogJson& value, qint64& out)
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

    void readNames(const CatalogJson& isps)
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

    // The networks named by an "isps" array, as indices of the one shared
    // value per number in the catalogue's store.
    std::vector<qint32> networks(const CatalogJson& object)
    {
        const CatalogJson& numbers = member(object, "isps", CatalogJson::value_t::array);
        std::vector<qint32> list;
        list.reserve(numbers.size());
        for (const CatalogJson& value : numbers) {
            qint64 number = 0;
            if (!integer(value, number))
                fail("\"isps\" holds a value that is not an integer");
            auto it = asns_.find(number);
            if (it == asns_.end()) {
                const auto named = catalog_.asnNames_.constFind(number);
                catalog_.asnStore_.emplace_back(number, named != catalog_.asnNames_.cend()
                                                            ? *named
                                                            : QStringLiteral("AS") + QString::number(number));
                it = asns_.insert(number, static_cast<qint32>(catalog_.asnStore_.size() - 1));
            }
            list.push_back(*it);
        }
        return list;
    }

    // A later place with the same key replaces the earlier one's list; an
    // empty list is kept as no list, which reads the same.
    void storeNetworks(const QString& key, const std::vector<qint32>& indices)
    {
        if (indices.empty()) {
            catalog_.networksByPlace_.remove(key);
            return;
        }
        std::vector<GeoAsn> list;
        list.reserve(indices.size());
        for (const qint32 index : indices)
            list.push_back(catalog_.asnStore_[static_cast<std::size_t>(index)]);
        catalog_.networksByPlace_.insert(key, std::move(list));
    }

    void addEntry(GeoHitKind kind, const QString& display, Entries::Parts parts, qint64 asn = -1)
    {
        Entries& entries = catalog_.entries_;
        entries.kinds.push_back(kind);
        entries.parts.push_back(parts);
        entries.asns.push_back(asn);
        const QString name = display.toLower();
        const auto [units, pairs] = gramMasks(name);
        entries.units.push_back(units);
        entries.pairs.push_back(pairs);
        entries.names += name;
        entries.nameEnds.push_back(entries.names.size());
    }

    // Sizes the stores from the document up front; the shape is checked
    // later, so anything unexpected here is simply not counted.
    void reserve(const CatalogJson& countries)
    {
        std::size_t entries = countries.size();
        std::size_t regions = 0;
        std::size_t cities = 0;
        const auto size = [](const CatalogJson& object, const char* key) -> std::size_t {
            if (!object.is_object())
                return 0;
            const auto it = object.find(key);
            return it != object.end() && it->is_array() ? it->size() : 0;
        };
        for (const CatalogJson& country : countries) {
            entries += size(country, "isps");
            regions += size(country, "regions");
            if (!country.is_object() || !country.contains("regions") || !country["regions"].is_array())
                continue;
            for (const CatalogJson& region : country["regions"])
                cities += size(region, "cities");
        }
        entries += regions + cities;
        Entries& index = catalog_.entries_;
        index.kinds.reserve(entries);
        index.parts.reserve(entries);
        index.asns.reserve(entries);
        index.nameEnds.reserve(entries);
        index.units.reserve(entries);
        index.pairs.reserve(entries);
        index.names.reserve(static_cast<qsizetype>(entries * 12));
        catalog_.regionStore_.reserve(regions);
        catalog_.cityStore_.reserve(cities);
    }

    void readCountry(const CatalogJson& object)
    {
        const GeoCountry country{text(member(object, "code", CatalogJson::value_t::string).get_ref<const std::string&>()),
                                 name(object)};
        catalog_.countries_.push_back(country);
        const auto countryIndex = static_cast<qint32>(catalog_.countries_.size() - 1);
        addEntry(GeoHitKind::country, country.name(), {countryIndex});

        const std::vector<qint32> countryNetworks = networks(object);
        for (const qint32 index : countryNetworks) {
            const GeoAsn& asn = catalog_.asnStore_[static_cast<std::size_t>(index)];
            addEntry(GeoHitKind::asn, asn.name(), {countryIndex, -1, -1, index}, asn.asn());
        }
        storeNetworks(country.code(), countryNetworks);

        const CatalogJson& regions = member(object, "regions", CatalogJson::value_t::array);
        std::vector<GeoRegion> regionList;
        regionList.reserve(regions.size());
        // Per region, the store index of its first city.
        std::vector<std::size_t> firstCity(regions.size());
        std::vector<std::size_t> cityCount(regions.size());
        for (region_ = 0; region_ < regions.size(); ++region_) {
            const CatalogJson& regionObject = regions[region_];
            const QString regionName = name(regionObject);
            const GeoRegion& region = catalog_.regionStore_.emplace_back(slugify(regionName), regionName);
            const auto regionIndex = static_cast<qint32>(catalog_.regionStore_.size() - 1);
            regionList.push_back(region);
            addEntry(GeoHitKind::region, region.name(), {countryIndex, regionIndex});
            const QString regionKey = country.code() + u'/' + region.slug();
            storeNetworks(regionKey, networks(regionObject));

            const CatalogJson& cities = member(regionObject, "cities", CatalogJson::value_t::array);
            firstCity[region_] = catalog_.cityStore_.size();
            cityCount[region_] = cities.size();
            for (city_ = 0; city_ < cities.size(); ++city_) {
                const CatalogJson& cityObject = cities[city_];
                const QString cityName = name(cityObject);
                const GeoCity& city = catalog_.cityStore_.emplace_back(slugify(cityName), cityName, region.slug());
                const auto cityIndex = static_cast<qint32>(catalog_.cityStore_.size() - 1);
                addEntry(GeoHitKind::city, city.name(), {countryIndex, regionIndex, cityIndex});
                storeNetworks(regionKey + u'/' + city.slug(), networks(cityObject));
            }
            city_ = npos;
        }
        region_ = npos;
        catalog_.regionsByCountry_.insert(country.code(), std::move(regionList));

        const CatalogJson& rank = member(object, "cityRank", CatalogJson::value_t::array);
        std::vector<GeoCity> ranked;
        ranked.reserve(rank.size());
        for (std::size_t i = 0; i < rank.size(); ++i) {
            const CatalogJson& pair = rank[i];
            qint64 r = 0;
            qint64 c = 0;
            if (!pair.is_array() || pair.size() != 2 || !integer(pair[0], r) || !integer(pair[1], c))
                fail("\"cityRank\"[" + std::to_string(i) + "] is not a pair of integers");
            if (r < 0 || static_cast<std::size_t>(r) >= regions.size())
                fail("\"cityRank\"[" + std::to_string(i) + "] names region " + std::to_string(r) + " of "
                     + std::to_string(regions.size()));
            const auto region = static_cast<std::size_t>(r);
            if (c < 0 || static_cast<std::size_t>(c) >= cityCount[region])
                fail("\"cityRank\"[" + std::to_string(i) + "] names city " + std::to_string(c) + " of "
                     + std::to_string(cityCount[region]) + " in region " + std::to_string(r));
            ranked.push_back(catalog_.cityStore_[firstCity[region] + static_cast<std::size_t>(c)]);
        }
        catalog_.citiesByCountry_.insert(country.code(), std::move(ranked));
    }

    GeoCatalog& catalog_;
    QHash<qint64, qint32> asns_;
    std::size_t country_ = npos;
    std::size_t region_ = npos;
    std::size_t city_ = npos;
};

GeoCatalog GeoCatalog::parse(const QByteArray& bytes)
{
    CatalogJson doc;
    try {
        doc = CatalogJson::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const CatalogJson::parse_error& error) {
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

GeoSearchResult GeoCatalog::hit(std::size_t entry) const
{
    const Entries::Parts& parts = entries_.parts[entry];
    const auto at = [](const auto& store, qint32 index) {
        using Place = typename std::decay_t<decltype(store)>::value_type;
        return index < 0 ? std::optional<Place>() : std::optional<Place>(store[static_cast<std::size_t>(index)]);
    };
    return GeoSearchResult{entries_.kinds[entry], countries_[static_cast<std::size_t>(parts.country)],
                           at(regionStore_, parts.region), at(cityStore_, parts.city), at(asnStore_, parts.asn)};
}

std::vector<GeoSearchResult> GeoCatalog::search(const QString& query) const
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return {};
    // A network number matches the entries whose key "as<number>" begins
    // with "as" and the typed digits.
    const QStringView digits = !isNetworkNumber(needle)         ? QStringView()
                               : needle.startsWith(kAsPrefix) ? QStringView(needle).mid(kAsPrefix.size())
                                                              : QStringView(needle);

    // Buckets 0-3: names that begin with the text (a network also by its
    // number); 4-7: names that contain it elsewhere; each by kind index.
    // Only the first maxSearchHits of the joined buckets count, so a bucket
    // stops growing there and buckets past the cut are not tested at all.
    std::array<std::vector<std::size_t>, 8> buckets;
    std::size_t last = buckets.size() - 1;
    const auto add = [&](std::size_t bucket, std::size_t entry) {
        auto& list = buckets[bucket];
        if (list.size() >= maxSearchHits)
            return;
        list.push_back(entry);
        std::size_t before = 0;
        for (std::size_t b = 0; b < last; ++b) {
            before += buckets[b].size();
            if (before >= maxSearchHits) {
                last = b;
                break;
            }
        }
    };

    const auto [needleUnits, needlePairs] = gramMasks(needle);
    const Entries& index = entries_;
    const QChar* names = index.names.constData();
    qsizetype begin = 0;
    for (std::size_t i = 0; i < index.kinds.size(); begin = index.nameEnds[i], ++i) {
        const auto kind = static_cast<std::size_t>(index.kinds[i]);
        if (kind > last)
            continue;
        if (!digits.isEmpty() && index.asns[i] >= 0 && numberBeginsWith(index.asns[i], digits)) {
            add(static_cast<std::size_t>(GeoHitKind::asn), i);
            continue;
        }
        if ((index.units[i] & needleUnits) != needleUnits || (index.pairs[i] & needlePairs) != needlePairs)
            continue;
        const QStringView name(names + begin, index.nameEnds[i] - begin);
        const int at = findIn(name, needle);
        if (at == 0)
            add(kind, i);
        else if (at > 0 && kind + 4 <= last)
            add(kind + 4, i);
    }

    std::vector<GeoSearchResult> hits;
    hits.reserve(maxSearchHits);
    for (const auto& bucket : buckets) {
        for (const std::size_t entry : bucket) {
            if (hits.size() == maxSearchHits)
                return hits;
            hits.push_back(hit(entry));
        }
    }
    return hits;
}

} // namespace korvane
