// Whatever the service answers: its readers give a value or a JsonReadError,
// never a crash or undefined behaviour. The input is one JSON document; its
// members "me", "memberships", "usage" and "config" feed the readers (an
// input that is not an object feeds each of them whole).

#include "app/data/service_readers.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvane;

namespace {

const Json& part(const Json& input, const char* key) {
    if (!input.is_object()) {
        return input;
    }
    return service::field(input, key);
}

template <typename Read>
void tolerate(Read read) {
    try {
        read();
    } catch (const JsonReadError&) {
        // A refused answer is a correct outcome.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Parsed as the API client parses the service's answers.
    const std::optional<Json> parsed = parseBounded(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) {
        return 0;
    }
    const Json& input = *parsed;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000);
    tolerate([&] { (void)service::readUser(part(input, "me")); });
    tolerate([&] {
        const MembershipCatalog catalog = service::readMemberships(
            part(input, "memberships"), part(input, "usage"), part(input, "config"), QStringLiteral("https://k"), now);
        for (const Membership& membership : catalog.memberships) {
            (void)membership.usable();
        }
    });
    for (const Json& plan : service::objectsOf(service::field(part(input, "config"), "plans"))) {
        tolerate([&] { (void)service::readCredentials(plan); });
    }
    return 0;
}
