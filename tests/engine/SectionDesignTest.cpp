// The biquad designer, checked by the magnitude response of its sections.
#include "engine/qirel/SectionDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// Evaluates the section's transfer function at one frequency and returns its gain in dB. The a0
// term stays in the denominator, so sections need not be normalised to a0 = 1 first.
double magnitudeDb (const qirel::Biquad& s, double freq, double rate)
{
    // This is z to the power -1 on the unit circle, one sample of delay, so a1 and a2 enter the
    // denominator with a plus sign.
    const auto z = std::polar (1.0, -2.0 * 3.141592653589793 * freq / rate);
    const auto num = (double) s.b0 + (double) s.b1 * z + (double) s.b2 * z * z;
    const auto den = (double) s.a0 + (double) s.a1 * z + (double) s.a2 * z * z;
    return 20.0 * std::log10 (std::abs (num / den));
}

using qirel::FilterType;
} // namespace

TEST (SectionDesign, MagnitudeAtTheDesignFrequency)
{
    struct Case
    {
        FilterType type;
        double freq;
        float gainDb, q;
        int slope;
        // The probe frequency `at` is separate from the design frequency, so a row can also check
        // the skirt or the plateau.
        double at, expectedDb, tolerance;
    };
    // Shelves give half their dB gain at the corner (6 gives 3). Cuts with slope 0 ignore the Q of
    // 5: they sit at -3.01 dB at the corner, and an octave below it the high-pass gives -10
    // log10(1 + 2^4) = -12.30 dB.
    const Case cases[] {
        { qirel::bell, 1000, 6, 1, 0, 1000, 6.0, 1e-3 },
        { qirel::bell, 1000, -12, 2, 0, 1000, -12.0, 1e-3 },
        { qirel::bell, 1000, 6, 1, 0, 50, 0.0, 0.05 },
        { qirel::lowShelf, 200, 6, 0.707f, 0, 20, 6.0, 0.05 },
        { qirel::lowShelf, 200, 6, 0.707f, 0, 200, 3.0, 0.05 },
        { qirel::highShelf, 5000, -6, 0.707f, 0, 20000, -6.0, 0.1 },
        { qirel::highShelf, 5000, -6, 0.707f, 0, 5000, -3.0, 0.05 },
        { qirel::highPass, 80, 0, 5, 0, 80, -3.0103, 1e-3 },
        { qirel::highPass, 80, 0, 5, 0, 40, -12.30, 0.05 },
        { qirel::lowPass, 8000, 0, 5, 0, 8000, -3.0103, 1e-3 },
        { qirel::highPass, 80, 0, 5, 12, 80, 20.0 * std::log10 (0.50241929), 1e-3 },
        { qirel::notch, 1000, 0, 4, 0, 100, 0.0, 0.01 },
    };
    for (const auto& c : cases)
    {
        const auto s = qirel::sectionCoeffs (c.type, c.freq, c.gainDb, c.q, c.slope, 0, 48000.0);
        EXPECT_NEAR (magnitudeDb (s, c.at, 48000.0), c.expectedDb, c.tolerance)
            << "type " << c.type << " at " << c.at << " Hz";
    }
    // A notch has no finite depth at its centre, only a deep one.
    const auto notch = qirel::sectionCoeffs (qirel::notch, 1000, 0, 4, 0, 0, 48000.0);
    EXPECT_LT (magnitudeDb (notch, 1000, 48000.0), -60.0);
}

TEST (SectionDesign, FrequencyAndQAreClamped)
{
    // Equality is exact, so an out-of-range setting must give the very coefficients of its
    // substitute, not merely close ones.
    const auto same = [] (const qirel::Biquad& a, const qirel::Biquad& b)
    { return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2; };
    EXPECT_TRUE (same (qirel::sectionCoeffs (qirel::bell, 5, 3, 1, 0, 0, 48000),
                       qirel::sectionCoeffs (qirel::bell, 10, 3, 1, 0, 0, 48000)));
    // At 48 kHz the upper limit is 22800 Hz, 0.475 of the rate and so below Nyquist.
    EXPECT_TRUE (same (qirel::sectionCoeffs (qirel::bell, 30000, 3, 1, 0, 0, 48000),
                       qirel::sectionCoeffs (qirel::bell, 22800, 3, 1, 0, 0, 48000)));
    EXPECT_TRUE (same (qirel::sectionCoeffs (qirel::lowShelf, 500, 3, 0, 0, 0, 48000),
                       qirel::sectionCoeffs (qirel::lowShelf, 500, 3, 0.1f, 0, 0, 48000)));
    EXPECT_TRUE (same (qirel::sectionCoeffs (qirel::notch, 500, 3, 100, 0, 0, 48000),
                       qirel::sectionCoeffs (qirel::notch, 500, 3, 40, 0, 0, 48000)));
    // Gain and Q both differ here, yet a high-pass must ignore them.
    EXPECT_TRUE (same (qirel::sectionCoeffs (qirel::highPass, 500, 3, 0.2f, 1, 0, 48000),
                       qirel::sectionCoeffs (qirel::highPass, 500, 0, 9, 1, 5, 48000)));
    // Slopes outside the range on either side act as 4; -1 does not become 0, whose corner level
    // differs.
    for (int slope : { 12, 4, -1 })
        EXPECT_TRUE (same (qirel::sectionCoeffs (qirel::highPass, 500, 0, 1, slope, 0, 48000),
                           qirel::sectionCoeffs (qirel::highPass, 500, 0, 1, 4, 0, 48000)));
    // Type values outside the enum fall back to a bell.
    for (int type : { 6, -1 })
        EXPECT_TRUE (same (qirel::sectionCoeffs ((FilterType) type, 700, 4, 2, 0, 0, 48000),
                           qirel::sectionCoeffs (qirel::bell, 700, 4, 2, 0, 0, 48000)));
}

TEST (SectionDesign, FlatBellAndDeepCutStayFinite)
{
    const auto flat = qirel::sectionCoeffs (qirel::bell, 1000, 0, 1, 0, 0, 48000);
    // At 0 dB the numerator must match the denominator exactly here, without rounding residue.
    EXPECT_EQ (flat.b0, flat.a0);
    EXPECT_EQ (flat.b2, flat.a2);
    for (auto type : { qirel::bell, qirel::lowShelf, qirel::highShelf })
    {
        const auto s = qirel::sectionCoeffs (type, 1000, -120, 1, 0, 0, 48000);
        for (float v : { s.b0, s.b1, s.b2, s.a0, s.a1, s.a2 })
            EXPECT_TRUE (std::isfinite (v));
        // magnitudeDb divides by a polynomial led by a0, and normalising would divide by a0
        // itself.
        EXPECT_NE (s.a0, 0.0f);
    }
    // These types come out already normalised, whereas the gain types above only promise a
    // non-zero a0.
    for (auto type : { qirel::notch, qirel::highPass, qirel::lowPass })
        EXPECT_EQ (qirel::sectionCoeffs (type, 1000, 0, 1, 0, 0, 48000).a0, 1.0f);
}
