/*
 * Runs blocking name lookups on up to eight detached threads and brings each answer back to the
 * io_context's thread. start records the callback under an id and queues a job; a thread in serve
 * resolves it and posts the result to finish, which calls the callback if the id is still waiting.
 * Threads share ownership of Core, so it outlives HostLookup while a lookup is blocked.
 */
#include "app/proxy/host_lookup.h"

#include <asio/post.hpp>

#include <netdb.h>
#include <pthread.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace korvane {

struct HostLookup::Core : std::enable_shared_from_this<Core> {
    struct Job {
        std::uint64_t id;
        std::string host;
        int port;
    };

    Core(asio::io_context& io, Resolve resolveFn) : executor(io.get_executor()), resolve(std::move(resolveFn)) {}

    // Lookup threads: take jobs until none is left. The answer is posted only
    // while the owner exists, which also keeps the io_context alive.
    static void serve(const std::shared_ptr<Core>& core) {
        // Linux allows 15 characters in a thread name; this one has 14.
        pthread_setname_np(pthread_self(), "korvane-lookup");
        std::unique_lock lock(core->mutex);
        while (core->open && !core->queue.empty()) {
            Job job = std::move(core->queue.front());
            core->queue.pop_front();
            lock.unlock();
            Result result = core->resolve(job.host, job.port);
            lock.lock();
            // Read again because the destructor may have run while the lock was released for
            // resolve.
            if (core->open) {
                asio::post(core->executor, [core, id = job.id, result = std::move(result)]() mutable {
                    core->finish(id, result.first, std::move(result.second));
                });
            }
        }
        // Still under the lock that saw the queue empty, so start cannot count on a thread that is
        // about to end and leave its job stranded.
        --core->threads;
    }

    // The io_context's thread.
    void finish(std::uint64_t id, std::error_code ec, Addresses addresses) {
        const auto found = waiting.find(id);
        if (found == waiting.end()) {
            return;
        }
        // Taken out before the call, so that done may itself start or cancel lookups without
        // disturbing this entry.
        Done done = std::move(found->second);
        waiting.erase(found);
        done(ec, std::move(addresses));
    }

    // Guards open, queue and threads; executor and resolve are const and need no lock.
    std::mutex mutex;
    bool open = true;
    std::deque<Job> queue;
    std::size_t threads = 0;
    const asio::io_context::executor_type executor;
    const Resolve resolve;

    // The io_context's thread only.
    std::unordered_map<std::uint64_t, Done> waiting;
    std::uint64_t nextId = 0;
};

HostLookup::HostLookup(asio::io_context& io, Resolve resolve)
    : core_(std::make_shared<Core>(io, resolve ? std::move(resolve) : Resolve(&HostLookup::systemResolve))) {}

// The lock is free while a thread resolves, so this does not wait for one. Answers already posted
// find waiting empty and are dropped.
HostLookup::~HostLookup() {
    const std::lock_guard lock(core_->mutex);
    core_->open = false;
    core_->queue.clear();
    core_->waiting.clear();
}

std::uint64_t HostLookup::start(std::string host, int port, Done done) {
    const std::uint64_t id = core_->nextId++;
    core_->waiting.emplace(id, std::move(done));
    const std::lock_guard lock(core_->mutex);
    core_->queue.push_back({id, std::move(host), port});
    if (core_->threads < maxThreads) {
        try {
            // The new thread blocks on the mutex until start returns, so its own decrement cannot
            // come before this increment.
            std::thread(&Core::serve, core_).detach();
            ++core_->threads;
        } catch (const std::system_error&) {
            // No new thread: a running one takes the job, or it fails.
            if (core_->threads == 0) {
                core_->queue.pop_back();
                // Posted rather than called, so that the caller has the id before done runs.
                asio::post(core_->executor, [core = core_, id] {
                    core->finish(id, std::make_error_code(std::errc::resource_unavailable_try_again), {});
                });
            }
        }
    }
    return id;
}

// A queued job is removed; one already resolving runs on, and its late answer finds no entry. An
// unknown or finished id does nothing.
void HostLookup::cancel(std::uint64_t id) {
    {
        const std::lock_guard lock(core_->mutex);
        std::erase_if(core_->queue, [id](const Core::Job& job) { return job.id == id; });
    }
    // Outside the lock, because done may call start, which takes the same non-recursive mutex.
    core_->finish(id, asio::error::operation_aborted, {});
}

HostLookup::Result HostLookup::systemResolve(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) {
        // Only an unknown name counts as final; every other failure is reported as worth another
        // try.
        return {status == EAI_NONAME ? asio::error::host_not_found : asio::error::host_not_found_try_again, {}};
    }
    Addresses addresses;
    for (const addrinfo* item = found; item != nullptr; item = item->ai_next) {
        if (item->ai_family != AF_INET && item->ai_family != AF_INET6) {
            continue;
        }
        asio::ip::tcp::endpoint endpoint;
        // The system's address already holds the port, so copying it whole and setting its length
        // completes the endpoint.
        std::memcpy(endpoint.data(), item->ai_addr, item->ai_addrlen);
        endpoint.resize(item->ai_addrlen);
        addresses.push_back(endpoint);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) {
        return {asio::error::host_not_found, {}};
    }
    return {std::error_code{}, std::move(addresses)};
}

} // namespace korvane
