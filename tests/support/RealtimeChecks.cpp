#include "RealtimeChecks.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// operator new and the C allocator are hooked (containers of the framework allocate through
// the latter), except under the sanitizers, which bring their own allocators: there nothing
// is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VLK_TSAN)
#define COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef COUNTS_ALLOCATIONS
#define COUNTS_ALLOCATIONS 1
#endif

namespace
{
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;
thread_local int depth = 0;

#if COUNTS_ALLOCATIONS
// Counted by malloc itself (below).
void* countedAlloc (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
#endif

template <typename Fn>
Fn nextSymbol (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}
} // namespace

#if COUNTS_ALLOCATIONS
void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        if (depth > 0)
            ++allocationCount;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        if (depth > 0)
            ++allocationCount;
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        if (depth > 0)
            ++allocationCount;
        return __libc_realloc (p, size);
    }
}
#endif

// ThreadSanitizer intercepts the lock functions itself; counting there would hide them from it.
#if ! defined(__SANITIZE_THREAD__) && ! defined(VLK_TSAN)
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
ScopedRealtimeCheck::ScopedRealtimeCheck() : allocationsAtStart (allocationCount), locksAtStart (lockCount)
{
    ++depth;
}
ScopedRealtimeCheck::~ScopedRealtimeCheck() { --depth; }
std::size_t ScopedRealtimeCheck::allocations() const noexcept { return allocationCount - allocationsAtStart; }
std::size_t ScopedRealtimeCheck::locks() const noexcept { return lockCount - locksAtStart; }
} // namespace vlk::test
