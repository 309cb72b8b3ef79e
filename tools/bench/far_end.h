#pragma once
// The far ends of proxy_bench's connections, served by a process of their
// own so that the bench's own threads and the relay's do not share it: a
// stream port that sinks, floods or echoes as each connection's first bytes
// ask, a port that answers one HTTP request per connection, and a port that
// holds idle tunnels open.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace korvane::bench {

// Every bulk writer, here and in the bench, writes this much at a time.
inline constexpr std::size_t writeSize = std::size_t{256} << 10;

// The first bytes of a connection to the stream port.
struct StreamRequest {
    enum Kind : std::uint32_t { sink = 1, flood = 2, echo = 3 };
    std::uint32_t kind = sink;
    // sink: the size of each read.
    std::uint32_t readSize = 0;
    // sink: reads this many bytes, then sends one byte back; flood: sends
    // this many in writes of writeSize, then ends its sending.
    std::uint64_t bytes = 0;
};

class FarEnd final {
public:
    // Binds the three ports in this process; serve() runs in the child.
    FarEnd();
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    [[nodiscard]] int streamPort() const { return streamPort_; }
    [[nodiscard]] int httpPort() const { return httpPort_; }
    [[nodiscard]] int idlePort() const { return idlePort_; }
    // Connections to the idle port that are still open, as the serving
    // process counts them.
    [[nodiscard]] int idleOpen() const { return idleOpen_->load(); }

    [[noreturn]] void serve();
    // In the process that only connects: the ports stay with the server.
    void closeListeners();

private:
    int stream_ = -1;
    int http_ = -1;
    int idle_ = -1;
    int streamPort_ = 0;
    int httpPort_ = 0;
    int idlePort_ = 0;
    // In memory shared with the serving process.
    std::atomic<int>* idleOpen_ = nullptr;
};

// A listening socket on 127.0.0.1 at a port the system picks, which it
// stores in port; throws std::runtime_error when there is none.
int listenOnLoopback(int& port, int backlog = 4096);

} // namespace korvane::bench
