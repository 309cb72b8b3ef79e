#pragma once
// Runs the stand-in service (korvane_standin) as a child process for a test:
// its ports, its demo key, an AppConfig aimed at it, and its fault control.

#include "app/app_config.h"
#include "app/base/json.h"

#include <QProcess>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

class StandinProcess final {
public:
    // Starts the stand-in and waits for its ports; throws when it does not come up.
    StandinProcess();
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    [[nodiscard]] int httpPort() const { return httpPort_; }
    [[nodiscard]] int httpsPort() const { return httpsPort_; }
    [[nodiscard]] int gatewayPort() const { return gatewayPort_; }
    // The update origin's second listener, on 127.0.0.2 (the first is the HTTPS port).
    [[nodiscard]] int updatesPort() const { return updatesPort_; }
    [[nodiscard]] const QString& apiKey() const { return apiKey_; }
    // "http://127.0.0.1:<port>" and "https://127.0.0.1:<port>".
    [[nodiscard]] QString httpOrigin() const;
    [[nodiscard]] QString httpsOrigin() const;
    // Service and exit lookup on the HTTPS port, the test authority trusted.
    [[nodiscard]] AppConfig appConfig() const;

    // Makes `path` answer as told: {"status", "body" | "bodyHex", "location",
    // "setCookie", "delayMs", "drop"} (see tools/standin/fault_control.h).
    void setFault(const std::string& path, const Json& fault) const;
    // Clears the faults and the request log.
    void reset() const;

    // The update origin serves the files under this folder.
    void setUpdateFolder(const std::string& folder) const;
    // Makes the update path (without its leading "/") misbehave: {"status",
    // "location", "noLength", "declaredLength", "contentEncoding", "chunkBytes",
    // "chunkDelayMs", "endless", "dropAfter"} (tools/standin/update_origin.h).
    void setUpdateFault(const std::string& path, const Json& fault) const;
    void resetUpdateFaults() const;
    // [{"method", "path", "target", "headers": {lower-case name: value}}].
    [[nodiscard]] Json requests() const;
    // How many of those asked for this path ("/..." without the query).
    [[nodiscard]] std::size_t requestsTo(const std::string& path) const;
    // The user names of the gateway's proxy logins, in arrival order.
    [[nodiscard]] std::vector<std::string> gatewayUsernames() const;
    // The request lines the gateway received ("CONNECT host:port HTTP/1.1"), in arrival order.
    [[nodiscard]] std::vector<std::string> gatewayRequests() const;
    // From now on the gateway answers every request with exactly these bytes
    // (none: normal proxying again).
    void setGatewayAnswer(const std::optional<std::string>& raw) const;

private:
    [[nodiscard]] std::vector<std::string> textList(const std::string& path) const;
    void control(const std::string& path, const std::string& body) const;

    QProcess process_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    int controlPort_ = 0;
    int gatewayPort_ = 0;
    int updatesPort_ = 0;
    QString apiKey_;
};

} // namespace korvane::testing
