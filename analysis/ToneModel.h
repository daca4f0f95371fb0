#pragma once

#include "ToneAxis.h"
#include "engine/qirel/SectionDesign.h"

#include <array>
#include <vector>

namespace vlk::analysis
{
// A curve on the tone axis: one level in dB per band. Bands that no analysis bin falls into
// (above the Nyquist frequency at low rates) read 0.
using ToneCurve = std::array<float, kToneBands>;

// Projects linear systems onto the tone axis, on one grid of analysis frequencies: the bins
// k = 1..8191 of a 16384-point transform. Both projections average power over the bins of
// a band, so an impulse response and the sections that made it read the same band by band.
// Stateless; any thread.
struct ToneModel
{
    static constexpr int fftOrder = 14;
    static constexpr int fftSize = 1 << fftOrder; // samples of an impulse response that are read

    // One biquad normalised so that the leading feedback coefficient is 1.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // The analysis bins of one sample rate that fall on the axis, each with its band and the
    // unit phasors e^(-j theta) and e^(-2j theta), theta = 2 pi f / sampleRate. Building it
    // once saves the trigonometry when many sections are projected at one rate.
    struct Grid
    {
        struct Bin
        {
            int band;
            double c1, s1, c2, s2;
        };

        explicit Grid (double sampleRate);

        double sampleRate;
        std::vector<Bin> bins;
        std::array<int, kToneBands> binsPerBand {};
    };

    // The band of a frequency in Hz (0..39), -1 off the axis: the rule of ToneAxis.h.
    static int melBandOf (double hz) noexcept { return vlk::analysis::melBandOf (hz); }

    // Power response of the first 16384 samples of an impulse response (zero-padded to 32768,
    // unnormalised transform: a unit impulse reads 0 dB). A shorter response is padded with
    // zeros rather than read past its end.
    static ToneCurve ofImpulse (const float* response, int length, double sampleRate);

    // Power response of a cascade of sections; an empty cascade is flat.
    static ToneCurve ofSections (const std::vector<Section>& sections, double sampleRate);
    static ToneCurve ofSections (const std::vector<Section>& sections, const Grid& grid);

    // A design divided through by its a0; all five coefficients 0 when a0 is 0 (silence).
    static Section normalised (const qirel::Biquad& design) noexcept;
};
} // namespace vlk::analysis
