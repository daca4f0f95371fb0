/*
 * Maps a frequency onto 40 equal mel steps by its linear position between the mel values of the
 * axis ends, which are computed once, on first use.
 */
#include "ToneAxis.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    struct AxisEnds
    {
        double low, high;
    };

    const AxisEnds& axisEnds() noexcept
    {
        static const AxisEnds ends { melOf (kToneAxisLowHz), melOf (kToneAxisHighHz) };
        return ends;
    }
} // namespace

double melOf (double hz) noexcept
{
    return 2595.0 * std::log10 (1.0 + hz / 700.0);
}

int melBandOf (double hz) noexcept
{
    // The negated test also sends NaN, which fails both comparisons, to -1.
    if (! (hz >= kToneAxisLowHz && hz <= kToneAxisHighHz))
        return -1;

    const auto& ends = axisEnds();
    const double x = kToneBands * (melOf (hz) - ends.low) / (ends.high - ends.low);
    const int band = (int) x;
    if (band < 1)
        return 0;
    // Exactly 16 kHz gives x = 40, so it is held in band 39.
    return band > kToneBands - 1 ? kToneBands - 1 : band;
}

} // namespace vlk::analysis
