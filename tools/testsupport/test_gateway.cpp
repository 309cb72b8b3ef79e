/*
 * Runs an HTTP proxy on loopback that logs each request head it reads, checks a Basic password and
 * relays to loopback targets. An accepted connection becomes a serve() coroutine on the server
 * thread: it reads one head, records it, then either sends an answer of its own or connects
 * upstream and leaves the relaying to two pump() coroutines. The user name decides which source
 * address the upstream connection gets, and countryOfExitAddress() turns such an address back into
 * its country. Tests change the settings and read the logs from their own thread, so both are
 * guarded by mutex_.
 */
#include "tools/testsupport/test_gateway.h"

#include "tools/testsupport/test_server_thread.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace korvane::testing {

using asio::ip::tcp;

namespace {

// Decoding stops at the first character outside the alphabet, which is how "=" padding ends it; no
// error is reported.
std::string base64Decode(std::string_view text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) {
            break;
        }
        // Six bits come in per character and a byte leaves once eight are there. For "TW" the
        // values 19 and 22 give 1238 with 12 bits held; shifted right by 4 that is 77, "M", and 4
        // bits stay for the next byte. Older bits may run off the top, since at most the low 12
        // are used.
        bits = (bits << 6U) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> static_cast<unsigned>(count)) & 0xFFU);
        }
    }
    return out;
}

// The request line as "METHOD TARGET VERSION", split without regular
// expressions: their recursion overflows the stack on a long line.
struct RequestLine {
    std::string method, host, port, path, version;
    // When this is true, path stays empty, because a tunnel request names just a host and a port.
    bool connect = false;
};

bool allDigits(std::string_view text) {
    // Empty text is refused explicitly, as all_of is true for an empty range; "host:" therefore
    // has no valid port.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<RequestLine> parseRequestLine(std::string_view line) {
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are allowed, so a target containing a space is rejected instead of being
    // cut short.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    RequestLine out;
    out.method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    out.version = line.substr(second + 1);
    if (out.method.empty() || (out.version != "HTTP/1.0" && out.version != "HTTP/1.1") ||
        target.find_first_of("\t\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    if (out.method == "CONNECT") {
        // Searching from the right keeps the colons of an IPv6 host in the host: "[::1]:443"
        // splits into "[::1]" and "443".
        const auto colon = target.rfind(':');
        if (colon == std::string_view::npos || colon == 0 || !allDigits(target.substr(colon + 1))) {
            return std::nullopt;
        }
        out.connect = true;
        out.host = target.substr(0, colon);
        out.port = target.substr(colon + 1);
        return out;
    }
    constexpr std::string_view scheme = "http://";
    if (!target.starts_with(scheme)) {
        return std::nullopt;
    }
    std::string_view rest = target.substr(scheme.size());
    // min() turns "not found" into the end of the text, so a target with neither port nor path is
    // all host.
    const auto hostEnd = std::min(rest.find_first_of(":/"), rest.size());
    if (hostEnd == 0) {
        return std::nullopt;
    }
    out.host = rest.substr(0, hostEnd);
    rest.remove_prefix(hostEnd);
    out.port = "80";
    if (rest.starts_with(':')) {
        const auto portEnd = std::min(rest.find('/'), rest.size());
        if (!allDigits(rest.substr(1, portEnd - 1))) {
            return std::nullopt;
        }
        out.port = rest.substr(1, portEnd - 1);
        rest.remove_prefix(portEnd);
    }
    out.path = rest.empty() ? "/" : std::string(rest);
    return out;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of a header in a head, or empty.
std::string headerValue(const std::string& head, const std::string& name) {
    // The first line break ends the request line, so the search starts with the headers. The name
    // must be given in lower case, since just the header's side is lowered, and the first match
    // wins.
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        const auto end = head.find("\r\n", start);
        // The head arrives without its closing blank line, so the last header has no line break
        // and runs to the end of the text.
        const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == name) {
            const auto value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        start = end;
    }
    return {};
}

// Copies one direction until its end, then ends the other side's sending.
struct OpenConnection {
    std::atomic<std::size_t>& count;
    // Counting by lifetime lowers the count on every way out, early co_return included. Copying is
    // disabled because a second object would lower the count once too often.
    explicit OpenConnection(std::atomic<std::size_t>& c) : count(c) { ++count; }
    ~OpenConnection() { --count; }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
};

// The unnamed last parameter is there for its lifetime alone: it keeps the connection counted
// until this direction has ended.
asio::awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to,
                           std::shared_ptr<OpenConnection>) {
    std::vector<char> buffer(65536);
    asio::error_code ec;
    for (;;) {
        const std::size_t n =
            co_await from->async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
        co_await asio::async_write(*to, asio::buffer(buffer.data(), n), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            break;
        }
    }
    // A clean end closes just the sending side of the other socket, so an answer still on its way
    // back can finish. Any other error closes both sockets, which also ends the pump of the
    // opposite direction.
    if (ec == asio::error::eof) {
        to->shutdown(tcp::socket::shutdown_send, ec);
    } else {
        from->close(ec);
        to->close(ec);
    }
}

bool isCountry(std::string_view text) {
    // Upper case is refused: "de" is a country here, "DE" is not.
    return text.size() == 2 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The value after `key` in a user name of "-"-joined keys and values, or none.
std::optional<std::string> valueOf(std::string_view username, std::string_view key) {
    std::size_t start = 0;
    while (start < username.size()) {
        const std::size_t end = std::min(username.find('-', start), username.size());
        if (username.substr(start, end - start) == key && end < username.size()) {
            const std::size_t valueEnd = std::min(username.find('-', end + 1), username.size());
            return std::string(username.substr(end + 1, valueEnd - end - 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::string exitAddressOf(const std::string& country) {
    // The two letters become the middle bytes: "de" is 100 and 101, so the address is
    // 127.100.101.1. at() throws for text shorter than two characters.
    return "127." + std::to_string(country.at(0)) + "." + std::to_string(country.at(1)) + ".1";
}

std::optional<std::string> countryOfExitAddress(const std::string& address) {
    std::error_code error;
    const auto parsed = asio::ip::make_address_v4(address, error);
    if (error) {
        return std::nullopt;
    }
    const auto bytes = parsed.to_bytes();
    const auto letter = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    if (bytes[0] != 127 || !letter(bytes[1]) || !letter(bytes[2]) || bytes[3] != 1) {
        return std::nullopt;
    }
    return std::string{static_cast<char>(bytes[1]), static_cast<char>(bytes[2])};
}

class TestGateway::Impl final {
public:
    explicit Impl(std::string password)
        : password_(std::move(password)), acceptor_(thread_.io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        // The acceptor was bound to port 0, so the real number has to be read back from it.
        port_ = acceptor_.local_endpoint().port();
        // Spawned from the constructor body, when every member is initialized, because serve()
        // uses them from the server thread.
        asio::co_spawn(thread_.io(),
                       acceptEach(acceptor_, [this](tcp::socket socket) { return serve(std::move(socket)); }),
                       asio::detached);
    }

    // The thread is stopped before the members are destroyed, since its coroutines use them.
    ~Impl() { thread_.stop(); }

    // The country a user name leaves from, or none.
    std::optional<std::string> exitCountryFor(const std::string& username) {
        // A valid country in the name wins over the configured exits. An invalid one does not end
        // the search; the lookups below still get their turn.
        if (auto country = valueOf(username, "country"); country && isCountry(*country)) {
            return country;
        }
        const std::lock_guard lock(mutex_);
        // An exact entry settles the matter even if its value is no country: the result is then
        // none, without trying the residential names.
        if (const auto address = exits_.addressCountries.find(username); address != exits_.addressCountries.end()) {
            return isCountry(address->second) ? std::optional(address->second) : std::nullopt;
        }
        const bool residential =
            std::any_of(exits_.residentialBases.begin(), exits_.residentialBases.end(),
                        [&](const std::string& base) { return username == base || username.starts_with(base + "-"); });
        if (!residential || exits_.randomCountries.empty()) {
            return std::nullopt;
        }
        // A random location stays in its country for as long as its session.
        const auto [session, added] = sessionCountries_.try_emplace(valueOf(username, "sid").value_or(username));
        if (added) {
            // Both bounds are inclusive, hence size() - 1; the empty list was turned away above,
            // so this cannot wrap.
            std::uniform_int_distribution<std::size_t> pick(0, exits_.randomCountries.size() - 1);
            session->second = exits_.randomCountries[pick(random_)];
        }
        return isCountry(session->second) ? std::optional(session->second) : std::nullopt;
    }

    // Called before the password is checked, so refused logins are logged too. Requests without
    // Basic credentials add a head but no user name, so positions in the two lists need not
    // correspond.
    void record(const std::string& head, const std::string& username, bool hasCredentials) {
        {
            const std::lock_guard lock(mutex_);
            heads_.push_back(head);
            if (hasCredentials) {
                usernames_.push_back(username);
            }
        }
        arrived_.notify_all();
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        const auto client = std::make_shared<tcp::socket>(std::move(socket));
        // Counted as open until both directions have ended.
        const auto open = std::make_shared<OpenConnection>(open_);

        asio::error_code ec;
        std::string buffer;
        // The read ends with an error if the peer closes early or no blank line comes within 1 MiB
        // (1 << 20); the connection is then dropped unrecorded.
        const std::size_t n = co_await asio::async_read_until(
            *client, asio::dynamic_buffer(buffer, 1 << 20), "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
        const std::string head = buffer.substr(0, n - 4);
        // The read may fetch more than the head. These extra bytes, such as the start of a body,
        // have to be passed on later or they would be lost.
        const std::string rest = buffer.substr(n);

        const std::string authorization = headerValue(head, "proxy-authorization");
        std::string username;
        std::string password;
        const bool basic = lower(authorization.substr(0, 6)) == "basic ";
        if (basic) {
            const std::string decoded = base64Decode(authorization.substr(6));
            const auto colon = decoded.find(':');
            username = decoded.substr(0, colon);
            // Without a colon the whole text is the user name and the password is empty. With
            // several, the first one splits, so a password may contain colons.
            password = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
        }
        record(head, username, basic);

        std::optional<std::string> fixed;
        {
            // Copied in a scope of its own so the lock is released before the coroutine can
            // suspend.
            const std::lock_guard lock(mutex_);
            fixed = rawAnswer_;
        }
        // A fixed answer takes precedence over the password check, so it is sent even to clients
        // without credentials.
        if (!fixed && (!basic || password != password_)) {
            fixed = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"korvane\"\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
        }
        if (fixed) {
            co_await asio::async_write(*client, asio::buffer(*fixed), asio::redirect_error(asio::use_awaitable, ec));
            client->shutdown(tcp::socket::shutdown_send, ec);
            char sink[4096];
            // Reading until the client ends its side matters: closing a socket with unread input
            // can reset the connection and destroy the answer before the client has read it.
            while (!ec) {
                co_await client->async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
            }
            co_return;
        }

        const std::string requestLine = head.substr(0, head.find("\r\n"));
        const auto parsed = parseRequestLine(requestLine);
        std::string host;
        std::string port;
        std::string forward;
        const bool isConnect = parsed && parsed->connect;
        if (isConnect) {
            host = parsed->host;
            port = parsed->port;
        } else if (parsed) {
            host = parsed->host;
            port = parsed->port;
            forward = parsed->method + " " + parsed->path + " " + parsed->version + "\r\n";
            std::size_t start = head.find("\r\n");
            while (start != std::string::npos) {
                start += 2;
                const auto end = head.find("\r\n", start);
                const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
                // Headers starting with "proxy-" are meant for the gateway, and dropping them
                // keeps the credentials from reaching the target.
                if (!lower(line).starts_with("proxy-")) {
                    forward += line + "\r\n";
                }
                start = end;
            }
            // The line break closes the header block, and body bytes already read follow directly.
            forward += "\r\n" + rest;
        } else {
            const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            co_await asio::async_write(*client, asio::buffer(bad), asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }

        // Every target host is reached on the loopback network, so tests can
        // name hosts that the bypass rules do not cover: a 127.x.x.x address
        // as itself, any other name as 127.0.0.1.
        auto upstream = std::make_shared<tcp::socket>(thread_.io());
        std::error_code parseError;
        auto address = asio::ip::make_address_v4(host, parseError);
        if (parseError || !address.is_loopback()) {
            address = asio::ip::address_v4::loopback();
        }
        const tcp::endpoint target(address, static_cast<unsigned short>(std::stoi(port)));
        // Traffic leaves from the chosen country's own address, so an exit
        // lookup behind the gateway sees where the user asked to be.
        if (const auto country = exitCountryFor(username)) {
            // Binding needs an open socket; port 0 leaves the source port to the system, and
            // async_connect keeps the address bound here.
            upstream->open(tcp::v4(), ec);
            if (!ec) {
                upstream->bind(tcp::endpoint(asio::ip::make_address_v4(exitAddressOf(*country), ec), 0), ec);
            }
            if (ec) {
                // If the address cannot be used, a fresh unbound socket takes over, so the request
                // still goes out, from the system's default address.
                upstream = std::make_shared<tcp::socket>(thread_.io());
            }
        }
        co_await upstream->async_connect(target, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            const std::string bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            co_await asio::async_write(*client, asio::buffer(bad), asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        upstream->set_option(tcp::no_delay(true), ec);
        if (isConnect) {
            const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
            co_await asio::async_write(*client, asio::buffer(ok), asio::redirect_error(asio::use_awaitable, ec));
            // Bytes sent right behind the CONNECT head already belong to the tunnel and must reach
            // the target before anything pump() reads.
            forward = rest;
        }
        if (!forward.empty()) {
            co_await asio::async_write(*upstream, asio::buffer(forward), asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec) {
            co_return;
        }
        // One direction runs on its own and the other within this coroutine, so both sides can
        // send at the same time. From here on bytes are relayed without being parsed.
        asio::co_spawn(thread_.io(), pump(upstream, client, open), asio::detached);
        co_await pump(client, upstream, open);
    }

    // Declared first because acceptor_ is built on its io context; members are destroyed in
    // reverse order, so the acceptor also goes first.
    TestServerThread thread_;
    const std::string password_;
    tcp::acceptor acceptor_;
    int port_ = 0;
    std::atomic<std::size_t> open_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> heads_;
    std::vector<std::string> usernames_;
    std::optional<std::string> rawAnswer_;
    GatewayExits exits_;
    std::map<std::string, std::string> sessionCountries_;
    std::mt19937 random_{std::random_device{}()};
};

TestGateway::TestGateway(std::string password) : impl_(std::make_shared<Impl>(std::move(password))) {}

TestGateway::~TestGateway() = default;

int TestGateway::port() const {
    return impl_->port_;
}

void TestGateway::setExits(GatewayExits exits) {
    const std::lock_guard lock(impl_->mutex_);
    // Sessions that already drew a random country keep it, even if the new list lacks it.
    impl_->exits_ = std::move(exits);
}

void TestGateway::answerWith(std::optional<std::string> rawAnswer) {
    const std::lock_guard lock(impl_->mutex_);
    // Takes effect for heads recorded after this; no value brings back the password check and
    // relaying.
    impl_->rawAnswer_ = std::move(rawAnswer);
}

std::vector<std::string> TestGateway::heads() const {
    const std::lock_guard lock(impl_->mutex_);
    return impl_->heads_;
}

std::vector<std::string> TestGateway::usernames() const {
    const std::lock_guard lock(impl_->mutex_);
    return impl_->usernames_;
}

bool TestGateway::waitForHeads(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    // The count covers all heads since construction, so the wait ends at once if enough have come
    // already. A timeout gives false. Checking under the mutex means no arrival slips in between
    // the check and the wait.
    return impl_->arrived_.wait_for(lock, timeout, [&] { return impl_->heads_.size() >= count; });
}

std::size_t TestGateway::openConnections() const {
    // The counter is atomic, so no lock is needed.
    return impl_->open_;
}

} // namespace korvane::testing
