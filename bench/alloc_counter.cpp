// Replaces the global allocation functions of the benchmark binary. Every
// allocation of the process passes through here (the library's shared
// object included), and each bumps a per-thread counter.
//
// Without sanitizers the malloc family itself is replaced, forwarding to the
// C library's own entry points, so that C allocations (fopen's buffer, say)
// count as well; operator new then allocates through that counted malloc.
// Under a sanitizer, which supplies malloc, only operator new is counted.
#include "alloc_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so touching it never allocates.
thread_local std::uint64_t allocations = 0;

// The count goes up before the allocation is tried, so a failed request counts too, and freeing
// never lowers it. A plain increment is enough because each thread has its own counter.
void note() { ++allocations; }

}  // namespace

namespace quarn::bench {

// Gives a running total that is never reset, so callers read it before and after a piece of work
// and subtract.
std::uint64_t allocationsOnThisThread() { return allocations; }

#ifdef QUARN_BENCH_COUNT_MALLOC
bool countsMalloc() { return true; }
#else
bool countsMalloc() { return false; }
#endif

}  // namespace quarn::bench

#ifdef QUARN_BENCH_COUNT_MALLOC

extern "C" {
// These are glibc's own entry points, declared by hand. The replacements below must forward to
// them, because calling malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note();
    return __libc_calloc(count, size);
}
// A resize counts as one allocation whether or not the block moves.
void* realloc(void* block, std::size_t size) {
    note();
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note();
    void* block = __libc_memalign(alignment, size);
    // The error goes back as the return value, and `*out` is left untouched on failure.
    if (block == nullptr) return 12;  // ENOMEM
    *out = block;
    return 0;
}
// Blocks came from the C library's entry points, so they must go back through the matching one.
// Nothing is counted here.
void free(void* block) { __libc_free(block); }
}

namespace {
// There is no note() here, since std::malloc is the counting replacement above and a second one
// would count each operator new twice. A size of 0 becomes 1 because malloc(0) may return null,
// which operator new would take for exhaustion.
void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    void* block = nullptr;
    // The counting happens inside posix_memalign. Its error code becomes a null pointer, the one
    // failure signal the operators below test for.
    if (posix_memalign(&block, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) return nullptr;
    return block;
}
}  // namespace

#else

namespace {
void* allocate(std::size_t size) {
    // malloc is not replaced in this branch, so the count has to be made here.
    note();
    return std::malloc(size == 0 ? 1 : size);
}
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    note();
    // Rounds the size up to a multiple of the alignment, as aligned_alloc traditionally requires.
    // With size 100 and alignment 64, 163 & ~63 gives 128. The mask works only because alignments
    // are powers of two.
    return std::aligned_alloc(static_cast<std::size_t>(alignment), (size + static_cast<std::size_t>(alignment) - 1) &
                                                                       ~(static_cast<std::size_t>(alignment) - 1));
}
}  // namespace

#endif

void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
// Delegates to the single-object form, so an array still counts once and failure still throws.
void* operator new[](std::size_t size) { return operator new(size); }
// Goes straight to allocate() and hands its null to the caller, as a noexcept form must not throw.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = allocateAligned(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

// Each delete form ends in free, which accepts both plain and aligned blocks from the helpers
// above, so the size and alignment arguments can be ignored.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
