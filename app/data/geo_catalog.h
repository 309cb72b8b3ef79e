#pragma once
// The read-only index of the countries, regions, cities and networks where the
// residential gateway can exit, read once per process from the bundled asset.

#include "app/data/models.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvane {

// Declared in this order: the position picks the search bucket.
enum class GeoHitKind { country, region, city, asn };

// "GeoHitKind." and the value's name.
[[nodiscard]] QString toString(GeoHitKind kind);

// One search hit: which parts are set follows the kind.
struct GeoSearchResult {
    GeoHitKind kind = GeoHitKind::country;
    GeoCountry country;
    std::optional<GeoRegion> region;
    std::optional<GeoCity> city;
    std::optional<GeoAsn> asn;
};

// Why the catalogue could not be built; the load keeps it for the process.
class GeoCatalogError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GeoCatalog final {
public:
    static constexpr int maxSearchHits = 50;

    // One shared asynchronous load of a catalogue file: the first get() starts
    // it, every get() (also after it ended) yields its one outcome.
    class SharedLoad final {
    public:
        explicit SharedLoad(QString path);
        SharedLoad(const SharedLoad&) = delete;
        SharedLoad& operator=(const SharedLoad&) = delete;
        ~SharedLoad();

        [[nodiscard]] QCoro::Task<const GeoCatalog*> get();
        // The catalogue once the load succeeded, else null.
        [[nodiscard]] const GeoCatalog* loaded() const { return loaded_.get(); }

    private:
        void run();

        const QString path_;
        QPromise<const GeoCatalog*> promise_;
        std::optional<QFuture<const GeoCatalog*>> future_;
        std::unique_ptr<const GeoCatalog> loaded_;
        // Drops the pending start when the load is destroyed first.
        QObject context_;
    };

    // The process's load of "assets/geo/catalog.json".
    [[nodiscard]] static QCoro::Task<const GeoCatalog*> load();
    // The process's catalogue, or null while its load has not succeeded.
    [[nodiscard]] static const GeoCatalog* loaded();

    // Builds a catalogue from the asset's text; throws GeoCatalogError.
    [[nodiscard]] static GeoCatalog parse(const QByteArray& text);

    [[nodiscard]] const std::vector<GeoCountry>& countries() const { return countries_; }
    [[nodiscard]] const QHash<qint64, QString>& asnNames() const { return asnNames_; }

    [[nodiscard]] const std::vector<GeoRegion>& regions(const QString& country) const;
    [[nodiscard]] std::vector<GeoCity> cities(const QString& country,
                                              const std::optional<QString>& region = std::nullopt) const;
    [[nodiscard]] const std::vector<GeoAsn>& isps(const QString& country,
                                                  const std::optional<QString>& region = std::nullopt,
                                                  const std::optional<QString>& city = std::nullopt) const;
    [[nodiscard]] std::vector<GeoSearchResult> search(const QString& query) const;

private:
    // The search index, entry by entry in index order. An entry names its
    // hit's parts by index into the place stores, and the lower-cased names
    // lie back to back in one buffer, so that a scan reads little memory and
    // reads it in order.
    struct Entries {
        struct Parts {
            qint32 country = -1;
            qint32 region = -1;
            qint32 city = -1;
            qint32 asn = -1;
        };
        std::vector<GeoHitKind> kinds;
        std::vector<Parts> parts;
        // A network entry's number (its key "as" and the number); -1 for a place.
        std::vector<qint64> asns;
        QString names;
        std::vector<qsizetype> nameEnds;
        // Per name, the hashed sets of its code units and of its pairs of
        // adjacent code units: a name lacking one of the query's can be
        // passed over without reading it.
        std::vector<quint64> units;
        std::vector<quint64> pairs;
    };
    class Parser;

    GeoCatalog() = default;
    [[nodiscard]] GeoSearchResult hit(std::size_t entry) const;

    std::vector<GeoCountry> countries_;
    QHash<QString, std::vector<GeoRegion>> regionsByCountry_;
    QHash<QString, std::vector<GeoCity>> citiesByCountry_;
    QHash<QString, std::vector<GeoAsn>> networksByPlace_;
    Entries entries_;
    // Every region, city and network once, in the order the parse met them.
    std::vector<GeoRegion> regionStore_;
    std::vector<GeoCity> cityStore_;
    std::vector<GeoAsn> asnStore_;
    QHash<qint64, QString> asnNames_;
};

} // namespace korvane
