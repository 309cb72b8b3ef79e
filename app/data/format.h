#pragma once
// Stateless helpers over the models: the residential gateway user name, place
// slugs, fitting targets to pools, and the texts screens show for targets,
// durations, sizes and dates.

#include "app/data/models.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace korvane {

// base-country-xx-region-r-city-c-asn-n-sid-id-ttl-s-strict-true, each pair
// only when it applies. `settings` are the effective ones: sticky only when
// the plan allows sticky sessions.
[[nodiscard]] QString buildResidentialUsername(const QString& baseUsername, const ResidentialTarget& target,
                                               const ProxySettings& settings, const QString& sessionId);

// The region and city key of a place name; never contains "-".
[[nodiscard]] QString slugify(const QString& name);

// The target cut down to what the pool can target.
[[nodiscard]] ResidentialTarget clampTarget(const ResidentialTarget& target, ResidentialPool pool);

// Same country code, region and city slugs and network number; names ignored.
[[nodiscard]] bool sameTarget(const ResidentialTarget& a, const ResidentialTarget& b);
// False unless `a` is a residential target.
[[nodiscard]] bool sameTarget(const Target& a, const ResidentialTarget& b);
[[nodiscard]] bool sameTarget(const std::optional<Target>& a, const ResidentialTarget& b);

struct TargetDescription {
    QString title;
    QString subtitle;
};
[[nodiscard]] TargetDescription describeTarget(const std::optional<Target>& target);

// "Dallas · AS64500", "US".
[[nodiscard]] QString ispIpPlace(const IspIp& ip);
[[nodiscard]] std::optional<QString> poolLimitNote(ResidentialPool pool);
[[nodiscard]] QString productLabel(ProductType type);

// "59s", "2 min", "1.5 h".
[[nodiscard]] QString formatDuration(int seconds);
// "01:02:03"; hours are not limited to 24.
[[nodiscard]] QString formatUptime(std::chrono::milliseconds duration);
// Decimal units: "1000 MB", "1.5 GB", "2.5 TB".
[[nodiscard]] QString formatBytes(qint64 bytes, int digits = 1);

struct TrafficLeft {
    qint64 bytesLeft; // never negative
    double share;     // of the quota, 0..1
    qint64 quota;
};
[[nodiscard]] std::optional<TrafficLeft> trafficLeft(const ResidentialMembership& membership);

// "today", "tomorrow", "in 3 days", "2 days ago".
[[nodiscard]] QString relativeDays(const QDateTime& time);
[[nodiscard]] QString relativeDays(const QDateTime& time, const QDateTime& now);
// "Mar 7, 2025", read in the time's own zone.
[[nodiscard]] QString formatDate(const QDateTime& time);

} // namespace korvane
