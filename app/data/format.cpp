/*
 * Builds the residential user name, fits targets to a pool, compares them, and words targets,
 * sizes and times for display. The functions keep no state of their own, but many texts go through
 * tr and trf, so the language loaded at the time of the call decides the result. The user name and
 * sameTarget read the same keys (country code, region and city slugs, network number), so targets
 * that compare equal give the same targeting pairs. Numbers are written by QString::number,
 * directly or through _trim, with a decimal point whatever the language.
 */
#include "app/data/format.h"

#include "app/i18n/i18n.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// The precomposed lower-case Latin letters that fold to their base letter,
// and those letters, position by position.
constexpr char16_t _accented[] =
    u"àáâãäåçèéêëìíîïñòóôõöùúûüýÿāăąćĉċčďēĕėęěĝğġģĥĩīĭįĵķĺļľńņňōŏőŕŗřśŝşšţťũūŭůűųŵŷźżžơưǎǐǒǔǖǘǚǜǟǡǧǩǫǭǰǵǹǻȁ"
    u"ȃȅȇȉȋȍȏȑȓȕȗșțȟȧȩȫȭȯȱȳḁḃḅḇḉḋḍḏḑḓḕḗḙḛḝḟḡḣḥḧḩḫḭḯḱḳḵḷḹḻḽḿṁṃṅṇṉṋṍṏṑṓṕṗṙṛṝṟṡṣṥṧṩṫṭṯṱṳṵṷṹṻṽṿẁẃẅẇẉẋẍẏẑẓẕẖẗẘẙạả"
    u"ấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ";
constexpr char16_t _folded[] =
    u"aaaaaaceeeeiiiinooooouuuuyyaaaccccdeeeeegggghiiiijklllnnnooorrrssssttuuuuuuwyzzzouaiouuuuuaagkoojgnaaa"
    u"eeiioorruusthaeooooyabbbcdddddeeeeefghhhhhiikkkllllmmmnnnnoooopprrrrsssssttttuuuuuvvwwwwwxxyzzzhtwyaaaa"
    u"aaaaaaaaeeeeeeeeiioooooooooooouuuuuuuyyyy";
// Both sizes count the terminating null, so 247 means 246 letters. A new letter goes into the
// first table in code order and its base letter at the same index in the second, and the number
// goes up with it.
static_assert(std::size(_accented) == std::size(_folded) && std::size(_accented) == 247);

// Sorted, so a letter is found by binary search and anything below the first
// entry (all of ASCII) is passed through without one.
static_assert(std::is_sorted(std::begin(_accented), std::end(_accented) - 1));

// Expects a lower-case letter, since the table holds no capitals. Letters without an entry, such
// as "ł", "ß" or "ø", come back unchanged.
QChar foldAccent(QChar c) {
    if (c.unicode() < _accented[0]) {
        return c;
    }
    // Leaves out the literal's terminating null, which would break the sort order the search
    // relies on.
    const auto* end = std::end(_accented) - 1;
    const auto* it = std::lower_bound(std::begin(_accented), end, c.unicode());
    return it == end || *it != c.unicode() ? c : QChar(_folded[it - std::begin(_accented)]);
}

// The value with exactly `decimals` decimals (ties away from zero, as
// QString::number rounds), less trailing zeros and a dangling ".".
QString _trim(int decimals, double value) {
    QString text = QString::number(value, 'f', decimals);
    // Without a point the zeros are significant: 10 with no decimals must stay "10", not become
    // "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

// Each name is translated on its own and then placed by formatDate. Month 0, which QDate reports
// for an invalid date, gives an empty string.
QString monthAbbreviation(int month) {
    switch (month) {
    case 1:
        return tr(QStringLiteral("Jan"));
    case 2:
        return tr(QStringLiteral("Feb"));
    case 3:
        return tr(QStringLiteral("Mar"));
    case 4:
        return tr(QStringLiteral("Apr"));
    case 5:
        return tr(QStringLiteral("May"));
    case 6:
        return tr(QStringLiteral("Jun"));
    case 7:
        return tr(QStringLiteral("Jul"));
    case 8:
        return tr(QStringLiteral("Aug"));
    case 9:
        return tr(QStringLiteral("Sep"));
    case 10:
        return tr(QStringLiteral("Oct"));
    case 11:
        return tr(QStringLiteral("Nov"));
    case 12:
        return tr(QStringLiteral("Dec"));
    default:
        return {};
    }
}

// Two absent values count as the same and one absent value as different, so `key` is applied only
// when both are present.
bool sameOptional(const auto& a, const auto& b, auto key) {
    if (!a || !b) {
        return !a && !b;
    }
    return key(*a) == key(*b);
}

} // namespace

// The order of the pairs is fixed and each part is tested by itself, so a city without a region
// simply leaves the region pair out. Values are joined as they come, so a hyphen inside one would
// read as a separator; slugify keeps hyphens out of slugs for that reason.
QString buildResidentialUsername(const QString& baseUsername, const ResidentialTarget& target,
                                 const ProxySettings& settings, const QString& sessionId) {
    QStringList parts{baseUsername};
    if (target.country()) {
        parts << QStringLiteral("country") << target.country()->code();
    }
    if (target.region()) {
        parts << QStringLiteral("region") << target.region()->slug();
    }
    if (target.city()) {
        parts << QStringLiteral("city") << target.city()->slug();
    }
    if (target.asn()) {
        parts << QStringLiteral("asn") << QString::number(target.asn()->asn());
    }
    // A rotating session ignores both `sessionId` and the ttl, even when they are set.
    if (settings.sessionMode() == SessionMode::sticky) {
        parts << QStringLiteral("sid") << sessionId;
        if (settings.ttlSeconds() > 0) {
            parts << QStringLiteral("ttl") << QString::number(settings.ttlSeconds());
        }
    }
    if (settings.strict()) {
        parts << QStringLiteral("strict") << QStringLiteral("true");
    }
    return parts.join(QLatin1Char('-'));
}

// Lower-casing comes before folding because foldAccent knows only small letters. Other punctuation
// is kept: "St. Louis" becomes "st._louis".
QString slugify(const QString& name) {
    const QString lower = name.trimmed().toLower();
    QString slug;
    slug.reserve(lower.size());
    bool inGap = false; // inside a run of blanks, hyphens or underscores
    for (const QChar raw : lower) {
        // Apostrophes, straight or curly, vanish without opening a gap, so "Val d'Or" gives
        // "val_dor" and not "val_d_or".
        if (raw == QLatin1Char('\'') || raw == QChar(0x2019)) {
            continue;
        }
        const QChar c = foldAccent(raw);
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('_')) {
            inGap = true;
            continue;
        }
        // The underscore is written when the next kept character arrives, not when the gap starts.
        // A run thus yields one underscore, and gaps at either end yield none: "_a - b_" becomes
        // "a_b".
        if (inGap && !slug.isEmpty()) {
            slug += QLatin1Char('_');
        }
        inGap = false;
        slug += c;
    }
    return slug;
}

ResidentialTarget clampTarget(const ResidentialTarget& target, ResidentialPool pool) {
    switch (pool) {
    case ResidentialPool::full:
        return target;
    case ResidentialPool::country:
        return {target.country(), std::nullopt, std::nullopt, std::nullopt};
    // Leaves the switch for the empty target below, which a value outside the enumerators would
    // also get.
    case ResidentialPool::nonGeo:
        break;
    }
    return ResidentialTarget::empty();
}

bool sameTarget(const ResidentialTarget& a, const ResidentialTarget& b) {
    return sameOptional(a.country(), b.country(), [](const GeoCountry& p) { return p.code(); }) &&
           sameOptional(a.region(), b.region(), [](const GeoRegion& p) { return p.slug(); }) &&
           sameOptional(a.city(), b.city(), [](const GeoCity& p) { return p.slug(); }) &&
           sameOptional(a.asn(), b.asn(), [](const GeoAsn& p) { return p.asn(); });
}

// An ISP target has no residential part, so the pointer is null and the answer is false.
bool sameTarget(const Target& a, const ResidentialTarget& b) {
    const ResidentialTarget* residential = a.residential();
    return residential != nullptr && sameTarget(*residential, b);
}

bool sameTarget(const std::optional<Target>& a, const ResidentialTarget& b) {
    return a && sameTarget(*a, b);
}

TargetDescription describeTarget(const std::optional<Target>& target) {
    if (!target) {
        return {tr(QStringLiteral("Choose location")), tr(QStringLiteral("No location selected"))};
    }
    if (const IspTarget* isp = target->isp()) {
        return {isp->ip().label(), ispIpPlace(isp->ip())};
    }
    // Not an ISP target, so a residential one; the pointer is still checked
    // rather than trusted (a variant can be left holding neither kind).
    const ResidentialTarget* residential = target->residential();
    // The country decides here: a region, city or network set without one is not shown.
    if (residential == nullptr || !residential->country()) {
        return {tr(QStringLiteral("Random location")), tr(QStringLiteral("Worldwide · best available"))};
    }
    const QString country = tr(residential->country()->name());
    const auto& region = residential->region();
    const auto& city = residential->city();
    // The title takes the narrowest place known, and the subtitle then names what surrounds it.
    // Region and city names are shown untranslated, unlike the country's.
    const QString title = city ? city->name() : region ? region->name() : country;
    QString first;
    if (city && region) {
        first = region->name() + QStringLiteral(", ") + country;
    } else if (city || region) {
        first = country;
    } else {
        first = tr(QStringLiteral("Any city"));
    }
    QStringList parts{first};
    if (residential->asn()) {
        parts << residential->asn()->name();
    }
    // A network with an empty name would otherwise leave a dangling separator after the place.
    parts.removeAll(QString());
    return {title, parts.join(QStringLiteral(" · "))};
}

// Falls back to the country code in capitals when the city is unknown, so "us" with network 64500
// reads "US · AS64500".
QString ispIpPlace(const IspIp& ip) {
    QStringList parts{ip.city() ? *ip.city() : ip.country().toUpper()};
    if (ip.asn()) {
        parts << QStringLiteral("AS") + QString::number(*ip.asn());
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> poolLimitNote(ResidentialPool pool) {
    switch (pool) {
    case ResidentialPool::full:
        return std::nullopt;
    case ResidentialPool::country:
        return tr(
            QStringLiteral("Your Country Geo plan targets by country. Full Geo adds state, city and ISP targeting."));
    case ResidentialPool::nonGeo:
        return tr(QStringLiteral(
            "Non-Geo plans use random IPs worldwide. Upgrade to Country Geo or Full Geo to pick a location."));
    }
    return std::nullopt;
}

// "ISP" is not passed to tr and reads the same in every language.
QString productLabel(ProductType type) {
    return type == ProductType::residential ? tr(QStringLiteral("Residential")) : QStringLiteral("ISP");
}

// The unit is chosen before rounding, so 3599 seconds is still in minutes and shows as "60 min",
// while 3600 shows as "1 h". Minutes round half up, 90 seconds giving "2 min"; hours keep one
// decimal, 3780 seconds giving "1.1 h".
QString formatDuration(int seconds) {
    if (seconds < 60) {
        return trf(QStringLiteral("{n}s"), {{QStringLiteral("n"), QString::number(seconds)}});
    }
    if (seconds >= 3600) {
        return trf(QStringLiteral("{n} h"), {{QStringLiteral("n"), _trim(1, seconds / 3600.0)}});
    }
    return trf(QStringLiteral("{n} min"), {{QStringLiteral("n"), QString::number(std::lround(seconds / 60.0))}});
}

QString formatUptime(std::chrono::milliseconds duration) {
    // A clock set back while connected must not show negative fields.
    const qint64 total = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    // The width of 2 is a minimum, so 123 hours keep their three digits.
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg(total / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// The unit is picked from the unrounded size, so 999'990'000'000 bytes stay in GB and round up to
// "1000 GB". `digits` applies to GB and TB; megabytes are always whole.
QString formatBytes(qint64 bytes, int digits) {
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    if (gigabytes >= 1000) {
        return _trim(digits, gigabytes / 1000) + QStringLiteral(" TB");
    }
    if (gigabytes >= 1) {
        return _trim(digits, gigabytes) + QStringLiteral(" GB");
    }
    return _trim(0, static_cast<double>(bytes) / 1e6) + QStringLiteral(" MB");
}

// No traffic record gives no value, which differs from a record with nothing left.
std::optional<TrafficLeft> trafficLeft(const ResidentialMembership& membership) {
    const auto& traffic = membership.traffic();
    if (!traffic) {
        return std::nullopt;
    }
    const qint64 left = std::max<qint64>(0, traffic->remaining());
    // A quota below 1 would make the division meaningless, so the share is 0 there. The clamp caps
    // the share when more remains than the quota: 300 of 100 gives 1.0, while `bytesLeft` stays
    // 300.
    const double share = traffic->quota() < 1
                             ? 0.0
                             : std::clamp(static_cast<double>(left) / static_cast<double>(traffic->quota()), 0.0, 1.0);
    return TrafficLeft{left, share, traffic->quota()};
}

QString relativeDays(const QDateTime& time) {
    return relativeDays(time, QDateTime::currentDateTime());
}

QString relativeDays(const QDateTime& time, const QDateTime& now) {
    const qint64 hours = now.msecsTo(time) / 3'600'000; // truncates toward zero
    // Counts 24-hour spans, not calendar dates, and rounds halves away from zero: 11 h 59 min is
    // cut to 11 hours and reads "today", 12 hours read "tomorrow", and 36 hours "in 2 days".
    const long days = std::lround(static_cast<double>(hours) / 24.0);
    if (days == 0) {
        return tr(QStringLiteral("today"));
    }
    if (days == 1) {
        return tr(QStringLiteral("tomorrow"));
    }
    if (days == -1) {
        return tr(QStringLiteral("yesterday"));
    }
    if (days < -1) {
        return trf(QStringLiteral("{n} days ago"), {{QStringLiteral("n"), QString::number(-days)}});
    }
    return trf(QStringLiteral("in {n} days"), {{QStringLiteral("n"), QString::number(days)}});
}

QString formatDate(const QDateTime& time) {
    const QDate date = time.date();
    // The whole pattern is translated with named placeholders, so a language can reorder the
    // parts, as German does in "7. März 2025".
    return trf(QStringLiteral("{month} {day}, {year}"), {{QStringLiteral("month"), monthAbbreviation(date.month())},
                                                         {QStringLiteral("day"), QString::number(date.day())},
                                                         {QStringLiteral("year"), QString::number(date.year())}});
}

} // namespace korvane
