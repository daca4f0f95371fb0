#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Small laws the whole chain shares: fades, smoothing coefficients, the changed-value test.
namespace vlk::dsp
{
// Weight of a raised-cosine fade at position 0..1 (0 at 0, 1 at 1).
inline float raisedCosine (float position) noexcept
{
    return 0.5f - 0.5f * std::cos (3.14159265358979323846f * position);
}

// One linear step of at most `step` from value toward target, landing on it exactly.
inline float moveToward (float value, float target, float step) noexcept
{
    return target > value ? std::min (value + step, target) : std::max (value - step, target);
}

// raisedCosine for a fade position, without the cosine once the fade rests at 0 or 1.
inline float fadeWeight (float position) noexcept
{
    return position <= 0.0f ? 0.0f : position >= 1.0f ? 1.0f : raisedCosine (position);
}

// a crossfaded toward b by the fade weight w, exactly a at 0 and b at 1.
inline float crossfaded (float a, float b, float w) noexcept
{
    return w <= 0.0f ? a : w >= 1.0f ? b : a * (1.0f - w) + b * w;
}

// One-pole coefficient 1 - exp(-1 / (tau * sampleRate)) for a time constant in seconds.
inline float onePoleCoeff (double tauSeconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (tauSeconds * sampleRate)));
}

// What a one-pole keeps of its state per sample, exp(-1 / (tau * sampleRate)): 1 - onePoleCoeff,
// computed directly so that it keeps its precision for long time constants.
inline float retentionCoeff (double tauSeconds, double sampleRate) noexcept
{
    return (float) std::exp (-1.0 / (tauSeconds * sampleRate));
}

// A per-sample factor k that an older law applied at every rate, made rate-independent:
// 1 - (1 - k)^(48000 / sampleRate).
inline float rateScaledCoeff (double k, double sampleRate) noexcept
{
    return (float) (1.0 - std::pow (1.0 - k, 48000.0 / sampleRate));
}

// True when two settings differ enough to redesign for: by more than one float epsilon
// relative to the larger magnitude and by more than the smallest normal float. Values that
// are not finite differ when they are not equal.
inline bool isDifferent (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return ! (a == b);
    const float diff = std::abs (a - b);
    return diff > std::max (std::abs (a), std::abs (b)) * 1.1920929e-7f && diff > 1.1754944e-38f;
}

// The per-sample form for feedback paths (delay lines, reverb rings, envelopes): values below
// 1e-20 become 0, so decaying tails end in exact zeros. It skips the finite test of flushTiny
// to stay cheap per sample, and its floor sits lower; each floor decides where its tails end,
// so the two stay apart.
inline float flushed (float x) noexcept
{
    return std::abs (x) < 1e-20f ? 0.0f : x;
}

// Filter states this small are set to 0 at block or period ends, so they never go subnormal;
// a state that is not finite is cleared too, so one bad sample cannot poison a filter for good.
inline void flushTiny (float& state) noexcept
{
    if (! (state * state > 1e-30f) || ! std::isfinite (state))
        state = 0.0f;
}

// 0 for a subnormal sample, the rest as it is; with denormals-are-zero on or off, as the
// comparison reads a subnormal as below the smallest normal either way. For samples that leave
// without arithmetic that would have flushed them under flush-to-zero.
inline float flushSubnormal (float x) noexcept
{
    return std::abs (x) < std::numeric_limits<float>::min() ? 0.0f : x;
}
} // namespace vlk::dsp
