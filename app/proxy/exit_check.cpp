#include "app/proxy/exit_check.h"

#include <utility>

namespace korvane {

ExitInfo::ExitInfo(QString ip, std::optional<QString> country) : ip_(std::move(ip)) {
    if (ip_.isEmpty()) {
        throw ExitCheckException("IP check returned no address");
    }
    if (country) {
        country_ = country->toLower();
    }
}

} // namespace korvane
