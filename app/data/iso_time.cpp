#include "app/data/iso_time.h"

namespace korvane {

QString toIsoTime(const QDateTime& time) {
    if (!time.isValid()) {
        return {};
    }
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // QDateTime keeps milliseconds only, so the microsecond digits that the
    // form allows are always zero and never written.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec());
}

std::optional<QDateTime> parseIsoTime(const QString& text) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toLocalTime();
}

} // namespace korvane
