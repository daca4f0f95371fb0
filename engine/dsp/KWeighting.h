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

// Two channels' K-weightings run side by side in the lanes of one vector, each lane with the
// arithmetic of KWeighting::process; both must share one design. load takes the states in,
// store puts them back.
struct KWeightingPair
{
    typedef double Two __attribute__ ((vector_size (16)));

    const KWeighting* design = nullptr;
    Two shelf1 {}, shelf2 {}, high1 {}, high2 {};

    void load (const KWeighting& left, const KWeighting& right) noexcept
    {
        design = &left;
        shelf1 = Two { left.shelf.state.s1, right.shelf.state.s1 };
        shelf2 = Two { left.shelf.state.s2, right.shelf.state.s2 };
        high1 = Two { left.highPass.state.s1, right.highPass.state.s1 };
        high2 = Two { left.highPass.state.s2, right.highPass.state.s2 };
    }

    void store (KWeighting& left, KWeighting& right) const noexcept
    {
        left.shelf.state = { shelf1[0], shelf2[0] };
        right.shelf.state = { shelf1[1], shelf2[1] };
        left.highPass.state = { high1[0], high2[0] };
        right.highPass.state = { high1[1], high2[1] };
    }

    Two process (Two x) noexcept
    {
        const auto& a = design->shelf;
        const Two s = a.b0 * x + shelf1;
        shelf1 = a.b1 * x - a.a1 * s + shelf2;
        shelf2 = a.b2 * x - a.a2 * s;
        const auto& h = design->highPass;
        const Two y = h.b0 * s + high1;
        high1 = h.b1 * s - h.a1 * y + high2;
        high2 = h.b2 * s - h.a2 * y;
        return y;
    }
};

// Loudness in LUFS of a mean square of K-weighted samples; -100 for 1e-12 or less.
inline double loudnessLufs (double meanSquare) noexcept
{
    return meanSquare > 1e-12 ? 10.0 * std::log10 (meanSquare) - 0.691 : -100.0;
}
} // namespace vlk::dsp
