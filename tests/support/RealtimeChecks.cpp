#include "RealtimeChecks.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;
thread_local int depth = 0;

void* countedAlloc (std::size_t size)
{
    if (depth > 0)
        ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

template <typename Fn>
Fn nextSymbol (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}
} // namespace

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
