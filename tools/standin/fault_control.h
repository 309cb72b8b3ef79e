#pragma once
// What tests tell the stand-in to do instead of answering normally (a chosen
// status or body, a delay, a dropped connection), and the log of what it got.

#include "app/base/json.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace korvane::standin {

// One path's replacement answer; unset parts keep the normal answer's.
struct Fault {
    std::optional<int> status;
    std::optional<std::string> body; // raw bytes, not necessarily UTF-8
    std::optional<std::string> location;
    std::optional<std::string> setCookie;
    int delayMs = 0;
    bool drop = false; // send the head, part of the body, then close

    // {"status", "body" | "bodyHex", "location", "setCookie", "delayMs", "drop"}
    [[nodiscard]] static Fault fromJson(const Json& value);
};

class FaultControl final {
public:
    void set(const std::string& path, Fault fault);
    void reset();
    [[nodiscard]] std::optional<Fault> faultFor(const std::string& path) const;

    void record(const httplib::Request& request);
    // [{"method", "path", "target", "headers": {lower-case name: value}}], oldest first.
    [[nodiscard]] Json requests() const;

    // Serves POST /faults {"path", ...Fault}, POST /reset, GET /requests.
    void mount(httplib::Server& server);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    Json requests_ = Json::array();
};

// Answers with the fault's parts, falling back to the normal answer.
void applyFault(const Fault& fault, httplib::Response& response);

} // namespace korvane::standin
