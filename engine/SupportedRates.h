#pragma once

namespace vlk::engine
{
// The sample rates every stage is designed and tested for. Outside them the engine does not
// run: the processor passes its input through, delayed by its reported latency, LEARN does not
// start and the render tool refuses the file.
inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 384000.0;

// False for NaN as for any other rate outside the range.
constexpr bool isSupportedRate (double sampleRate) noexcept
{
    return sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
}

// The rate that sizes and the latency rule are worked out from: a rate no host gives (not
// finite, negative, or above 16 times the supported maximum) counts as unknown, like a rate of
// 0, as sizes worked out from it could overflow or exhaust memory.
constexpr double knownRate (double sampleRate) noexcept
{
    return sampleRate >= 0.0 && sampleRate <= 16.0 * kMaxSampleRate ? sampleRate : 0.0;
}
} // namespace vlk::engine
