#pragma once
// Where the local proxy's tunnels live in memory, and when the proxy gives
// freed memory back to the system.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace korvane::detail {

// Memory for tunnels, in blocks of their own that go back to the allocator
// whole once their last tunnel has gone. Asio's reactor keeps a record for
// every socket it has registered and never frees it; tunnels taken from the
// heap between those records left gaps smaller than a page once they closed,
// which the allocator cannot give back, so a burst of tunnels kept its memory
// for good. Used on the proxy's thread only.
class TunnelMemory final {
public:
    static constexpr std::size_t blockBytes = 64 * 1024;

    TunnelMemory() = default;
    // Every tunnel is gone by then: each holds the memory it came from.
    ~TunnelMemory();
    TunnelMemory(const TunnelMemory&) = delete;
    TunnelMemory& operator=(const TunnelMemory&) = delete;

    // Slots are all the size of the first request; another size comes from
    // the heap as usual.
    void* allocate(std::size_t bytes);
    void deallocate(void* memory, std::size_t bytes) noexcept;

    // Blocks held, the spare one included.
    [[nodiscard]] std::size_t blocks() const { return blocks_; }

private:
    struct Block;
    static const std::size_t blockHeader;

    [[nodiscard]] std::size_t capacity() const;
    void link(Block& block);
    void unlink(Block& block);

    // Blocks with a free slot.
    Block* available_ = nullptr;
    // One empty block kept back, so that a tunnel that comes and goes alone
    // does not take a block and give it back each time.
    Block* spare_ = nullptr;
    std::size_t slotBytes_ = 0;
    std::size_t blocks_ = 0;
};

// Gives tunnels, and the shared pointers' control blocks around them, memory
// from a TunnelMemory, which lives as long as any of them does.
template <typename T>
class TunnelAllocator final {
public:
    using value_type = T;

    explicit TunnelAllocator(std::shared_ptr<TunnelMemory> memory) : memory_(std::move(memory)) {}
    template <typename U>
    TunnelAllocator(const TunnelAllocator<U>& other) : memory_(other.memory()) {}

    T* allocate(std::size_t count) { return static_cast<T*>(memory_->allocate(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t count) noexcept { memory_->deallocate(memory, count * sizeof(T)); }
    [[nodiscard]] const std::shared_ptr<TunnelMemory>& memory() const { return memory_; }

    template <typename U>
    bool operator==(const TunnelAllocator<U>& other) const {
        return memory_ == other.memory();
    }

private:
    std::shared_ptr<TunnelMemory> memory_;
};

// Room inside a peer for the one read it has queued at a time (a wait, or a
// read posted for the next turn), so that an idle tunnel's waits take
// nothing from the heap, where between the reactor's records their memory
// could not go back either. What does not fit comes from the heap.
class HandlerMemory final {
public:
    HandlerMemory() = default;
    ~HandlerMemory();
    HandlerMemory(const HandlerMemory&) = delete;
    HandlerMemory& operator=(const HandlerMemory&) = delete;

    void* allocate(std::size_t bytes);
    void deallocate(void* memory) noexcept;

private:
    alignas(std::max_align_t) unsigned char storage_[256];
    bool inUse_ = false;
};

// The allocator that asio takes a handler's operation from.
template <typename T>
class HandlerAllocator final {
public:
    using value_type = T;

    explicit HandlerAllocator(HandlerMemory& memory) : memory_(&memory) {}
    template <typename U>
    HandlerAllocator(const HandlerAllocator<U>& other) : memory_(other.memory()) {}

    T* allocate(std::size_t count) { return static_cast<T*>(memory_->allocate(count * sizeof(T))); }
    void deallocate(T* memory, std::size_t) noexcept { memory_->deallocate(memory); }
    [[nodiscard]] HandlerMemory* memory() const { return memory_; }

    template <typename U>
    bool operator==(const HandlerAllocator<U>& other) const {
        return memory_ == other.memory();
    }

private:
    HandlerMemory* memory_;
};

// When the proxy gives freed memory back to the system. The allocator keeps
// what a burst of tunnels freed; once the tunnels have shrunk to a quarter of
// the most there were, and a good number have ended, a walk through the heap
// is worth it.
class MemoryReturn final {
public:
    // Tunnels that must have ended since the most before it is worth it.
    static constexpr std::size_t worthIt = 256;

    // Called after a tunnel has ended, with how many are left; true when
    // the memory should go back now.
    bool tunnelEnded(std::size_t live) {
        most_ = std::max(most_, live + 1);
        if (live > most_ / 4 || most_ - live < worthIt) {
            return false;
        }
        most_ = live;
        return true;
    }

private:
    std::size_t most_ = 0;
};

// Gives the memory that the allocator holds free back to the system, where
// the allocator can (glibc's); elsewhere does nothing.
void giveMemoryBack();

} // namespace korvane::detail
