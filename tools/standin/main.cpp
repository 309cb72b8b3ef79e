// korvane_standin: a local stand-in for the service's web API, its exit
// lookup and its gateway, for tests and the local run. Prints its ports as
// one JSON line and ends with its parent.

#include "app/app_config.h"
#include "tools/standin/demo_data.h"
#include "tools/standin/fault_control.h"
#include "tools/standin/update_origin.h"
#include "tools/testsupport/test_gateway.h"

#include <httplib.h>
#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using korvane::Json;
using namespace korvane::standin;

namespace {

struct Options {
    bool demoPorts = false;
    bool keepRunning = false;
    std::string certsDir = KORVANE_TEST_CERTS_DIR;
    std::optional<std::string> updatesDir;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--demo-ports") {
            options.demoPorts = true;
        } else if (arg == "--keep-running") {
            options.keepRunning = true;
        } else if (arg == "--certs" && i + 1 < argc) {
            options.certsDir = argv[++i];
        } else if (arg == "--updates" && i + 1 < argc) {
            options.updatesDir = argv[++i];
        } else {
            std::cerr << "usage: korvane_standin [--demo-ports] [--keep-running] [--certs DIR] [--updates DIR]\n";
            std::exit(2);
        }
    }
    return options;
}

// The port bound, or -1 after saying on standard error which one and why.
int bind(httplib::Server& server, int fixedPort, const char* address = "127.0.0.1") {
    if (fixedPort == 0) {
        const int port = server.bind_to_any_port(address);
        if (port < 0) {
            std::cerr << "korvane_standin: cannot listen on " << address << " (" << std::strerror(errno) << ")\n";
        }
        return port;
    }
    if (!server.bind_to_port(address, fixedPort)) {
        const int error = errno;
        std::cerr << "korvane_standin: cannot listen on " << address << ':' << fixedPort << " (" << std::strerror(error)
                  << ")";
        if (error == EADDRINUSE) {
            std::cerr << ": another program holds the port; end it (ss -ltnp 'sport = :" << fixedPort
                      << "' shows which), or leave out --demo-ports to take ports the system chooses";
        }
        std::cerr << ".\n";
        return -1;
    }
    return fixedPort;
}

void envelope(httplib::Response& response, const Json& data) {
    response.set_content(Json{{"data", data}, {"error", nullptr}}.dump(), "application/json");
}

using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

// A GET path that is recorded, authorised, answered and then bent by its fault.
void mountRoute(httplib::Server& server, FaultControl& control, const std::string& path, Answer answer,
                Answer authorise) {
    server.Get(path, [&control, answer, authorise, path](const httplib::Request& request, httplib::Response& response) {
        control.record(request);
        authorise(request, response);
        if (response.status == -1 || response.status == 200) {
            answer(request, response);
        }
        if (const auto fault = control.faultFor(path)) {
            applyFault(*fault, response);
        }
    });
}

// The exit lookup: the address the request came from, and the country of a
// gateway's exit address. Any other address (127.0.0.1: a direct request, or
// a user name the gateway could not place) gets no country.
void mountExitLookup(httplib::Server& server, FaultControl& control) {
    mountRoute(
        server, control, "/json",
        [](const httplib::Request& request, httplib::Response& response) {
            Json answer{{"ip", request.remote_addr}};
            if (const auto country = korvane::testing::countryOfExitAddress(request.remote_addr)) {
                answer["country"] = *country;
            }
            response.set_content(answer.dump(), "application/json");
        },
        [](const httplib::Request&, httplib::Response&) {});
}

// The API and the exit lookup, the same over HTTP and HTTPS.
void mountApi(httplib::Server& server, FaultControl& control, const DemoData& demo) {
    const std::string key = demoApiKey;
    const auto route = [&server, &control](const std::string& path, Answer answer, Answer authorise) {
        mountRoute(server, control, path, std::move(answer), std::move(authorise));
    };
    const Answer userKey = [key](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") != "Bearer " + key ||
            request.get_header_value("X-Api-Key") != key) {
            response.status = 401;
            response.set_content(Json{{"data", nullptr}, {"error", "Invalid API key"}, {"code", 401}}.dump(),
                                 "application/json");
        }
    };
    const Answer plainKey = [key](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("X-Api-Key") != key) {
            response.status = 401;
            response.set_content(R"({"detail":"Invalid API key"})", "application/json");
        }
    };

    route(
        "/api/v1/user/me", [&demo](auto&, auto& response) { envelope(response, demo.user()); }, userKey);
    route(
        "/api/v1/user/memberships", [&demo](auto&, auto& response) { envelope(response, demo.memberships()); },
        userKey);
    route(
        "/api/v1/user/usage", [&demo](auto&, auto& response) { envelope(response, demo.usage()); }, userKey);
    route(
        "/api/v1/user/proxy-config", [&demo](auto&, auto& response) { envelope(response, demo.proxyConfig()); },
        userKey);
    route(
        "/api/v1/residential/geo/asns",
        [&demo](const httplib::Request& request, httplib::Response& response) {
            response.set_content(demo.asns(request.get_param_value("country")).dump(), "application/json");
        },
        plainKey);
    mountExitLookup(server, control);
}

void watchParent(bool keepRunning) {
    // Ends with the parent, also when the parent is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) {
        std::_Exit(0);
    }
    if (keepRunning) {
        return;
    }
    std::thread([] {
        char buffer[256];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        std::_Exit(0);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    watchParent(options.keepRunning);
    std::signal(SIGPIPE, SIG_IGN);

    namespace demoPorts = korvane::config::demo;
    // Accepts every demo plan's login (any user name, the demo password) and
    // forwards to the target on loopback.
    korvane::testing::TestGateway gateway(demoGatewayPassword);
    const int gatewayPort = gateway.port();
    const DemoData demo(gatewayPort);
    gateway.setExits(demo.gatewayExits());

    FaultControl control;
    httplib::Server http;
    httplib::SSLServer https((options.certsDir + "/server.crt").c_str(), (options.certsDir + "/server.key").c_str());
    httplib::Server controlServer;
    // The update origin and the exit lookup also listen on 127.0.0.2, an
    // address that the local proxy's built-in bypass does not cover: the
    // demo's exit lookup goes through the gateway there, as the product's does.
    httplib::SSLServer updates((options.certsDir + "/server.crt").c_str(), (options.certsDir + "/server.key").c_str());
    if (!https.is_valid() || !updates.is_valid()) {
        std::cerr << "korvane_standin: cannot read server.crt/server.key in " << options.certsDir << "\n";
        return 1;
    }
    mountApi(http, control, demo);
    mountApi(https, control, demo);
    UpdateOrigin updateOrigin(control, options.updatesDir);
    updateOrigin.mount(https);
    mountExitLookup(updates, control);
    updateOrigin.mount(updates);
    control.mount(controlServer);
    updateOrigin.mountControl(controlServer);
    // What the gateway saw, and a way to make it refuse every login.
    controlServer.Get("/gateway/usernames", [&gateway](const httplib::Request&, httplib::Response& response) {
        response.set_content(Json(gateway.usernames()).dump(), "application/json");
    });
    // Request lines only: the heads also carry the proxy login.
    controlServer.Get("/gateway/requests", [&gateway](const httplib::Request&, httplib::Response& response) {
        Json lines = Json::array();
        for (const std::string& head : gateway.heads()) {
            lines.push_back(head.substr(0, head.find("\r\n")));
        }
        response.set_content(lines.dump(), "application/json");
    });
    controlServer.Post("/gateway/answer", [&gateway](const httplib::Request& request, httplib::Response& response) {
        const Json body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() ||
            !(body.value("raw", Json()).is_string() || body.value("raw", Json()).is_null())) {
            response.status = 400;
            response.set_content("expected {\"raw\": text or null}", "text/plain");
            return;
        }
        const Json raw = body.value("raw", Json());
        gateway.answerWith(raw.is_string() ? std::optional<std::string>(raw.get<std::string>()) : std::nullopt);
        response.set_content("{}", "application/json");
    });

    const int httpPort = bind(http, options.demoPorts ? demoPorts::httpPort : 0);
    const int httpsPort = bind(https, options.demoPorts ? demoPorts::httpsPort : 0);
    const int controlPort = bind(controlServer, options.demoPorts ? demoPorts::controlPort : 0);
    const int updatesPort = bind(updates, options.demoPorts ? demoPorts::httpsPort : 0, "127.0.0.2");
    if (httpPort < 0 || httpsPort < 0 || controlPort < 0 || updatesPort < 0) {
        return 1;
    }

    std::vector<std::thread> threads;
    // One loop rather than three lambdas over the servers: GCC 12 at -O2
    // reported a null dereference in the three inlined listen loops.
    for (httplib::Server* server :
         {&http, static_cast<httplib::Server*>(&https), &controlServer, static_cast<httplib::Server*>(&updates)}) {
        threads.emplace_back([server] { server->listen_after_bind(); });
    }

    std::cout << Json{{"http", httpPort},       {"https", httpsPort},     {"control", controlPort},
                      {"gateway", gatewayPort}, {"updates", updatesPort}, {"apiKey", demoApiKey}}
                     .dump()
              << std::endl;
    for (std::thread& thread : threads) {
        thread.join();
    }
    return 0;
}
