/*
 * Joins the text with strerror's description of the number passed in.
 */
#include "platform/update/update_error.h"

#include <cstring>

namespace korvane::update {

void throwSystemError(const std::string& what, int error) {
    throw UpdateError(what + ": " + std::strerror(error));
}

} // namespace korvane::update
