#include "app/app_config.h"

namespace korvane::config {

static_assert(webOrigin.substr(8) == webDomain, "webOrigin must be https:// + webDomain");

} // namespace korvane::config
