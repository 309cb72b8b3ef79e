/*
 * Loads a JSON catalogue of countries, regions, cities and networks and answers place lookups and
 * text searches on it. RawReader takes the parser's events and fills plain raw structs, checking
 * shape as it goes; Parser then turns those into value stores, lists keyed by place, and a flat
 * search index of parallel arrays. Lookups read the keyed lists, while search scans the index and
 * turns the chosen row numbers back into places. SharedLoad reads the file on a later turn of the
 * event loop and hands one result, or one failure, to its callers through a shared future.
 */
#include "app/data/geo_catalog.h"

#include "app/assets/assets.h"
#include "app/data/format.h"
#include "platform/bounded_json.h"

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

// The reader builds no document tree, so the app's ordered Json type would
// bring nothing; this one names the SAX event types.
using CatalogJson = nlohmann::json;

const QString asPrefix = QStringLiteral("as");

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// "^(as)?\d+$" over the trimmed, lower-cased query.
bool isNetworkNumber(QStringView query) {
    // The prefix is optional: "as645" leaves "645" and counts as a number, while "as" alone leaves
    // nothing and is searched as a name.
    if (query.startsWith(asPrefix)) {
        query = query.mid(asPrefix.size());
    }
    if (query.isEmpty()) {
        return false;
    }
    for (const QChar ch : query) {
        // Compares with ASCII digits only, since numberBeginsWith writes ASCII digits and could
        // not match those of another script.
        if (ch < u'0' || ch > u'9') {
            return false;
        }
    }
    return true;
}

// Whether the decimal form of a non-negative number begins with the digits.
bool numberBeginsWith(qint64 number, QStringView digits) {
    // 24 characters hold any qint64, whose longest decimal form takes 20 with its sign. For 64500
    // the digits "645" match, "650" does not, and "645001" fails on length before the loop could
    // read past the written part.
    std::array<char, 24> text{};
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), number);
    const auto length = static_cast<qsizetype>(end - text.data());
    if (error != std::errc() || digits.size() > length) {
        return false;
    }
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (digits[i] != QLatin1Char(text[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// Maps a unit to one of 64 bits: the product wraps at 32 bits and the shift keeps its top six, so
// the bit number is 0 to 63 and the outer shift stays in range. Different units may share a bit.
quint64 unitBit(char16_t unit) {
    return quint64(1) << ((unit * 0x9E3779B1U) >> 26);
}

// Mixes both units by position before hashing, so "ab" and "ba" are hashed from different values.
quint64 pairBit(char16_t first, char16_t second) {
    return quint64(1) << (((first * 0x10001U + second) * 0x9E3779B1U) >> 26);
}

// The hashed unit and pair sets of a text, as Entries keeps them.
std::pair<quint64, quint64> gramMasks(QStringView text) {
    // A name that contains a needle has all its units and neighbouring pairs, so the name's masks
    // hold all the needle's bits. A missing bit therefore rules the name out, while a full match
    // proves nothing because bits are shared. A one-unit text has an empty pair mask, which rules
    // out no name.
    quint64 units = 0;
    quint64 pairs = 0;
    const char16_t* t = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        units |= unitBit(t[i]);
        if (i > 0) {
            pairs |= pairBit(t[i - 1], t[i]);
        }
    }
    return {units, pairs};
}

// Where the needle occurs in the name: 0 at the start, 1 elsewhere, -1 not
// at all. The names are short, so a scan for the needle's first unit beats a
// general substring search.
int findIn(QStringView name, QStringView needle) {
    const qsizetype n = needle.size();
    // Negative when the needle is longer than the name; the loop then does not run and the result
    // is -1.
    const qsizetype lastStart = name.size() - n;
    const char16_t* h = name.utf16();
    const char16_t* s = needle.utf16();
    const char16_t first = s[0];
    const auto rest = static_cast<std::size_t>(n - 1);
    for (qsizetype at = 0; at <= lastStart; ++at) {
        // For a one-unit needle rest is 0 and the comparison of nothing yields equality, so the
        // first unit alone decides.
        if (h[at] == first && std::char_traits<char16_t>::compare(h + at + 1, s + 1, rest) == 0) {
            return at == 0 ? 0 : 1;
        }
    }
    return -1;
}

} // namespace

QString toString(GeoHitKind kind) {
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
    // Reached only by a value outside the four enumerators; gives a null string.
    return {};
}

namespace {

// The asset as read, before any place is made: keys may come in any order, so
// the catalogue is built only once the whole document has been read.
struct RawCity {
    std::string name;
    std::vector<qint64> isps;
    // The Field bits of the keys met so far; require tests them when the object closes.
    unsigned seen = 0;
};

struct RawRegion {
    std::string name;
    std::vector<qint64> isps;
    std::vector<RawCity> cities;
    unsigned seen = 0;
};

struct RawCountry {
    std::string code;
    std::string name;
    std::vector<qint64> isps;
    std::vector<RawRegion> regions;
    // Pairs of region index within this country and city index within that region, both counted
    // from 0. Their range is checked by Parser, because "cityRank" may come before "regions".
    std::vector<std::array<qint64, 2>> rank;
    unsigned seen = 0;
};

struct RawCatalog {
    // Kept in document order with duplicates; when Parser copies them into a hash, the last name
    // for a number wins.
    std::vector<std::pair<qint64, std::string>> names;
    std::vector<RawCountry> countries;
    unsigned seen = 0;
};

// Which key a value belongs to; also the bit of RawX::seen it sets.
enum Field : unsigned {
    // An unrecognised key. It is 0, so the other values can each be one bit of a seen mask.
    fieldNone = 0,
    fieldCode = 1,
    fieldName = 2,
    fieldIsps = 4,
    fieldRegions = 8,
    fieldCities = 16,
    fieldRank = 32,
    fieldCountries = 64,
};

// Looks only at the spelling, not at where the key stands. member decides whether the field means
// something there: "isps" is an object of names at the top level but an array of integers inside a
// place.
Field fieldOf(const std::string& key) {
    static const std::pair<const char*, Field> fields[] = {
        {"code", fieldCode},     {"name", fieldName},     {"isps", fieldIsps},           {"regions", fieldRegions},
        {"cities", fieldCities}, {"cityRank", fieldRank}, {"countries", fieldCountries},
    };
    for (const auto& [name, field] : fields) {
        if (key == name) {
            return field;
        }
    }
    return fieldNone;
}

const char* keyOf(Field field) {
    switch (field) {
    case fieldCode:
        return "code";
    case fieldName:
        return "name";
    case fieldIsps:
        return "isps";
    case fieldRegions:
        return "regions";
    case fieldCities:
        return "cities";
    case fieldRank:
        return "cityRank";
    case fieldCountries:
        return "countries";
    case fieldNone:
        break;
    }
    return "";
}

// Reads the asset in one streaming pass (no document tree: the tree's many
// small allocations were most of the load time) and checks its shape on the way.
class RawReader final : public nlohmann::json_sax<CatalogJson> {
public:
    // A reader serves one document, as its result is moved out. The return value of sax_parse is
    // not needed, because the handlers either return true or throw.
    RawCatalog read(const QByteArray& bytes) {
        CatalogJson::sax_parse(bytes.constBegin(), bytes.constEnd(), this);
        return std::move(raw_);
    }

private:
    // One kind per open container: names is the top-level "isps" object, numbers an "isps" array
    // of a place, pair one element of "cityRank", and skip a container under an unknown key or
    // nested in one.
    enum class Context { top, names, countries, country, regions, region, cities, city, numbers, rank, pair, skip };

    // Here other covers null, booleans, floats, binary values and integers too large for qint64.
    enum class Value { text, integer, other, object, array };

    // Builds the place from the open contexts. Each open object is the last element of its list,
    // so size() - 1 is its index, giving for instance: geo catalogue: countries[3].regions[0]:
    // "name" is missing.
    [[noreturn]] void fail(const std::string& what) const {
        std::string where;
        for (const Context context : stack_) {
            if (context == Context::country) {
                where += "countries[" + std::to_string(raw_.countries.size() - 1) + "]";
            } else if (context == Context::region) {
                where += ".regions[" + std::to_string(raw_.countries.back().regions.size() - 1) + "]";
            } else if (context == Context::city) {
                where += ".cities[" + std::to_string(raw_.countries.back().regions.back().cities.size() - 1) + "]";
            }
        }
        throw GeoCatalogError("geo catalogue: " + (where.empty() ? what : where + ": " + what));
    }

    // The same bound as every other JSON read, though nothing here recurses.
    void nest() const {
        // Runs before the new container is pushed, so at most maxJsonDepth containers are open at
        // once, skipped ones included.
        if (stack_.size() >= static_cast<std::size_t>(platform::maxJsonDepth)) {
            fail("it nests too deeply");
        }
    }

    // These three name the object now being read, which is the last of its list. They hold only
    // while the matching context is on the stack, since back() needs a non-empty vector.
    RawCountry& country() { return raw_.countries.back(); }
    RawRegion& region() { return country().regions.back(); }
    RawCity& city() { return region().cities.back(); }

    // Handles one value (or the start of one) where the stack says it is.
    void value(Value kind, const std::string* text = nullptr, qint64 number = 0) {
        // An empty stack means this is the document's root value.
        if (stack_.empty()) {
            if (kind != Value::object) {
                fail("the top level is not an object");
            }
            stack_.push_back(Context::top);
            return;
        }
        const bool container = kind == Value::object || kind == Value::array;
        switch (stack_.back()) {
        case Context::skip:
            // Scalars in a skipped part are dropped, but nested containers still need an entry so
            // that their end events pop the right one.
            if (container) {
                stack_.push_back(Context::skip);
            }
            return;
        case Context::names:
            if (kind != Value::text) {
                fail("the name of network " + std::to_string(pendingNumber_) + " is not text");
            }
            // key has just put the network number for this value into pendingNumber_.
            raw_.names.emplace_back(pendingNumber_, *text);
            return;
        case Context::countries:
            if (kind != Value::object) {
                // The faulty element has not been appended yet, so the current size is its index.
                fail("countries[" + std::to_string(raw_.countries.size()) + "] is not an object");
            }
            raw_.countries.emplace_back();
            stack_.push_back(Context::country);
            return;
        case Context::regions:
            if (kind != Value::object) {
                fail("regions[" + std::to_string(country().regions.size()) + "] is not an object");
            }
            country().regions.emplace_back();
            stack_.push_back(Context::region);
            return;
        case Context::cities:
            if (kind != Value::object) {
                fail("cities[" + std::to_string(region().cities.size()) + "] is not an object");
            }
            region().cities.emplace_back();
            stack_.push_back(Context::city);
            return;
        case Context::numbers:
            if (kind != Value::integer) {
                fail("\"isps\" holds a value that is not an integer");
            }
            numbers_->push_back(number);
            return;
        case Context::rank:
            if (kind != Value::array) {
                fail("\"cityRank\"[" + std::to_string(country().rank.size()) + "] is not a pair of integers");
            }
            // The slot is added first and filled by the pair context; end then checks that both
            // numbers arrived.
            country().rank.push_back({0, 0});
            pairSize_ = 0;
            stack_.push_back(Context::pair);
            return;
        case Context::pair:
            // Refusing a third number here keeps the write below within the two-element array.
            if (kind != Value::integer || pairSize_ >= 2) {
                fail("\"cityRank\"[" + std::to_string(country().rank.size() - 1) + "] is not a pair of integers");
            }
            country().rank.back()[pairSize_++] = number;
            return;
        case Context::top:
        case Context::country:
        case Context::region:
        case Context::city:
            member(kind, text);
            return;
        }
    }

    // A value under a key of one of the catalogue's objects.
    void member(Value kind, const std::string* text) {
        const Context context = stack_.back();
        // Nested objects overwrite pendingField_, but JSON puts a key before each member's value,
        // so it is current whenever a member is handled.
        const Field field = pendingField_;
        const auto expect = [&](Value wanted) {
            if (kind != wanted) {
                fail(std::string("\"") + keyOf(field) + "\" has the wrong type");
            }
        };
        // A container under a known key: starts it afresh (a repeated key
        // replaces the earlier value) and reads on inside it.
        const auto open = [&](Value wanted, auto& target, unsigned& seen, Context next) {
            expect(wanted);
            target.clear();
            // Marks the key as present, not the container as filled, so an empty array satisfies
            // require.
            seen |= field;
            stack_.push_back(next);
        };
        const auto numbers = [&](std::vector<qint64>& list, unsigned& seen) {
            open(Value::array, list, seen, Context::numbers);
            // The pointer stays valid while the array is read: the numbers context takes integers
            // only, so no country, region or city can be appended and move the list.
            numbers_ = &list;
        };
        const auto name = [&](std::string& target, unsigned& seen) {
            // Has to come first, because text is null for values of other kinds.
            expect(Value::text);
            target = *text;
            seen |= field;
        };
        bool known = true;
        // A key counts only in the contexts listed here; "code" inside a region, for example, ends
        // up as unknown and its value is ignored.
        if (context == Context::top && field == fieldIsps) {
            open(Value::object, raw_.names, raw_.seen, Context::names);
        } else if (context == Context::top && field == fieldCountries) {
            open(Value::array, raw_.countries, raw_.seen, Context::countries);
        } else if (context == Context::country && (field == fieldCode || field == fieldName)) {
            name(field == fieldCode ? country().code : country().name, country().seen);
        } else if (context == Context::country && field == fieldIsps) {
            numbers(country().isps, country().seen);
        } else if (context == Context::country && field == fieldRegions) {
            open(Value::array, country().regions, country().seen, Context::regions);
        } else if (context == Context::country && field == fieldRank) {
            open(Value::array, country().rank, country().seen, Context::rank);
        } else if (context == Context::region && field == fieldName) {
            name(region().name, region().seen);
        } else if (context == Context::region && field == fieldIsps) {
            numbers(region().isps, region().seen);
        } else if (context == Context::region && field == fieldCities) {
            open(Value::array, region().cities, region().seen, Context::cities);
        } else if (context == Context::city && field == fieldName) {
            name(city().name, city().seen);
        } else if (context == Context::city && field == fieldIsps) {
            numbers(city().isps, city().seen);
        } else {
            known = false;
        }
        // An unknown scalar needs no action, but an unknown container must be pushed or its end
        // event would close the enclosing object instead.
        if (!known && (kind == Value::object || kind == Value::array)) {
            stack_.push_back(Context::skip);
        }
    }

    // Called when an object closes, since its keys may come in any order. The first missing field
    // in the given list is the one reported.
    void require(unsigned seen, std::initializer_list<Field> fields) const {
        for (const Field field : fields) {
            if ((seen & field) == 0) {
                fail(std::string("\"") + keyOf(field) + "\" is missing");
            }
        }
    }

    // Serves both objects and arrays, as the top of the stack tells which container is closing.
    bool end() {
        switch (stack_.back()) {
        case Context::top:
            require(raw_.seen, {fieldIsps, fieldCountries});
            break;
        case Context::country:
            require(country().seen, {fieldCode, fieldName, fieldIsps, fieldRegions, fieldRank});
            break;
        case Context::region:
            require(region().seen, {fieldName, fieldIsps, fieldCities});
            break;
        case Context::city:
            require(city().seen, {fieldName, fieldIsps});
            break;
        case Context::pair:
            // Catches pairs that are too short, such as [] or [4]; longer ones have already failed
            // in value.
            if (pairSize_ != 2) {
                fail("\"cityRank\"[" + std::to_string(country().rank.size() - 1) + "] is not a pair of integers");
            }
            break;
        default:
            break;
        }
        // Popped only after the checks, so that fail can still name the object being closed.
        stack_.pop_back();
        return true;
    }

    // The SAX events; public because the reader's checks look them up.
public:
    // value returns nothing, so the comma expression makes the handler return true, which tells
    // the parser to go on. Errors leave as exceptions instead.
    bool null() override { return value(Value::other), true; }
    bool boolean(bool) override { return value(Value::other), true; }
    bool number_integer(number_integer_t number) override { return value(Value::integer, nullptr, number), true; }
    bool number_unsigned(number_unsigned_t number) override {
        // Casting such a number would turn it negative. As other, 9223372036854775808 fails in an
        // "isps" list but does no harm under an unknown key.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            value(Value::other);
        } else {
            value(Value::integer, nullptr, static_cast<qint64>(number));
        }
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return value(Value::other), true; }
    bool string(string_t& text) override { return value(Value::text, &text), true; }
    bool binary(binary_t&) override { return value(Value::other), true; }
    bool start_object(std::size_t) override { return nest(), value(Value::object), true; }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return nest(), value(Value::array), true; }
    bool end_array() override { return end(); }

    bool key(string_t& key) override {
        switch (stack_.back()) {
        case Context::names: {
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), pendingNumber_);
            // The whole key must be consumed: "12x" parses as 12 but stops before the x and is
            // refused, as are an empty key and a number beyond qint64.
            if (key.empty() || error != std::errc() || end != key.data() + key.size()) {
                fail("network number \"" + key + "\" in \"isps\" is not a decimal integer");
            }
            break;
        }
        case Context::skip:
            break;
        default:
            pendingField_ = fieldOf(key);
            break;
        }
        return true;
    }

    // Throws the catalogue's own error type, so bad syntax and a wrong shape reach the caller as
    // the same exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        throw GeoCatalogError(std::string("geo catalogue: not JSON: ") + error.what());
    }

private:
    RawCatalog raw_;
    // One entry per open container, innermost last.
    std::vector<Context> stack_;
    // The "isps" list being filled; set on entering the numbers context and used only there.
    std::vector<qint64>* numbers_ = nullptr;
    Field pendingField_ = fieldNone;
    qint64 pendingNumber_ = 0;
    // How many numbers of the current "cityRank" pair have been read; reset when a pair starts.
    std::size_t pairSize_ = 0;
};

} // namespace

// Builds the catalogue in one pass over the asset as read.
class GeoCatalog::Parser final {
public:
    explicit Parser(GeoCatalog& catalog) : catalog_(catalog) {}

    // The network names go in before the countries, because networks looks them up while places
    // are read and would otherwise give each network its fallback name.
    void run(const RawCatalog& raw) {
        catalog_.asnNames_.reserve(static_cast<qsizetype>(raw.names.size()));
        for (const auto& [number, name] : raw.names) {
            catalog_.asnNames_.insert(number, text(name));
        }
        reserve(raw.countries);
        // The loop counter is a member so that fail can tell which country was being read.
        for (country_ = 0; country_ < raw.countries.size(); ++country_) {
            readCountry(raw.countries[country_]);
        }
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw GeoCatalogError("geo catalogue: countries[" + std::to_string(country_) + "]: " + what);
    }

    // The networks of an "isps" list, as indices of the one shared value per
    // number in the catalogue's store.
    std::vector<qint32> networks(const std::vector<qint64>& numbers) {
        std::vector<qint32> list;
        list.reserve(numbers.size());
        for (const qint64 number : numbers) {
            auto it = asns_.find(number);
            if (it == asns_.end()) {
                const auto named = catalog_.asnNames_.constFind(number);
                catalog_.asnStore_.emplace_back(number, named != catalog_.asnNames_.cend()
                                                            ? *named
                                                            : QStringLiteral("AS") + QString::number(number));
                // The value has just been appended, so its index is the last one of the store.
                it = asns_.insert(number, static_cast<qint32>(catalog_.asnStore_.size() - 1));
            }
            list.push_back(*it);
        }
        return list;
    }

    // A later place with the same key replaces the earlier one's list; an
    // empty list is kept as no list, which reads the same.
    void storeNetworks(const QString& key, const std::vector<qint32>& indices) {
        if (indices.empty()) {
            // Removes instead of just returning, because a place read earlier whose names give the
            // same key may have left a list that would then show up for this one.
            catalog_.networksByPlace_.remove(key);
            return;
        }
        std::vector<GeoAsn> list;
        list.reserve(indices.size());
        for (const qint32 index : indices) {
            list.push_back(catalog_.asnStore_[static_cast<std::size_t>(index)]);
        }
        catalog_.networksByPlace_.insert(key, std::move(list));
    }

    // Adds one row to the search index. The vectors run in parallel, so each call must append to
    // all of them or later rows would mix data of different entries. An asn of -1 marks a row that
    // is not a network.
    void addEntry(GeoHitKind kind, const QString& display, Entries::Parts parts, qint64 asn = -1) {
        Entries& entries = catalog_.entries_;
        entries.kinds.push_back(kind);
        entries.parts.push_back(parts);
        entries.asns.push_back(asn);
        // Lower-cased like the query in search, with masks taken from this same text; a difference
        // between the two would make the mask test drop real matches.
        const QString name = display.toLower();
        const auto [units, pairs] = gramMasks(name);
        entries.units.push_back(units);
        entries.pairs.push_back(pairs);
        entries.names += name;
        // The names lie end to end in one string and only their ends are stored. After "france"
        // and "paris" the ends are 6 and 11, so the second name spans 6 up to 11.
        entries.nameEnds.push_back(entries.names.size());
    }

    void reserve(const std::vector<RawCountry>& countries) {
        std::size_t entries = countries.size();
        std::size_t regions = 0;
        std::size_t cities = 0;
        for (const RawCountry& country : countries) {
            // Only networks listed directly under a country get a row. Two countries with three
            // networks each, four regions and ten cities make 2 + 6 + 4 + 10 = 22 rows.
            entries += country.isps.size();
            regions += country.regions.size();
            for (const RawRegion& region : country.regions) {
                cities += region.cities.size();
            }
        }
        entries += regions + cities;
        Entries& index = catalog_.entries_;
        index.kinds.reserve(entries);
        index.parts.reserve(entries);
        index.asns.reserve(entries);
        index.nameEnds.reserve(entries);
        index.units.reserve(entries);
        index.pairs.reserve(entries);
        // Twelve units a name is only a starting size; the string grows if the names need more.
        index.names.reserve(static_cast<qsizetype>(entries * 12));
        catalog_.countries_.reserve(countries.size());
        catalog_.regionStore_.reserve(regions);
        catalog_.cityStore_.reserve(cities);
    }

    void readCountry(const RawCountry& raw) {
        const GeoCountry& country = catalog_.countries_.emplace_back(text(raw.code), text(raw.name));
        const auto countryIndex = static_cast<qint32>(catalog_.countries_.size() - 1);
        addEntry(GeoHitKind::country, country.name(), {countryIndex});

        const std::vector<qint32> countryNetworks = networks(raw.isps);
        // A network listed by two countries is one value in asnStore_ but gets a row for each, so
        // a search can return it once per country.
        for (const qint32 index : countryNetworks) {
            const GeoAsn& asn = catalog_.asnStore_[static_cast<std::size_t>(index)];
            // The two -1 parts stand for no region and no city; hit turns them into empty
            // optionals.
            addEntry(GeoHitKind::asn, asn.name(), {countryIndex, -1, -1, index}, asn.asn());
        }
        // Lists are keyed by "code", "code/region" or "code/region/city", with slugs for the last
        // two. isps builds the same keys, so both must change together.
        storeNetworks(country.code(), countryNetworks);

        std::vector<GeoRegion> regionList;
        regionList.reserve(raw.regions.size());
        // Per region, the store index of its first city.
        std::vector<std::size_t> firstCity(raw.regions.size());
        for (std::size_t r = 0; r < raw.regions.size(); ++r) {
            const RawRegion& rawRegion = raw.regions[r];
            const QString regionName = text(rawRegion.name);
            const GeoRegion& region = catalog_.regionStore_.emplace_back(slugify(regionName), regionName);
            const auto regionIndex = static_cast<qint32>(catalog_.regionStore_.size() - 1);
            regionList.push_back(region);
            addEntry(GeoHitKind::region, region.name(), {countryIndex, regionIndex});
            const QString regionKey = country.code() + u'/' + region.slug();
            storeNetworks(regionKey, networks(rawRegion.isps));

            // Must be taken before this region's cities are appended, while the store's size is
            // still the index of the first of them.
            firstCity[r] = catalog_.cityStore_.size();
            for (const RawCity& rawCity : rawRegion.cities) {
                const QString cityName = text(rawCity.name);
                const GeoCity& city = catalog_.cityStore_.emplace_back(slugify(cityName), cityName, region.slug());
                const auto cityIndex = static_cast<qint32>(catalog_.cityStore_.size() - 1);
                addEntry(GeoHitKind::city, city.name(), {countryIndex, regionIndex, cityIndex});
                storeNetworks(regionKey + u'/' + city.slug(), networks(rawCity.isps));
            }
        }
        // Replaces the list of an earlier country with the same code.
        catalog_.regionsByCountry_.insert(country.code(), std::move(regionList));

        std::vector<GeoCity> ranked;
        ranked.reserve(raw.rank.size());
        for (std::size_t i = 0; i < raw.rank.size(); ++i) {
            const auto [r, c] = raw.rank[i];
            // The pair may hold any integers. Negative ones are refused before the cast to an
            // unsigned type, which would make them huge.
            if (r < 0 || static_cast<std::size_t>(r) >= raw.regions.size()) {
                fail("\"cityRank\"[" + std::to_string(i) + "] names region " + std::to_string(r) + " of " +
                     std::to_string(raw.regions.size()));
            }
            const auto region = static_cast<std::size_t>(r);
            const std::size_t cityCount = raw.regions[region].cities.size();
            if (c < 0 || static_cast<std::size_t>(c) >= cityCount) {
                fail("\"cityRank\"[" + std::to_string(i) + "] names city " + std::to_string(c) + " of " +
                     std::to_string(cityCount) + " in region " + std::to_string(r));
            }
            // With three cities in region 0, two in region 1 and the country's first city at store
            // index 10, firstCity is {10, 13} and the pair [1, 1] gives 13 + 1 = 14.
            ranked.push_back(catalog_.cityStore_[firstCity[region] + static_cast<std::size_t>(c)]);
        }
        catalog_.citiesByCountry_.insert(country.code(), std::move(ranked));
    }

    GeoCatalog& catalog_;
    // From network number to index in asnStore_; this is what keeps one stored value per number.
    QHash<qint64, qint32> asns_;
    std::size_t country_ = 0;
};

// Throws GeoCatalogError on bad input, so a caller receives a complete catalogue or none.
GeoCatalog GeoCatalog::parse(const QByteArray& bytes) {
    const RawCatalog raw = RawReader().read(bytes);
    GeoCatalog catalog;
    Parser(catalog).run(raw);
    return catalog;
}

GeoCatalog::SharedLoad::SharedLoad(QString path) : path_(std::move(path)) {}

GeoCatalog::SharedLoad::~SharedLoad() = default;

// The first call sets up the promise and schedules run; later calls find future_ set and wait on
// the same result. A failed load is not tried again, as its exception stays in that future. The
// wait ends only if the event loop runs.
QCoro::Task<const GeoCatalog*> GeoCatalog::SharedLoad::get() {
    if (!future_) {
        promise_.start();
        future_ = promise_.future();
        // Callers (the boot) must not wait for the parse: it runs on the next
        // turn of the event loop.
        QTimer::singleShot(0, &context_, [this] { run(); });
    }
    // A copy in the coroutine's own frame, so nothing of this object is touched after the
    // suspension.
    const QFuture<const GeoCatalog*> future = *future_;
    co_return co_await future;
}

void GeoCatalog::SharedLoad::run() {
    try {
        const auto bytes = readFileBytes(path_);
        if (!bytes) {
            // Caught below like a parse error, so waiting callers learn of a missing file in the
            // same way.
            throw GeoCatalogError("geo catalogue: cannot read " + path_.toStdString());
        }
        // The catalogue is stored before its pointer is published. Callers get a plain pointer
        // that does not own it, valid as long as this object keeps it.
        loaded_ = std::make_unique<const GeoCatalog>(parse(*bytes));
        promise_.addResult(loaded_.get());
    } catch (...) {
        // Passes the failure to the waiting callers instead of letting it escape into the event
        // loop.
        promise_.setException(std::current_exception());
    }
    // Needed after success and failure alike, as the future is not finished without it and its
    // waiters would hang.
    promise_.finish();
}

namespace {

GeoCatalog::SharedLoad& processLoad() {
    // Kept until exit on purpose: the catalogue outlives every reader.
    static auto* load = new GeoCatalog::SharedLoad(assetPath(QStringLiteral("geo/catalog.json")));
    return *load;
}

} // namespace

QCoro::Task<const GeoCatalog*> GeoCatalog::load() {
    return processLoad().get();
}

const GeoCatalog* GeoCatalog::loaded() {
    return processLoad().loaded();
}

// Returns a reference into the catalogue, or to a shared empty list for an unknown country, so it
// must not be used after the catalogue is gone.
const std::vector<GeoRegion>& GeoCatalog::regions(const QString& country) const {
    static const std::vector<GeoRegion> none;
    const auto it = regionsByCountry_.constFind(country);
    return it == regionsByCountry_.cend() ? none : *it;
}

// Built from "cityRank", so the cities come in rank order and one missing from the ranking is not
// listed, though search can still find it. With a region slug given, the order is kept and other
// regions are left out.
std::vector<GeoCity> GeoCatalog::cities(const QString& country, const std::optional<QString>& region) const {
    const auto it = citiesByCountry_.constFind(country);
    if (it == citiesByCountry_.cend()) {
        return {};
    }
    if (!region) {
        return *it;
    }
    std::vector<GeoCity> inRegion;
    for (const GeoCity& city : *it) {
        if (city.regionSlug() == *region) {
            inRegion.push_back(city);
        }
    }
    return inRegion;
}

const std::vector<GeoAsn>& GeoCatalog::isps(const QString& country, const std::optional<QString>& region,
                                            const std::optional<QString>& city) const {
    static const std::vector<GeoAsn> none;
    QString key = country;
    // A city counts only together with a region; given alone it is ignored and the country's list
    // is returned. "fr", "bretagne" and "brest" make the key "fr/bretagne/brest".
    if (region) {
        key += u'/' + *region;
        if (city) {
            key += u'/' + *city;
        }
    }
    const auto it = networksByPlace_.constFind(key);
    // An unknown place and a place without networks give the same empty list.
    return it == networksByPlace_.cend() ? none : *it;
}

// Turns an index row into a result holding copies of its places. The country is read without a
// check because each row has one; a negative index for the other parts becomes an empty optional.
GeoSearchResult GeoCatalog::hit(std::size_t entry) const {
    const Entries::Parts& parts = entries_.parts[entry];
    const auto at = [](const auto& store, qint32 index) {
        using Place = typename std::decay_t<decltype(store)>::value_type;
        return index < 0 ? std::optional<Place>() : std::optional<Place>(store[static_cast<std::size_t>(index)]);
    };
    return GeoSearchResult{entries_.kinds[entry], countries_[static_cast<std::size_t>(parts.country)],
                           at(regionStore_, parts.region), at(cityStore_, parts.city), at(asnStore_, parts.asn)};
}

std::vector<GeoSearchResult> GeoCatalog::search(const QString& query) const {
    const QString needle = query.trimmed().toLower();
    // Also protects findIn, which needs at least one unit.
    if (needle.isEmpty()) {
        return {};
    }
    // A network number matches the entries whose key "as<number>" begins
    // with "as" and the typed digits.
    const QStringView digits = !isNetworkNumber(needle)      ? QStringView()
                               : needle.startsWith(asPrefix) ? QStringView(needle).mid(asPrefix.size())
                                                             : QStringView(needle);

    // Buckets 0-3: names that begin with the text (a network also by its
    // number); 4-7: names that contain it elsewhere; each by kind index.
    // Only the first maxSearchHits of the joined buckets count, so a bucket
    // stops growing there and buckets past the cut are not tested at all.
    std::array<std::vector<std::size_t>, 8> buckets;
    // The highest bucket that can still contribute to the result; it only goes down as hits are
    // collected.
    std::size_t last = buckets.size() - 1;
    const auto add = [&](std::size_t bucket, std::size_t entry) {
        auto& list = buckets[bucket];
        // Rows are visited in index order, so a full bucket keeps the earliest ones.
        if (list.size() >= maxSearchHits) {
            return;
        }
        list.push_back(entry);
        std::size_t before = 0;
        // Finds the first bucket at which the running total reaches the limit. Were maxSearchHits
        // 10, six entries in bucket 0 and four in bucket 1 would set last to 1, and buckets 2 to 7
        // would no longer be filled.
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
    // begin moves on in the loop header, before i does, so a continue also steps over the skipped
    // row's name. Moving this into the body would misplace the names that follow.
    for (std::size_t i = 0; i < index.kinds.size(); begin = index.nameEnds[i], ++i) {
        const auto kind = static_cast<std::size_t>(index.kinds[i]);
        // The bucket for matches inside the name is four higher still, so such a row cannot reach
        // the result either way.
        if (kind > last) {
            continue;
        }
        // A number match ranks with names that begin with the query, so "as645" finds network
        // 64500 whatever its name. The continue keeps the row from being added again by name;
        // digits that do not match the number may still match the name.
        if (!digits.isEmpty() && index.asns[i] >= 0 && numberBeginsWith(index.asns[i], digits)) {
            add(static_cast<std::size_t>(GeoHitKind::asn), i);
            continue;
        }
        // Two mask tests reject most hopeless rows cheaply; those that pass still need findIn,
        // because shared bits can let a wrong name through.
        if ((index.units[i] & needleUnits) != needleUnits || (index.pairs[i] & needlePairs) != needlePairs) {
            continue;
        }
        const QStringView name(names + begin, index.nameEnds[i] - begin);
        const int at = findIn(name, needle);
        if (at == 0) {
            add(kind, i);
        } else if (at > 0 && kind + 4 <= last) {
            add(kind + 4, i);
        }
    }

    std::vector<GeoSearchResult> hits;
    hits.reserve(maxSearchHits);
    for (const auto& bucket : buckets) {
        for (const std::size_t entry : bucket) {
            // Still needed: later buckets may have taken entries before last fell, so together
            // they can hold more than the limit.
            if (hits.size() == maxSearchHits) {
                return hits;
            }
            hits.push_back(hit(entry));
        }
    }
    return hits;
}

} // namespace korvane
