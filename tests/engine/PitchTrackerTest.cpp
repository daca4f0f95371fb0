// The pitch tracker on generated audio: its FFT correlation, its accuracy, its voicing and its
// split work at high rates.
#include "support/RealtimeChecks.h"
#include "support/Signals.h"

#include "engine/PitchTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlk::test
{
namespace
{
    // One reading of the tracker, copied at the push that returned true. The sample index is that
    // push's place in the signal, so two runs can be compared in time as well as in value.
    struct Estimate
    {
        int sample;
        float f0Hz, aperiodicity;
        bool voiced;
    };

    // The tracker comes in by reference and is not prepared here, so a second call carries on from
    // the state the first one left, while the sample index starts again at 0.
    std::vector<Estimate> track (engine::PitchTracker& t, const Signal& s)
    {
        std::vector<Estimate> out;
        for (int i = 0; i < (int) s.size(); ++i)
            if (t.push (s[(size_t) i]))
                out.push_back ({ i, t.f0Hz(), t.aperiodicity(), t.voiced() });
        return out;
    }

    // Estimates whose frame lies wholly inside the signal.
    std::vector<Estimate> settled (const engine::PitchTracker& t, const std::vector<Estimate>& all)
    {
        // The index test fits trackers prepared without split work. With it, an estimate comes out
        // two thirds of a hop after its frame ended, and the index would overstate how much of the
        // signal that frame holds.
        std::vector<Estimate> out;
        for (const auto& e : all)
            if (e.sample >= (int) t.frame().size())
                out.push_back (e);
        return out;
    }

    // A sawtooth whose harmonics stop at 5 kHz, as a voice's do. (With harmonics up to the
    // Nyquist frequency the three-point refinement cannot follow the difference function's
    // curvature, and single estimates stray by several cents.)
    Signal voiceBandSawtooth (double freqHz, double rate, int length, float amplitude)
    {
        Signal s ((size_t) length);
        for (int i = 0; i < length; ++i)
        {
            double x = 0.0;
            // The limit sets the harmonic count: 60 at 82 Hz (4920 Hz), 4 at 1150 Hz (4600 Hz). A
            // fundamental of 5 kHz or more would give silence.
            for (int h = 1; h * freqHz < 5000.0; ++h)
                x += std::sin (6.283185307179586 * h * freqHz * i / rate) / h;
            // The 1/h sum overshoots to about 1.85 at its jump when it has many harmonics; 0.55
            // brings that peak back to about the requested amplitude.
            s[(size_t) i] = amplitude * 0.55f * (float) x;
        }
        return s;
    }
} // namespace

TEST (PitchTracker, SizesFollowTheRate)
{
    // The rows follow simple rules: maxLag is rate / 80 and minLag rate / 1200, both rounded, with
    // minLag held between 8 and 40; hop is rate / 375 but at least 32; the FFT is four windows
    // long. At 44100 Hz that gives 551, 37, 118 and 4096.
    struct Row
    {
        double rate;
        int window, maxLag, minLag, hop, fftSize;
        bool split;
    };
    // The tune stage feeds half the host rate: 4000 Hz at 8 kHz, 192000 Hz at 384 kHz. Below
    // about 720 Hz 80 Hz is fewer lags than the shortest one: one lag is still searched.
    const Row rows[] {
        { 500.0, 16, 9, 8, 32, 64, false },
        { 4000.0, 128, 50, 8, 32, 512, false },
        { 22050.0, 512, 276, 18, 59, 2048, false },
        { 24000.0, 512, 300, 20, 64, 2048, false },
        { 44100.0, 1024, 551, 37, 118, 4096, false },
        { 48000.0, 1024, 600, 40, 128, 4096, false },
        { 88200.0, 2048, 1103, 40, 235, 8192, true },
        { 96000.0, 2048, 1200, 40, 256, 8192, true },
        { 192000.0, 4096, 2400, 40, 512, 16384, true },
    };
    for (const auto& r : rows)
    {
        engine::PitchTracker t;
        // Passing true only asks for split work: the rows up to 48 kHz still expect it off. The
        // second prepare checks that false turns it off at the high rates too.
        t.prepare (r.rate, true);
        EXPECT_EQ (t.window(), r.window) << r.rate;
        EXPECT_EQ (t.maxLag(), r.maxLag) << r.rate;
        EXPECT_EQ (t.minLag(), r.minLag) << r.rate;
        EXPECT_EQ (t.hop(), r.hop) << r.rate;
        EXPECT_EQ (t.fftSize(), r.fftSize) << r.rate;
        EXPECT_EQ (t.splitWork(), r.split) << r.rate;
        t.prepare (r.rate, false);
        EXPECT_FALSE (t.splitWork());
    }
}

TEST (PitchTracker, FftCorrelationEqualsDirectCorrelation)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        engine::PitchTracker t;
        t.prepare (rate, false);
        const auto vowel = sungVowel ({}, rate, (int) (0.2 * rate));
        int checked = 0;
        for (int i = 0; i < (int) vowel.size(); ++i)
        {
            // The push must stand first, so that it runs for every sample. The counter moves only
            // for estimates after the first 0.1 s, once the frame is full, and its values 0 to 3
            // let four frames through.
            if (! t.push (vowel[(size_t) i]) || i < (int) (0.1 * rate) || checked++ > 3)
                continue;
            const auto& f = t.frame();
            const float* r = t.correlation();
            // The window's energy, which is the correlation at lag 0, sets the scale of the
            // tolerance. Correlations at other lags can be near zero, where an error relative to
            // their own value would mean nothing.
            double r0 = 0.0;
            for (int j = 0; j < t.window(); ++j)
                r0 += (double) f[(size_t) j] * f[(size_t) j];
            double worst = 0.0;
            for (int tau = 0; tau <= t.maxLag(); ++tau)
            {
                double direct = 0.0;
                // The highest index read is window + maxLag - 1, so the frame must hold at least
                // 1024 + 600 = 1624 samples at 48 kHz.
                for (int j = 0; j < t.window(); ++j)
                    direct += (double) f[(size_t) j] * f[(size_t) (j + tau)];
                worst = std::max (worst, std::abs (r[tau] - direct));
            }
            EXPECT_LT (worst, 1e-4 * r0) << rate << " Hz";
        }
        EXPECT_GT (checked, 0);
    }
}

TEST (PitchTracker, TracksSinesAndSawtoothsWithinTwoCents)
{
    // The frequencies reach close to both ends of the search: at 48 kHz, 82 Hz is a lag of 585 out
    // of 600 and 1150 Hz one of 41.7 against a shortest of 40. There two cents are about 0.05 of a
    // sample, so whole lags would not do.
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        for (double f : { 82.0, 110.0, 155.0, 220.0, 330.0, 440.0, 620.0, 880.0, 1150.0 })
            for (bool saw : { false, true })
            {
                engine::PitchTracker t;
                t.prepare (rate, false);
                const int length = (int) (0.25 * rate);
                const auto s = saw ? voiceBandSawtooth (f, rate, length, 0.4f) : sine (f, rate, length, 0.4f);
                double worst = 0.0;
                int unvoiced = 0;
                const auto estimates = settled (t, track (t, s));
                ASSERT_FALSE (estimates.empty());
                for (const auto& e : estimates)
                {
                    // Unvoiced estimates are counted apart because they may carry a frequency of
                    // 0, whose logarithm would swamp the worst error.
                    if (! e.voiced)
                        ++unvoiced;
                    else
                        worst = std::max (worst, std::abs (1200.0 * std::log2 (e.f0Hz / f)));
                }
                EXPECT_EQ (unvoiced, 0) << (saw ? "saw " : "sine ") << f << " Hz at " << rate;
                EXPECT_LE (worst, 2.0) << (saw ? "saw " : "sine ") << f << " Hz at " << rate;
            }
}

TEST (PitchTracker, SilenceAndNoiseAreUnvoiced)
{
    for (double rate : { 24000.0, 44100.0, 48000.0, 96000.0 })
    {
        engine::PitchTracker t;
        t.prepare (rate, false);
        const auto quiet = track (t, silence ((int) (0.1 * rate)));
        ASSERT_FALSE (quiet.empty());
        // Estimates are paced by the hop and do not wait for a full frame: at 48 kHz the first
        // comes at index 127, long before 1624 samples are in.
        EXPECT_EQ (quiet.front().sample, t.hop() - 1) << "the first estimate comes on the hop-th push";
        for (const auto& e : quiet)
        {
            EXPECT_FALSE (e.voiced);
            EXPECT_EQ (e.f0Hz, 0.0f);
            EXPECT_EQ (e.aperiodicity, 1.0f);
        }

        t.prepare (rate, false);
        const auto noisy = settled (t, track (t, whiteNoise ((int) (2.0 * rate), 0.5f, 11)));
        ASSERT_FALSE (noisy.empty());
        int voiced = 0;
        for (const auto& e : noisy)
            voiced += e.voiced ? 1 : 0;
        // Noise can look periodic by chance, so one estimate in fifty may be voiced. Two seconds
        // at 48 kHz give about 740 estimates, of which 14 may be.
        EXPECT_LE (voiced, (int) noisy.size() / 50) << rate << " Hz: " << voiced << " of " << noisy.size();
    }
}

TEST (PitchTracker, RatesTooLowForAVoiceSearchOnlyTheirOwnLags)
{
    // The tune stage of a host at 200 Hz to 2 kHz feeds these: the search and its edges stay
    // inside the computed differences.
    for (double rate : { 100.0, 500.0, 1000.0 })
    {
        engine::PitchTracker t;
        t.prepare (rate, true);
        EXPECT_LT (t.minLag(), t.maxLag()) << rate;
        // The sine's period is 10 samples at any rate. At 500 Hz the lags run from 8 to 9 and
        // cannot reach it, so the test asks for finite values and not for the right pitch.
        const auto estimates = track (t, sine (0.1 * rate, rate, (int) (2.0 * rate)));
        ASSERT_FALSE (estimates.empty());
        for (const auto& e : estimates)
            ASSERT_TRUE (std::isfinite (e.f0Hz) && std::isfinite (e.aperiodicity)) << rate;
    }
}

TEST (PitchTracker, OctaveGuardHoldsTheLastPeriodWhenItIsGoodEnough)
{
    // 200 Hz with a 100 Hz undertone: its 200 Hz period misses the threshold, so on its own the
    // tracker takes the 100 Hz period. After a clean 200 Hz the guard keeps 200 Hz while the
    // 200 Hz dip stays under 0.2, and lets go once the undertone deepens it past that.
    struct Case
    {
        double historyHz;
        float undertone;
        double expectedHz;
    };
    // At 24 kHz a shift by 120 samples cancels the 200 Hz part and flips the 100 Hz part. For an
    // undertone u times as loud, that leaves about 2u²/(1+u²) of the average difference: 0.17 at
    // 0.3 and 0.28 at 0.4, on either side of 0.2.
    const Case cases[] { { 200.0, 0.3f, 200.0 }, { 100.0, 0.3f, 100.0 }, { 200.0, 0.4f, 100.0 } };
    const double rate = 24000.0;
    const int n = (int) (0.15 * rate);
    for (const auto& c : cases)
    {
        engine::PitchTracker t;
        t.prepare (rate, false);
        // Run for its effect on the tracker alone. A prepare between this call and the next could
        // lose the history that the guard relies on.
        track (t, sine (c.historyHz, rate, n, 0.4f));
        const auto after = track (t, mix (sine (200.0, rate, n, 0.4f), sine (100.0, rate, n, 0.4f), c.undertone));
        ASSERT_FALSE (after.empty());
        ASSERT_TRUE (after.back().voiced);
        // Which octave is the point; the refined value leans a little on the undertone.
        EXPECT_NEAR (after.back().f0Hz / c.expectedHz, 1.0, 0.03)
            << "after " << c.historyHz << " Hz, undertone " << c.undertone;
    }
}

TEST (PitchTracker, SplitWorkGivesTheSameEstimatesLater)
{
    for (double rate : { 88200.0, 96000.0 })
    {
        engine::PitchTracker whole, split;
        whole.prepare (rate, false);
        split.prepare (rate, true);
        // Without this the test could compare two whole-work trackers and show nothing about
        // splitting.
        ASSERT_TRUE (split.splitWork());
        const auto vowel = sungVowel ({}, rate, (int) (0.3 * rate));
        const auto a = track (whole, vowel), b = track (split, vowel);
        // The split tracker's last estimate can fall past the end of the signal. At 96 kHz, 28800
        // samples hold 112 hops; the last whole estimate is at 28671, and 170 samples later is
        // 28841, so the split run has 111.
        ASSERT_GE (a.size(), b.size());
        ASSERT_GT (b.size(), 10u);
        for (size_t i = 0; i < b.size(); ++i)
        {
            // Integer division: a hop of 256 gives a delay of 170 samples, and 235 gives 156. The
            // values below are compared exactly, since splitting may move the work in time but not
            // change its result.
            EXPECT_EQ (b[i].sample, a[i].sample + (2 * whole.hop()) / 3);
            EXPECT_EQ (b[i].f0Hz, a[i].f0Hz);
            EXPECT_EQ (b[i].aperiodicity, a[i].aperiodicity);
            EXPECT_EQ (b[i].voiced, a[i].voiced);
        }
    }
}

TEST (PitchTracker, PushAndRepeatedPrepareAtTheSameRateNeitherAllocateNorLock)
{
    engine::PitchTracker t;
    t.prepare (48000.0, true);
    const auto vowel = sungVowel ({}, 48000.0, 24000);
    // The first prepare and the vowel come before the check because they may allocate. The loop
    // below pushes directly, as track() would grow a vector and be counted.
    ScopedRealtimeCheck check;
    t.prepare (48000.0, true);
    int estimates = 0;
    for (float x : vowel)
        estimates += t.push (x) ? 1 : 0;
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
    EXPECT_GT (estimates, 100);
}

TEST (PitchTracker, NonFiniteSamplesDoNotStickInTheEstimate)
{
    const double rate = 24000.0;
    engine::PitchTracker t;
    t.prepare (rate, false);
    auto s = sine (220.0, rate, (int) (0.3 * rate), 0.4f);
    // Both samples leave the frame long before the end of the 7200. A sum carried from frame to
    // frame would keep the NaN for good, so the last estimate must be voiced and back at 220 Hz.
    s[1000] = std::numeric_limits<float>::quiet_NaN();
    s[1001] = std::numeric_limits<float>::infinity();
    const auto estimates = track (t, s);
    ASSERT_FALSE (estimates.empty());
    for (const auto& e : estimates)
    {
        EXPECT_TRUE (std::isfinite (e.f0Hz));
        EXPECT_TRUE (std::isfinite (e.aperiodicity));
    }
    ASSERT_TRUE (estimates.back().voiced);
    EXPECT_NEAR (estimates.back().f0Hz, 220.0, 0.5);
}
} // namespace vlk::test
