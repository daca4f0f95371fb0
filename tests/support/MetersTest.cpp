// Each meter of the test bench checked once against a signal whose answer is known.
#include "support/Meters.h"
#include "plugin/LoudnessMeter.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

using namespace vlk::test;

TEST (Meters, LevelAtAFrequencyReadsASinesAmplitude)
{
    // The weaker tone lies 20 dB below the stronger, about -26 against -6 dB, so the second check
    // also shows that the strong tone does not leak into the weak one's reading.
    const auto s = mix (sine (1000.0, 48000.0, 48000, 0.5f), sine (3000.0, 48000.0, 48000, 0.05f));
    EXPECT_NEAR (levelDbAt (s, 1000.0, 48000.0), 20.0 * std::log10 (0.5), 0.01);
    EXPECT_NEAR (levelDbAt (s, 3000.0, 48000.0), 20.0 * std::log10 (0.05), 0.01);
}

TEST (Meters, ResponseOfAnImpulseIsFlatAndOfAnAverageIsNotchedAtNyquist)
{
    // Where the impulse sits changes only the phase of the response. Its magnitude is 1 at every
    // frequency, so position 3 still reads 0 dB.
    EXPECT_NEAR (responseDbAt (impulse (64, 3), 5000.0, 48000.0), 0.0, 1e-9);
    Signal average { 0.5f, 0.5f };
    // The magnitude of a two-sample average is cos (pi * f / rate): at 12000 of 48000 Hz that is
    // cos (pi / 4) = 0.7071, or -3.0103 dB.
    EXPECT_NEAR (responseDbAt (average, 12000.0, 48000.0), -3.0103, 1e-3);
}

TEST (Meters, DominantFrequencyIsWithinAHundredthOfACent)
{
    // A hundredth of a cent is a ratio of about 1.0000058, some 0.0026 Hz at 452 Hz.
    for (double f : { 82.0, 452.0, 1150.0 })
        EXPECT_NEAR (cents (dominantFrequency (sine (f, 48000.0, 24000), 48000.0, 60.0, 1500.0), f), 0.0, 0.01) << f;
}

TEST (Meters, EnvelopePeakFollowsTheFormant)
{
    // One strong formant, then the same voice with every formant 12 % higher.
    VowelSpec spec;
    spec.f0Hz = 130.81;
    // Without vibrato the harmonics stay at multiples of the 130.81 Hz passed to the meter. The
    // nearest to the 800 Hz formant are 784.9 and 915.7 Hz, so none falls on the formant itself.
    spec.vibratoCents = 0.0;
    spec.formantsHz[0] = 800.0;
    spec.formantsHz[1] = 2400.0;
    spec.formantsHz[2] = 3400.0;
    // The 300 to 1800 Hz window leaves out the second and third formants, both as set here and
    // after the raise (2688 and 3808 Hz).
    const double low = envelopePeakHz (sungVowel (spec, 48000.0, 24000), 48000.0, 130.81, 300.0, 1800.0);
    for (auto& f : spec.formantsHz)
        f *= 1.12;
    const double high = envelopePeakHz (sungVowel (spec, 48000.0, 24000), 48000.0, 130.81, 300.0, 1800.0);
    EXPECT_NEAR (low, 800.0, 40.0);
    EXPECT_NEAR (high / low, 1.12, 0.04);
}

TEST (Meters, Rt60OfAnExponentialDecay)
{
    // Noise with an envelope falling 60 dB in 1.5 s.
    auto s = whiteNoise (96000, 1.0f, 3);
    // At i = 72000, 1.5 s in, the exponent is -3 and the gain 0.001, which is -60 dB; the 2 s of
    // noise end near -80 dB.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] *= (float) std::pow (10.0, -3.0 * (double) i / (1.5 * 48000.0));
    EXPECT_NEAR (rt60Seconds (s, 48000.0), 1.5, 0.05);
}

TEST (Meters, OctaveBandPassesItsCentreAndRejectsTwoOctavesAway)
{
    const double rate = 48000.0;
    const auto centre = octaveBand (sine (1000.0, rate, 48000), 1000.0, rate);
    EXPECT_NEAR (levelDbAt (centre, 1000.0, rate, 24000), 20.0 * std::log10 (0.5), 0.05);
    const auto far = octaveBand (sine (4000.0, rate, 48000), 1000.0, rate);
    // The tone goes in at 0.5, or -6.02 dB, so it must come out below about -31 dB.
    EXPECT_LT (levelDbAt (far, 4000.0, rate, 24000), 20.0 * std::log10 (0.5) - 25.0);
}

TEST (Meters, LoudnessOfAFullScaleSineIsItsKnownValue)
{
    // BS.1770: a 997 Hz sine at 0 dBFS in one channel reads -3.01 LUFS.
    EXPECT_NEAR (loudnessLufs (sine (997.0, 48000.0, 48000 * 3, 1.0f), nullptr, 48000.0), -3.01, 0.05);
}

TEST (Meters, LoudnessFedInPiecesIsTheWholeSignalsBitForBit)
{
    // Phrases with pauses, so both gates have work, at a rate whose 100 ms hop is 4410 samples.
    const double rate = 44100.0;
    const int length = (int) (6.3 * rate);
    const auto left = sungPhrases ({}, rate, length), right = pinkNoise (length, 0.05f, 7);
    const float* whole[2] { left.data(), right.data() };
    const float expected = vlk::integratedLoudness (whole, 2, length, rate);
    // A reading above the absolute gate of -70 LUFS shows that something was measured; without it
    // the equalities below would prove little.
    ASSERT_GT (expected, -70.0f);

    // Pieces of 4410 end on every hop, 4411 slips one sample further at each call, 1 and 17 split
    // the hops, and 100000 spans many in one call.
    for (const int piece : { 1, 17, 4410, 4411, 100000 })
    {
        vlk::IntegratedLoudness meter (rate, 2);
        for (int start = 0; start < length; start += piece)
        {
            const float* channels[2] { left.data() + start, right.data() + start };
            // The last piece is cut to what is left: with pieces of 100000 the third call gets
            // 77830 samples.
            meter.add (channels, std::min (piece, length - start));
        }
        EXPECT_EQ (meter.lufs(), expected) << "pieces of " << piece;
    }
}

TEST (Meters, CountsAndSteps)
{
    Signal s { 0.0f, 1e-40f, std::nanf (""), INFINITY, 0.5f, -0.5f };
    EXPECT_EQ (countNonFinite (s), 2);
    EXPECT_EQ (countSubnormal (s), 1);
    // The step from 0.5 to -0.5 is exactly 1; the steps before it touch the infinity or the NaN.
    EXPECT_EQ (largestStep (s, 5), 1.0f);
    // A negative impulse shows that the peak is found by magnitude: the largest signed value here
    // is 0.
    EXPECT_EQ (peakIndex (impulse (100, 37, -1.0f)), 37);
}

namespace
{
void* volatile kept = nullptr; // keeps the compiler from dropping the allocations below
}

TEST (RealtimeChecks, CountsTheAllocationsOfItsScope)
{
    const ScopedRealtimeCheck check;
    auto* vector = new std::vector<float> (100);
    kept = vector;
    delete vector;
    void* raw = std::malloc (64);
    kept = raw;
    std::free (raw);
    // The vector object, its storage and the malloc make three; a library may allocate more, hence
    // no exact count.
    EXPECT_GE (check.allocations(), 3u);
}

TEST (RealtimeChecks, CountsTheMutexLocksOfItsScopeOnly)
{
    if (! ScopedRealtimeCheck::countsLocks())
        GTEST_SKIP() << "the thread sanitizer owns the lock functions";
    std::mutex mutex;
    {
        const std::lock_guard<std::mutex> before (mutex);
    }
    const ScopedRealtimeCheck check;
    EXPECT_EQ (check.locks(), 0u);
    {
        const std::lock_guard<std::mutex> inside (mutex);
    }
    EXPECT_EQ (check.locks(), 1u);
}

TEST (RealtimeChecks, RefusesAllocationsInTheGivenRange)
{
    if (! ScopedAllocationFailure::available())
        GTEST_SKIP() << "the sanitizers own the allocator";
    const ScopedAllocationFailure noMemory (1000, 2000);
    EXPECT_THROW (kept = new char[1500], std::bad_alloc);
    kept = std::malloc (1000);
    EXPECT_EQ (kept, nullptr);
    // The product of calloc's arguments is what counts: 10 * 200 is the upper bound itself, as the
    // malloc above is the lower, and both bounds are refused.
    kept = std::calloc (10, 200);
    EXPECT_EQ (kept, nullptr);
    EXPECT_EQ (noMemory.failures(), 3u);

    void* small = std::malloc (999);
    void* large = std::calloc (1, 2001);
    EXPECT_NE (small, nullptr);
    EXPECT_NE (large, nullptr);
    std::free (small);
    std::free (large);
}
