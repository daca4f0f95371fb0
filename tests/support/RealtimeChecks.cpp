/*
 * Replaces the allocator's entry points, operator new and pthread_mutex_lock for the whole test
 * executable, so that calls can be counted and allocations made to fail. Counts are kept per
 * thread and grow only while a ScopedRealtimeCheck is open on that thread; the scope reports the
 * difference from its start. ScopedAllocationFailure instead sets one process-wide size range that
 * malloc and calloc consult on every thread. Under the sanitizers a hook does the counting and the
 * refusal is compiled out.
 */
#include "RealtimeChecks.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// The sanitizers bring their own allocator and operator new: there the counting goes through
// their allocation hook, and allocations cannot be made to fail.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VLK_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VLK_TSAN)
#define VLK_SANITIZED_ALLOCATOR 1
#endif
#if defined(VLK_SANITIZED_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif

namespace
{
// The counters are never reset. Their constant initial values mean that first use from inside
// malloc runs no initialiser.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;
// The number of checks open on this thread, so an inner scope's end does not stop the outer one's
// counting.
thread_local int depth = 0;

// refuseTo is also the switch: 0 refuses nothing. There is one range for the process, so two
// failure scopes must not overlap.
std::atomic<std::size_t> refuseFrom { 0 }, refuseTo { 0 }, refusedCount { 0 };

void countAllocation() noexcept
{
    if (depth > 0)
        ++allocationCount;
}

#if ! defined(VLK_SANITIZED_ALLOCATOR)
// Runs inside malloc, so it must not allocate. Both bounds are inclusive.
bool refused (std::size_t size) noexcept
{
    const auto to = refuseTo.load (std::memory_order_relaxed);
    if (to == 0 || size < refuseFrom.load (std::memory_order_relaxed) || size > to)
        return false;
    refusedCount.fetch_add (1, std::memory_order_relaxed);
    return true;
}

// Counted in malloc, which it calls.
void* countedAlloc (std::size_t size)
{
    // operator new must return a non-null pointer even for 0 bytes, while malloc (0) may return
    // null, which would be thrown here as a failure.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#else
struct SanitizerHook
{
    SanitizerHook()
    {
        __sanitizer_install_malloc_and_free_hooks ([] (const volatile void*, std::size_t) { countAllocation(); },
                                                   [] (const volatile void*) {});
    }
} sanitizerHook;
#endif

// RTLD_NEXT finds the definition after this executable's own; an ordinary lookup would return the
// replacement, which would then call itself without end.
template <typename Fn> Fn nextSymbol (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}
} // namespace

#if ! defined(VLK_SANITIZED_ALLOCATOR)
void* operator new (std::size_t size)
{
    return countedAlloc (size);
}
void* operator new[] (std::size_t size)
{
    return countedAlloc (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception has to be caught here: leaving a noexcept function, it would end the process.
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

// glibc's own entry points behind malloc and calloc; every other allocator function stays
// glibc's, and memory from these is freed by its free().
extern "C" void* __libc_malloc (std::size_t size);
extern "C" void* __libc_calloc (std::size_t count, std::size_t size);
extern "C" void* __libc_realloc (void* p, std::size_t size);

extern "C" void* malloc (std::size_t size) noexcept
{
    countAllocation();
    return refused (size) ? nullptr : __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    // A product that wraps could land in the refused range by chance: 2^63 * 2 becomes 0 in 64
    // bits. Such a call goes on to glibc, which fails it itself. The test for size 0 guards the
    // division.
    const bool overflows = size != 0 && count > static_cast<std::size_t> (-1) / size;
    return ! overflows && refused (count * size) ? nullptr : __libc_calloc (count, size);
}

// Counted but never refused, even when the new size lies in the range.
extern "C" void* realloc (void* p, std::size_t size) noexcept
{
    countAllocation();
    return __libc_realloc (p, size);
}
#endif

// ThreadSanitizer intercepts the lock functions itself; counting there would hide them from it.
#if ! defined(__SANITIZE_THREAD__) && ! defined(VLK_TSAN)
#define VLK_COUNTS_LOCKS 1
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static auto real = nextSymbol<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    if (depth > 0)
        ++lockCount;
    return real (mutex);
}
#endif

namespace vlk::test
{
ScopedRealtimeCheck::ScopedRealtimeCheck()
    : allocationsAtStart (allocationCount)
    , locksAtStart (lockCount)
{
    // depth belongs to the thread, so a check must be read and destroyed on the thread that made
    // it.
    ++depth;
}
ScopedRealtimeCheck::~ScopedRealtimeCheck()
{
    --depth;
}
std::size_t ScopedRealtimeCheck::allocations() const noexcept
{
    return allocationCount - allocationsAtStart;
}
std::size_t ScopedRealtimeCheck::locks() const noexcept
{
    return lockCount - locksAtStart;
}

bool ScopedRealtimeCheck::countsLocks() noexcept
{
#if defined(VLK_COUNTS_LOCKS)
    return true;
#else
    return false;
#endif
}

ScopedAllocationFailure::ScopedAllocationFailure (std::size_t minBytes, std::size_t maxBytes)
{
    refusedCount.store (0);
    refuseFrom.store (minBytes);
    // Stored last, as a nonzero value here turns the refusal on; earlier, a request could be
    // judged against the previous lower bound.
    refuseTo.store (maxBytes);
}
ScopedAllocationFailure::~ScopedAllocationFailure()
{
    refuseTo.store (0);
}
std::size_t ScopedAllocationFailure::failures() const noexcept
{
    return refusedCount.load();
}

bool ScopedAllocationFailure::available() noexcept
{
#if defined(VLK_SANITIZED_ALLOCATOR)
    return false;
#else
    return true;
#endif
}
} // namespace vlk::test
