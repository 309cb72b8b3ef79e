/*
 * Checks HostLookup's threading with fake names that can be held back, and the system's own lookup
 * with real ones. The tests drive the io_context themselves through runUntil, so callbacks run on
 * the test's thread and need no locking. Where the order matters, a test first waits until the
 * held lookup has reached its thread, then starts, cancels or destroys, and releases it last.
 */
#include "app/proxy/host_lookup.h"

#include "app/proxy/local_proxy_test_support.h"
#include "tools/testsupport/probes.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace korvane::testing {
namespace {

struct Outcome {
    std::error_code error;
    HostLookup::Addresses addresses;
};

// Runs the loop's handlers until done() holds or a generous limit passes.
template <typename Done>
bool runUntil(asio::io_context& io, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // An io_context that ran out of work stays stopped, and run_one_for would return at once
        // without this.
        io.restart();
        io.run_one_for(20ms);
    }
    // Asked once more, as the last handler may have met the condition just as the time ran out.
    return done();
}

// Keeps a reference, so outcome must outlive the lookup or at least its callback.
HostLookup::Done into(std::optional<Outcome>& outcome) {
    return [&outcome](std::error_code error, HostLookup::Addresses addresses) {
        outcome = Outcome{error, std::move(addresses)};
    };
}

TEST(HostLookupTest, ASlowLookupHoldsUpNoOther) {
    asio::io_context io;
    FakeNames names({"slow.test"});
    HostLookup lookup(io, names.resolve());
    std::optional<Outcome> slow;
    std::optional<Outcome> fast;
    lookup.start("slow.test", 8080, into(slow));
    // Makes sure the slow name already occupies a thread; otherwise the fast one might simply have
    // run first.
    ASSERT_TRUE(names.waitForLookups("slow.test", 1));
    lookup.start("fast.test", 443, into(fast));

    ASSERT_TRUE(runUntil(io, [&] { return fast.has_value(); }));
    EXPECT_FALSE(slow);
    EXPECT_FALSE(fast->error);
    ASSERT_EQ(fast->addresses.size(), 1U);
    EXPECT_EQ(fast->addresses[0].port(), 443);

    names.release();
    ASSERT_TRUE(runUntil(io, [&] { return slow.has_value(); }));
    EXPECT_FALSE(slow->error);
    EXPECT_EQ(slow->addresses.at(0).port(), 8080);
}

TEST(HostLookupTest, MoreLookupsThanThreadsAllFinish) {
    asio::io_context io;
    FakeNames names;
    HostLookup lookup(io, names.resolve());
    // 24 lookups for 8 threads, so at least 16 depend on a thread taking further jobs.
    std::vector<std::optional<Outcome>> outcomes(3 * HostLookup::maxThreads);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        lookup.start("n" + std::to_string(i) + ".test", static_cast<int>(i + 1), into(outcomes[i]));
    }
    ASSERT_TRUE(runUntil(io, [&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o.has_value(); });
    }));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Each lookup got its own port (n0.test 1, n1.test 2), so a match shows that no answer
        // reached another's callback.
        EXPECT_EQ(outcomes[i]->addresses.at(0).port(), i + 1);
    }
}

TEST(HostLookupTest, CancelAnswersAbortedAtOnceAndTheLateAnswerIsDropped) {
    asio::io_context io;
    FakeNames names({"slow.test"});
    HostLookup lookup(io, names.resolve());
    int calls = 0;
    std::error_code error;
    const auto id = lookup.start("slow.test", 1, [&](std::error_code e, HostLookup::Addresses) {
        ++calls;
        error = e;
    });
    ASSERT_TRUE(names.waitForLookups("slow.test", 1));
    lookup.cancel(id);
    // No handler has run yet, so the one call came from within cancel itself.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, asio::error::operation_aborted);

    // A later lookup on the freed thread shows that the first has finished.
    names.release();
    std::optional<Outcome> after;
    lookup.start("after.test", 2, into(after));
    ASSERT_TRUE(runUntil(io, [&] { return after.has_value(); }));
    io.restart();
    // Runs whatever is still queued, so a late second call would show in the count.
    io.poll();
    EXPECT_EQ(calls, 1);
}

TEST(HostLookupTest, DestroyingNeverWaitsForABlockedLookup) {
    asio::io_context io;
    FakeNames names({"slow.test"});
    int calls = 0;
    {
        auto lookup = std::make_unique<HostLookup>(io, names.resolve());
        lookup->start("slow.test", 1, [&](std::error_code, HostLookup::Addresses) { ++calls; });
        ASSERT_TRUE(names.waitForLookups("slow.test", 1));
        // Destroyed on another thread so that a blocking destructor can be noticed; the io_context
        // is not run meanwhile, so no handler touches the lookup.
        auto destroyed = std::async(std::launch::async, [&] { lookup.reset(); });
        // Only a destructor that waited for the lookup would still run when
        // the held lookup is let go.
        if (destroyed.wait_for(30s) != std::future_status::ready) {
            // Lets a stuck destructor end, so that get returns and the check on released fails
            // instead of the test hanging.
            names.release();
        }
        destroyed.get();
        EXPECT_FALSE(names.released());
    }
    names.release();
    // The threads are detached and cannot be joined, so their end is seen by counting threads of
    // that name.
    EXPECT_TRUE(runUntil(io, [&] { return threadsNamed("korvane-lookup") == 0; }));
    io.restart();
    io.poll();
    EXPECT_EQ(calls, 0);
}

TEST(HostLookupTest, SystemLookupReadsAddressesAndRefusesUnknownNames) {
    const auto [error, addresses] = HostLookup::systemResolve("localhost", 8080);
    ASSERT_FALSE(error) << error.message();
    ASSERT_FALSE(addresses.empty());
    EXPECT_TRUE(addresses[0].address().is_loopback());
    EXPECT_EQ(addresses[0].port(), 8080);
    // The .invalid domain is reserved and never resolves.
    EXPECT_TRUE(HostLookup::systemResolve("no-such-host.invalid", 80).first);
}

} // namespace
} // namespace korvane::testing
