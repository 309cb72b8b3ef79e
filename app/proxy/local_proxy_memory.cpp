#include "app/proxy/local_proxy_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KORVANE_POISON_FREE_SLOTS 1
#endif

namespace korvane::detail {

namespace {

// Under AddressSanitizer a free slot is poisoned, as the heap's own free
// memory is, so that a tunnel used after it has gone is still caught.
void poison([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) {
#ifdef KORVANE_POISON_FREE_SLOTS
    ASAN_POISON_MEMORY_REGION(memory, bytes);
#endif
}

void unpoison([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) {
#ifdef KORVANE_POISON_FREE_SLOTS
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
}

constexpr std::size_t alignment = alignof(std::max_align_t);

constexpr std::size_t roundUp(std::size_t bytes) {
    return (bytes + alignment - 1) / alignment * alignment;
}

// Each slot begins with its block, for deallocate to find it.
constexpr std::size_t slotHeader = roundUp(sizeof(void*));

} // namespace

struct TunnelMemory::Block {
    Block* next = nullptr;
    Block* previous = nullptr;
    // Slots given back, each holding the next.
    void* free = nullptr;
    std::size_t live = 0;
    // Slots handed out at least once; the rest of the block is untouched.
    std::size_t carved = 0;
};

TunnelMemory::~TunnelMemory() {
    while (available_ != nullptr) {
        Block* block = available_;
        unlink(*block);
        unpoison(block, blockBytes);
        ::operator delete(block);
    }
    if (spare_ != nullptr) {
        unpoison(spare_, blockBytes);
        ::operator delete(spare_);
    }
}

// The first slot begins after the block's own header.
const std::size_t TunnelMemory::blockHeader = roundUp(sizeof(TunnelMemory::Block));

std::size_t TunnelMemory::capacity() const {
    return (blockBytes - blockHeader) / slotBytes_;
}

void* TunnelMemory::allocate(std::size_t bytes) {
    if (slotBytes_ == 0) {
        slotBytes_ = slotHeader + roundUp(bytes);
    }
    if (slotHeader + roundUp(bytes) != slotBytes_ || capacity() < 2) {
        return ::operator new(bytes);
    }
    Block* block = available_;
    if (block == nullptr) {
        if (spare_ != nullptr) {
            block = std::exchange(spare_, nullptr);
        } else {
            block = new (::operator new(blockBytes)) Block;
            poison(reinterpret_cast<char*>(block) + blockHeader, blockBytes - blockHeader);
            ++blocks_;
        }
        link(*block);
    }
    void* slot = block->free;
    if (slot != nullptr) {
        block->free = *static_cast<void**>(slot);
    } else {
        slot = reinterpret_cast<char*>(block) + blockHeader + block->carved * slotBytes_;
        ++block->carved;
        unpoison(slot, slotHeader);
    }
    unpoison(static_cast<char*>(slot) + slotHeader, slotBytes_ - slotHeader);
    *static_cast<Block**>(slot) = block;
    if (++block->live == capacity()) {
        unlink(*block);
    }
    return static_cast<char*>(slot) + slotHeader;
}

void TunnelMemory::deallocate(void* memory, std::size_t bytes) noexcept {
    if (slotHeader + roundUp(bytes) != slotBytes_ || capacity() < 2) {
        ::operator delete(memory);
        return;
    }
    void* slot = static_cast<char*>(memory) - slotHeader;
    Block* block = *static_cast<Block**>(slot);
    if (block->live == capacity()) {
        link(*block);
    }
    *static_cast<void**>(slot) = block->free;
    block->free = slot;
    poison(memory, slotBytes_ - slotHeader);
    if (--block->live > 0) {
        return;
    }
    unlink(*block);
    if (spare_ == nullptr) {
        *block = Block{};
        poison(reinterpret_cast<char*>(block) + blockHeader, blockBytes - blockHeader);
        spare_ = block;
    } else {
        unpoison(block, blockBytes);
        ::operator delete(block);
        --blocks_;
    }
}

void TunnelMemory::link(Block& block) {
    block.previous = nullptr;
    block.next = available_;
    if (available_ != nullptr) {
        available_->previous = &block;
    }
    available_ = &block;
}

void TunnelMemory::unlink(Block& block) {
    if (block.previous != nullptr) {
        block.previous->next = block.next;
    } else {
        available_ = block.next;
    }
    if (block.next != nullptr) {
        block.next->previous = block.previous;
    }
    block.next = nullptr;
    block.previous = nullptr;
}

HandlerMemory::~HandlerMemory() {
    // The memory goes back with its peer, to whoever gave it.
    unpoison(storage_, sizeof(storage_));
}

void* HandlerMemory::allocate(std::size_t bytes) {
    if (!inUse_ && bytes <= sizeof(storage_)) {
        inUse_ = true;
        unpoison(storage_, sizeof(storage_));
        return storage_;
    }
    return ::operator new(bytes);
}

void HandlerMemory::deallocate(void* memory) noexcept {
    if (memory == storage_) {
        inUse_ = false;
        poison(storage_, sizeof(storage_));
    } else {
        ::operator delete(memory);
    }
}

void giveMemoryBack() {
#ifdef __GLIBC__
    // Also the free pages between allocations that live on, not only those
    // at the top of the heap, which is all that free() gives back.
    ::malloc_trim(0);
#endif
}

} // namespace korvane::detail
