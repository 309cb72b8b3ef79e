/*
 * Answers address lookups with a status and body held in fields, which the test thread sets and
 * the server thread reads, both under one mutex.
 */
#include "tools/testsupport/exit_lookup_server.h"

#include "app/base/json.h"

#include <httplib.h>

namespace korvane::testing {

ExitLookupServer::ExitLookupServer()
    : body_(R"({"ip":"203.0.113.7","country":"DE"})"), server_([this](httplib::Server& routes) {
          routes.Get("/json", [this](const httplib::Request& request, httplib::Response& response) {
              // Held for the whole answer, so a new status is never paired with the old body.
              std::lock_guard lock(mutex_);
              ++requests_;
              lastCacheControl_ = request.get_header_value("cache-control");
              response.status = status_;
              response.set_content(body_, "application/json");
          });
      }) {}

void ExitLookupServer::answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
}

// Goes through answer(), which takes the lock; locking here as well would deadlock. It also puts
// the status back to 200 after an earlier error.
void ExitLookupServer::answerAddress(const std::string& ip, const std::optional<std::string>& country) {
    Json body = {{"ip", ip}};
    if (country) {
        body["country"] = *country;
    }
    answer(200, body.dump());
}

std::string ExitLookupServer::lastCacheControl() const {
    std::lock_guard lock(mutex_);
    return lastCacheControl_;
}

int ExitLookupServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

} // namespace korvane::testing
