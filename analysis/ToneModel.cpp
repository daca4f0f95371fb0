/*
 * Reduces a linear system to 40 band levels, either from its impulse response by a transform or
 * from its biquad coefficients by evaluating them at the bin frequencies. Both routes visit the
 * same bins, sum power per band and finish in bandLevels, which is what makes their curves
 * comparable.
 */
#include "ToneModel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace vlk::analysis
{
namespace
{
    constexpr int gridBins = ToneModel::fftSize / 2; // bins 1..8191 lie strictly below Nyquist

    double binFrequency (int k, double sampleRate) noexcept
    {
        return k * sampleRate * (1.0 / ToneModel::fftSize);
    }

    // 10 log10 of the mean power per band; the floor keeps silence finite (-300 dB).
    ToneCurve bandLevels (const std::array<double, kToneBands>& sum, const std::array<int, kToneBands>& count)
    {
        // Bands without bins keep the initial 0, which also avoids a division by zero.
        ToneCurve db {};
        for (size_t b = 0; b < db.size(); ++b)
            if (count[b] > 0)
                db[b] = (float) (10.0 * std::log10 (sum[b] / count[b] + 1e-30));
        return db;
    }
} // namespace

// Bins off the axis are left out. At 48 kHz the spacing is about 2.93 Hz, so bin 21 (61.5 Hz) is
// the first one kept.
ToneModel::Grid::Grid (double rate)
    : sampleRate (rate)
{
    bins.reserve (gridBins);
    for (int k = 1; k < gridBins; ++k)
    {
        const double f = binFrequency (k, sampleRate);
        const int band = melBandOf (f);
        if (band < 0)
            continue;
        const double theta = -2.0 * juce::MathConstants<double>::pi * f / sampleRate;
        const double c1 = std::cos (theta), s1 = std::sin (theta);
        // The double-angle identities give the second phasor without more trigonometry.
        bins.push_back ({ band, c1, s1, c1 * c1 - s1 * s1, 2.0 * s1 * c1 });
        ++binsPerBand[(size_t) band];
    }
}

ToneCurve ToneModel::ofImpulse (const float* response, int length, double sampleRate)
{
    // JUCE's frequency-only transform needs twice the transform size as work space. A null
    // response leaves it all zero, so bands with bins read -300 dB.
    std::vector<float> work ((size_t) (2 * fftSize), 0.0f);
    if (response != nullptr)
        std::copy_n (response, std::clamp (length, 0, fftSize), work.begin());

    juce::dsp::FFT fft (fftOrder);
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    std::array<double, kToneBands> sum {};
    std::array<int, kToneBands> count {};
    for (int k = 1; k < gridBins; ++k)
    {
        const int band = melBandOf (binFrequency (k, sampleRate));
        if (band < 0)
            continue;
        const double magnitude = work[(size_t) k];
        sum[(size_t) band] += magnitude * magnitude;
        ++count[(size_t) band];
    }
    return bandLevels (sum, count);
}

ToneCurve ToneModel::ofSections (const std::vector<Section>& sections, double sampleRate)
{
    return ofSections (sections, Grid (sampleRate));
}

ToneCurve ToneModel::ofSections (const std::vector<Section>& sections, const Grid& grid)
{
    std::array<double, kToneBands> sum {};
    for (const auto& bin : grid.bins)
    {
        double power = 1.0;
        for (const auto& s : sections)
        {
            // Real and imaginary parts of the numerator and denominator at this bin. Cascaded
            // sections multiply, so their squared magnitudes do too.
            const double nr = s.b0 + s.b1 * bin.c1 + s.b2 * bin.c2, ni = s.b1 * bin.s1 + s.b2 * bin.s2;
            const double dr = 1.0 + s.a1 * bin.c1 + s.a2 * bin.c2, di = s.a1 * bin.s1 + s.a2 * bin.s2;
            // The floor keeps a pole right on the unit circle from dividing by zero.
            power *= (nr * nr + ni * ni) / std::max (dr * dr + di * di, 1e-30);
        }
        sum[(size_t) bin.band] += power;
    }
    return bandLevels (sum, grid.binsPerBand);
}

ToneModel::Section ToneModel::normalised (const qirel::Biquad& d) noexcept
{
    if (d.a0 == 0.0f)
        return { 0.0, 0.0, 0.0, 0.0, 0.0 };
    return { d.b0 / d.a0, d.b1 / d.a0, d.b2 / d.a0, d.a1 / d.a0, d.a2 / d.a0 };
}
} // namespace vlk::analysis
