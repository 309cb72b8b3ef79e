/*
 * Serves files from a folder over HTTP and bends the answer for chosen paths. A GET is logged,
 * then its path is looked up under one mutex for both a file and a fault; the fault is copied, so
 * later control posts don't alter a download under way. The body is then pulled by the server
 * library through a shared Stream, which applies the pacing, padding and cut-off. The control
 * routes change the same folder and fault map while downloads run on other threads.
 */
#include "tools/standin/update_origin.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace korvane::standin {

namespace {

// A path below the folder: no empty, "." or ".." segments, no backslash.
std::optional<std::filesystem::path> below(const std::filesystem::path& folder, const std::string& path) {
    if (path.empty() || path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::filesystem::path result = folder;
    std::size_t start = 0;
    // The bound is <= so that a trailing slash is still seen: "a/" has size 2, the second pass
    // starts at 2, finds an empty segment and refuses the path.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return std::nullopt;
        }
        result /= segment;
        start = end + 1;
    }
    return result;
}

// Streams the file (then zeros when endless) with the fault's pacing; false
// ends the connection.
struct Stream {
    std::ifstream file;
    UpdateFault fault;
    long long sent = 0;

    bool write(httplib::DataSink& sink, long long limit) {
        if (fault.chunkDelayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.chunkDelayMs));
        }
        // The smallest bound wins. With chunkBytes 64 and dropAfter 100 the writes are 64, then
        // 36, then want is 0 and the connection ends. A dropAfter of 0 counts as set and ends it
        // before the first body byte.
        long long want = std::min(fault.chunkBytes, limit);
        if (fault.dropAfter) {
            want = std::min(want, *fault.dropAfter - sent);
        }
        if (want <= 0) {
            return false;
        }
        std::vector<char> buffer(static_cast<std::size_t>(want));
        file.read(buffer.data(), want);
        long long got = file.gcount();
        // Padding starts only once a read gives nothing, so a short last piece of the file goes
        // out unpadded first.
        if (got == 0 && fault.endless) {
            std::fill(buffer.begin(), buffer.end(), '\0');
            got = want;
        }
        if (got == 0) {
            return false; // promised more than the file has
        }
        if (!sink.write(buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        sent += got;
        return true;
    }
};

} // namespace

UpdateFault UpdateFault::fromJson(const Json& value) {
    UpdateFault fault;
    if (value.contains("status")) {
        fault.status = value["status"].get<int>();
    }
    if (value.contains("location")) {
        fault.location = value["location"].get<std::string>();
    }
    fault.noLength = value.value("noLength", false);
    if (value.contains("declaredLength")) {
        fault.declaredLength = value["declaredLength"].get<long long>();
    }
    if (value.contains("contentEncoding")) {
        fault.contentEncoding = value["contentEncoding"].get<std::string>();
    }
    // At least 1, because a chunk size of 0 would make want 0 and end the connection on the first
    // write.
    fault.chunkBytes = std::max(1LL, value.value("chunkBytes", fault.chunkBytes));
    fault.chunkDelayMs = value.value("chunkDelayMs", 0);
    fault.endless = value.value("endless", false);
    if (value.contains("dropAfter")) {
        fault.dropAfter = value["dropAfter"].get<long long>();
    }
    return fault;
}

UpdateOrigin::UpdateOrigin(FaultControl& log, std::optional<std::filesystem::path> folder)
    : log_(log), folder_(std::move(folder)) {}

// The capture drops the leading slash, so files and faults are keyed as "feed.json", not
// "/feed.json". Logging comes first, so refused requests are recorded too.
void UpdateOrigin::mount(httplib::Server& server) {
    server.Get(R"(/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
        log_.record(request);
        serve(request, response);
    });
}

void UpdateOrigin::mountControl(httplib::Server& server) {
    // Bad JSON, a missing key or a wrong type throws before anything is stored, so a 400 means
    // that the state is unchanged.
    const auto answer = [](httplib::Response& response, const std::function<void()>& change) {
        try {
            change();
            response.set_content("{}", "application/json");
        } catch (const std::exception& e) {
            response.status = 400;
            response.set_content(e.what(), "text/plain");
        }
    };
    server.Post("/updates/folder", [this, answer](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const Json body = Json::parse(request.body);
            const std::lock_guard lock(mutex_);
            folder_ = body.at("path").get<std::string>();
        });
    });
    server.Post("/updates/faults", [this, answer](const httplib::Request& request, httplib::Response& response) {
        answer(response, [&] {
            const Json body = Json::parse(request.body);
            const std::lock_guard lock(mutex_);
            // The right side is evaluated first, so a body that fails to parse leaves no empty
            // entry. A second post for a path replaces its whole fault; parts are not merged.
            faults_[body.at("path").get<std::string>()] = UpdateFault::fromJson(body);
        });
    });
    server.Post("/updates/reset", [this, answer](const httplib::Request&, httplib::Response& response) {
        answer(response, [&] {
            // The folder stays as it was last set.
            const std::lock_guard lock(mutex_);
            faults_.clear();
        });
    });
}

void UpdateOrigin::serve(const httplib::Request& request, httplib::Response& response) {
    const std::string path = request.matches[1];
    std::optional<std::filesystem::path> file;
    UpdateFault fault;
    {
        const std::lock_guard lock(mutex_);
        if (folder_) {
            file = below(*folder_, path);
        }
        if (const auto found = faults_.find(path); found != faults_.end()) {
            fault = found->second;
        }
    }
    // Decided before the file is looked at, so a redirect or an error works for a path that has no
    // file. A 2xx status goes on and is sent with the file's bytes.
    if (fault.status && (*fault.status < 200 || *fault.status > 299)) {
        response.status = *fault.status;
        if (fault.location) {
            response.set_header("Location", *fault.location);
        }
        response.set_content("not here", "text/plain");
        return;
    }
    std::error_code error;
    if (!file || !std::filesystem::is_regular_file(*file, error)) {
        response.status = 404;
        response.set_content("no such update file", "text/plain");
        return;
    }
    const long long size = static_cast<long long>(std::filesystem::file_size(*file, error));
    // Shared because the provider is stored as a copyable function while an ifstream can only be
    // moved, and because the read position and the sent count must last from one call to the next.
    auto stream = std::make_shared<Stream>(Stream{std::ifstream(*file, std::ios::binary), fault, 0});
    if (fault.status) {
        response.status = *fault.status;
    }
    if (fault.contentEncoding) {
        response.set_header("Content-Encoding", *fault.contentEncoding);
    }
    const char* type = path.ends_with(".json") ? "application/json" : "application/octet-stream";
    // Chunked answers return here, so declaredLength has no effect together with noLength or
    // endless.
    if (fault.noLength || fault.endless) {
        response.set_chunked_content_provider(type, [stream](std::size_t, httplib::DataSink& sink) {
            if (!stream->write(sink, stream->fault.chunkBytes)) {
                return false;
            }
            // Peeking ends the body properly in the same call as the last bytes. Otherwise the
            // next write would read nothing, return false and look like a dropped connection.
            if (!stream->fault.endless && stream->file.peek() == std::char_traits<char>::eof()) {
                sink.done();
            }
            return true;
        });
        return;
    }
    // With 10 declared over a 4-byte file, 4 bytes go out and the next read ends the connection 6
    // short; with 4 declared over 10 bytes, only the first 4 are sent.
    const long long declared = fault.declaredLength.value_or(size);
    response.set_content_provider(static_cast<std::size_t>(declared), type,
                                  [stream](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                      return stream->write(sink, static_cast<long long>(length));
                                  });
}

} // namespace korvane::standin
