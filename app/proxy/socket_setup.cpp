#include "app/proxy/socket_setup.h"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#ifdef __linux__
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvane::detail {

using asio::ip::tcp;

namespace {

#ifdef __linux__
asio::error_code lastError() {
    return {errno, asio::error::get_system_category()};
}

// Asio keeps in a socket's state whether it is non-blocking, and until it
// knows sets that with an ioctl of its own before the first wait, though the
// system made the socket so already. The state is reached here as a class
// derived from the socket may reach it.
class SocketState final : public tcp::socket {
public:
    using tcp::socket::impl_;
};

// A socket made non-blocking by the system, for Asio. It was made here and
// has no duplicate, so, as with a socket that Asio opens itself, closing it
// takes it off the reactor's list without a call of its own.
tcp::socket adopt(const tcp::socket::executor_type& executor, const tcp& protocol, int fd, asio::error_code& ec) {
    tcp::socket socket(executor);
    socket.assign(protocol, fd, ec);
    if (ec) {
        ::close(fd);
        return socket;
    }
    auto& state = (socket.*&SocketState::impl_).get_implementation().state_;
    state |= asio::detail::socket_ops::user_set_non_blocking;
    state &= ~asio::detail::socket_ops::possible_dup;
    return socket;
}
#endif

} // namespace

std::optional<tcp::socket> acceptNonBlocking(tcp::acceptor& acceptor, const tcp& protocol, asio::error_code& ec) {
#ifdef __linux__
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        ec = lastError();
        return std::nullopt;
    }
    tcp::socket socket = adopt(acceptor.get_executor(), protocol, fd, ec);
#else
    tcp::socket socket = acceptor.accept(ec);
    if (!ec) {
        socket.non_blocking(true, ec);
    }
    (void)protocol;
#endif
    if (ec) {
        return std::nullopt;
    }
    return socket;
}

void openNonBlocking(tcp::socket& socket, const tcp& protocol, asio::error_code& ec) {
#ifdef __linux__
    const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec = lastError();
        return;
    }
    socket = adopt(socket.get_executor(), protocol, fd, ec);
#else
    socket.open(protocol, ec);
    if (!ec) {
        socket.non_blocking(true, ec);
    }
#endif
}

asio::awaitable<asio::error_code> connectNonBlocking(tcp::socket& socket, const tcp::endpoint& address) {
    asio::error_code ec;
#ifdef __linux__
    // Asio's connect polls the socket once more after its wait, for a wait
    // that ended early; a connecting socket turns writable only once the
    // connect has completed, so its error is all there is left to read.
    if (::connect(socket.native_handle(), address.data(), static_cast<socklen_t>(address.size())) == 0) {
        co_return ec;
    }
    // Interrupted, it goes on as if in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
        co_return lastError();
    }
    co_await socket.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        co_return ec;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        co_return lastError();
    }
    co_return asio::error_code(error, asio::error::get_system_category());
#else
    co_await socket.async_connect(address, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
#endif
}

} // namespace korvane::detail
