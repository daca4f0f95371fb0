// The input stage: high-pass, lookahead gate, breath control and cleanup, measured on audio.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"

#include "engine/InputStage.h"
#include "engine/dsp/Tdf2Section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vlk::test
{
namespace
{
    using engine::InputStage;

    // Every section off: each test switches on what it measures.
    InputStage::StageParams allOff()
    {
        InputStage::StageParams p;
        p.inHpOn = false;
        p.gateOn = false;
        p.breathOn = false;
        p.cleanOn = false;
        return p;
    }

    // Noise in the 4-10 kHz band (two second-order sections each side).
    Signal hiss (int length, float amplitude, double rate)
    {
        auto s = whiteNoise (length, amplitude, 11);
        const auto hp = dsp::highPassSection (4500.0, 0.7071, rate);
        const auto lp = dsp::lowPassSection (9000.0, 0.7071, rate);
        dsp::SectionState<float> h1, h2, l1, l2;
        for (auto& x : s)
            x = l2.process (lp, l1.process (lp, h2.process (hp, h1.process (hp, x))));
        return s;
    }

    struct Rig
    {
        InputStage stage;

        Rig (double rate, const InputStage::StageParams& params, int revision = 2, int channels = 1)
        {
            stage.setRevision (revision);
            stage.prepare (rate, channels);
            stage.params = params;
        }

        // Runs a mono signal through in blocks; `afterBlock` sees the stage and the end of
        // every block.
        Signal run (const Signal& in, int block = 512, const std::function<void (int)>& afterBlock = {})
        {
            Signal out = in;
            runInBlocks (
                { &out }, block, [this] (float* const* ch, int n) { stage.process (ch, n); }, {}, afterBlock);
            return out;
        }

        // The gate gain after every sample.
        std::vector<float> gateGains (const Signal& in)
        {
            std::vector<float> gains;
            run (in, 1, [&] (int) { gains.push_back (stage.readouts().gateGain); });
            return gains;
        }
    };

    double rmsGainDb (const Signal& in, const Signal& out, int start, int length)
    {
        return rmsDb (out, start, length) - rmsDb (in, start, length);
    }

    // Checks out[i] == in[i - delay] exactly for every i.
    ::testing::AssertionResult isDelayedCopy (const Signal& out, const Signal& in, int delay, int from = 0)
    {
        for (int i = from; i < (int) out.size(); ++i)
        {
            const float expected = i >= delay ? in[(size_t) (i - delay)] : 0.0f;
            if (out[(size_t) i] != expected)
                return ::testing::AssertionFailure() << "sample " << i << ": " << out[(size_t) i] << " != " << expected;
        }
        return ::testing::AssertionSuccess();
    }
} // namespace

TEST (InputStageHighPass, ResponseMatchesEachRevisionsDesign)
{
    struct Case
    {
        int revision;
        double rate;
        float cutoffHz;
        double probeHz, expectedDb, toleranceDb;
    };
    const Case cases[] {
        // Fourth-order Butterworth: -3.01 dB at the corner, 10 log10 (1 + 2^8) below it an octave lower.
        { 2, 48000, 80, 80, -3.0103, 0.05 },
        { 2, 48000, 80, 40, -24.10, 0.1 },
        { 2, 48000, 80, 1000, 0.0, 0.02 },
        // Two equal sections of Q 0.5024: each is at Q (-5.98 dB) at the corner.
        { 1, 48000, 80, 80, -11.979, 0.05 },
        { 1, 48000, 80, 40, -27.90, 0.1 },
        { 2, 44100, 400, 400, -3.0103, 0.05 },
        { 2, 48000, 5, 10, -3.0103, 0.05 }, // designed at 10 Hz
        { 2, 8000, 80, 80, -3.0103, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "revision " << c.revision << ", " << c.rate << " Hz, corner " << c.cutoffHz
                                         << ", probe " << c.probeHz);
        auto params = allOff();
        params.inHpOn = true;
        params.inHpFreq = c.cutoffHz;
        Rig rig (c.rate, params);

        // The revision changes mid-stream, as a state restore would: the next block redesigns.
        const int length = (int) (3 * c.rate);
        const auto in = sine (c.probeHz, c.rate, length);
        auto out = in;
        float* ch[1] { out.data() };
        rig.stage.process (ch, 1000);
        rig.stage.setRevision (c.revision);
        ch[0] += 1000;
        rig.stage.process (ch, length - 1000);

        const int settled = (int) c.rate;
        EXPECT_NEAR (levelDbAt (out, c.probeHz, c.rate, settled) - levelDbAt (in, c.probeHz, c.rate, settled),
                     c.expectedDb, c.toleranceDb);
    }
}

TEST (InputStageGate, StaticGainFollowsTheLevelDownToTheRange)
{
    struct Case
    {
        float thresholdDb, rangeDb, levelBelowDb, expectedDb;
    };
    const Case cases[] {
        { -40, 18, -10, 0 },  { -40, 18, 0, 0 },    { -40, 18, 5, -5 },   { -40, 18, 10, -10 }, { -40, 18, 20, -18 },
        { -40, 18, 30, -18 }, { -80, 18, 10, -10 }, { -80, 18, 20, -18 }, { -40, 0, 20, 0 },    { -40, 40, 30, -30 },
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
        for (bool track : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "threshold " << c.thresholdDb << ", range " << c.rangeDb << ", level "
                                             << c.levelBelowDb << " dB below, track " << track);
            auto params = allOff();
            params.gateOn = true;
            params.gateThresh = c.thresholdDb;
            params.gateRange = c.rangeDb;
            Rig rig (rate, params);
            rig.stage.trackMode = track;

            const auto amplitude = (float) std::pow (10.0, (c.thresholdDb - c.levelBelowDb) / 20.0);
            const auto in = square (100.0, rate, (int) rate, amplitude, 0.1);
            const auto out = rig.run (in);
            const int delay = track ? 0 : rig.stage.lookaheadSamples();
            const int from = (int) (0.5 * rate);
            EXPECT_NEAR (rmsDb (out, from + delay, 9600) - rmsDb (in, from, 9600), c.expectedDb, 0.02);
        }
}

TEST (InputStageGate, ReleaseFollowsTheReleaseTime)
{
    // Below the threshold the gain follows the level, so a level decaying with the release
    // time constant tau falls 8.69 dB per tau: from -3 dB to -12 dB takes 1.036 tau.
    const double rate = 48000.0;
    for (float releaseMs : { 60.0f, 120.0f, 400.0f })
    {
        SCOPED_TRACE (testing::Message() << "release " << releaseMs << " ms");
        auto params = allOff();
        params.gateOn = true;
        params.gateThresh = -40.0f;
        params.gateRange = 40.0f;
        params.gateRelease = releaseMs;
        Rig rig (rate, params);

        const int half = (int) (0.5 * rate);
        const auto in =
            concat ({ square (100.0, rate, half, 0.02f, 0.1), square (100.0, rate, 2 * half, 0.00001f, 0.1) });
        const auto gains = rig.gateGains (in);

        auto firstBelow = [&] (double db)
        {
            for (int i = half; i < (int) gains.size(); ++i)
                if (toDb (gains[(size_t) i]) < db)
                    return i;
            return (int) gains.size();
        };
        const double seconds = (firstBelow (-12.0) - firstBelow (-3.0)) / rate;
        EXPECT_NEAR (seconds, 1.036 * releaseMs / 1000.0, 0.08 * releaseMs / 1000.0);
    }
}

TEST (InputStageGate, OpeningTimeDependsOnTheRevision)
{
    // From the range floor (-18 dB) to -1 dB: revision 2 opens with a 1 ms time constant
    // (2.08 ms), revision 1 by 0.003 per sample (693 samples, 14.4 ms).
    struct Case
    {
        int revision;
        double expectedMs, toleranceMs;
    };
    const double rate = 48000.0;
    for (const auto& c : { Case { 2, 2.08, 0.2 }, Case { 1, 14.44, 0.3 } })
    {
        SCOPED_TRACE (testing::Message() << "revision " << c.revision);
        auto params = allOff();
        params.gateOn = true;
        params.gateThresh = -40.0f;
        Rig rig (rate, params, c.revision);

        const int onset = (int) (0.5 * rate);
        const auto in = concat ({ square (100.0, rate, onset, 0.0001f, 0.1), square (100.0, rate, onset, 0.1f, 0.1) });
        const auto gains = rig.gateGains (in);
        ASSERT_NEAR (toDb (gains[(size_t) onset - 1]), -18.0, 0.01);

        int open = onset;
        while (open < (int) gains.size() && toDb (gains[(size_t) open]) < -1.0)
            ++open;
        EXPECT_NEAR ((open - onset) / rate * 1000.0, c.expectedMs, c.toleranceMs);
    }
}

TEST (InputStageLookahead, TheGateDelaysByTheLookaheadOnlyInMixMode)
{
    struct Case
    {
        double rate;
        bool gateOn, track;
        int delay;
    };
    const Case cases[] { { 48000, true, false, 240 }, { 44100, true, false, 221 }, { 96000, true, false, 480 },
                         { 48000, false, false, 0 },  { 48000, true, true, 0 },    { 44100, false, true, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, gate " << c.gateOn << ", track " << c.track);
        auto params = allOff();
        params.gateOn = c.gateOn;
        params.gateRange = 0.0f; // the gain stays 1: only the delay is left
        Rig rig (c.rate, params);
        rig.stage.trackMode = c.track;
        EXPECT_EQ (rig.stage.lookaheadSamples(), (int) std::lround (0.005 * c.rate));

        const auto in = sungVowel ({}, c.rate, (int) c.rate / 2);
        EXPECT_TRUE (isDelayedCopy (rig.run (in, 333), in, c.delay));
    }
}

TEST (InputStageLookahead, SwitchingTheGateOnFadesTheDelayIn)
{
    const double rate = 48000.0;
    auto params = allOff();
    params.gateRange = 0.0f;
    Rig rig (rate, params);

    const auto in = sungVowel ({}, rate, (int) rate);
    const int switchAt = 256 * 94;
    const auto out = rig.run (in, 256,
                              [&] (int end)
                              {
                                  if (end == switchAt)
                                      rig.stage.params.gateOn = true;
                              });

    EXPECT_TRUE (isDelayedCopy (Signal (out.begin(), out.begin() + switchAt), in, 0));
    const int faded = switchAt + 480;
    EXPECT_TRUE (isDelayedCopy (out, in, 240, faded));
    EXPECT_LE (largestStep (out, switchAt - 16, 520), largestStep (in) * 1.1f);
}

TEST (InputStageLookahead, ABurstAfterSilenceOpensInTime)
{
    // With the lookahead the gate is open when the burst's first sample leaves the stage;
    // without it (Track mode) the burst's first millisecond is cut.
    const double rate = 48000.0;
    const int onset = (int) (0.5 * rate);
    const auto in = concat ({ silence (onset), sine (1000.0, rate, onset, 0.3f) });
    for (bool track : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "track " << track);
        auto params = allOff();
        params.gateOn = true;
        params.gateThresh = -40.0f;
        params.gateRange = 30.0f;
        Rig rig (rate, params);
        rig.stage.trackMode = track;
        const auto out = rig.run (in);

        const int delay = track ? 0 : 240;
        const double onsetDb = rmsDb (out, onset + delay, 48) - rmsDb (in, onset, 48);
        if (track)
            EXPECT_LT (onsetDb, -4.0);
        else
            EXPECT_GT (onsetDb, -0.2);
        EXPECT_NEAR (rmsDb (out, onset + delay + 4800, 4800) - rmsDb (in, onset + 4800, 4800), 0.0, 1e-3);
    }
}

namespace
{
    // Two sung phrases with a breath between them, over a faint room noise: phrase (1 s),
    // pause, breath, pause, phrase (1 s).
    struct Phrases
    {
        Signal signal;
        int breathStart, breathLength, secondPhrase;
    };

    Phrases phrasesAround (const Signal& breath, double rate)
    {
        const int phrase = (int) rate, pause = (int) (0.2 * rate);
        Phrases p;
        p.breathStart = phrase + pause;
        p.breathLength = (int) breath.size();
        p.secondPhrase = p.breathStart + p.breathLength + pause;
        const auto voice = sungVowel ({}, rate, phrase);
        const auto gap = silence (pause);
        const auto dry = concat ({ voice, gap, breath, gap, voice });
        p.signal = mix (dry, whiteNoise ((int) dry.size(), 0.0002f, 3));
        return p;
    }
} // namespace

TEST (InputStageBreath, BreathsBetweenPhrasesAreReducedAndTheVoiceIsUntouched)
{
    enum Source
    {
        pink,
        white,
        tone
    };
    // A darker breath (1-4 kHz at least as strong as 4-10 kHz) is taken after 60 ms, any other
    // candidate noise after 250 ms; -1: the breath is never reduced.
    struct Case
    {
        const char* name;
        Source source;
        bool on;
        float amount, sensitivity;
        double rate;
        double expectedDb, onsetSeconds;
    };
    const double full = -14.0; // 10^(-14/20) is the deepest reduction
    const Case cases[] {
        { "pink, default amount", pink, true, 0.4f, 0.5f, 48000, toDb (0.6), 0.06 },
        { "pink, full amount", pink, true, 1.0f, 0.5f, 48000, full, 0.06 },
        { "pink, no amount", pink, true, 0.0f, 0.5f, 48000, 0.0, -1 },
        { "pink, switched off", pink, false, 0.4f, 0.5f, 48000, 0.0, -1 },
        { "pink, too loud for sensitivity 0", pink, true, 0.4f, 0.0f, 48000, 0.0, -1 },
        { "white (broadband rule)", white, true, 0.4f, 0.5f, 48000, toDb (0.6), 0.25 },
        { "a quiet tone is voiced", tone, true, 1.0f, 0.5f, 48000, 0.0, -1 },
        { "pink at 44.1 kHz", pink, true, 0.4f, 0.5f, 44100, toDb (0.6), 0.06 },
        { "pink at 96 kHz", pink, true, 0.4f, 0.5f, 96000, toDb (0.6), 0.06 },
        { "pink at 8 kHz", pink, true, 0.4f, 0.5f, 8000, toDb (0.6), 0.06 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The breath lies about 26 dB under the phrases (their level peak is about 0.1).
        const int length = (int) (0.7 * c.rate);
        Signal breath;
        if (c.source == pink)
            breath = pinkNoise (length, 0.02f, 4);
        else if (c.source == white)
            breath = whiteNoise (length, 0.008f, 4);
        else
            breath = sine (1000.0, c.rate, length, 0.006f);
        const auto p = phrasesAround (breath, c.rate);

        auto params = allOff();
        params.breathOn = c.on;
        params.breathAmt = c.amount;
        params.breathSens = c.sensitivity;
        Rig rig (c.rate, params);
        const int tick = (int) std::lround (c.rate / 1000.0);
        int reducedAt = -1;
        const auto out =
            rig.run (p.signal, tick,
                     [&] (int end)
                     {
                         const int t = end - p.breathStart;
                         if (reducedAt < 0 && t > 0 && t <= p.breathLength && rig.stage.readouts().breathGain < 1.0f)
                             reducedAt = t;
                     });
        if (c.onsetSeconds < 0.0)
            EXPECT_EQ (reducedAt, -1);
        else
            EXPECT_NEAR (reducedAt / c.rate, c.onsetSeconds, 0.003);

        // Settled: after the 250 ms broadband rule and the gain's fall.
        const int from = p.breathStart + (int) (0.35 * c.rate);
        const int to = p.breathStart + p.breathLength - (int) (0.02 * c.rate);
        EXPECT_NEAR (rmsGainDb (p.signal, out, from, to - from), c.expectedDb, 0.01);

        EXPECT_TRUE (isDelayedCopy (Signal (out.begin(), out.begin() + p.breathStart), p.signal, 0));
        EXPECT_TRUE (isDelayedCopy (out, p.signal, 0, p.secondPhrase));
    }
}

TEST (InputStageBreath, HissEndsABreathAndIsLeftAlone)
{
    // A dark breath turns into a hiss whose 4-10 kHz power is more than twice its 1-4 kHz
    // power: once the band powers (15 ms) show it for 10 ms the breath ends, and the hiss is
    // not reduced.
    const double rate = 48000.0;
    const int breathLength = (int) (0.4 * rate), hissLength = (int) (0.2 * rate);
    const auto p =
        phrasesAround (concat ({ pinkNoise (breathLength, 0.02f, 4), hiss (hissLength, 0.02f, rate) }), rate);

    auto params = allOff();
    params.breathOn = true;
    params.breathAmt = 1.0f;
    Rig rig (rate, params);
    const auto out = rig.run (p.signal);

    const int hissStart = p.breathStart + breathLength;
    EXPECT_NEAR (rmsGainDb (p.signal, out, hissStart - 9600, 9000), -14.0, 0.01);
    EXPECT_NEAR (rmsGainDb (p.signal, out, hissStart + 1920, hissLength - 1920), 0.0, 0.001);
}

TEST (InputStageBreath, LegacyEstimateReducesQuietNoiseOnly)
{
    // Revision 1: quiet passages rich above a one-pole low-pass are reduced toward
    // max(1 - amount, -14 dB x amount); the loud vowel is not.
    const double rate = 48000.0;
    const int second = (int) rate;
    const auto in = concat ({ sungVowel ({}, rate, second), whiteNoise (second, 0.01f, 8) });

    auto params = allOff();
    params.breathOn = true;
    Rig rig (rate, params, 1);
    const auto out = rig.run (in);
    EXPECT_NEAR (rmsGainDb (in, out, 9600, 28800), 0.0, 0.01);
    EXPECT_NEAR (rmsGainDb (in, out, second + 24000, 24000), toDb (0.6), 0.02);
}

TEST (InputStageCleanup, LowLevelsAreExpandedDownToTheAmount)
{
    // Below 0.003 of full scale the gain follows the level, but never below 1 - amount.
    struct Case
    {
        bool on;
        float amplitude, amount;
        double expectedDb;
    };
    const Case cases[] { { true, 0.001f, 0.3f, toDb (0.7) },
                         { true, 0.0024f, 0.3f, toDb (0.8) },
                         { true, 0.001f, 1.0f, toDb (1.0 / 3.0) },
                         { true, 0.01f, 0.3f, 0.0 },
                         { false, 0.001f, 0.3f, 0.0 } };
    for (int revision : { 1, 2 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "revision " << revision << ", amplitude " << c.amplitude << ", amount "
                                             << c.amount << ", on " << c.on);
            auto params = allOff();
            params.cleanOn = c.on;
            params.cleanAmt = c.amount;
            Rig rig (48000.0, params, revision);
            const auto in = square (100.0, 48000.0, 48000, c.amplitude, 0.1);
            EXPECT_NEAR (rmsGainDb (in, rig.run (in), 24000, 24000), c.expectedDb, 0.02);
        }
}

TEST (InputStage, MonoAndStereoAgreeWhateverTheBlockSizes)
{
    // Through phrases, a breath the detector takes and gate movement in the pauses: mono in
    // blocks of 512 equals stereo with the same signal on both sides in blocks of 1 to 700.
    const double rate = 48000.0;
    const auto p = phrasesAround (pinkNoise ((int) (0.5 * rate), 0.02f, 4), rate);
    auto params = allOff();
    params.inHpOn = params.gateOn = params.breathOn = params.cleanOn = true;
    params.gateThresh = -20.0f;

    for (int revision : { 1, 2 })
    {
        Rig mono (rate, params, revision, 1), stereo (rate, params, revision, 2);
        const auto monoOut = mono.run (p.signal);
        Signal left = p.signal, right = p.signal;
        runInBlocks ({ &left, &right }, randomBlocks (5, 97, 700),
                     [&stereo] (float* const* ch, int n) { stereo.stage.process (ch, n); });
        EXPECT_EQ (monoOut, left) << "revision " << revision;
        EXPECT_EQ (monoOut, right) << "revision " << revision;
    }
}

TEST (InputStage, OneSignalInBothChannelsGivesThePerSampleFormsOutput)
{
    // Phrases, breaths, silence and a faint floor, in both channels with the same bits, then
    // apart (the breath detector's filters part), then the same again but for a sample now and
    // then: the stretches give the per-sample form's output bit for bit, at the defaults and
    // with every section on.
    const double rate = 48000.0;
    auto length = [rate] (double seconds) { return (int) (seconds * rate); };
    const auto cycle = concat ({ sawtooth (180.0, rate, length (0.7), 0.3f), whiteNoise (length (0.3), 0.01f, 7),
                                 silence (length (0.15)), whiteNoise (length (0.15), 1e-6f, 9) });
    const auto [left, right] = partingChannels (cycle, 0.8f, 2);

    for (bool everySection : { false, true })
    {
        InputStage::StageParams params;
        params.gateOn = params.cleanOn = everySection;
        params.gateThresh = -20.0f;
        Signal out[2][2];
        for (bool reference : { false, true })
        {
            Rig rig (rate, params, 2, 2);
            rig.stage.referenceForm = reference;
            auto& [l, r] = out[reference ? 1 : 0];
            l = left;
            r = right;
            runInBlocks ({ &l, &r }, randomBlocks (5, 97, 700),
                         [&rig] (float* const* ch, int n) { rig.stage.process (ch, n); });
        }
        EXPECT_TRUE (out[0][0] == out[1][0]) << "left, every section " << everySection;
        EXPECT_TRUE (out[0][1] == out[1][1]) << "right, every section " << everySection;
    }
}

TEST (InputStage, OddSampleRatesAreSafe)
{
    auto params = allOff();
    params.gateOn = params.breathOn = params.cleanOn = params.inHpOn = true;

    // A rate that is not above 0 is taken as 48 kHz.
    for (double rate : { 0.0, -44100.0, std::nan ("") })
    {
        Rig rig (rate, params);
        EXPECT_EQ (rig.stage.lookaheadSamples(), 240) << rate;
    }

    // Below 100 Hz the lookahead rounds to 0 samples: the gate then simply adds no delay.
    auto gateOnly = allOff();
    gateOnly.gateOn = true;
    gateOnly.gateRange = 0.0f;
    Rig tiny (50.0, gateOnly);
    ASSERT_EQ (tiny.stage.lookaheadSamples(), 0);
    const auto in = whiteNoise (500, 0.3f);
    EXPECT_TRUE (isDelayedCopy (tiny.run (in, 7), in, 0));

    // Every section at very low and very high rates stays finite and stable.
    for (double rate : { 50.0, 1000.0, 8000.0, 11025.0, 384000.0 })
    {
        Rig rig (rate, params);
        const auto out = rig.run (mix (sungVowel ({}, rate, (int) rate), whiteNoise ((int) rate, 0.05f)));
        EXPECT_EQ (countNonFinite (out), 0) << rate;
        EXPECT_LT (peakAbs (out), 1.0f) << rate;
    }
}

TEST (InputStage, PreparingAgainAtTheSameRateOnlyClears)
{
    auto params = allOff();
    params.gateOn = params.breathOn = params.inHpOn = true;
    Rig rig (48000.0, params);
    const auto in = sungVowel ({}, 48000.0, 24000);
    const auto first = rig.run (in);

    ScopedRealtimeCheck check;
    rig.stage.prepare (48000.0, 1);
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (rig.run (in), first);
}

// The property suite runs the stage with every section on.
struct InputStageHarness : StageHarness
{
    InputStage stage;

    explicit InputStageHarness (int revision)
    {
        stage.setRevision (revision);
        stage.params.inHpOn = stage.params.gateOn = stage.params.breathOn = stage.params.cleanOn = true;
    }
    void prepare (double rate, int channels) override { stage.prepare (rate, channels); }
    void process (float* const* ch, int n) override { stage.process (ch, n); }
    int latency() const override { return stage.params.gateOn && ! stage.trackMode ? stage.lookaheadSamples() : 0; }
    void setAlternate (bool alt) override
    {
        auto& p = stage.params;
        p.inHpOn = p.gateOn = ! alt;
        p.inHpFreq = alt ? 150.0f : 80.0f;
        p.gateThresh = alt ? -30.0f : -55.0f;
        p.breathAmt = alt ? 0.8f : 0.4f;
        p.cleanAmt = alt ? 0.6f : 0.3f;
    }
};

std::unique_ptr<StageHarness> makeInputStageHarness()
{
    return std::make_unique<InputStageHarness> (2);
}
std::unique_ptr<StageHarness> makeLegacyInputStageHarness()
{
    return std::make_unique<InputStageHarness> (1);
}
} // namespace vlk::test
