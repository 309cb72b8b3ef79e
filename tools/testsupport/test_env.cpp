/*
 * Creates and removes temporary folders, and turns the path macros set by the build into paths.
 */
#include "tools/testsupport/test_env.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace korvane::testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path buildDir() {
    return KORVANE_BUILD_DIR;
}
std::filesystem::path sourceDir() {
    return KORVANE_SOURCE_DIR;
}
std::filesystem::path testCertsDir() {
    return KORVANE_TEST_CERTS_DIR;
}

} // namespace korvane::testing
