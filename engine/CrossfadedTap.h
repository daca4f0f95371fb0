#pragma once

#include "dsp/Smoothing.h"
#include "kvd/DelayBuffer.h"

namespace vlk::engine
{
// An interpolated read of a delay line whose delay changes by a raised-cosine crossfade
// between the old and the new read position (30 ms by default) instead of a pitch sweep.
// A new target that arrives during a crossfade waits until it has finished.
struct CrossfadedTap
{
    double current = -1.0, previous = -1.0, target = -1.0; // delays in samples; -1 = unset
    float position = 1.0f;                                 // 0..1 through the crossfade
    float step = 1.0f;
    float weight = 1.0f;

    void prepare (double sampleRate) noexcept
    {
        step = (float) (1.0 / (0.03 * sampleRate));
        current = previous = target = -1.0;
        position = weight = 1.0f;
    }

    // Jumps to the target without a crossfade.
    void snap() noexcept
    {
        current = previous = target;
        position = weight = 1.0f;
    }

    // Once per sample, before read.
    void advance() noexcept
    {
        if (position >= 1.0f && target != current)
        {
            previous = current;
            current = target;
            position = weight = 0.0f;
        }
        else if (position < 1.0f)
        {
            position = std::min (position + step, 1.0f);
            weight = vlk::dsp::raisedCosine (position);
        }
    }

    // The read positions of the current and the previous delay, kept by the reader so that
    // a delay is located once rather than every sample.
    struct Positions
    {
        kvd::DelayBuffer::Position current, previous;
    };

    // The crossfaded read, through positions located again only when a delay changes.
    // Ring is kvd::DelayBuffer or kvd::LazyRing; rings of one size may share the positions.
    template <typename Ring> float read (const Ring& ring, Positions& at) const noexcept
    {
        ring.aim (at.current, current);
        const float c = ring.read (at.current);
        if (position >= 1.0f)
            return c;
        ring.aim (at.previous, previous);
        const float a = ring.read (at.previous);
        return a + (c - a) * weight;
    }

    // The same read, locating both delays afresh.
    float read (const kvd::DelayBuffer& buffer) const noexcept
    {
        Positions at;
        return read (buffer, at);
    }

    bool crossfading() const noexcept { return position < 1.0f; }
};
} // namespace vlk::engine
