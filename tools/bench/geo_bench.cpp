// Load-and-parse and search times of the shipped geo catalogue, from one run.
// Run it from a release build: build/release/tools/bench/geo_bench.

#include "app/assets/assets.h"
#include "app/data/geo_catalog.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Percentiles {
    double p50;
    double p99;
};

// Takes a copy, so sorting leaves the caller's run order intact. micros must not be empty.
Percentiles percentiles(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        // Picks a measured value without interpolating: 21 runs give indexes 10 (10.5 cut down)
        // and 20 (20.79), so p99 is then the slowest run. The min keeps the index inside the
        // vector.
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
    };
    return {at(0.50), at(0.99)};
}

template <typename F>
double timeMicros(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using korvane::GeoCatalog;

    // An unset, non-numeric, zero or negative variable falls back to 21, so there is at least one
    // load to report.
    const int loadRuns =
        qEnvironmentVariableIntValue("GEO_BENCH_LOADS") > 0 ? qEnvironmentVariableIntValue("GEO_BENCH_LOADS") : 21;
    std::vector<double> loads;
    std::optional<GeoCatalog> geo;
    std::size_t bytes = 0;
    for (int i = 0; i < loadRuns; ++i) {
        loads.push_back(timeMicros([&] {
            const auto text = korvane::readAsset(QStringLiteral("geo/catalog.json"));
            bytes = static_cast<std::size_t>(text->size());
            // From the second run on, the time also includes destroying the previous catalogue.
            // The last one parsed stays for the searches below.
            geo.emplace(GeoCatalog::parse(*text));
        }));
    }
    std::size_t regions = 0;
    std::size_t cities = 0;
    for (const auto& country : geo->countries()) {
        regions += geo->regions(country.code()).size();
        cities += geo->cities(country.code()).size();
    }
    std::printf("asset: %zu bytes, %zu countries, %zu regions, %zu ranked cities, %lld named networks\n", bytes,
                geo->countries().size(), regions, cities, static_cast<long long>(geo->asnNames().size()));
    // loads keeps its run order, so front() is still the first run, shown apart from the
    // percentiles because it may find caches cold. Dividing by 1000 turns microseconds into
    // milliseconds.
    const auto load = percentiles(loads);
    std::printf("load+parse (%d runs): first %.1f ms, p50 %.1f ms, p99 %.1f ms\n", loadRuns, loads.front() / 1000,
                load.p50 / 1000, load.p99 / 1000);

    const char* queries[] = {"a", "e", "s", "germany", "united", "new", "san", "lon", "são", "7922", "as7922", "3"};
    constexpr int searchRuns = 500;
    std::printf("%-10s %6s %10s %10s\n", "query", "hits", "p50 us", "p99 us");
    for (const char* query : queries) {
        // Converted outside the timed call, so only the search and the release of its result are
        // measured.
        const QString text = QString::fromUtf8(query);
        std::vector<double> times;
        std::size_t hits = 0;
        for (int i = 0; i < searchRuns; ++i) {
            times.push_back(timeMicros([&] { hits = geo->search(text).size(); }));
        }
        // With 500 runs these are the sorted times at indexes 250 and 495.
        const auto p = percentiles(times);
        std::printf("%-10s %6zu %10.1f %10.1f\n", query, hits, p.p50, p.p99);
    }
    return 0;
}
