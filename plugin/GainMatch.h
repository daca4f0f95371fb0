#pragma once

#include "engine/dsp/Double2.h"

#include <algorithm>
#include <cmath>

namespace vlk
{
// The level ratio of the processed path to the dry path, used to scale the dry signal in
// gain-matched bypass. Eases in over the first 0.4 s of sound, then follows a 3 s power
// average of both paths. Audio thread only.
struct GainMatch
{
    // The dry and the processed power side by side, each lane with its own path's arithmetic.
    dsp::Double2 power {};
    int count = 0;
    int settle = 1;
    double coeff = 0.0; // 1 - exp(-1 / (3 s * rate))

    void prepare (double sampleRate) noexcept
    {
        settle = std::max (1, (int) std::lround (0.4 * sampleRate));
        coeff = 1.0 - std::exp (-1.0 / (3.0 * sampleRate));
        reset();
    }

    void reset() noexcept
    {
        power = dsp::Double2 {};
        count = 0;
    }

    // energy: the frame's dry and processed energy.
    void measure (dsp::Double2 energy) noexcept
    {
        if (std::max (energy[0], energy[1]) <= 1e-6)
            return; // silence changes nothing
        power += (energy - power) * coeff;
        count = std::min (count + 1, settle);
    }

    // The dry path's scale: the measured ratio, clamped to 0.25..4, eased in by the settle count.
    // Computed when the mix needs it, not per sample.
    float gain() const noexcept
    {
        const double r = std::sqrt ((power[1] + 1e-12) / (power[0] + 1e-12));
        return (float) ((std::clamp (r, 0.25, 4.0) - 1.0) * count / settle + 1.0);
    }

    void resetIfNotFinite() noexcept
    {
        if (! std::isfinite (power[0]) || ! std::isfinite (power[1]) || ! std::isfinite (gain()))
            reset();
    }
};
} // namespace vlk
