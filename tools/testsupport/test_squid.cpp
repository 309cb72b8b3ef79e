/*
 * Runs a real squid as a child process for the lifetime of one object. The constructor makes a
 * folder, writes the hosts file, configuration and optional password file into it, forks squid and
 * polls the port until a connection succeeds. Port and folder are settled first because the
 * configuration text contains both. The log methods read squid's access log from that folder
 * afresh on each call. shutdown() ends the process before it deletes the folder, and both the
 * destructor and a failed start go through it.
 */
#include "tools/testsupport/test_squid.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Binding to port 0 makes the kernel pick an unused port, which getsockname() then reads back. The
// socket is closed again so that squid can bind the number itself.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A completed TCP connection is the whole test; no bytes are sent.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The password line as an htpasswd-style file holds it (Apache MD5).
std::string hashedPassword(const std::string& password) {
    // The password goes through a pipe, never a command line.
    std::array<int, 2> in{};
    // `in` carries the password to the child and `out` brings the hash back; index 0 is the read
    // end, 1 the write end.
    std::array<int, 2> out{};
    if (::pipe(in.data()) != 0 || ::pipe(out.data()) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    // The child drops its copy of in[1], because its standard input cannot reach end of file while
    // a write end is still open.
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[1]);
        ::close(out[0]);
        ::execlp("openssl", "openssl", "passwd", "-apr1", "-stdin", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const std::string line = password + "\n";
    if (::write(in[1], line.data(), line.size()) < 0) {
        throw std::runtime_error("openssl passwd failed");
    }
    ::close(in[1]);
    std::string hash;
    std::array<char, 256> buffer{};
    // read() returns 0 once the last write end of `out` is closed, so the parent had to close its
    // own copy first. Draining the pipe before waitpid() also keeps the child from blocking on a
    // full one.
    for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;) {
        hash.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) {
        hash.pop_back();
    }
    // Exit status 127 means that openssl could not be executed; it is reported like a failure of
    // openssl itself.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || hash.empty()) {
        throw std::runtime_error("openssl passwd failed");
    }
    return hash;
}

} // namespace

TestSquid::TestSquid(std::optional<Login> login, const std::string& hosts) {
    // mkdtemp() replaces the six X characters in place, so the string must be writable and holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-squid-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a folder for squid");
    }
    dir_ = pattern;
    // Squid started as root drops to its own user, which must still write here.
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    port_ = freeLoopbackPort();

    const auto file = [this](const std::string& name) { return (dir_ / name).string(); };
    std::ofstream(file("hosts")) << "127.0.0.1 localhost\n" << hosts;
    std::ofstream conf(file("squid.conf"));
    // The pid file and logs lie in this object's folder, so several instances do not share them.
    // With a shutdown_lifetime of 0, SIGTERM does not wait for clients that are still connected.
    conf << "http_port 127.0.0.1:" << port_ << "\n"
         << "pid_filename " << file("squid.pid") << "\n"
         << "cache_log " << file("cache.log") << "\n"
         << "logformat korvane %un %rm %ru %>Hs\n"
         << "access_log stdio:" << file("access.log") << " korvane\n"
         << "coredump_dir " << dir_.string() << "\n"
         << "hosts_file " << file("hosts") << "\n"
         << "dns_nameservers 127.0.0.1\n"
         << "cache deny all\ncache_mem 8 MB\n"
         << "shutdown_lifetime 0 seconds\n"
         << "max_filedescriptors 8192\n"
         << "via off\nforwarded_for delete\n"
         << "acl loopback src 127.0.0.1\n"
         << "acl CONNECT method CONNECT\n";
    if (::geteuid() == 0) {
        conf << "cache_effective_user proxy\n";
    }
    if (login) {
        std::ofstream(file("passwd")) << login->username << ":" << hashedPassword(login->password) << "\n";
        // Others may read the file because the authentication helper runs as squid's own user, not
        // as root.
        std::filesystem::permissions(file("passwd"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        conf << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << file("passwd") << "\n"
             << "auth_param basic realm korvane\n"
             << "acl users proxy_auth REQUIRED\n"
             << "http_access allow loopback users\n";
    } else {
        conf << "http_access allow loopback\n";
    }
    // The first matching http_access line decides, so this one catches what the allow line above
    // did not: other sources and, with a login, users without valid credentials.
    conf << "http_access deny all\n";
    // Closing flushes the configuration to disk before the fork; squid could otherwise read a
    // truncated file.
    conf.close();
    for (const char* name : {"cache.log", "access.log"}) {
        std::ofstream{file(name)};
        std::filesystem::permissions(file(name), std::filesystem::perms::all);
    }

    const std::string config = file("squid.conf");
    pid_ = ::fork();
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl("/usr/sbin/squid", "squid", "-N", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // 200 tries with 50 ms between them give squid about 10 seconds to come up.
    for (int i = 0; i < 200; ++i) {
        if (accepts(port_)) {
            return;
        }
        int status = 0;
        // Squid has already exited and is reaped here. Setting pid_ to -1 keeps shutdown() from
        // signalling a process id that is no longer ours.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // The log is read before shutdown() deletes it. That call is explicit because a constructor
    // that throws does not run its class's destructor.
    std::ifstream log(file("cache.log"));
    std::stringstream text;
    text << log.rdbuf();
    shutdown();
    throw std::runtime_error("squid did not start: " + text.str());
}

TestSquid::~TestSquid() {
    shutdown();
}

void TestSquid::shutdown() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Squid gets up to 100 waits of 50 ms, about 5 seconds, to end after SIGTERM. Once a wait
        // has reaped it, the next waitpid() returns -1 instead of 0, so SIGKILL goes only to a
        // process that is still running.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // The error_code overload keeps a failed deletion from throwing out of the destructor.
    std::error_code ignored;
    if (!dir_.empty()) {
        std::filesystem::remove_all(dir_, ignored);
    }
    dir_.clear();
}

// A log that cannot be opened reads as an empty string.
std::string TestSquid::accessLog() const {
    std::ifstream log(dir_ / "access.log");
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// Searches the whole log, so text from an earlier request matches too. The log is read at least
// once, even with a timeout of zero.
bool TestSquid::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (accessLog().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

} // namespace korvane::testing
