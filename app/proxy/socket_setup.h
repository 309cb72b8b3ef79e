#pragma once
// How the local proxy makes its sockets: non-blocking from the start, and
// accepted and connected without the calls that Asio's own accept and
// connect add on top of the system's (an ioctl that sets non-blocking again,
// a second accept that only finds the queue empty, a poll once the connect
// has completed).

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>

namespace korvane::detail {

// Takes one waiting connection, as a non-blocking socket. None with ec set
// when there is none (would_block) or accepting failed.
std::optional<asio::ip::tcp::socket> acceptNonBlocking(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp& protocol,
                                                       asio::error_code& ec);

// Opens socket, closed, as a new non-blocking socket of protocol.
void openNonBlocking(asio::ip::tcp::socket& socket, const asio::ip::tcp& protocol, asio::error_code& ec);

// Connects an open non-blocking socket to address.
asio::awaitable<asio::error_code> connectNonBlocking(asio::ip::tcp::socket& socket,
                                                     const asio::ip::tcp::endpoint& address);

} // namespace korvane::detail
