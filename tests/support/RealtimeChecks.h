#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made by the current thread while a scope is open,
// for the real-time checks of the audio path. The counting hooks live in RealtimeChecks.cpp
// (global operator new, the C allocator and the pthread lock functions of this test
// executable; the sanitizer builds bring their own allocators and count no allocations).
namespace vlk::test
{
class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck();
    ~ScopedRealtimeCheck();

    std::size_t allocations() const noexcept;
    std::size_t locks() const noexcept;

    // False under ThreadSanitizer, which intercepts the lock functions itself: locks() stays 0.
    static bool countsLocks() noexcept;

private:
    std::size_t allocationsAtStart, locksAtStart;
};

// While it lives, every heap allocation (malloc, calloc, operator new) of minBytes to maxBytes
// fails on any thread, as on a machine short of memory. Not available under the sanitizers,
// which own the allocator.
class ScopedAllocationFailure
{
public:
    ScopedAllocationFailure (std::size_t minBytes, std::size_t maxBytes);
    ~ScopedAllocationFailure();

    static bool available() noexcept;
    std::size_t failures() const noexcept; // allocations refused so far
};
} // namespace vlk::test
