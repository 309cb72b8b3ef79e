/*
 * Checks over real loopback connections that the sockets accepted, opened and connected here are
 * non-blocking both for the system and for Asio. Each test owns its io_context, and the connect
 * helper runs that context until the coroutine has finished, so the tests read as plain sequential
 * code on one thread.
 */
#include "app/proxy/socket_setup.h"

#include "tools/testsupport/probes.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <fcntl.h>

#include <array>
#include <exception>
#include <optional>

#include <gtest/gtest.h>

namespace korvane::detail {
namespace {

using asio::ip::tcp;

asio::error_code connect(asio::io_context& io, tcp::socket& socket, const tcp::endpoint& address) {
    std::optional<asio::error_code> outcome;
    asio::co_spawn(io, connectNonBlocking(socket, address),
                   [&outcome](const std::exception_ptr&, asio::error_code ec) { outcome = ec; });
    // An io_context that ran out of work stays stopped, and run would then return at once; restart
    // lets the helper be used again on the same context.
    io.restart();
    io.run();
    return outcome.value_or(asio::error::operation_aborted);
}

// The system made it non-blocking and closes it on exec, and Asio knows it
// is non-blocking: a read with nothing to read says so at once.
void expectNonBlocking(tcp::socket& socket) {
    EXPECT_NE(::fcntl(socket.native_handle(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(socket.native_handle(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(socket.non_blocking());
    std::array<char, 16> buffer{};
    asio::error_code ec;
    EXPECT_EQ(socket.read_some(asio::buffer(buffer), ec), 0U);
    EXPECT_EQ(ec, asio::error::would_block);
}

TEST(SocketSetupTest, BothEndsOfAConnectionAreNonBlockingForTheSystemAndForAsio) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor.non_blocking(true);
    asio::error_code ec;
    // Nobody has connected yet, so the non-blocking listener reports an empty queue instead of
    // waiting.
    EXPECT_FALSE(acceptNonBlocking(acceptor, tcp::v4(), ec));
    EXPECT_EQ(ec, asio::error::would_block);

    tcp::socket upstream(io);
    openNonBlocking(upstream, tcp::v4(), ec);
    ASSERT_FALSE(ec) << ec.message();
    // The listener's backlog completes the handshake without an accept, so one thread can connect
    // first and take the connection from the queue afterwards.
    EXPECT_FALSE(connect(io, upstream, acceptor.local_endpoint()));
    std::optional<tcp::socket> accepted = acceptNonBlocking(acceptor, tcp::v4(), ec);
    ASSERT_TRUE(accepted) << ec.message();
    {
        SCOPED_TRACE("accepted");
        expectNonBlocking(*accepted);
    }
    {
        SCOPED_TRACE("opened");
        expectNonBlocking(upstream);
    }
}

TEST(SocketSetupTest, AConnectToAPortWithoutListenerIsRefused) {
    asio::io_context io;
    tcp::socket socket(io);
    asio::error_code ec;
    openNonBlocking(socket, tcp::v4(), ec);
    ASSERT_FALSE(ec);
    const tcp::endpoint nobody(asio::ip::address_v4::loopback(),
                               static_cast<unsigned short>(korvane::testing::unusedLoopbackPort()));
    EXPECT_EQ(connect(io, socket, nobody), asio::error::connection_refused);
}

} // namespace
} // namespace korvane::detail
