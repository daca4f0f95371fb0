// The doubler measured on audio: pass-through when off, the voices' pitch, taps, tilt and
// panning, the stereo source, the refill on re-entry and block-split independence.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"

#include "engine/DoubleStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vlk::test
{
namespace
{
    using engine::DoubleStage;

    // In a one-channel run just `left` is processed; `right` may then stay empty, or comes back as
    // it was passed in.
    struct Stereo
    {
        Signal left, right;
    };

    // Settings applied at the block that starts at `at` (blocks are cut there).
    struct Change
    {
        // Changes must be listed in ascending order of `at`, because `run` walks the list once
        // with an index that never goes back.
        int at;
        // Gets the live settings by reference, so a change can touch one field and leave the rest
        // as earlier changes set them.
        std::function<void (DoubleStage::StageParams&)> apply;
    };

    // Runs a stage over a stereo (or, with one channel, the left) signal in blocks cycled from
    // `blocks`, cut at every change.
    Stereo run (DoubleStage& stage, Stereo s, const std::vector<int>& blocks, const std::vector<Change>& changes = {},
                int channels = 2)
    {
        // The pointers refer to the by-value copy `s`, which is processed in place and returned.
        // The caller's input stays intact and can be subtracted from the result afterwards.
        std::vector<Signal*> signals { &s.left };
        if (channels == 2)
            signals.push_back (&s.right);
        std::vector<int> cuts;
        for (const auto& c : changes)
            cuts.push_back (c.at);
        size_t change = 0;
        runInBlocks (
            signals, blocks, [&stage] (float* const* ch, int n) { stage.process (ch, n); },
            [&] (int pos)
            {
                // A loop rather than a single test, so that several changes due at the same
                // position are applied together before the block is processed.
                while (change < changes.size() && changes[change].at <= pos)
                    changes[change++].apply (stage.params);
            },
            {}, cuts);
        return s;
    }

    // The stage adds its voices to the input in place, so output minus input leaves the voices
    // alone. `b` must be at least as long as `a`.
    Signal minus (const Signal& a, const Signal& b)
    {
        Signal d (a.size());
        for (size_t i = 0; i < a.size(); ++i)
            d[i] = a[i] - b[i];
        return d;
    }

    // Copies without a bounds check: `start + length` must not exceed the signal's size.
    Signal slice (const Signal& s, int start, int length)
    {
        return Signal (s.begin() + start, s.begin() + start + length);
    }

    // `dblVoices` is a selector, not a count: 4 voices map to 1 and any other number to 0, which
    // gives two voices. `dblTime` keeps its default, so a test that depends on the tap positions
    // sets it itself.
    DoubleStage::StageParams doublerOn (int voices, float detune, float width, float formant = 0.0f)
    {
        DoubleStage::StageParams p;
        p.dblOn = true;
        p.dblVoices = voices == 4 ? 1 : 0;
        p.dblDetune = detune;
        p.dblWidth = width;
        p.dblFormant = formant;
        p.dblLevel = 1.0f;
        return p;
    }

    // The revision is in place before `prepare` runs, while the settings are written after it, as
    // a host changing them on a prepared stage would do.
    DoubleStage prepared (double rate, int channels, const DoubleStage::StageParams& params, int revision = 2)
    {
        DoubleStage stage;
        stage.revision = revision;
        stage.prepare (rate, channels);
        stage.params = params;
        return stage;
    }

    // Left and right gains of voices 1 to 4 at width w.
    std::array<std::array<double, 2>, 4> panGains (double w)
    {
        // Each pair is a constant-power pan, its squares adding up to 1. Voices 3 and 4 use half
        // the width. At w = 0.5, a = 0.866 and b = 0.5, while c = 0.791 and d = 0.612; at w = 1, b
        // is exactly 0.
        const double a = std::sqrt ((1 + w) / 2), b = std::sqrt ((1 - w) / 2);
        const double c = std::sqrt ((1 + 0.5 * w) / 2), d = std::sqrt ((1 - 0.5 * w) / 2);
        return { { { a, b }, { b, a }, { c, d }, { d, c } } };
    }
} // namespace

// Runs a stage that is off throughout and one that is switched off at 0.5 s. The second must
// return to exact equality, not just fade to something very small.
TEST (DoubleStage, SwitchedOffPassesTheInputBitForBit)
{
    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, (int) (1.5 * rate));
    // The noise makes the two channels differ, so swapping or merging them on the way through
    // would fail the comparison.
    const Stereo input { vowel, mix (vowel, whiteNoise ((int) vowel.size(), 0.05f), 1.0f) };
    const int settled = (int) rate; // the level needs about 0.18 s to fall below 1e-4

    for (int channels : { 1, 2 })
        for (bool wasOn : { false, true })
        {
            auto stage = prepared (rate, channels, doublerOn (4, 12.0f, 0.8f, 0.3f));
            stage.params.dblOn = wasOn;
            const auto out =
                run (stage, input, { 256 }, { { (int) (0.5 * rate), [] (auto& p) { p.dblOn = false; } } }, channels);
            // A stage that was never on is compared from the first sample. One switched off at 0.5
            // s is compared from 1 s, which leaves 0.5 s for a fade of about 0.18 s.
            const int from = wasOn ? settled : 0, tail = (int) vowel.size() - from;
            EXPECT_EQ (slice (out.left, from, tail), slice (input.left, from, tail))
                << channels << " channels, was on " << wasOn;
            if (channels == 2)
            {
                // Checked for two channels only: in a one-channel run the right signal never
                // reaches the stage and would match trivially.
                EXPECT_EQ (slice (out.right, from, tail), slice (input.right, from, tail)) << "was on " << wasOn;
            }
            EXPECT_EQ (stage.readouts().wetLevel, 0.0f);
        }
}

// Subtracts the dry tone, finds each voice's frequency near its expected pitch, then compares that
// frequency's level in the two channels with the pan law.
TEST (DoubleStage, DetunedVoicesSitAtTheirPitchAndArePanned)
{
    const double rate = 48000.0, f0 = 440.0, detune = 20.0;
    // Analysis skips the first second, where the voices start up, and uses the remaining two.
    const int length = 3 * (int) rate, from = (int) rate;
    const auto tone = sine (f0, rate, length, 0.3f);
    // Multiples of the detune setting, one per voice. With 20 cents, voice 1 sits at 445.1 Hz,
    // voice 2 at 434.9, voice 3 at 450.3 and voice 4 at 429.9.
    constexpr double kCents[4] { 1.0, -1.0, 2.0, -2.0 };

    for (int voices : { 2, 4 })
        for (float width : { 1.0f, 0.5f })
        {
            auto stage = prepared (rate, 2, doublerOn (voices, (float) detune, width));
            const auto out = run (stage, { tone, tone }, { 512 });
            const Stereo added { minus (out.left, tone), minus (out.right, tone) };
            const auto gains = panGains (width);

            for (int v = 0; v < voices; ++v)
            {
                SCOPED_TRACE (testing::Message() << voices << " voices, width " << width << ", voice " << v + 1);
                const double expected = f0 * std::pow (2.0, kCents[v] * detune / 1200.0);
                // The pitch is searched in the channel where the voice is stronger, because at
                // full width voices 1 and 2 are absent from the other one.
                const auto& louder = gains[(size_t) v][0] >= gains[(size_t) v][1] ? added.left : added.right;
                // Neighbouring voices lie about 5 Hz apart, so a window of 2 Hz to either side
                // holds one voice. A larger window or a smaller detune could pick up the wrong
                // one.
                const double found = dominantFrequency (louder, rate, expected - 2.0, expected + 2.0, from);
                EXPECT_NEAR (cents (found, expected), 0.0, 1.0);

                const double leftDb = levelDbAt (added.left, found, rate, from);
                const double rightDb = levelDbAt (added.right, found, rate, from);
                const double gl = gains[(size_t) v][0], gr = gains[(size_t) v][1];
                // At full width one gain of voices 1 and 2 is zero and the ratio has no finite
                // value in dB, so a separation of more than 60 dB is asked for instead. Voice 3 at
                // full width has 0.866 against 0.5, a difference of 4.77 dB.
                if (gl > 0.0 && gr > 0.0)
                    EXPECT_NEAR (leftDb - rightDb, 20.0 * std::log10 (gl / gr), 0.1);
                else
                    EXPECT_GT (std::abs (leftDb - rightDb), 60.0);
            }
        }
}

TEST (DoubleStage, WithoutDetuneAnImpulseShowsTheTapsAndGrainWeights)
{
    // Each voice reads its tap at 0.4, 0.6, 0.8 and 1.0 x the time spread + 3 samples, then
    // its grains stand still at a quarter, half and three quarters of the grain (weights
    // 0.25, 0.5, 0.25; the grain at phase 0 has window 0), read by Catmull-Rom.
    const auto catmullRom = [] (double t)
    {
        // Weights of the four samples around a read position, for the fraction t; they add up to
        // 1. At t = 0 they are 0, 1, 0, 0, and at t = 0.5 they are -0.0625, 0.5625, 0.5625,
        // -0.0625.
        return std::array<double, 4> { -0.5 * t * t * t + t * t - 0.5 * t, 1.5 * t * t * t - 2.5 * t * t + 1.0,
                                       -1.5 * t * t * t + 2.0 * t * t + 0.5 * t, 0.5 * t * t * t - 0.5 * t * t };
    };

    for (double rate : { 48000.0, 96000.0 })
        for (int voices : { 2, 4 })
            for (float width : { 1.0f, 0.0f })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << voices << " voices, width " << width);
                // The click comes after half a second so that the level has glided up to its
                // target. The 0.2 s tail holds the latest echo, which at 48 kHz falls about 3600
                // samples after the click.
                const int at = (int) (0.5 * rate), length = at + (int) (0.2 * rate);
                const auto click = impulse (length, at, 1.0f);

                auto stage = prepared (rate, 2, doublerOn (voices, 0.0f, width));
                // Must agree with the 0.015 s used for `spread` below.
                stage.params.dblTime = 15.0f;
                const auto out = run (stage, { click, click }, { 480 });

                const double spread = 0.015 * rate, grain = 0.08 * rate;
                const auto gains = panGains (width);
                // The voice sum is scaled by one over the root of the voice count: 0.707 for two
                // voices, 0.5 for four.
                const double norm = 1.0 / std::sqrt (voices == 4 ? 4.0 : 2.0);
                // The expected signal starts from the dry click, since the voices are added on top
                // of it.
                Stereo expected { click, click };
                for (int v = 0; v < voices; ++v)
                {
                    // At 48 kHz the spread is 720 samples, so the four taps are 291, 435, 579 and
                    // 723. Rounding removes the floating-point error of the factor before the cast
                    // to int.
                    const double tap = std::round ((0.4 + 0.2 * v) * spread + 3.0); // whole samples here
                    for (int k = 1; k <= 3; ++k)
                    {
                        // At 48 kHz the grain is 3840 samples and the three reads fall at 960.5,
                        // 1919 and 2877.5. The half-sample ones spread over four output samples,
                        // the whole one lands on a single sample.
                        const double d = 0.25 * k * (grain - 6.0) + 2.0;
                        const double weight = (k == 2 ? 0.5 : 0.25) * norm;
                        const auto kernel = catmullRom (d - std::floor (d));
                        // For voice 1 and k = 1 at 48 kHz this is 291 - 1 + 960 = 1250 samples
                        // after the click, and the kernel covers 1249 to 1252.
                        const int centre = at + (int) tap - 1 + (int) std::floor (d);
                        for (int j = 0; j < 4; ++j)
                        {
                            // Accumulates, because echoes of different voices may share samples,
                            // and at width 0 each voice goes to both channels with gain 0.707.
                            expected.left[(size_t) (centre - 1 + j)] +=
                                (float) (gains[(size_t) v][0] * weight * kernel[(size_t) j]);
                            expected.right[(size_t) (centre - 1 + j)] +=
                                (float) (gains[(size_t) v][1] * weight * kernel[(size_t) j]);
                        }
                    }
                }
                // The level's float glide toward 1 settles within 3e-5 of it.
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_NEAR (out.left[(size_t) i], expected.left[(size_t) i], 2e-5f) << "left at " << i - at;
                    ASSERT_NEAR (out.right[(size_t) i], expected.right[(size_t) i], 2e-5f) << "right at " << i - at;
                }
            }
}

TEST (DoubleStage, FormantSpreadTiltsEachVoiceAroundOneKilohertz)
{
    // Voice 1 (left at full width) is tilted up by 2.5 dB x spread across 1 kHz, voice 2
    // (right) down; half the tilt is a cut below, half a lift above.
    const double rate = 48000.0;
    const int at = (int) (0.5 * rate), length = at + (int) (0.3 * rate);
    const auto click = impulse (length, at, 1.0f);
    // Returns the voices' impulse response for one formant setting, cut so that index 0 is the
    // click. Comparing it with the response at formant 0 cancels the comb and the interpolation,
    // leaving the tilt.
    const auto response = [&] (float formant)
    {
        auto stage = prepared (rate, 2, doublerOn (2, 0.0f, 1.0f, formant));
        const auto out = run (stage, { click, click }, { 512 });
        return Stereo { slice (minus (out.left, click), at, length - at),
                        slice (minus (out.right, click), at, length - at) };
    };

    const auto flat = response (0.0f);
    // Peaks of the grains' comb (their spacing is a quarter grain, 958.5 samples).
    const double low = rate / 958.5, high = 400.0 * rate / 958.5;
    for (float formant : { 1.0f, 0.4f })
    {
        const auto tilted = response (formant);
        // Half of the 2.5 dB tilt: 1.25 dB at formant 1, 0.5 dB at 0.4.
        const double half = 1.25 * formant;
        EXPECT_NEAR (responseDbAt (tilted.left, low, rate) - responseDbAt (flat.left, low, rate), -half, 0.02);
        EXPECT_NEAR (responseDbAt (tilted.left, high, rate) - responseDbAt (flat.left, high, rate), half, 0.06);
        EXPECT_NEAR (responseDbAt (tilted.right, low, rate) - responseDbAt (flat.right, low, rate), half, 0.02);
        EXPECT_NEAR (responseDbAt (tilted.right, high, rate) - responseDbAt (flat.right, high, rate), -half, 0.06);
    }
}

TEST (DoubleStage, VoicesAreFedFromTheStereoSource)
{
    struct Case
    {
        const char* name;
        float rightGain; // right = rightGain x left
        int revision;
        double expectedDb; // level of the voices against a centred (L = R) input
    };
    // The mid is half the sum, the side half the difference. A right gain of 0.1 gives a mid of
    // 0.55, or -5.2 dB; a right gain of -0.8 gives a side of 0.9, or -0.9 dB. Feeding from the
    // left alone keeps the full level, 0 dB.
    const Case cases[] {
        { "hard left at revision 2 feeds from the left", 0.0f, 2, 0.0 },
        { "hard left at revision 1 feeds from the mid", 0.0f, 1, 20.0 * std::log10 (0.5) },
        { "left 46 dB above right feeds from the left", 0.005f, 2, 0.0 },
        { "left 20 dB above right feeds from the mid", 0.1f, 2, 20.0 * std::log10 (0.55) },
        { "out of phase feeds from the side", -1.0f, 2, 0.0 },
        { "out of phase at revision 1 feeds from the side", -1.0f, 1, 0.0 },
        { "mostly out of phase feeds from the side", -0.8f, 2, 20.0 * std::log10 (0.9) },
    };

    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, 2 * (int) rate);
    const int from = (int) rate;
    // Measures the voices in the left output alone. Panning is the same in each run, so it cancels
    // when the centred level is subtracted.
    const auto voicesDb = [&] (float rightGain, int revision)
    {
        Stereo in { vowel, vowel };
        for (auto& x : in.right)
            x *= rightGain;
        auto stage = prepared (rate, 2, doublerOn (2, 12.0f, 0.8f, 0.2f), revision);
        const auto out = run (stage, in, { 512 });
        return rmsDb (minus (out.left, in.left), from);
    };

    // With equal channels the mid equals the left signal, which makes this the 0 dB reference for
    // both revisions.
    const double centred = voicesDb (1.0f, 2);
    for (const auto& c : cases)
        EXPECT_NEAR (voicesDb (c.rightGain, c.revision) - centred, c.expectedDb, 0.01) << c.name;
}

TEST (DoubleStage, VoicesResumeWithTheCurrentSignalNotStaleGrains)
{
    // 440 Hz for the first second, 660 Hz after. The voices stop at 0.5 s (switched off, or
    // voices 3 and 4 dropped) and start again at 1.5 s: their grains must hold only 660 Hz.
    struct Case
    {
        const char* name;
        Change stop, restart;
    };
    const double rate = 48000.0;
    // The voices stop half a second before the tone changes and restart half a second after it, so
    // whatever was left in their grains at the stop is pure 440 Hz.
    const int stopAt = (int) (0.5 * rate), restartAt = (int) (1.5 * rate), window = (int) (0.1 * rate);
    const Case cases[] {
        { "switched off and on",
          { stopAt, [] (auto& p) { p.dblOn = false; } },
          { restartAt, [] (auto& p) { p.dblOn = true; } } },
        { "four voices, two, four again",
          { stopAt, [] (auto& p) { p.dblVoices = 0; } },
          { restartAt, [] (auto& p) { p.dblVoices = 1; } } },
    };

    auto input = sine (440.0, rate, (int) rate, 0.3f);
    const auto later = sine (660.0, rate, (int) rate, 0.3f);
    input.insert (input.end(), later.begin(), later.end());

    for (const auto& c : cases)
    {
        auto stage = prepared (rate, 2, doublerOn (4, 12.0f, 0.8f, 0.2f));
        const auto out = run (stage, { input, input }, { 256 }, { c.stop, c.restart });
        // Removes the dry tone, so what is measured comes from the voices. In the second case
        // voices 1 and 2 play throughout and have long moved on to 660 Hz, which leaves voices 3
        // and 4 as the possible source of 440 Hz.
        const auto added = minus (out.left, input);
        const double wanted = levelDbAt (added, 660.0, rate, restartAt, window);
        const double stale = levelDbAt (added, 440.0, rate, restartAt, window);
        EXPECT_GT (wanted, -30.0) << c.name;
        EXPECT_LT (stale, wanted - 60.0) << c.name;
    }
}

// Exact equality holds only if ramps, crossfades and refills are counted in samples, with nothing
// depending on where a block starts or ends.
TEST (DoubleStage, AnyBlockSplitGivesTheSameOutputAcrossSettingChanges)
{
    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, 2 * (int) rate);
    const Stereo input { vowel, mix (vowel, whiteNoise ((int) vowel.size(), 0.02f), 0.5f) };
    const auto at = [&] (double seconds) { return (int) (seconds * rate); };
    // The changes overlap on purpose: the second time change comes 10 ms after the first, and the
    // doubler is off for 0.5 s before it returns, so fade-out and refill are both split in
    // different ways.
    const std::vector<Change> changes {
        { at (0.3), [] (auto& p) { p.dblDetune = 30.0f, p.dblFormant = 0.9f; } },
        { at (0.5), [] (auto& p) { p.dblTime = 35.0f; } },
        { at (0.51), [] (auto& p) { p.dblTime = 5.0f; } }, // during the tap's crossfade
        { at (0.7), [] (auto& p) { p.dblVoices = 1; } },
        { at (0.9), [] (auto& p) { p.dblWidth = 0.2f; } },
        { at (1.1), [] (auto& p) { p.dblOn = false; } },
        { at (1.6), [] (auto& p) { p.dblOn = true; } },
        { at (1.8), [] (auto& p) { p.dblVoices = 0, p.dblLevel = 0.3f; } },
    };
    const auto render = [&] (const std::vector<int>& blocks)
    {
        // A new stage for each render, so no state carries over from the previous split.
        auto stage = prepared (rate, 2, doublerOn (2, 12.0f, 0.8f, 0.2f));
        return run (stage, input, blocks, changes);
    };

    // The block size exceeds the signal's 96000 samples, so the reference is cut at the changes
    // and nowhere else.
    const auto whole = render ({ 1 << 20 });
    for (const auto& split : { std::vector<int> { 1 }, std::vector<int> { 33 }, randomBlocks (11, 97, 900) })
    {
        const auto out = render (split);
        EXPECT_EQ (out.left, whole.left) << "first block " << split.front();
        EXPECT_EQ (out.right, whole.right) << "first block " << split.front();
    }
}

TEST (DoubleStage, SettingsThatAreNotNumbersCannotBreakTheVoices)
{
    // Out-of-range and non-finite settings are limited to their ranges (a NaN to the low end);
    // valid settings afterwards work as before.
    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, (int) rate);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto stage = prepared (rate, 2, doublerOn (4, 12.0f, 0.8f, 0.2f));
    // The last change replaces the whole settings struct, which also brings `dblTime` back to its
    // default after the infinite and NaN values.
    const std::vector<Change> changes {
        { (int) (0.2 * rate),
          [=] (auto& p) { p.dblDetune = nan, p.dblTime = inf, p.dblFormant = nan, p.dblWidth = -inf; } },
        { (int) (0.4 * rate), [=] (auto& p) { p.dblLevel = nan, p.dblTime = nan, p.dblDetune = 1e9f; } },
        { (int) (0.6 * rate), [] (auto& p) { p = doublerOn (4, 12.0f, 0.8f, 0.2f); } },
    };
    const auto out = run (stage, { vowel, vowel }, { 512 }, changes);
    EXPECT_EQ (countNonFinite (out.left) + countNonFinite (out.right), 0);
    // Measured from 0.2 s after the valid settings return. Finite output alone would also be met
    // by voices that had fallen silent, so they must be audible again.
    EXPECT_GT (rmsDb (minus (out.left, vowel), (int) (0.8 * rate)), -40.0);
}

TEST (DoubleStage, OneChannelReceivesBothPannedSums)
{
    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, (int) rate);
    const auto params = doublerOn (4, 15.0f, 0.6f, 0.5f);

    // The stereo stage gets the same vowel in both channels, so its voices are fed the same signal
    // as the mono stage's.
    auto mono = prepared (rate, 1, params), stereo = prepared (rate, 2, params);
    const auto m = run (mono, { vowel, {} }, { 512 }, {}, 1);
    const auto s = run (stereo, { vowel, vowel }, { 512 });
    // Mono gets left gain plus right gain for each voice, without rescaling: at width 0.6 voice 1
    // has 0.894 + 0.447 = 1.342. The tolerance covers rounding from adding the voices to the dry
    // signal.
    for (size_t i = 0; i < vowel.size(); ++i)
        ASSERT_NEAR (m.left[i] - vowel[i], (s.left[i] - vowel[i]) + (s.right[i] - vowel[i]), 1e-6f) << i;
}

TEST (DoubleStage, WetLevelFollowsTheAddedSignal)
{
    const double rate = 48000.0;
    const int block = 256, length = 600 * block, offAt = 200 * block;
    const auto tone = sine (220.0, rate, length, 0.3f);

    auto stage = prepared (rate, 2, doublerOn (2, 12.0f, 0.8f, 0.2f));
    Stereo io { tone, tone };
    // Mean over one block of the added signal's magnitude, left plus right, not halved for the two
    // channels.
    double meanAdded = 0.0;
    for (int pos = 0; pos < length; pos += block)
    {
        // Checked before the block is processed, so the readout and `meanAdded` both describe the
        // previous block.
        if (pos == offAt)
        {
            // Rules out a silent doubler, for which the relative tolerance below would compare
            // zero with zero.
            EXPECT_GT (meanAdded, 0.01);
            EXPECT_NEAR (stage.readouts().wetLevel, meanAdded, 0.05 * meanAdded);
            stage.params.dblOn = false;
        }
        float* ch[2] { io.left.data() + pos, io.right.data() + pos };
        stage.process (ch, block);
        double sum = 0.0;
        for (int i = pos; i < pos + block; ++i)
            sum +=
                std::abs (io.left[(size_t) i] - tone[(size_t) i]) + std::abs (io.right[(size_t) i] - tone[(size_t) i]);
        meanAdded = sum / block;
    }
    // The 400 blocks after switching off last about 2.1 s, enough for the level to reach exactly
    // zero.
    EXPECT_EQ (stage.readouts().wetLevel, 0.0f);
}

TEST (DoubleStage, PreparingAgainAtTheSameRateClearsStateWithoutAllocating)
{
    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, (int) rate);
    const auto params = doublerOn (4, 12.0f, 0.8f, 0.2f);

    // `fresh` has processed nothing before the comparison, while `reused` has a full second of
    // audio behind it.
    auto fresh = prepared (rate, 2, params), reused = prepared (rate, 2, params);
    run (reused, { vowel, vowel }, { 512 });
    {
        // The inner scope ends the check before the renders below, which allocate their own
        // buffers.
        ScopedRealtimeCheck check;
        // The settings are not written again after this call, so equal outputs also require
        // `prepare` to leave `params` as they were.
        reused.prepare (rate, 2);
        EXPECT_EQ (check.allocations(), 0u);
    }
    const auto a = run (fresh, { vowel, vowel }, { 512 });
    const auto b = run (reused, { vowel, vowel }, { 512 });
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// The property suite runs the doubler switched on with four voices and a moving setting.
struct DoubleHarness : PlainStageHarness<DoubleStage>
{
    // Settings are made in the constructor, ahead of any `prepare`, and so rely on it keeping
    // them.
    DoubleHarness()
    {
        stage.params.dblOn = true;
        stage.params.dblVoices = 1;
    }
    // Moves detune, time, formant, width and voice count at once, so one toggle starts several
    // transitions together. Voice 1's share of the time, for instance, goes from 6 ms to 12.8 ms.
    // On state and level stay untouched.
    void setAlternate (bool alt) override
    {
        auto& p = stage.params;
        p.dblDetune = alt ? 30.0f : 12.0f;
        p.dblTime = alt ? 32.0f : 15.0f;
        p.dblFormant = alt ? 0.9f : 0.2f;
        p.dblWidth = alt ? 0.2f : 0.8f;
        p.dblVoices = alt ? 0 : 1;
    }
};

// Returns the harness by its base type, owned by the caller, so the property suite can drive it
// without knowing `DoubleHarness`.
std::unique_ptr<StageHarness> makeDoubleHarness()
{
    return std::make_unique<DoubleHarness>();
}
} // namespace vlk::test
