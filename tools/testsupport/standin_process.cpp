#include "tools/testsupport/standin_process.h"

#include "tools/testsupport/test_env.h"

#include <httplib.h>

#include <stdexcept>

namespace korvane::testing {

StandinProcess::StandinProcess() {
    // The child's error output shows up in the test's own log, while its standard output stays
    // readable here for the ports line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString((buildDir() / "tools" / "standin" / "korvane_standin").string()), {});
    if (!process_.waitForStarted(10'000)) {
        throw std::runtime_error("korvane_standin did not start");
    }
    // The line may arrive in pieces, and readLine() would hand back a partial one. The 10 s limit
    // applies to each wait for more output, not to the loop as a whole.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10'000)) {
            throw std::runtime_error("korvane_standin printed no ports");
        }
    }
    const Json ports = Json::parse(process_.readLine().toStdString());
    httpPort_ = ports.at("http").get<int>();
    httpsPort_ = ports.at("https").get<int>();
    controlPort_ = ports.at("control").get<int>();
    gatewayPort_ = ports.at("gateway").get<int>();
    updatesPort_ = ports.at("updates").get<int>();
    apiKey_ = QString::fromStdString(ports.at("apiKey").get<std::string>());
}

StandinProcess::~StandinProcess() {
    // End of stdin tells the stand-in to stop.
    process_.closeWriteChannel();
    // A child that ignores the end of its input for 3 s is killed; the second wait collects it
    // before process_ is destroyed.
    if (!process_.waitForFinished(3'000)) {
        process_.kill();
        process_.waitForFinished(3'000);
    }
}

QString StandinProcess::httpOrigin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(httpPort_);
}

QString StandinProcess::httpsOrigin() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(httpsPort_);
}

AppConfig StandinProcess::appConfig() const {
    return AppConfig{httpsOrigin(),
                     httpsOrigin() + QStringLiteral("/json"),
                     httpsOrigin(),
                     {QString::fromStdString((testCertsDir() / "ca.crt").string())}};
}

void StandinProcess::setFault(const std::string& path, const Json& fault) const {
    // The copy leaves the caller's fault untouched, and a "path" already in it is replaced by the
    // argument.
    Json body = fault;
    body["path"] = path;
    control("/faults", body.dump());
}

void StandinProcess::reset() const {
    control("/reset", "{}");
}

void StandinProcess::setUpdateFolder(const std::string& folder) const {
    control("/updates/folder", Json{{"path", folder}}.dump());
}

void StandinProcess::setUpdateFault(const std::string& path, const Json& fault) const {
    Json body = fault;
    body["path"] = path;
    control("/updates/faults", body.dump());
}

void StandinProcess::resetUpdateFaults() const {
    control("/updates/reset", "{}");
}

Json StandinProcess::requests() const {
    httplib::Client client("127.0.0.1", controlPort_);
    const auto result = client.Get("/requests");
    if (!result || result->status != 200) {
        throw std::runtime_error("the stand-in's control port did not answer");
    }
    return Json::parse(result->body);
}

std::size_t StandinProcess::requestsTo(const std::string& path) const {
    std::size_t count = 0;
    for (const Json& request : requests()) {
        // The match is exact: a request for "/json/x" does not count towards "/json".
        count += request["path"] == path ? 1 : 0;
    }
    return count;
}

std::vector<std::string> StandinProcess::gatewayUsernames() const {
    return textList("/gateway/usernames");
}

std::vector<std::string> StandinProcess::gatewayRequests() const {
    return textList("/gateway/requests");
}

std::vector<std::string> StandinProcess::textList(const std::string& path) const {
    httplib::Client client("127.0.0.1", controlPort_);
    const auto result = client.Get(path);
    if (!result || result->status != 200) {
        throw std::runtime_error("the stand-in's control port did not answer");
    }
    return Json::parse(result->body).get<std::vector<std::string>>();
}

void StandinProcess::setGatewayAnswer(const std::optional<std::string>& raw) const {
    // No value is sent as {"raw": null}, which keeps it distinct from an empty answer, sent as
    // {"raw": ""}.
    control("/gateway/answer", Json{{"raw", raw ? Json(*raw) : Json()}}.dump());
}

void StandinProcess::control(const std::string& path, const std::string& body) const {
    httplib::Client client("127.0.0.1", controlPort_);
    const auto result = client.Post(path, body, "application/json");
    if (!result || result->status != 200) {
        throw std::runtime_error("the stand-in refused " + path + ": " + (result ? result->body : "no answer"));
    }
}

} // namespace korvane::testing
