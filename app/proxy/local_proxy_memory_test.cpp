/*
 * Checks the memory helpers for tunnels on their own, with no proxy or socket. TunnelMemory is
 * driven through allocate and deallocate and judged by blocks(), the number of blocks it holds;
 * deallocate is given the same size as the allocation. MemoryReturn is told how many tunnels are
 * left after each end and judged by the counts at which it says to give memory back.
 */
#include "app/proxy/local_proxy_memory.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::detail {
namespace {

// About what a tunnel takes with its control block.
constexpr std::size_t tunnelBytes = 760;

TEST(TunnelMemoryTest, ABurstGivesItsBlocksBackAllButOne) {
    TunnelMemory memory;
    std::vector<unsigned char*> slots;
    for (int i = 0; i < 1'000; ++i) {
        slots.push_back(static_cast<unsigned char*>(memory.allocate(tunnelBytes)));
        // i % 251 fits a byte. The first and last bytes are read back only after all slots are
        // written, so an overlap shows.
        std::memset(slots.back(), i % 251, tunnelBytes);
    }
    const std::size_t blocks = memory.blocks();
    EXPECT_GE(blocks, 1'000 * tunnelBytes / TunnelMemory::blockBytes);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_EQ(slots[i][0], i % 251) << "slot " << i << " shares its memory";
        ASSERT_EQ(slots[i][tunnelBytes - 1], i % 251) << "slot " << i << " shares its memory";
    }

    // Every other one first: blocks half empty take new tunnels first.
    for (std::size_t i = 0; i < slots.size(); i += 2) {
        memory.deallocate(slots[i], tunnelBytes);
    }
    // The odd slots are still in use, so no block is expected to go, and the 500 new tunnels must
    // fit into the holes.
    EXPECT_EQ(memory.blocks(), blocks);
    for (std::size_t i = 0; i < slots.size(); i += 2) {
        slots[i] = static_cast<unsigned char*>(memory.allocate(tunnelBytes));
    }
    EXPECT_EQ(memory.blocks(), blocks);

    for (unsigned char* slot : slots) {
        memory.deallocate(slot, tunnelBytes);
    }
    EXPECT_EQ(memory.blocks(), 1U);
    void* again = memory.allocate(tunnelBytes);
    EXPECT_EQ(memory.blocks(), 1U);
    memory.deallocate(again, tunnelBytes);
}

TEST(TunnelMemoryTest, OtherSizesComeFromTheHeap) {
    TunnelMemory memory;
    void* tunnel = memory.allocate(tunnelBytes);
    void* other = memory.allocate(64);
    void* large = memory.allocate(2 * TunnelMemory::blockBytes);
    EXPECT_EQ(memory.blocks(), 1U);
    memory.deallocate(large, 2 * TunnelMemory::blockBytes);
    memory.deallocate(other, 64);
    memory.deallocate(tunnel, tunnelBytes);
}

TEST(MemoryReturnTest, GivesBackOnceTheTunnelsHaveShrunkToAQuarterOfTheMost) {
    // Tunnels end one by one from `from` down to `to`; the counts left
    // after the ends at which memory went back.
    struct Ends {
        std::size_t from;
        std::size_t to;
        // The numbers fit two conditions: a quarter of the peak or less is left, and at least 256
        // tunnels have ended since. 2,000 gives 500, then 125; 31 comes too soon, 94 ends later.
        // 300 passes its quarter at 75 but reaches 256 ends only at 44.
        std::vector<std::size_t> givenBackAt;
    };
    const struct {
        const char* name;
        std::vector<Ends> ends;
    } cases[] = {
        {"a burst of 2,000", {{2'000, 0, {500, 125}}}},
        {"a burst of 300", {{300, 0, {44}}}},
        {"too few to be worth it", {{255, 0, {}}}},
        {"a new peak after a return", {{1'000, 250, {250}}, {2'000, 0, {500, 125}}}},
        {"no new peak", {{1'000, 200, {250}}, {240, 0, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReturn memoryReturn;
        for (const Ends& ends : c.ends) {
            std::vector<std::size_t> givenBack;
            // live drops before the body runs, so 2,000 to 0 reports 1,999 down to 0.
            for (std::size_t live = ends.from; live-- > ends.to;) {
                if (memoryReturn.tunnelEnded(live)) {
                    givenBack.push_back(live);
                }
            }
            EXPECT_EQ(givenBack, ends.givenBackAt) << "ending from " << ends.from << " to " << ends.to;
        }
    }
}

} // namespace
} // namespace korvane::detail
