#pragma once
// A stand-in for the outside address-lookup service: GET /json answers the
// address and country a test sets, or any status and body it sets.

#include "tools/testsupport/https_server.h"

#include <QUrl>

#include <mutex>
#include <optional>
#include <string>

namespace korvane::testing {

class ExitLookupServer final {
public:
    // Answers {"ip": "203.0.113.7", "country": "DE"} until told otherwise.
    ExitLookupServer();

    // Thread-safe; the next answers carry this status and body.
    void answer(int status, std::string body);
    // 200 with this address and, when given, this country.
    void answerAddress(const std::string& ip, const std::optional<std::string>& country);

    // The lookup URL, https://127.0.0.1:<port>/json.
    [[nodiscard]] QUrl url() const { return server_.url(QStringLiteral("/json")); }
    [[nodiscard]] int port() const { return server_.port(); }

    // What the last request carried: its "cache-control" header (empty when
    // none), and how many requests came in.
    [[nodiscard]] std::string lastCacheControl() const;
    [[nodiscard]] int requestCount() const;

private:
    mutable std::mutex mutex_;
    int status_ = 200;
    std::string body_;
    std::string lastCacheControl_;
    int requests_ = 0;
    HttpsServer server_; // last: it serves from a thread that reads the fields above
};

} // namespace korvane::testing
