#pragma once

#include "Tdf2Section.h"

#include <cmath>

// K-weighting of ITU-R BS.1770: a high shelf (+4 dB above about 1.7 kHz) then a high-pass
// (about 38 Hz), designed for a sample rate from the analog prototype, in double precision.
// The high-pass keeps the recommendation's numerator 1, -2, 1 (not divided by a0), as in its
// published 48 kHz table. Plain state, no allocation: safe on any thread.
namespace vlk::dsp
{
struct KWeighting
{
    using Section = Tdf2Section<double>;

    Section shelf, highPass;

    // Designs both sections for the rate and clears their state.
    void design (double sampleRate) noexcept;
    double process (double x) noexcept { return highPass.process (shelf.process (x)); }
    void reset() noexcept
    {
        shelf.reset();
        highPass.reset();
    }
    // Clears states too small to matter (|s| < 1e-30), so long silences never reach
    // subnormal doubles; a state that is not finite is cleared too. The floor is the double
    // precision one, far below the single-precision flushTiny of the stages' sections.
    void flushTiny() noexcept;
};

// Loudness in LUFS of a mean square of K-weighted samples; -100 for 1e-12 or less.
inline double loudnessLufs (double meanSquare) noexcept
{
    return meanSquare > 1e-12 ? 10.0 * std::log10 (meanSquare) - 0.691 : -100.0;
}
} // namespace vlk::dsp
