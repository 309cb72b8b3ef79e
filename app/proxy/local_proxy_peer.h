#pragma once
// The byte pump of the local proxy: one socket side of a tunnel, which reads
// a head into memory and then relays to the other side with back-pressure.

#include "app/proxy/local_proxy.h"
#include "app/proxy/local_proxy_memory.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::detail {

class Tunnel;

// The most one transfer step moves.
inline constexpr std::size_t relayStep = 65'536;
// A head longer than this without its end is refused.
inline constexpr std::size_t maxHeadBytes = 65'536;

struct HeadResult {
    std::string head;
    std::string rest;
};

// While its head is read a peer buffers what it receives; once piped it
// relays straight to its target, and stops reading while the target still
// has bytes queued. Bytes the target cannot take at once are queued in
// memory on either relay path, so an idle tunnel holds no pipe of its own.
class Peer final {
public:
    Peer(Tunnel& tunnel, asio::ip::tcp::socket socket, RelayPath relay)
        : socket_(std::move(socket)), tunnel_(tunnel), splice_(relay == RelayPath::zeroCopy) {}

    asio::ip::tcp::socket& socket() { return socket_; }
    [[nodiscard]] bool destroyed() const { return destroyed_; }
    [[nodiscard]] std::size_t bufferedBytes() const { return readBuffer_.size() + queuedBytes_; }

    // Turns reading on; called once the socket is connected.
    void begin();
    asio::awaitable<std::optional<HeadResult>> readHead(std::chrono::milliseconds timeout);
    void pipeTo(Peer& target);
    // more: a relay step that filled the whole step size, with more steps
    // to come; the socket may hold back a tail that does not fill a segment
    // until push().
    void write(std::string_view bytes, Peer* feeder = nullptr, bool more = false);
    void closeWhenSent();
    void shutdownWhenSent();
    [[nodiscard]] bool finished() const { return inputEnded_ && target_ && target_->writeQueue_.empty(); }
    // reset: close with a reset (linger 0) instead of an orderly end, so
    // the far side learns that the tunnel failed.
    void destroy(bool reset);

private:
    void resumeReading();
    void stopReading() { reading_ = false; }
    void scheduleRead();
    void armRead();
    void queueRead(bool whenReadable);
    void onReadable();
    std::optional<std::size_t> readSome();
    // lastTurn: the turn ends after this step, whatever it reads.
    std::optional<std::size_t> copyStep(bool lastTurn);
    std::optional<std::size_t> spliceStep(bool lastTurn);
    void writeFromPipe(std::size_t count, Peer& feeder, bool more);
    // Sends what the last write held back with "more follows", if anything.
    void push();
    void readIntoBuffer();
    void relay();
    void onReadClosed();
    void queue(std::string bytes, Peer* feeder);
    void armWrite();
    void drain();
    void onQueueEmpty();
    void fireHeadWaiter() {
        if (headWaiter_) {
            headWaiter_->cancel();
        }
    }

    asio::ip::tcp::socket socket_;
    Tunnel& tunnel_;
    HandlerMemory readMemory_;
    std::string readBuffer_;
    std::optional<asio::steady_timer> headWaiter_;
    Peer* target_ = nullptr;
    Peer* pausedFeeder_ = nullptr;
    // Rarely more than one or two arrays; unlike a deque, takes no memory
    // while empty, which an idle tunnel's queues are.
    std::vector<std::string> writeQueue_;
    std::size_t writeOffset_ = 0;
    std::size_t queuedBytes_ = 0;
    // Relays what it reads through the thread's pipe; off for good once the
    // system refuses splice for this socket.
    bool splice_;
    // The last step was a long one: splice the next (a copy otherwise).
    bool bulk_ = false;
    // The last write went out with "more follows" and was taken whole.
    bool held_ = false;
    bool reading_ = false;
    bool readArmed_ = false;
    // The queued read runs on the next turn, not on readiness.
    bool readPosted_ = false;
    bool writeArmed_ = false;
    bool inputEnded_ = false;
    bool closeWhenSent_ = false;
    bool shutdownWhenSent_ = false;
    bool shutDown_ = false;
    bool destroyed_ = false;
};

} // namespace korvane::detail
