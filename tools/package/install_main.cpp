// korvane-install: installs a package as a fresh installation.
//   korvane-install <package> <installation-folder> [<updater-program>]
// The updater program defaults to "update" beside this tool.

#include "platform/update/install_location.h"
#include "tools/package/fresh_install.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: korvane-install <package> <installation-folder> [<updater-program>]\n";
        return 2;
    }
    try {
        const std::filesystem::path updater =
            argc == 4 ? std::filesystem::path(argv[3])
                      : korvane::update::runningExecutable().parent_path() / korvane::update::updaterProgramName;
        korvane::packaging::installFresh(argv[1], argv[2], updater);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "korvane-install: " << e.what() << '\n';
        return 1;
    }
}
