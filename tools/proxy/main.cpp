// korvane_proxy: runs the local proxy on its own, for trying it with a
// browser or curl. The gateway password comes from the environment or a
// file, never from the command line, where other users could read it.

#include "app/proxy/bypass.h"
#include "app/proxy/event_loop.h"
#include "app/proxy/local_proxy.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Shared by the lookup, the usage text and the error messages, so they cannot drift apart.
constexpr const char* passwordVariable = "KORVANE_GATEWAY_PASSWORD";

// Goes to standard output when help was asked for, and to standard error after an unknown option.
void usage(std::ostream& out) {
    out << "Usage: korvane_proxy [--gateway-host HOST --gateway-port PORT --user NAME\n"
           "                      [--password-file FILE]] [--bypass RULE]... [--relay PATH]\n"
           "Without a gateway everything goes direct. The gateway password is read from\n"
           "the environment variable "
        << passwordVariable
        << " or from the first line of FILE.\n"
           "Each --bypass rule is cleaned as the settings screen does; the built-in\n"
           "entries (loopback names and the service's domain) always apply.\n"
           "--relay chooses how tunnels move their bytes, for measuring: splice (through\n"
           "a kernel pipe, copying where the system refuses it) or copy (through memory);\n"
           "without it the proxy uses its default.\n";
}

// Returns the exit code instead of exiting, so main can write "return fail(...)" and its locals
// are still destroyed.
int fail(const std::string& message) {
    std::cerr << "korvane_proxy: " << message << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string host;
    std::string user;
    std::string passwordFile;
    int port = 0;
    std::vector<std::string> bypass;
    // Stays empty unless --relay is given; the proxy's own default is then filled in when it is
    // constructed.
    std::optional<korvane::RelayPath> relay;

    const std::vector<std::string> args(argv + 1, argv + argc);
    // Apart from help and the refused --password, options come in pairs: the body steps i onto the
    // value and the loop header steps past it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        // Tested before the check for a missing value, so the explanation appears with or without
        // one. The message does not repeat what was typed.
        if (arg == "--password") {
            return fail("the password is read from " + std::string(passwordVariable) +
                        " or --password-file, not from the command line");
        }
        // For "--user" as the last argument, i + 1 equals args.size() and there is nothing to
        // read.
        if (i + 1 >= args.size()) {
            return fail("missing value after " + arg);
        }
        const std::string& value = args[++i];
        if (arg == "--gateway-host") {
            host = value;
        } else if (arg == "--gateway-port") {
            try {
                port = std::stoi(value);
            } catch (const std::exception&) {
                // stoi throws on text such as "abc" and on numbers too large for int. Both become
                // 0, which the range check refuses with the same message.
                port = 0;
            }
            if (port <= 0 || port > 65535) {
                return fail("the gateway port must be a number from 1 to 65535");
            }
        } else if (arg == "--user") {
            user = value;
        } else if (arg == "--password-file") {
            passwordFile = value;
        } else if (arg == "--bypass") {
            // The cleaned form is stored, not the text as typed; no result means the text is not a
            // rule.
            const auto rule = korvane::normalizeBypassRule(value);
            if (!rule) {
                return fail("not a bypass rule: " + value);
            }
            bypass.push_back(*rule);
        } else if (arg == "--relay") {
            if (value == "splice") {
                relay = korvane::RelayPath::zeroCopy;
            } else if (value == "copy") {
                relay = korvane::RelayPath::copy;
            } else {
                return fail("--relay takes splice or copy");
            }
        } else {
            usage(std::cerr);
            return 2;
        }
    }

    std::optional<korvane::GatewayEndpoint> endpoint;
    // Port 0 stands for "not given", since the parser above refuses it as a value. Any one of the
    // three options asks for a gateway and then needs the other two: --user alone fails, none of
    // them means direct traffic.
    if (!host.empty() || port != 0 || !user.empty()) {
        if (host.empty() || port == 0 || user.empty()) {
            return fail("a gateway needs --gateway-host, --gateway-port and --user");
        }
        std::string password;
        // The file wins over the environment variable when both are present.
        if (!passwordFile.empty()) {
            std::ifstream file(passwordFile);
            // An empty file fails here too, because getline finds nothing to read. A blank first
            // line is accepted and gives an empty password.
            if (!file || !std::getline(file, password)) {
                return fail("cannot read the password file " + passwordFile);
            }
            // getline drops only the "\n", so a file with Windows line ends would leave "\r" as
            // part of the password.
            if (!password.empty() && password.back() == '\r') {
                password.pop_back();
            }
        } else if (const char* fromEnvironment = std::getenv(passwordVariable)) {
            password = fromEnvironment;
        } else {
            return fail(std::string("no password: set ") + passwordVariable + " or use --password-file");
        }
        endpoint.emplace(host, port, user, password, bypass);
    }

    // As the proxy worker's: one thread runs it.
    asio::io_context io(ASIO_CONCURRENCY_HINT_1);
    // The callback only reports the refused login; the program keeps running.
    korvane::LocalProxy proxy(
        io, [] { std::cerr << "korvane_proxy: the gateway refused the login (407)\n"; },
        korvane::LocalProxy::defaultHeadTimeout, {}, relay.value_or(korvane::LocalProxy::defaultRelay));
    int listening = 0;
    try {
        // Binding happens before anything is printed, so a failure ends the program with code 2
        // and no "Listening" line.
        listening = proxy.start();
    } catch (const std::exception& error) {
        return fail(std::string("cannot listen: ") + error.what());
    }
    // Done before the event loop runs, as asio calls no handler until then. An empty endpoint
    // means everything goes direct.
    proxy.setEndpoint(endpoint);
    // Before the line that says it listens: from that line on, the program
    // holds every descriptor it keeps while it runs, the signal pipe's too.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // The handler runs on the loop's thread, not inside the signal itself, so it may call the
    // proxy freely. It refers to proxy, which outlives the loop below.
    signals.async_wait([&](const asio::error_code&, int) { proxy.stop(); });
    std::cout << "Listening on 127.0.0.1:" << listening << "\n";
    // endl flushes, so a script reading through a pipe sees both lines before the loop blocks.
    std::cout << (endpoint ? "Gateway: " + endpoint->toString() : std::string("No gateway: everything goes direct"))
              << std::endl;
    // As the proxy worker runs it, so that what is measured here is the same.
    korvane::runEventLoop(io);
    return 0;
}
