// Runs one enable of the system proxy in a process of its own, so that a test
// can kill that process between the steps.
// Usage: system_proxy_enable_helper <port> <bypass entry>...

#include "app/data/store.h"
#include "app/proxy/system_proxy.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTimer>

#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: system_proxy_enable_helper <port> <bypass entry>...\n";
        return 2;
    }
    const int port = std::atoi(argv[1]);
    std::vector<std::string> bypass(argv + 2, argv + argc);
    korvane::PersistentStore store;
    korvane::WindowsSystemProxy proxy(store);
    int exitCode = 0;
    QTimer::singleShot(0, [&] {
        [](korvane::WindowsSystemProxy& target, int p, std::vector<std::string> list, int& code) -> QCoro::Task<> {
            try {
                co_await target.enable(p, std::move(list));
            } catch (const std::exception& error) {
                std::cerr << error.what() << "\n";
                code = 1;
            }
            QCoreApplication::exit(code);
        }(proxy, port, std::move(bypass), exitCode);
    });
    return app.exec();
}
