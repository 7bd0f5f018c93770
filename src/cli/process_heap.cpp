#include "cli/process_heap.h"

#include <cstdint>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace trawlex::cli {

// Every first touch of a 4 KB page costs a page fault, and on virtual
// machines a fault costs tens of microseconds: a cached grep of a rare word
// spent more of its time in faults than in its work. A command of this
// program runs once and exits, so its heap is laid out for that:
// - one arena, so that the helper threads' SQLite page caches and texts come
//   from the same huge-page heap instead of arenas of their own;
// - large blocks taken from the heap (up to 32 MB, the most glibc allows),
//   and nothing given back before exit;
// - 512 MB of address space reserved up front and marked for transparent
//   huge pages: a fault then maps 2 MB at once. Only what is touched is
//   memory; the rest is address space.
void tune_process_heap()
{
#if defined(__SANITIZE_ADDRESS__)
    return;  // the sanitizer's allocator is not glibc's
#else
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    constexpr std::size_t kReserve = std::size_t(512) << 20;
    constexpr std::size_t kGrow = std::size_t(31) << 20;  // under the mmap threshold below
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, static_cast<int>(kReserve));
    char* const start = static_cast<char*>(sbrk(0));
    // Grows the heap by kGrow plus the pad in one step. The block itself is
    // never written; malloc writes only its header (below start) and the
    // header of the free space after it.
    char* volatile block = static_cast<char*>(std::malloc(kGrow));
    char* const grown = block;
    char* const end = static_cast<char*>(sbrk(0));
    std::free(block);
    mallopt(M_TOP_PAD, 64 << 20);
    const auto from = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1)
                                              & ~(kHugePage - 1));
    if (grown == nullptr || start == reinterpret_cast<char*>(-1) || end <= from + kHugePage)
        return;  // the heap did not grow in place: leave it as it is
    if (::madvise(from, static_cast<std::size_t>(end - from), MADV_HUGEPAGE) != 0)
        return;
    // The header written after the block is stale now that the block is
    // free; dropping its page lets that 2 MB span take a huge page as well.
    const auto stale = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(grown + kGrow)
                                               & ~std::uintptr_t(4095));
    if (stale >= from && stale + 8192 <= end)
        ::madvise(stale, 8192, MADV_DONTNEED);
    // The heap's next blocks would come from the space below the first huge
    // page, 4 KB pages that fault one by one (a rare-word grep took 170 such
    // faults). A block that is never written fills that space instead.
    if (from - grown > 4096) {
        void* volatile pad = std::malloc(static_cast<std::size_t>(from - grown) - 64);
        (void)pad;  // kept to the end: its pages are never touched
    }
#endif
}

}  // namespace trawlex::cli
