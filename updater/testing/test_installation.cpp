/*
 * Builds throwaway installations through the same steps as a real one: a build tree is packed into
 * a package, and the package is installed into a fresh root. makeInstallation drives makePackage,
 * which drives makeBuildTree, and each removes the intermediate files of its own step, so that
 * only the installation remains under the base folder. The small file helpers below serve the
 * tests directly.
 */
#include "updater/testing/test_installation.h"

#include "platform/update/install_location.h"
#include "platform/update/safe_files.h"
#include "tools/package/fresh_install.h"
#include "tools/package/package_builder.h"
#include "updater/install_context.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace korvane::updater::testing {

std::filesystem::path TestInstallation::launcher() const {
    return root / update::currentLinkName / programName;
}

std::filesystem::path TestInstallation::staging() const {
    return root / update::packagesDirName / stagingDirName;
}

void makeBuildTree(const std::filesystem::path& dir, bool real, std::size_t paddingBytes) {
    std::filesystem::create_directories(dir);
    // copy_file fails when the target exists, so a real tree needs a folder that does not yet hold
    // these two files.
    if (real) {
        std::filesystem::copy_file(KORVANE_UPDATER_TEST_APP, dir / programName);
        std::filesystem::copy_file(KORVANE_UPDATER_LIBRARY, dir / "libkorvane_updater.so");
    } else {
        writeFile(dir / programName, "#!/bin/sh\n");
        std::filesystem::permissions(dir / programName, std::filesystem::perms(0755));
    }
    if (paddingBytes > 0) {
        // The fixed seed gives the same bytes for the same size on each run, and random bytes
        // hardly compress, so the package grows by about paddingBytes.
        std::mt19937_64 random(42);
        std::string padding(paddingBytes, '\0');
        for (auto& c : padding) {
            c = static_cast<char>(random());
        }
        std::filesystem::create_directories(dir / "data");
        writeFile(dir / "data" / "padding.bin", padding);
    }
}

std::filesystem::path makePackage(const std::filesystem::path& outDir, const std::string& version, bool real,
                                  std::size_t paddingBytes, const std::string& packageId) {
    const std::filesystem::path tree = outDir / ("tree-" + version);
    makeBuildTree(tree, real, paddingBytes);
    std::filesystem::create_directories(outDir);
    const auto package = packaging::buildPackage(packageId, version, tree, outDir);
    // The tree lies inside outDir only while the package is built; removing it leaves the package
    // there.
    std::filesystem::remove_all(tree);
    return package;
}

TestInstallation makeInstallation(const std::filesystem::path& base, const std::string& version, bool real) {
    const std::filesystem::path packages = base / "made-packages";
    const auto package = makePackage(packages, version, real);
    TestInstallation installation;
    installation.root = base / "install";
    packaging::installFresh(package, installation.root, updaterProgram());
    std::filesystem::remove_all(packages);
    // This names the version folder itself, not the "current" link, because a process's own path
    // is reported with links resolved.
    installation.executable = installation.root / update::versionDirName(version) / programName;
    return installation;
}

std::string fileSha256(const std::filesystem::path& path) {
    std::error_code ec;
    update::FileHandle file = update::openRegularForReading(path, ec);
    if (ec) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return update::sha256Hex(file.get(), ec);
}

// A file that cannot be opened reads as an empty string, so a log that does not exist yet can be
// searched like an empty one.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path updaterProgram() {
    return KORVANE_UPDATER_PROGRAM;
}
std::filesystem::path libraryPath() {
    return KORVANE_UPDATER_LIBRARY;
}

} // namespace korvane::updater::testing
