// Stands in for the runner inside test installations: loads the native
// update library from its own folder, calls the start-up hook first, then
// answers one request per line of its input with one response line, and
// exits at the end of its input.

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>

int main() {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    void* library = ::dlopen((self.parent_path() / "libkorvane_updater.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << "no library: " << ::dlerror() << '\n';
        return 3;
    }
    using Bootstrap = void (*)();
    using Call = char* (*)(const char*);
    using Free = void (*)(char*);
    const auto bootstrap = reinterpret_cast<Bootstrap>(::dlsym(library, "korvane_update_bootstrap"));
    const auto call = reinterpret_cast<Call>(::dlsym(library, "korvane_update_call"));
    const auto release = reinterpret_cast<Free>(::dlsym(library, "korvane_update_free"));
    if (bootstrap == nullptr || call == nullptr || release == nullptr) {
        return 4;
    }
    bootstrap();
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        char* response = call(line.c_str());
        std::cout << response << std::endl;
        release(response);
    }
    return 0;
}
