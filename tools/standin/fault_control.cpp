/*
 * Lets a test make chosen paths misbehave and see which requests arrived. Faults posted as JSON
 * are stored by path; a server looks one up with faultFor and lays it over its response with
 * applyFault. A fault stays in force until it is replaced or everything is reset, as looking it up
 * does not use it up. One mutex guards both the faults and the request log, since handlers may run
 * on several threads.
 */
#include "tools/standin/fault_control.h"

#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace korvane::standin {

namespace {

// Turns digit pairs into bytes, skipping white space: "4f 4B" gives 4*16+15 = 79 and 4*16+11 = 75,
// the text "OK". Either case works, and empty text gives no bytes.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    // The first digit of a pair, or -1 while none is waiting. A digit still waiting at the end
    // means an odd count.
    int high = -1;
    for (const char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("bodyHex holds a character that is not a hex digit");
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("bodyHex has an odd number of digits");
    }
    return bytes;
}

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

// Absent keys leave their field unset, so applyFault does not touch that part of the response. A
// value of the wrong type throws, which the /faults handler answers with 400.
Fault Fault::fromJson(const Json& value) {
    Fault fault;
    if (value.contains("status")) {
        fault.status = value["status"].get<int>();
    }
    if (value.contains("body")) {
        fault.body = value["body"].get<std::string>();
    }
    // Read after "body", so it wins when both are given. It carries bytes that JSON text cannot
    // hold.
    if (value.contains("bodyHex")) {
        fault.body = fromHex(value["bodyHex"].get<std::string>());
    }
    if (value.contains("location")) {
        fault.location = value["location"].get<std::string>();
    }
    if (value.contains("setCookie")) {
        fault.setCookie = value["setCookie"].get<std::string>();
    }
    fault.delayMs = value.value("delayMs", 0);
    fault.drop = value.value("drop", false);
    return fault;
}

void FaultControl::set(const std::string& path, Fault fault) {
    const std::lock_guard lock(mutex_);
    faults_[path] = std::move(fault);
}

void FaultControl::reset() {
    const std::lock_guard lock(mutex_);
    // Both are cleared under one lock, so no other thread sees the faults gone but the old log
    // still there.
    faults_.clear();
    requests_ = Json::array();
}

std::optional<Fault> FaultControl::faultFor(const std::string& path) const {
    const std::lock_guard lock(mutex_);
    const auto it = faults_.find(path);
    if (it == faults_.end()) {
        return std::nullopt;
    }
    // Returned as a copy, which stays valid when another thread replaces or clears the fault.
    return it->second;
}

void FaultControl::record(const httplib::Request& request) {
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) {
        // Names are lower-cased so that a test can look them up without knowing how the client
        // wrote them. For a repeated header the last value read remains.
        headers[lower(name)] = value;
    }
    // Taken only now, as the headers are built from the request without touching shared state.
    const std::lock_guard lock(mutex_);
    requests_.push_back(
        {{"method", request.method}, {"path", request.path}, {"target", request.target}, {"headers", headers}});
}

Json FaultControl::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// The handlers keep this pointer, so the object must outlive the server's use of them.
void FaultControl::mount(httplib::Server& server) {
    server.Post("/faults", [this](const httplib::Request& request, httplib::Response& response) {
        try {
            // Parsing and conversion finish before set is called, so a bad request stores nothing
            // and answers 400 with the reason.
            const Json body = Json::parse(request.body);
            set(body.at("path").get<std::string>(), Fault::fromJson(body));
            response.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            response.status = 400;
            response.set_content(e.what(), "text/plain");
        }
    });
    server.Post("/reset", [this](const httplib::Request&, httplib::Response& response) {
        reset();
        response.set_content("{}", "application/json");
    });
    server.Get("/requests", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(requests().dump(), "application/json");
    });
}

// Expects a response that is already filled in, and overwrites just the parts the fault names.
void applyFault(const Fault& fault, httplib::Response& response) {
    if (fault.delayMs > 0) {
        // Blocks the thread that is answering, so the delay holds up the whole response, headers
        // included.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
    }
    if (fault.status) {
        response.status = *fault.status;
    }
    if (fault.location) {
        response.set_header("Location", *fault.location);
    }
    if (fault.setCookie) {
        response.set_header("Set-Cookie", *fault.setCookie);
    }
    if (fault.body) {
        response.body = *fault.body;
    }
    if (fault.drop) {
        // Promise more than is sent, then fail the provider: the server closes
        // the connection halfway through the body.
        auto body = std::make_shared<std::string>(response.body.empty() ? std::string("{\"data\":") : response.body);
        // Larger than the body in every case. The 8 bytes of the default text promise 32, of which
        // 8/2 + 1 = 5 are sent.
        const std::size_t promised = body->size() * 2 + 16;
        response.body.clear();
        // The server calls the provider after this function has returned, so the lambda shares
        // ownership of the text.
        response.set_content_provider(promised, "application/json",
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset == 0) {
                                              sink.write(body->data(), body->size() / 2 + 1);
                                          }
                                          return false;
                                      });
    }
}

} // namespace korvane::standin
