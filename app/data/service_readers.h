#pragma once
// The strict readers of the service's JSON answers: whatever shape an answer
// has, the result is a value or a JsonReadError, never undefined behaviour.
// Nothing here touches the network, so they are tested and fuzzed alone.

#include "app/data/api.h"
#include "app/base/json.h"
#include "app/data/models.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace korvane::service {

// JSON access shared with the API client.

// The member, or null when absent or when `object` is not an object.
[[nodiscard]] const Json& field(const Json& object, const char* key);
[[noreturn]] void wrongKind(const char* key, const char* kind);
[[nodiscard]] QString qtext(const Json& value);
// Text, or none when absent or null; another kind is a type failure.
[[nodiscard]] std::optional<QString> optionalText(const Json& object, const char* key);
[[nodiscard]] QString requiredText(const Json& object, const char* key);
// A number that a qint64 holds, fractions cut off; none for anything else.
[[nodiscard]] std::optional<qint64> numberOrNone(const Json& object, const char* key);
[[nodiscard]] bool hasText(const Json& object, const char* key, const char* text);
// The objects of a list; nothing for anything else.
[[nodiscard]] std::vector<Json> objectsOf(const Json& value);
// How the service sent an error, as text.
[[nodiscard]] QString textForm(const Json& value);
// The first plan object whose "hash" is the id (and whose "type" is `type`, if given).
[[nodiscard]] std::optional<Json> planFor(const Json& config, const QString& id, const char* type = nullptr);

// The answers.

// The "data" of /user/me.
[[nodiscard]] User readUser(const Json& data);
// The memberships, the usage and the reduced proxy configuration together;
// manage links start with baseUrl, and expiry is judged against now.
[[nodiscard]] MembershipCatalog readMemberships(const Json& memberships, const Json& usage, const Json& config,
                                                const QString& baseUrl, const QDateTime& now);
// The credentials of one plan of the proxy configuration.
[[nodiscard]] ProxyCredentials readCredentials(const Json& plan);

} // namespace korvane::service
