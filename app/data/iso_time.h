#pragma once
// The one text form of stored times: local ISO 8601 with milliseconds, the
// microseconds only when not zero, and no zone.

#include <QDateTime>
#include <QString>

#include <optional>

namespace korvane {

// "2025-03-07T09:05:03.042"; "" for an invalid time.
[[nodiscard]] QString toIsoTime(const QDateTime& time);

// Local time of an ISO 8601 text, which may carry a zone or offset; none when
// the text is not such a time.
[[nodiscard]] std::optional<QDateTime> parseIsoTime(const QString& text);

} // namespace korvane
