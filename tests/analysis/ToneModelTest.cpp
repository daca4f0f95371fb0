// The tone axis projections: impulse responses and biquad cascades read alike, band by band.
#include "analysis/ToneModel.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using vlk::analysis::ToneCurve;
using vlk::analysis::ToneModel;

namespace
{
// A section's impulse response, run in double precision (transposed direct form II).
std::vector<float> impulseResponseOf (const ToneModel::Section& s, int length)
{
    std::vector<float> out ((size_t) length);
    // Both delay states start at zero, so the output depends on the section's coefficients alone.
    double z1 = 0.0, z2 = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        // The order of these three lines matters: y needs z1 from the sample before, and z1 needs
        // z2 before the last line overwrites it. With b0 = 1, a1 = -0.5 and the rest zero, y runs
        // 1, 0.5, 0.25.
        const double y = s.b0 * x + z1;
        z1 = s.b1 * x - s.a1 * y + z2;
        z2 = s.b2 * x - s.a2 * y;
        out[(size_t) n] = (float) y;
    }
    return out;
}

// The comparison is exact, so a band that holds bins but reads precisely 0 dB counts as empty too.
// Callers therefore need a signal whose level is not 0 dB.
int emptyBands (const ToneCurve& curve)
{
    int n = 0;
    for (float v : curve)
        n += v == 0.0f ? 1 : 0;
    return n;
}
} // namespace

TEST (ToneModel, AnalysisBinsPerBandAt48k)
{
    // Bins 21 (61.5 Hz) to 5461 (15999 Hz) lie on the axis; band 0 ends at 121.03 Hz and
    // band 39 begins at 14758.6 Hz.
    const ToneModel::Grid grid (48000.0);
    // Bins lie about 2.93 Hz apart (61.5 / 21), so band 0 takes bins 21 to 41 and band 39 takes
    // bins 5038 to 5461.
    EXPECT_EQ (grid.binsPerBand[0], 21);
    EXPECT_EQ (grid.binsPerBand[39], 424);
    EXPECT_EQ ((int) grid.bins.size(), 5461 - 21 + 1);
    for (int b = 1; b < 40; ++b)
        EXPECT_GE (grid.binsPerBand[(size_t) b], grid.binsPerBand[(size_t) b - 1]) << b;
}

TEST (ToneModel, UnitImpulseReadsZeroDbInEveryBand)
{
    // Delaying an impulse turns only the phase of its spectrum, so both positions must give the
    // same flat 0 dB.
    for (int position : { 0, 37 })
    {
        const auto impulse = vlk::test::impulse (ToneModel::fftSize, position);
        const auto curve = ToneModel::ofImpulse (impulse.data(), (int) impulse.size(), 48000.0);
        for (size_t b = 0; b < curve.size(); ++b)
            EXPECT_NEAR (curve[b], 0.0f, 1e-4f) << "band " << b << ", impulse at " << position;
    }
}

TEST (ToneModel, ShortResponseIsPaddedNotOverread)
{
    // Only 64 samples exist, and zeros after an impulse leave its spectrum flat, so any deviation
    // from 0 dB would come from reading past the end.
    const auto impulse = vlk::test::impulse (64);
    const auto curve = ToneModel::ofImpulse (impulse.data(), (int) impulse.size(), 48000.0);
    for (float v : curve)
        EXPECT_NEAR (v, 0.0f, 1e-4f);

    // A null pointer is accepted together with a length of zero. The expected -300 dB corresponds
    // to a power of 1e-30.
    const auto silent = ToneModel::ofImpulse (nullptr, 0, 48000.0);
    EXPECT_NEAR (silent[10], -300.0f, 1e-3f); // the power floor keeps silence finite
}

TEST (ToneModel, SectionGainsReadAsLevels)
{
    // With b0 alone a section is a plain gain, the same at every frequency: 20 log10 (2) = 6.0206
    // dB.
    const struct
    {
        double b0;
        float db;
    } cases[] { { 1.0, 0.0f }, { 2.0, 6.0206f }, { 0.5, -6.0206f } };
    for (const auto& c : cases)
    {
        const auto curve = ToneModel::ofSections ({ { c.b0, 0.0, 0.0, 0.0, 0.0 } }, 48000.0);
        for (size_t b = 0; b < curve.size(); ++b)
            EXPECT_NEAR (curve[b], c.db, 1e-4f) << "b0 " << c.b0 << ", band " << b;
    }
    // An empty cascade is unity gain, and here the zero must be exact, without a tolerance.
    const auto flat = ToneModel::ofSections ({}, 48000.0);
    for (float v : flat)
        EXPECT_EQ (v, 0.0f);
}

TEST (ToneModel, BandsAboveNyquistReadZero)
{
    // A gain of 2 keeps filled bands at 6.02 dB, so that emptyBands cannot mistake them for empty
    // ones.
    const ToneModel::Section twice { 2.0, 0.0, 0.0, 0.0, 0.0 };
    const struct
    {
        double rate;
        int empty;
    } cases[] { { 22050.0, 4 }, { 8000.0, 16 }, { 48000.0, 0 } };
    for (const auto& c : cases)
    {
        const auto curve = ToneModel::ofSections ({ twice }, c.rate);
        EXPECT_EQ (emptyBands (curve), c.empty) << c.rate;
        // The empty bands must be the topmost ones: at 8000 Hz bands 0 to 23 still read the gain
        // and the 16 above them read zero.
        for (int b = 0; b < 40 - c.empty; ++b)
            EXPECT_NEAR (curve[(size_t) b], 6.0206f, 1e-4f) << c.rate << " Hz, band " << b;

        // An impulse response at the same rate leaves the same bands empty.
        const auto impulse = vlk::test::impulse (ToneModel::fftSize, 0, 2.0f);
        EXPECT_EQ (emptyBands (ToneModel::ofImpulse (impulse.data(), ToneModel::fftSize, c.rate)), c.empty) << c.rate;
    }
}

TEST (ToneModel, ImpulseResponseAndSectionsAgree)
{
    const struct
    {
        qirel::FilterType kind;
        double hz;
        float gainDb, q;
        double rate;
    } cases[] { { qirel::bell, 1000.0, 6.0f, 2.0f, 48000.0 },
                { qirel::lowShelf, 150.0, -9.0f, 0.7f, 44100.0 },
                { qirel::highShelf, 9000.0, 4.0f, 0.9f, 96000.0 },
                { qirel::highPass, 200.0, 0.0f, 0.7f, 48000.0 } };
    for (const auto& c : cases)
    {
        // A section carries no a0, and impulseResponseOf assumes it is 1, so the design has to be
        // normalised first.
        const auto section = ToneModel::normalised (qirel::sectionCoeffs (c.kind, c.hz, c.gainDb, c.q, 0, 0, c.rate));
        const auto fromSections = ToneModel::ofSections ({ section }, c.rate);
        // The response is cut at fftSize samples. The two curves can agree only because these
        // filters have died away long before that.
        const auto response = impulseResponseOf (section, ToneModel::fftSize);
        const auto fromImpulse = ToneModel::ofImpulse (response.data(), ToneModel::fftSize, c.rate);

        // The largest deviation from 0 dB, cut or boost, guards against a case that passes merely
        // because both curves are flat.
        float largest = 0.0f;
        for (size_t b = 0; b < 40; ++b)
        {
            EXPECT_NEAR (fromImpulse[b], fromSections[b], 0.01f) << "kind " << c.kind << ", band " << b;
            largest = std::max (largest, std::abs (fromSections[b]));
        }
        EXPECT_GT (largest, 2.0f) << "the case must shape the curve";
    }
}

TEST (ToneModel, CascadeAddsInDecibels)
{
    const auto bell = ToneModel::normalised (qirel::sectionCoeffs (qirel::bell, 2500.0, 5.0f, 1.0f, 0, 0, 48000.0));
    const auto shelf =
        ToneModel::normalised (qirel::sectionCoeffs (qirel::lowShelf, 200.0, -4.0f, 0.7f, 0, 0, 48000.0));
    const auto a = ToneModel::ofSections ({ bell }, 48000.0);
    const auto b = ToneModel::ofSections ({ shelf }, 48000.0);
    // Sections in series multiply their responses, so at a single frequency the decibels add
    // exactly; the tolerance is for averaging over a band.
    const auto both = ToneModel::ofSections ({ bell, shelf }, 48000.0);
    // Band averages of a product are close to the product of averages where one factor is
    // nearly constant across the band, which holds away from the two corners' overlap.
    for (size_t band : { 0u, 20u, 39u })
        EXPECT_NEAR (both[band], a[band] + b[band], 0.1f) << band;
}

TEST (ToneModel, DesignWithZeroLeadingCoefficientIsSilence)
{
    qirel::Biquad design;
    // No division by a zero a0 is possible, so the coefficients must come back as zeros, not as
    // infinities or NaN, and the curve then rests on the same -300 dB floor as silence.
    design.a0 = 0.0f;
    const auto s = ToneModel::normalised (design);
    EXPECT_EQ (s.b0, 0.0);
    EXPECT_EQ (s.a1, 0.0);
    const auto curve = ToneModel::ofSections ({ s }, 48000.0);
    EXPECT_NEAR (curve[5], -300.0f, 1e-3f);
}
