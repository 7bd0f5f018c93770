#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <QtGlobal>
#include <sys/mman.h>

namespace trawlex {

// Memory that a FileList build fills and keeps until its write phase (the
// texts, and the index's sorted runs and lists): large blocks, asked for with
// huge pages and populated in one call. Taking each text's memory fresh from
// malloc instead costs one page fault per 4 KiB, which was the largest part
// of the scan's time. One arena per thread; the blocks live until the arena
// is destroyed.
class TextArena {
public:
    static constexpr size_t kBlock = size_t{32} << 20;
    static constexpr qint64 kLargestText = 4 << 20;  // larger files take malloc's memory

    TextArena() = default;
    ~TextArena()
    {
        for (const Block& b : blocks_)
            ::munmap(b.base, b.size);
    }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // n bytes, or nullptr when no block can be had. Texts are at most
    // kLargestText; more than a block gets a block of its own.
    char* alloc(size_t n)
    {
        if (n > kBlock)
            return alloc_alone(n);
        if (blocks_.empty() || blocks_.back().size - used_ < n) {
            char* p = map_huge(kBlock);
            if (p == nullptr)
                return nullptr;
            blocks_.push_back({p, kBlock});
            used_ = 0;
            populated_ = 0;
        }
        char* p = blocks_.back().base + used_;
        used_ += n;
        if (used_ > populated_) {
            // Populated in huge-page steps as the texts fill the block, so
            // that the kernel zeroes no more memory than is used.
            const size_t upto = std::min(kBlock, (used_ + kStep - 1) / kStep * kStep);
            ::madvise(blocks_.back().base + populated_, upto - populated_,
                      23);  // MADV_POPULATE_WRITE (Linux 5.14); a hint, errors ignored
            populated_ = upto;
        }
        return p;
    }
    // Gives back the last allocation, when its memory is not kept.
    void release_last(char* p, size_t n)
    {
        if (!blocks_.empty() && p + n == blocks_.back().base + used_)
            used_ -= n;
    }

private:
    struct Block {
        char* base;
        size_t size;
    };

    // Fresh memory marked for huge pages; nullptr when none can be had.
    static char* map_huge(size_t size)
    {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
#ifdef MADV_HUGEPAGE
        ::madvise(p, size, MADV_HUGEPAGE);
#endif
        return static_cast<char*>(p);
    }

    char* alloc_alone(size_t n)
    {
        const size_t size = (n + kStep - 1) / kStep * kStep;
        char* p = map_huge(size);
        if (p == nullptr)
            return nullptr;
        // Before the block being filled, which stays the last; alone, it is
        // the last and counts as full.
        if (blocks_.empty()) {
            blocks_.push_back({p, size});
            used_ = populated_ = size;
        } else {
            blocks_.insert(blocks_.end() - 1, {p, size});
        }
        return p;
    }

    static constexpr size_t kStep = size_t{2} << 20;
    std::vector<Block> blocks_;
    size_t used_ = 0;
    size_t populated_ = 0;
};

}  // namespace trawlex
