#include "app/proxy/local_proxy_peer.h"

#include "app/proxy/event_loop.h"
#include "app/proxy/local_proxy_tunnel.h"

#include <asio/bind_allocator.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#endif

namespace korvane::detail {

using asio::ip::tcp;

namespace {

// Steps per readable event before other connections get their turn.
constexpr int stepsPerTurn = 16;
// A step at least this long says the stream is in bulk: the next one splices.
constexpr std::size_t bulkStep = relayStep / 4;

#ifdef MSG_MORE
constexpr int moreFlag = MSG_MORE;
#else
constexpr int moreFlag = 0;
#endif
// Where sends cannot say "more follows", nothing is held back to push.
constexpr bool canHoldBack = moreFlag != 0;

// A step that filled the whole step size, with turns still to come, most
// likely has more behind it: the socket may then hold back the tail that
// does not fill a segment, for the next step to fill, instead of sending it
// alone. The end of the turn pushes whatever it held (Peer::push).
bool moreFollows(std::size_t step, bool lastTurn) {
    return step == relayStep && !lastTurn;
}

// One read buffer serves every connection of the thread: a read is relayed
// at once and only the part the target cannot take right away is copied.
char* scratch() {
    thread_local std::unique_ptr<char[]> buffer(new char[relayStep]);
    return buffer.get();
}

#ifdef __linux__
// The one pipe through which every tunnel of the thread splices. It is empty
// again after every step, so no tunnel keeps pages in it while it waits.
class RelayPipe final {
public:
    RelayPipe() {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            return;
        }
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        // Room for a whole step however the socket's data is split into
        // pages; a smaller pipe only makes the steps shorter.
        ::fcntl(writeEnd_, F_SETPIPE_SZ, 1 << 20);
        // splice has no MSG_NOSIGNAL: a write into a socket that was shut
        // would raise SIGPIPE at this thread. Held back here, it is taken
        // away again after each EPIPE.
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal(), nullptr);
    }
    ~RelayPipe() {
        if (readEnd_ >= 0) {
            ::close(readEnd_);
            ::close(writeEnd_);
        }
    }
    RelayPipe(const RelayPipe&) = delete;
    RelayPipe& operator=(const RelayPipe&) = delete;

    [[nodiscard]] bool usable() const { return readEnd_ >= 0; }
    [[nodiscard]] int readEnd() const { return readEnd_; }
    [[nodiscard]] int writeEnd() const { return writeEnd_; }

    // Takes count bytes out into `into`, or drops them when it is null.
    void take(char* into, std::size_t count) const {
        while (count > 0) {
            char* to = into != nullptr ? into : scratch();
            const ssize_t n = ::read(readEnd_, to, into != nullptr ? count : std::min(count, relayStep));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            count -= static_cast<std::size_t>(n);
            if (into != nullptr) {
                into += n;
            }
        }
    }

    static void swallowPipeSignal() {
        const timespec now{};
        while (::sigtimedwait(&pipeSignal(), nullptr, &now) == SIGPIPE) {
        }
    }

private:
    static const sigset_t& pipeSignal() {
        static const sigset_t set = [] {
            sigset_t s;
            sigemptyset(&s);
            sigaddset(&s, SIGPIPE);
            return s;
        }();
        return set;
    }

    int readEnd_ = -1;
    int writeEnd_ = -1;
};

RelayPipe& relayPipe() {
    thread_local RelayPipe pipe;
    return pipe;
}

// The socket or pipe does not take part in splice: copying still works.
bool spliceRefused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
#endif

} // namespace

void Peer::begin() {
    reading_ = true;
    scheduleRead();
}

void Peer::scheduleRead() {
    // A paused peer may have data waiting that raised no new readiness
    // event, so resuming tries a read first.
    queueRead(false);
}

void Peer::armRead() {
    queueRead(true);
}

// At most one read is queued at a time; it runs on the next turn of the
// loop, or once the socket turns readable when `whenReadable`. A wait for
// readiness checks the socket's state anew when it is armed, so data or an
// end that arrived before it is not missed.
void Peer::queueRead(bool whenReadable) {
    if (readArmed_ || destroyed_) {
        return;
    }
    readArmed_ = true;
    readPosted_ = !whenReadable;
    auto ready = [self = tunnel_.shared_from_this(), this] {
        readArmed_ = false;
        readPosted_ = false;
        if (!destroyed_ && reading_) {
            onReadable();
        }
    };
    const HandlerAllocator<void> memory(readMemory_);
    if (whenReadable) {
        socket_.async_wait(
            tcp::socket::wait_read,
            asio::bind_allocator(memory, [ready = std::move(ready)](const asio::error_code&) { ready(); }));
    } else {
        asio::post(socket_.get_executor(), asio::bind_allocator(memory, std::move(ready)));
    }
}

void Peer::resumeReading() {
    if (destroyed_ || reading_) {
        return;
    }
    reading_ = true;
    scheduleRead();
}

void Peer::onReadable() {
    if (target_) {
        relay();
    } else {
        readIntoBuffer();
    }
}

// One read into scratch(): the byte count, or nothing once the socket has
// no more for now (reading is re-armed), has ended or has failed.
std::optional<std::size_t> Peer::readSome() {
    asio::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(scratch(), relayStep), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        armRead();
        return std::nullopt;
    }
    if (ec == asio::error::eof) {
        onReadClosed();
        return std::nullopt;
    }
    if (ec) {
        tunnel_.fail();
        return std::nullopt;
    }
    return n;
}

void Peer::readIntoBuffer() {
    for (;;) {
        const std::optional<std::size_t> n = readSome();
        if (!n) {
            return;
        }
        const std::size_t searchFrom = readBuffer_.size() < 3 ? 0 : readBuffer_.size() - 3;
        readBuffer_.append(scratch(), *n);
        fireHeadWaiter();
        if (readBuffer_.size() > maxHeadBytes) {
            stopReading();
            return;
        }
        // The head is whole: what follows waits until the peer is piped
        // (pipeTo arms the next read), so no wait stands meanwhile that a
        // readiness reported before this read could wake for nothing.
        if (readBuffer_.find("\r\n\r\n", searchFrom) != std::string::npos) {
            return;
        }
        if (*n < relayStep) {
            armRead();
            return;
        }
    }
}

std::optional<std::size_t> Peer::copyStep(bool lastTurn) {
    const std::optional<std::size_t> n = readSome();
    if (n) {
        target_->write(std::string_view(scratch(), *n), this, moreFollows(*n, lastTurn));
    }
    return n;
}

std::optional<std::size_t> Peer::spliceStep(bool lastTurn) {
#ifdef __linux__
    const RelayPipe& pipe = relayPipe();
    if (pipe.usable()) {
        for (;;) {
            const ssize_t n = ::splice(socket_.native_handle(), nullptr, pipe.writeEnd(), nullptr, relayStep,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                const auto count = static_cast<std::size_t>(n);
                target_->writeFromPipe(count, *this, moreFollows(count, lastTurn));
                return count;
            }
            if (n == 0) {
                onReadClosed();
                return std::nullopt;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                armRead();
                return std::nullopt;
            }
            if (!spliceRefused(errno)) {
                tunnel_.fail();
                return std::nullopt;
            }
            break;
        }
    }
#endif
    splice_ = false;
    return copyStep(lastTurn);
}

// The bytes the feeder has just put into the thread's pipe go on to this
// socket; what it cannot take now leaves the pipe for the write queue.
void Peer::writeFromPipe(std::size_t count, Peer& feeder, bool more) {
#ifdef __linux__
    const RelayPipe& pipe = relayPipe();
    bool refused = false;
    while (count > 0 && !destroyed_ && writeQueue_.empty()) {
        const ssize_t n = ::splice(pipe.readEnd(), nullptr, socket_.native_handle(), nullptr, count,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK | (more ? SPLICE_F_MORE : 0));
        if (n > 0) {
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            break;
        }
        if (n < 0 && spliceRefused(errno)) {
            feeder.splice_ = false;
            refused = true;
            break;
        }
        if (n < 0 && errno == EPIPE) {
            RelayPipe::swallowPipeSignal();
        }
        pipe.take(nullptr, count);
        tunnel_.fail();
        return;
    }
    if (count == 0) {
        held_ = more;
        onQueueEmpty();
        return;
    }
    if (destroyed_) {
        pipe.take(nullptr, count);
        return;
    }
    std::string rest(count, '\0');
    pipe.take(rest.data(), count);
    if (refused) {
        write(rest, &feeder);
    } else {
        queue(std::move(rest), &feeder);
    }
#else
    (void)count;
    (void)feeder;
    (void)more;
#endif
}

void Peer::relay() {
    bool turnUsedUp = false;
    bool wholeStep = false;
    for (int turn = 0; turn < stepsPerTurn; ++turn) {
        if (destroyed_ || !reading_) {
            break;
        }
        if (!target_->writeQueue_.empty()) {
            target_->pausedFeeder_ = this;
            stopReading();
            break;
        }
        const bool lastTurn = turn + 1 == stepsPerTurn;
        const std::optional<std::size_t> n = splice_ && bulk_ ? spliceStep(lastTurn) : copyStep(lastTurn);
        if (!n) {
            break;
        }
        // Splicing pays off in bulk; for the small messages of a chatty
        // stream its two calls through the pipe cost more than a copy.
        bulk_ = *n >= bulkStep;
        wholeStep = wholeStep || *n == relayStep;
        // A short step emptied the socket: waiting for readiness now saves a
        // read that would only find nothing.
        if (*n < relayStep) {
            if (!destroyed_ && reading_) {
                armRead();
            }
            break;
        }
        turnUsedUp = lastTurn;
    }
    // However the turn ended, what a full step held back for the next one
    // goes out now.
    if (!destroyed_) {
        target_->push();
    }
    // A stream that fills whole steps or its target is in bulk: the loop
    // need not stay awake for what follows.
    if (wholeStep || (!destroyed_ && !target_->writeQueue_.empty())) {
        markBulkTurn();
    }
    if (turnUsedUp) {
        scheduleRead();
    }
}

void Peer::onReadClosed() {
    inputEnded_ = true;
    stopReading();
    fireHeadWaiter();
    if (target_) {
        target_->shutdownWhenSent();
    }
    tunnel_.checkFinished();
}

asio::awaitable<std::optional<HeadResult>> Peer::readHead(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A head that came with the connection is read by the read begin()
    // queued: after it, such a head needs no deadline armed for it.
    if (readPosted_ && readBuffer_.empty()) {
        co_await asio::post(socket_.get_executor(), asio::use_awaitable);
    }
    if (!headWaiter_) {
        headWaiter_.emplace(socket_.get_executor());
    }
    std::size_t searchFrom = 0;
    for (;;) {
        const auto at = readBuffer_.find("\r\n\r\n", searchFrom);
        if (at != std::string::npos) {
            HeadResult result{readBuffer_.substr(0, at), readBuffer_.substr(at + 4)};
            // An idle tunnel keeps no buffer of its head.
            std::string().swap(readBuffer_);
            co_return result;
        }
        searchFrom = readBuffer_.size() < 3 ? 0 : readBuffer_.size() - 3;
        if (inputEnded_ || destroyed_ || readBuffer_.size() > maxHeadBytes ||
            std::chrono::steady_clock::now() >= deadline) {
            co_return std::nullopt;
        }
        headWaiter_->expires_at(deadline);
        asio::error_code ec;
        co_await headWaiter_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

void Peer::pipeTo(Peer& target) {
    target_ = &target;
    if (!readBuffer_.empty()) {
        std::string buffered;
        buffered.swap(readBuffer_);
        target.write(buffered, this);
    }
    if (inputEnded_) {
        target.shutdownWhenSent();
        // The other direction may have ended already too.
        tunnel_.checkFinished();
        return;
    }
    if (!target.writeQueue_.empty()) {
        target.pausedFeeder_ = this;
        stopReading();
    } else {
        // After a head little is waiting: a wait checks for it without a
        // read that would mostly find nothing.
        reading_ = true;
        armRead();
    }
}

void Peer::write(std::string_view bytes, Peer* feeder, bool more) {
    if (destroyed_ || bytes.empty()) {
        return;
    }
    if (writeQueue_.empty()) {
        asio::error_code ec;
        const std::size_t n = socket_.send(asio::buffer(bytes.data(), bytes.size()), more ? moreFlag : 0, ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
            tunnel_.fail();
            return;
        }
        bytes.remove_prefix(n);
        if (bytes.empty()) {
            held_ = more && canHoldBack;
            onQueueEmpty();
            return;
        }
    }
    queue(std::string(bytes), feeder);
}

void Peer::push() {
    if (!held_ || destroyed_) {
        return;
    }
    held_ = false;
    // Setting no-delay again sends what "more follows" held back.
    asio::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
}

// Keeps what the socket did not take and stops the feeder until it is sent.
void Peer::queue(std::string bytes, Peer* feeder) {
    // Drained later without "more follows", which sends all before it too.
    held_ = false;
    queuedBytes_ += bytes.size();
    writeQueue_.push_back(std::move(bytes));
    armWrite();
    if (feeder) {
        pausedFeeder_ = feeder;
        feeder->stopReading();
    }
}

void Peer::armWrite() {
    if (writeArmed_ || destroyed_) {
        return;
    }
    writeArmed_ = true;
    socket_.async_wait(tcp::socket::wait_write, [self = tunnel_.shared_from_this(), this](const asio::error_code& ec) {
        writeArmed_ = false;
        if (destroyed_) {
            return;
        }
        if (ec) {
            tunnel_.fail();
            return;
        }
        drain();
    });
}

void Peer::drain() {
    if (destroyed_) {
        return;
    }
    while (!writeQueue_.empty()) {
        const std::string& front = writeQueue_.front();
        asio::error_code ec;
        const std::size_t n =
            socket_.write_some(asio::buffer(front.data() + writeOffset_, front.size() - writeOffset_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            armWrite();
            return;
        }
        if (ec) {
            tunnel_.fail();
            return;
        }
        writeOffset_ += n;
        queuedBytes_ -= n;
        if (writeOffset_ < front.size()) {
            armWrite();
            return;
        }
        writeQueue_.erase(writeQueue_.begin());
        writeOffset_ = 0;
    }
    onQueueEmpty();
}

void Peer::onQueueEmpty() {
    if (Peer* feeder = std::exchange(pausedFeeder_, nullptr); feeder && !feeder->destroyed_) {
        feeder->resumeReading();
    }
    if (closeWhenSent_) {
        tunnel_.destroy();
    } else if (shutdownWhenSent_) {
        if (!shutDown_) {
            shutDown_ = true;
            asio::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
        }
        tunnel_.checkFinished();
    }
}

void Peer::closeWhenSent() {
    closeWhenSent_ = true;
    if (writeQueue_.empty()) {
        tunnel_.destroy();
    }
}

void Peer::shutdownWhenSent() {
    shutdownWhenSent_ = true;
    if (writeQueue_.empty() && !shutDown_ && !destroyed_) {
        shutDown_ = true;
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }
}

void Peer::destroy(bool reset) {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    writeQueue_.clear();
    queuedBytes_ = 0;
    readBuffer_.clear();
    readBuffer_.shrink_to_fit();
    fireHeadWaiter();
    asio::error_code ignored;
    if (reset) {
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    }
    socket_.close(ignored);
}

} // namespace korvane::detail
