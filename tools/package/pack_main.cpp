// korvane-pack: builds an update package from a build tree.
//   korvane-pack <package-id> <version> <build-tree> <output-folder>

#include "tools/package/package_builder.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: korvane-pack <package-id> <version> <build-tree> <output-folder>\n";
        return 2;
    }
    try {
        std::cout << korvane::packaging::buildPackage(argv[1], argv[2], argv[3], argv[4]).string() << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "korvane-pack: " << e.what() << '\n';
        return 1;
    }
}
