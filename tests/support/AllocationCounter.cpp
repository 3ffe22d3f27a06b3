/*
 * Feeds one per-thread counter from the replaced global operator new and, on glibc builds without
 * a sanitizer, from the replaced C allocation functions. ScopedAllocationCounter's constructor
 * zeroes the counter and raises the thread's flag, the allocation functions add one while the flag
 * is up, and the destructor lowers it. Flag and counter belong to the thread, not to the guard, so
 * a second guard on the same thread restarts the count, and its end stops the counting.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define SORVANE_TEST_SANITIZED 1
 #endif
#endif
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define SORVANE_TEST_SANITIZED 1
#endif

// JUCE's own storage (HeapBlock under AudioBuffer, MidiBuffer, Array) takes memory with malloc,
// not operator new, so the C allocator is counted too: operator new goes through malloc and is
// counted there. Sanitizers bring their own allocator, so their builds count operator new only.
#if defined (__GLIBC__) && ! defined (SORVANE_TEST_SANITIZED)
 #define SORVANE_COUNT_MALLOC 1
#endif

namespace
{
thread_local bool counting = false;
thread_local std::int64_t allocations = 0;

// Does nothing where malloc is counted: one `new` would otherwise add two, here and in the malloc
// below.
inline void countNewOnly() noexcept
{
   #if ! SORVANE_COUNT_MALLOC
    if (counting)
        ++allocations;
   #endif
}

void* allocate (std::size_t size)
{
    countNewOnly();
    // malloc (0) may return null, which would look like a failure here, while operator new must
    // return a real pointer even for size 0.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    countNewOnly();
    const auto alignment = static_cast<std::size_t> (align);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64
    // = 128. Size 0 stays 0, so the call below asks for one whole alignment instead.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc (alignment, rounded == 0 ? alignment : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Plain and aligned blocks both come from the C allocator, so free suits every form of delete.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if SORVANE_COUNT_MALLOC
extern "C"
{
// glibc's own entry points; calling malloc from its replacement would recurse for ever.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Counts the call even when the block shrinks or stays where it is.
    if (counting)
        ++allocations;
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    void* p = __libc_memalign (alignment, size);
    // Failure is the return value, and `out` keeps what it held.
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void free (void* p) { __libc_free (p); }
}
#endif

namespace testalloc
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    counting = true;
}
ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }
// Reads the calling thread's counter, so ask on the thread that made the guard.
std::int64_t ScopedAllocationCounter::count() const { return allocations; }
} // namespace testalloc
