#pragma once

#include "SupportedRates.h"

#include <cmath>

namespace vlk::engine
{
// The delays the chain's latency is made of, in samples at a sample rate. The stages delay
// their audio by them and the processor reports their sum, all from these laws alone.

// The Classic path's fixed delay, and with it the whole chain's in Track mode.
inline constexpr int classicPathLatency = 4;

// The gate's lookahead: 5 ms to the nearest sample, halves away from zero.
inline int gateLookaheadSamples (double sampleRate) noexcept
{
    return (int) std::lround (0.005 * sampleRate);
}

// The Natural path's delay: the longest period it handles (80 Hz), rounded up.
inline int naturalPeriodSamples (double sampleRate) noexcept
{
    return (int) std::ceil (sampleRate / 80.0);
}

// The chain's delay: the gate's lookahead while it looks ahead (on, in Mix mode), plus the
// Natural path's period while that path runs (chosen, in Mix mode), else the Classic path's.
inline int chainLatency (double sampleRate, bool gateLooksAhead, bool naturalPath) noexcept
{
    return (gateLooksAhead ? gateLookaheadSamples (sampleRate) : 0) +
           (naturalPath ? naturalPeriodSamples (sampleRate) : classicPathLatency);
}

// The rate the latency is worked out at: a known rate itself, else (0, or a rate no host
// gives) the stages' stand-in of 48000 Hz.
inline double latencyRuleRate (double sampleRate) noexcept
{
    const double known = knownRate (sampleRate);
    return known > 0.0 ? known : 48000.0;
}
} // namespace vlk::engine
