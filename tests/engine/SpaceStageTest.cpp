// The space stage on audio: delay times, feedback, its limit and ducking; the reverb's decay
// per band, its tails and its resets; and its place in the property suite.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"
#include "support/Signals.h"

#include "engine/SpaceStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace vlk::test
{
namespace
{
    using engine::SpaceStage;

    // Both effects off, full mixes, no ducking, no pre-delay: each test switches on what it
    // measures.
    SpaceStage::StageParams quiet()
    {
        // Fields not set here, such as the delay time, room and decay, keep the defaults of
        // StageParams.
        SpaceStage::StageParams p;
        p.dlyOn = false;
        p.dlyFeedback = 0.0f;
        p.dlyTone = 0.0f;
        p.dlyMix = 1.0f;
        p.dlyDuck = 0.0f;
        p.revOn = false;
        p.revPreDelay = 0.0f;
        p.revWidth = 1.0f;
        p.revMix = 1.0f;
        p.revDuck = 0.0f;
        return p;
    }

    struct Output
    {
        Signal left, right;
    };

    // Runs the stage over a mono input fed to both channels; returns what it added.
    // `beforeBlock` may change the settings.
    Output wet (SpaceStage& stage, const Signal& input, int block = 512,
                const std::function<void (int)>& beforeBlock = {})
    {
        // Both channels start as copies of the input because the stage works in place.
        Output o { input, input };
        runInBlocks (
            { &o.left, &o.right }, block, [&stage] (float* const* ch, int n) { stage.process (ch, n); }, beforeBlock);
        // The stage adds its effects to the dry signal, so taking the input away leaves the
        // effects. Where the input is zero the subtraction is exact, which the tests for exact
        // zeros rely on.
        for (size_t i = 0; i < input.size(); ++i)
        {
            o.left[i] -= input[i];
            o.right[i] -= input[i];
        }
        return o;
    }

    // Settings and revision are in place before prepare runs. The tempo is not set here; a test
    // that needs one sets hostBpm on the returned stage before processing.
    std::unique_ptr<SpaceStage> prepared (const SpaceStage::StageParams& p, double rate = 48000.0, int revision = 2)
    {
        auto stage = std::make_unique<SpaceStage>();
        stage->params = p;
        stage->setRevision (revision);
        stage->prepare (rate, 2);
        return stage;
    }
} // namespace

TEST (SpaceStage, DelayTimesLandOnTheExactSample)
{
    struct Case
    {
        // 0 and 1 are fixed times that ignore the tempo, 2 to 5 last 1/2, 3/4, 1 and 2 beats, and
        // 6 takes freeMs.
        int sync;
        double bpm;
        float freeMs;
        double rate;
        double seconds;
    };
    // The beat lengths convert as beats x 60 / bpm: half a beat at 140 BPM is 30 / 140 s, or
    // 10285.7 samples at 48 kHz.
    const Case cases[] {
        { 4, 120.0, 250.0f, 48000.0, 0.5 },  // a quarter note at 120 BPM
        { 0, 120.0, 250.0f, 48000.0, 0.08 }, // Slap 80
        { 1, 97.0, 250.0f, 44100.0, 0.12 },  // Slap 120, tempo-free
        { 2, 140.0, 250.0f, 48000.0, 30.0 / 140.0 },
        { 3, 120.0, 250.0f, 44100.0, 0.375 }, // 1/8 dotted: 16537.5 samples
        { 5, 90.0, 250.0f, 96000.0, 4.0 / 3.0 },
        { 6, 120.0, 30.0f, 48000.0, 0.03 }, // the shortest free time
        { 6, 120.0, 437.0f, 48000.0, 0.437 },
        { 6, 120.0, 1200.0f, 48000.0, 1.2 },
    };
    for (const auto& c : cases)
    {
        auto p = quiet();
        p.dlyOn = true;
        p.dlySync = c.sync;
        p.dlyTimeMs = c.freeMs;
        auto stage = prepared (p, c.rate);
        stage->hostBpm = c.bpm;

        const int at = (int) c.rate; // after the mix has risen
        // One and a half seconds after the impulse hold the longest delay here, 4/3 s. Feedback is
        // 0, so there is a single echo and the peak marks the delay.
        const auto out = wet (*stage, impulse (at + (int) (1.5 * c.rate), at, 0.5f));
        // The peak index is a whole number, so half a sample is the least tolerance that admits a
        // delay of 16537.5 samples, whichever neighbour it lands on.
        EXPECT_NEAR (peakIndex (out.left) - at, c.seconds * c.rate, 0.5) << "sync " << c.sync << " at " << c.rate;
    }
}

TEST (SpaceStage, FeedbackOfAHalfMakesEachEchoSixDecibelsQuieter)
{
    auto p = quiet();
    p.dlyOn = true;
    p.dlySync = 0;
    p.dlyFeedback = 0.5f;
    auto stage = prepared (p);
    // The spacing is 80 ms at 48 kHz, the time that sync 0 gives.
    const int at = 48000, spacing = 3840;
    const auto out = wet (*stage, impulse (at + 8 * spacing, at, 0.5f));
    // The first echo has not yet been through the feedback gain, so the test compares neighbours
    // and not echo with impulse. The last pair is echoes 6 and 7, inside the 8 spacings of signal.
    for (int k = 1; k < 7; ++k)
    {
        const double step = 20.0 * std::log10 (std::abs (out.left[(size_t) (at + (k + 1) * spacing)]) /
                                               std::abs (out.left[(size_t) (at + k * spacing)]));
        EXPECT_NEAR (step, -6.02, 0.1) << "echo " << k;
    }
}

TEST (SpaceStage, FeedbackIsLimitedSoTheToneNeverMakesTheLoopGrow)
{
    // Feedback 0.9 through a tilt of +-2 dB would gain 1.13 per echo at the boosted end; the
    // ceiling holds it at 0.985. Flat, it stays 0.9.
    struct Case
    {
        float tone;
        // Tone -1 boosts the low end and +1 the high end, so each case probes the end where its
        // loop has the most gain.
        double probeHz;
        double expectedDbPerEcho;
    };
    // A loop gain of 0.985 loses only 0.13 dB per echo, against 0.92 dB at 0.9, so a limiter that
    // is missing or too strict shows clearly.
    const Case cases[] {
        { -1.0f, 20.0, 20.0 * std::log10 (0.985) },
        { 1.0f, 23000.0, 20.0 * std::log10 (0.985) },
        { 0.0f, 1000.0, 20.0 * std::log10 (0.9) },
    };
    for (const auto& c : cases)
    {
        auto p = quiet();
        p.dlyOn = true;
        p.dlySync = 0;
        p.dlyFeedback = 0.9f;
        p.dlyTone = c.tone;
        auto stage = prepared (p);
        const int at = 48000, spacing = 3840, echoes = 40;
        const auto out = wet (*stage, impulse (at + (echoes + 2) * spacing, at, 0.5f));

        double previous = 0.0, total = 0.0;
        for (int k = 1; k <= echoes; ++k)
        {
            // The window is one spacing long and centred on echo k, so it takes in what the tone
            // filter smears around that echo and none of its neighbours' peaks.
            const Signal echo (out.left.begin() + at + k * spacing - spacing / 2,
                               out.left.begin() + at + k * spacing + spacing / 2);
            const double level = responseDbAt (echo, c.probeHz, 48000.0);
            if (k > 1)
            {
                // Each echo has to be quieter than the one before it; the mean alone could hide
                // growth in part of the run.
                EXPECT_LT (level - previous, 0.0) << "tone " << c.tone << ", echo " << k;
                total += level - previous;
            }
            previous = level;
        }
        // The differences telescope, so this mean is the level of echo 40 minus that of echo 1,
        // divided by 39.
        EXPECT_NEAR (total / (echoes - 1), c.expectedDbPerEcho, 0.03) << "tone " << c.tone;
    }
}

TEST (SpaceStage, DuckingLowersTheDelayByItsDepthOnASteadyInput)
{
    struct Case
    {
        int revision;
        float duck;
        double expectedDb;
    };
    // Revision 2 ducks in decibels, 15 dB x amount, so a half gives 7.5 dB. Revision 1 at a half
    // is expected to halve the gain, -6.02 dB, which means its envelope has reached 1 on this
    // input.
    const Case cases[] {
        { 2, 1.0f, -15.0 },
        { 2, 0.5f, -7.5 },
        { 1, 0.5f, 20.0 * std::log10 (0.5) }, // the older law: gain 1 - envelope x amount
    };
    const double rate = 48000.0;
    // A square wave has constant magnitude, so the envelope that drives the ducking has no ripple
    // to blur the measured depth.
    const auto input = square (150.0, rate, (int) (3 * rate), 0.25f);
    for (const auto& c : cases)
    {
        // The same run without and with ducking; their difference cancels the level of the delay
        // itself.
        double level[2];
        for (int ducked = 0; ducked < 2; ++ducked)
        {
            auto p = quiet();
            p.dlyOn = true;
            p.dlySync = 0;
            p.dlyDuck = ducked ? c.duck : 0.0f;
            auto stage = prepared (p, rate, c.revision);
            // Only the third second is measured, after the mix and the envelope have settled.
            level[ducked] = rmsDb (wet (*stage, input).left, (int) (2 * rate), (int) rate);
        }
        EXPECT_NEAR (level[1] - level[0], c.expectedDb, 0.05) << "revision " << c.revision << ", duck " << c.duck;
    }
}

TEST (SpaceStage, ReverbDecayPerBandFollowsTheDecayLaw)
{
    // A Hall at 2 s and other rooms, measured by Schroeder integration in octave bands at the
    // band centres.
    struct Case
    {
        int space;
        float decay, tone;
    };
    const Case cases[] {
        { 3, 2.0f, 0.0f }, { 3, 2.0f, 0.6f }, { 1, 1.2f, -0.5f }, { 0, 1.0f, 0.0f }, { 4, 3.0f, 0.3f }
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        auto p = quiet();
        p.revOn = true;
        p.revSpace = c.space;
        p.revDecay = c.decay;
        p.revTone = c.tone;
        auto stage = prepared (p, rate);
        // The expected times come from the stage's own control data. This test therefore checks
        // that the audio follows the law, not that the law has particular values.
        const auto law = stage->reverbControl();

        const int at = (int) rate;
        // The signal runs 2.5 decay times past the impulse, 5 s for a 2 s room, so the decay fit
        // has enough tail to work on.
        const auto out = wet (*stage, impulse (at + (int) (2.5 * c.decay * rate), at, 0.5f));
        // Dropping the lead-in second makes the response start at the impulse.
        const Signal ir (out.left.begin() + at, out.left.end());
        const auto& centres = sorn::dsp::ShelfCascade<6>::bandCentresHz();
        for (int b = 0; b < 6; ++b)
        {
            const double rt = rt60Seconds (octaveBand (ir, centres[(size_t) b], rate), rate);
            // The outermost bands get 25 per cent and the inner ones 15: where the law says 2 s,
            // an inner band may measure 1.7 to 2.3 s.
            const double tolerance = b == 0 || b == 5 ? 0.25 : 0.15;
            EXPECT_NEAR (rt / law.decay[b], 1.0, tolerance)
                << "space " << c.space << ", tone " << c.tone << ", band " << b << ": " << rt << " s";
        }
    }
}

TEST (SpaceStage, TailsEndInExactZeros)
{
    auto p = quiet();
    p.revOn = true;
    p.revDecay = 0.4f;
    p.revSpace = 3;
    p.dlyOn = true;
    p.dlySync = 0;
    // At 0.35 an echo loses about 9 dB every 80 ms, some 680 dB over the 6 s between the end of
    // the voice and the check. A float reaches lower still, so decay alone would not give the
    // exact zeros asked for below.
    p.dlyFeedback = 0.35f;
    p.dlyTone = 0.5f;
    auto stage = prepared (p);
    const double rate = 48000.0;
    auto input = sungVowel ({}, rate, (int) (0.5 * rate));
    input.resize ((size_t) (8.0 * rate), 0.0f);
    const auto out = wet (*stage, input);
    // The voice ends at 0.5 s, so sound from 0.6 to 0.8 s is tail. Without this check a stage that
    // adds nothing would pass.
    EXPECT_GT (peakAbs (out.left, (int) (0.6 * rate), (int) (0.2 * rate)), 1e-3f);
    EXPECT_EQ (peakAbs (out.left, (int) (6.5 * rate)), 0.0f);
    EXPECT_EQ (peakAbs (out.right, (int) (6.5 * rate)), 0.0f);
    EXPECT_EQ (countSubnormal (out.left) + countSubnormal (out.right), 0);
}

TEST (SpaceStage, MaximumFeedbackWithTheLongestReverbStaysBoundedForAMinute)
{
    const double rate = 44100.0;
    for (float tone : { -1.0f, 1.0f })
    {
        auto p = quiet();
        p.dlyOn = true;
        p.dlySync = 2;
        p.dlyFeedback = 0.9f;
        p.dlyTone = tone;
        // The two passes cover both delay layouts: plain with the low end boosted, ping-pong with
        // the high end boosted.
        p.dlyPingPong = tone > 0.0f;
        p.revOn = true;
        p.revSpace = 3;
        p.revDecay = 8.0f;
        p.revTone = -1.0f;
        auto stage = prepared (p, rate);

        const int second = (int) rate;
        const auto voice = sungVowel ({}, rate, 4 * second);
        // One RMS level in dB for each second of the left output, with the dry voice still in it.
        Signal level;
        float peak = 0.0f;
        std::vector<float> left ((size_t) second), right ((size_t) second);
        for (int s = 0; s < 60; ++s)
        {
            // The four-second voice is looped, and the buffers are refilled each second because
            // process overwrites them.
            for (int i = 0; i < second; ++i)
                left[(size_t) i] = right[(size_t) i] = voice[(size_t) ((s % 4) * second + i)];
            // 441 divides 44100 exactly, so the 100 blocks cover the whole second.
            for (int pos = 0; pos < second; pos += 441)
            {
                float* ch[2] { left.data() + pos, right.data() + pos };
                stage->process (ch, 441);
            }
            ASSERT_EQ (countNonFinite (left) + countNonFinite (right), 0) << "second " << s;
            peak = std::max ({ peak, peakAbs (left), peakAbs (right) });
            level.push_back ((float) rmsDb (left));
        }
        // A loose ceiling in linear amplitude: it catches a runaway loop, while the comparison of
        // levels below catches slow growth.
        EXPECT_LT (peak, 40.0f) << "tone " << tone;
        // Settled after half a minute: the last ten seconds are no louder than the ten before.
        const float late = *std::max_element (level.end() - 10, level.end());
        // Ten seconds contain each second of the four-second loop at least twice, so both maxima
        // are taken over the same material.
        const float earlier = *std::max_element (level.end() - 20, level.end() - 10);
        EXPECT_LT (late, earlier + 1.0f) << "tone " << tone;
    }
}

TEST (SpaceStage, MonoAddsTheLeftSumsOnly)
{
    auto p = quiet();
    p.dlyOn = true;
    p.dlyFeedback = 0.4f;
    p.dlyPingPong = true;
    p.dlyDuck = 0.5f;
    p.revOn = true;
    p.revWidth = 0.5f;
    p.revDuck = 0.3f;
    auto stereo = prepared (p);
    // This stage is built by hand since prepared always asks for two channels. It keeps the
    // revision a new stage starts with, which has to sound like the revision 2 of the stereo one.
    auto mono = std::make_unique<SpaceStage>();
    mono->params = p;
    mono->prepare (48000.0, 1);

    const auto input = sungVowel ({}, 48000.0, 48000);
    Signal l = input, r = input, m = input;
    for (int pos = 0; pos < 48000; pos += 480)
    {
        float* ch[2] { l.data() + pos, r.data() + pos };
        stereo->process (ch, 480);
        float* one[1] { m.data() + pos };
        mono->process (one, 480);
    }
    // Equality is bit for bit: mono must get the left result, not a mix of both sides.
    EXPECT_EQ (m, l);
    // The two sides must differ, or the comparison above could not tell left from right.
    EXPECT_NE (l, r);
}

TEST (SpaceStage, ANonFiniteInputResetsTheStageAndNothingOfItComesBack)
{
    auto p = quiet();
    p.dlyOn = true;
    p.dlyFeedback = 0.6f;
    p.revOn = true;
    p.revSpace = 3;
    p.revDecay = 3.0f;
    const double rate = 48000.0;
    auto stage = prepared (p, rate);
    auto input = sungVowel ({}, rate, (int) (3 * rate));
    const int bad = (int) (0.3 * rate);
    input[(size_t) bad] = std::numeric_limits<float>::quiet_NaN();
    input[(size_t) bad + 1] = std::numeric_limits<float>::infinity();

    const auto out = wet (*stage, input, 512);
    // The bad samples sit at 14400 and 14401, in the block that starts at 14336. Non-finite output
    // is tolerated in that block only; from 14848 on the output must be finite.
    const int nextBlock = (bad / 512 + 1) * 512;
    EXPECT_EQ (countNonFinite (Signal (out.left.begin() + nextBlock, out.left.end())), 0);
    EXPECT_EQ (countNonFinite (Signal (out.right.begin() + nextBlock, out.right.end())), 0);
    // The tails after the reset come from the new input only, and they are there.
    EXPECT_GT (peakAbs (out.left, nextBlock + 24000, 4800), 1e-3f);
    // The meter value must recover too; a NaN that got into a running level would otherwise stay
    // there.
    EXPECT_TRUE (std::isfinite (stage->readouts().wetLevel));

    // With no new input after the bad samples, nothing at all follows the reset: the echoes
    // and the tail of the voice before them are gone with it.
    auto cutOff = input;
    // Filling starts two samples after bad, so the NaN and the infinity stay in place and still
    // trigger the reset.
    std::fill (cutOff.begin() + bad + 2, cutOff.end(), 0.0f);
    auto second = prepared (p, rate);
    const auto after = wet (*second, cutOff, 512);
    // The 100 ms before the bad samples must carry effect sound, which gives the reset something
    // to remove.
    EXPECT_GT (peakAbs (after.left, bad - 4800, 4800), 1e-3f) << "a tail was there before";
    EXPECT_EQ (peakAbs (after.left, nextBlock), 0.0f);
    EXPECT_EQ (peakAbs (after.right, nextBlock), 0.0f);
}

TEST (SpaceStage, RoomAndTimeChangesGiveTheSameOutputForAnyBlockSplit)
{
    const double rate = 48000.0;
    const auto input = sungVowel ({}, rate, (int) (2 * rate));
    auto run = [&] (std::vector<int> blocks)
    {
        auto p = quiet();
        p.dlyOn = true;
        p.dlyFeedback = 0.4f;
        p.revOn = true;
        p.revSpace = 3;
        p.revDecay = 2.0f;
        auto stage = prepared (p, rate);
        Signal l = input, r = input;
        // Called with the position of a block's start, so a change happens only if some block
        // begins exactly there.
        const auto changeAt = [&] (int pos)
        {
            if (pos == 24000)
            {
                stage->params.revSpace = 1; // Hall to Plate: fade out, swap, fade in
                stage->params.dlySync = 2;
            }
            if (pos == 60000)
                stage->params.revSpace = 4;
        };
        // The last argument makes blocks break at the two change positions. Blocks of 4096 would
        // otherwise step over 24000 and 60000, and the runs would not change settings at the same
        // sample.
        runInBlocks ({ &l, &r }, blocks, [&stage] (float* const* ch, int n) { stage->process (ch, n); }, changeAt, {},
                     { 24000, 60000 });
        return std::make_pair (l, r);
    };

    const auto whole = run ({ 4096 });
    for (const auto& split : { std::vector<int> { 1 }, std::vector<int> { 64 }, randomBlocks (17, 50, 900) })
    {
        // Each split gets a freshly prepared stage, so no state carries over from the run before.
        const auto other = run (split);
        ASSERT_EQ (other.first, whole.first) << "first block " << split.front();
        ASSERT_EQ (other.second, whole.second) << "first block " << split.front();
    }
}

TEST (SpaceStage, ARoomChangeFadesTheReverbOutAndBackIn)
{
    const double rate = 48000.0;
    auto p = quiet();
    p.revOn = true;
    p.revSpace = 3;
    auto stage = prepared (p, rate);
    // Steady noise holds the reverb at an even level, so a dip can only come from the room change.
    const auto input = pinkNoise ((int) (2 * rate), 0.3f, 4);
    // The change at 48000 is the start of block 100 of 480 samples, so the callback sees it. The
    // fade takes 1440 samples.
    const int change = (int) rate, fade = (int) (0.03 * rate);

    const auto o = wet (*stage, input, 480,
                        [&] (int pos)
                        {
                            if (pos == change)
                                stage->params.revSpace = 0;
                        });
    // Silent for a moment at the swap, full again 30 ms later.
    EXPECT_LT (peakAbs (o.left, change + fade - 2, 4), 0.02f * peakAbs (o.left, change - 4800, 4800));
    // Measured 300 ms after the change, when the new room has had time to fill. Rooms may differ
    // in loudness, hence the 10 dB of room.
    EXPECT_GT (rmsDb (o.left, change + (int) (0.3 * rate), 4800), rmsDb (o.left, change - 4800, 4800) - 10.0);
}

TEST (SpaceStage, RevisionOneLoadsItsRoomThroughTheFade)
{
    auto p = quiet();
    p.revOn = true;
    p.revSpace = 2;
    p.dlyOn = true;
    p.dlyDuck = 0.7f;
    auto stage = prepared (p, 48000.0, 1);
    const auto out = wet (*stage, sungVowel ({}, 48000.0, 96000));
    EXPECT_EQ (countNonFinite (out.left) + countNonFinite (out.right), 0);
    // From one second on the effects must be audible, so a room that was never loaded or a fade
    // that stayed shut does not pass as merely finite.
    EXPECT_GT (rmsDb (out.left, 48000), -60.0);
}

// The property suite drives the stage with delay and reverb on.
struct SpaceHarness : StageHarness
{
    SpaceStage stage;
    SpaceHarness()
    {
        // Set in the constructor, so the settings are there before the suite calls prepare.
        stage.params.dlyOn = true;
        stage.params.dlyMix = 0.3f;
        stage.params.revOn = true;
        stage.params.revMix = 0.3f;
        stage.params.revSpace = 3;
        stage.params.revDecay = 1.6f;
    }
    void prepare (double rate, int channels) override { stage.prepare (rate, channels); }
    void process (float* const* ch, int n) override { stage.process (ch, n); }
    // A reverb's largest output sample is somewhere in its tail, not at a delay.
    bool delayMeasurable() const override { return false; }
    // Changes the room, its decay, the delay time and the feedback at once while audio runs. The
    // suite requires both a bounded step and an output that differs from the unchanged settings.
    void setAlternate (bool alt) override
    {
        stage.params.revSpace = alt ? 1 : 3;
        stage.params.revDecay = alt ? 0.5f : 1.6f;
        stage.params.dlySync = alt ? 2 : 4;
        stage.params.dlyFeedback = alt ? 0.6f : 0.35f;
    }
};

// Has to stay outside the anonymous namespace: StageHarness.h declares it, and the stage table in
// StagePropertyTest.cpp links to it.
std::unique_ptr<StageHarness> makeSpaceHarness()
{
    return std::make_unique<SpaceHarness>();
}
} // namespace vlk::test
