#pragma once

#include "DelayBuffer.h"
#include "engine/dsp/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

namespace kvd
{
// Four-point Hermite (Catmull-Rom) interpolation at fraction t, as weights of the samples
// one (w0), two (w1), zero (wm1) and three (w2) places older than the read position. T is
// float, or a vector of floats for several reads side by side with the same arithmetic.
template <typename T> struct HermiteWeights
{
    T w0, w1, wm1, w2;
};

template <typename T> HermiteWeights<T> hermiteWeights (T t) noexcept
{
    const T t2 = t * t, t3 = t2 * t;
    return { 1.5f * t3 - 2.5f * t2 + 1.0f, -1.5f * t3 + 2.0f * t2 + 0.5f * t, -0.5f * t3 + t2 - 0.5f * t,
             0.5f * t3 - 0.5f * t2 };
}

// A DelayBuffer that clears in constant time. Zeroing a long ring costs megabytes of writes
// in one audio block; instead, clear() zeroes a few slots behind the write index and counts
// the samples pushed since. A read that would reach slots older than those returns 0, which
// is exactly what a zeroed ring would give, so the output is the same bit for bit.
// Audio thread only (prepare may allocate).
struct LazyRing
{
    static constexpr int kPad = 8;

    DelayBuffer buffer;
    int fresh = 0; // samples pushed since the last clear, saturating at the ring size

    // Sizes the ring for at least minSize samples. A new size allocates a zeroed ring; the
    // same size only clears lazily, so a re-prepare on the audio thread stays cheap.
    void prepare (int minSize)
    {
        const int n = vlk::dsp::nextPowerOfTwo (minSize);
        if (n != buffer.size)
        {
            buffer.prepare (n);
            fresh = n;
        }
        else
        {
            clear();
        }
    }

    void clear() noexcept
    {
        for (int k = 1; k <= kPad; ++k)
            buffer.data[(size_t) ((buffer.write - k) & buffer.mask)] = 0.0f;
        fresh = 0;
    }

    void push (float x) noexcept
    {
        buffer.push (x);
        if (fresh < buffer.size)
            ++fresh;
    }

    // push for x[0], x[1], ... in turn, count values.
    void pushRun (const float* x, int count) noexcept
    {
        buffer.pushRun (x, count);
        fresh = std::min (fresh + count, buffer.size);
    }

    // True when every slot up to `distance` samples behind the write index holds a sample
    // pushed since the clear or a zero.
    bool reaches (int distance) const noexcept { return distance <= fresh + kPad; }

    // reaches as it will answer after `later` more pushes.
    bool reachesLater (int distance, int later) const noexcept
    {
        return distance <= std::min (fresh + later, buffer.size) + kPad;
    }

    void aim (DelayBuffer::Position& pos, double d) const noexcept { buffer.aim (pos, d); }

    // DelayBuffer::read at a located position.
    float read (const DelayBuffer::Position& pos) const noexcept
    {
        return reaches (pos.whole + 2) ? buffer.read (pos) : 0.0f;
    }

    // DelayBuffer::read (four-point Lagrange, d limited to 3 .. size - 6).
    float read (double d) const noexcept { return read (buffer.locate (d)); }

    // Four-point Hermite read at a delay of d samples (at least 1), counted like
    // DelayBuffer::read plus one: d = 1 is the newest sample.
    float hermite (float d) const noexcept { return hermiteLater (d, 0); }

    // hermite as it will read after `later` more pushes, for a read that reaches none of the
    // samples those pushes write (d >= later + 1).
    float hermiteLater (float d, int later) const noexcept
    {
        d = std::max (d, 1.0f);
        const int back = (int) d; // d >= 1: truncation is floor
        if (! reachesLater (back + 3, later))
            return 0.0f;
        const auto w = hermiteWeights (d - (float) back);
        const int q = buffer.write + later - 1 - back;
        return w.w0 * buffer.at (q) + w.w1 * buffer.at (q - 1) + w.wm1 * buffer.at (q + 1) + w.w2 * buffer.at (q - 2);
    }
};
} // namespace kvd
