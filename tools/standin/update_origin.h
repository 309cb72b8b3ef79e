#pragma once
// The stand-in's update origin: GET of any file under a folder (the signed
// feed and the packages), streamed from disk, and the faults that an update
// client must refuse.

#include "tools/standin/fault_control.h"

#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace korvane::standin {

// How one path of the origin misbehaves; unset parts answer normally.
struct UpdateFault {
    std::optional<int> status;
    std::optional<std::string> location;        // with a 3xx status: a redirect
    bool noLength = false;                      // chunked, no Content-Length
    std::optional<long long> declaredLength;    // a Content-Length other than the file's
    std::optional<std::string> contentEncoding; // a Content-Encoding header over the plain bytes
    long long chunkBytes = 64 * 1024;           // bytes per write
    int chunkDelayMs = 0;                       // before every write
    bool endless = false;                       // zeros after the file, without end
    std::optional<long long> dropAfter;         // close the connection after this many bytes

    // {"status", "location", "noLength", "declaredLength", "contentEncoding",
    //  "chunkBytes", "chunkDelayMs", "endless", "dropAfter"}
    [[nodiscard]] static UpdateFault fromJson(const Json& value);
};

class UpdateOrigin final {
public:
    UpdateOrigin(FaultControl& log, std::optional<std::filesystem::path> folder);

    // GET /<path> for every path; mount after every other route.
    void mount(httplib::Server& server);
    // POST /updates/folder {"path"}, POST /updates/faults {"path", ...UpdateFault},
    // POST /updates/reset (clears the faults).
    void mountControl(httplib::Server& server);

private:
    void serve(const httplib::Request& request, httplib::Response& response);

    FaultControl& log_;
    std::mutex mutex_;
    std::optional<std::filesystem::path> folder_;
    std::map<std::string, UpdateFault> faults_;
};

} // namespace korvane::standin
