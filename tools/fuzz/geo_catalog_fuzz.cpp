// Whatever the geo catalogue asset holds: the reader never crashes; it
// builds a catalogue or throws GeoCatalogError, and what it builds searches.

#include "app/data/geo_catalog.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const korvane::GeoCatalog catalog = korvane::GeoCatalog::parse(input);
        (void)catalog.search(QStringLiteral("a"));
    } catch (const korvane::GeoCatalogError&) {
    }
    return 0;
}
