// The two compressor units and their static curves, measured on audio.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"

#include "engine/VelkorEngine.h"
#include "engine/comp/GainComputer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vlk::test
{
namespace
{
    using engine::CompressStage;
    using engine::VelkorEngine;

    constexpr double kRate = 48000.0;

    Signal constant (float value, int length)
    {
        return Signal ((size_t) length, value);
    }

    // One unit on with the given settings (side-chain filter off), the other unit off.
    CompressStage oneUnit (int unit, const CompressStage::StageParams& p, int revision = 2, int channels = 1)
    {
        CompressStage stage;
        stage.revision = revision;
        stage.prepare (kRate, channels);
        stage.params[(size_t) unit] = p;
        stage.params[(size_t) unit].scHp = 20.0f;
        stage.params[(size_t) (1 - unit)].on = false;
        return stage;
    }

    CompressStage::StageParams automatic (float amount, float speed = 0.5f)
    {
        CompressStage::StageParams p;
        p.amount = amount;
        p.speed = speed;
        return p;
    }

    CompressStage::StageParams manual (float threshDb, float ratio, float kneeDb, float attackMs = 1.0f,
                                       float releaseMs = 120.0f)
    {
        CompressStage::StageParams p;
        p.manual = true;
        p.thresh = threshDb;
        p.ratio = ratio;
        p.knee = kneeDb;
        p.attack = attackMs;
        p.release = releaseMs;
        return p;
    }

    void run (CompressStage& stage, const std::vector<Signal*>& channels, int block,
              const std::function<void (int)>& beforeBlock = {}, const std::function<void (int)>& afterBlock = {})
    {
        runInBlocks (
            channels, block, [&stage] (float* const* ch, int n) { VelkorEngine::runCompress (stage, ch, n); },
            beforeBlock, afterBlock);
    }

    Signal runMono (CompressStage& stage, Signal x, int block = 256, const std::function<void (int)>& beforeBlock = {})
    {
        run (stage, { &x }, block, beforeBlock);
        return x;
    }

    // Gain in dB of each 1 ms cycle of a 1 kHz sine: peak out over peak in.
    std::vector<double> cycleGainsDb (const Signal& in, const Signal& out, int from, int cycles)
    {
        std::vector<double> g;
        for (int c = 0; c < cycles; ++c)
        {
            const int at = from + c * 48;
            g.push_back (toDb (peakAbs (out, at, 48) / peakAbs (in, at, 48)));
        }
        return g;
    }

    // Milliseconds from the step until a per-cycle gain curve has covered 63.2 % of its way
    // to endDb, interpolated between cycles (each cycle's peak comes 0.25 ms into it).
    double timeConstantMs (const std::vector<double>& gainsDb, double endDb)
    {
        const double start = gainsDb.front();
        const double mark = start + (endDb - start) * (1.0 - std::exp (-1.0));
        for (size_t i = 1; i < gainsDb.size(); ++i)
            if ((gainsDb[i] - mark) * (gainsDb[i - 1] - mark) <= 0.0)
                return (double) (i - 1) + (mark - gainsDb[i - 1]) / (gainsDb[i] - gainsDb[i - 1]) + 0.25;
        return -1.0;
    }
} // namespace

TEST (GainComputer, CurvesGiveTheirStatedGains)
{
    struct Case
    {
        comp::Mode mode;
        float level, thresh, ratio, knee;
        float expected;
    };
    const Case cases[] {
        { comp::fet, -10, 0, 0, 0, -7.5f },     // 10 dB over -20 at 4:1
        { comp::fet, -20, 0, 0, 0, -0.28125f }, // the middle of the 3 dB knee
        { comp::fet, -21.6f, 0, 0, 0, 0.0f },   // below the knee
        { comp::opto, -20, 0, 0, 0, 0.0f },     // below the 12 dB knee around -10
        { comp::opto, -10, 0, 0, 0, -0.75f },   // knee middle at 2:1
        { comp::opto, 10, 0, 0, 0, -14.6154f }, // 20 over: ratio 2 + 60 / 35
        { comp::manual, -14, -24, 1.5f, 0, -3.3333f },
        { comp::manual, -24.001f, -24, 4, 0, 0.0f }, // hard knee
        { comp::manual, -6, -24, 4, 0, -13.5f },
        { comp::manual, -24, -24, 4, 6, -0.5625f },
        { comp::manual, 0, -24, 1.0f, 0, -0.0024f }, // ratio held at 1.0001
    };
    for (const auto& c : cases)
        EXPECT_NEAR (comp::computeGainDb (c.mode, c.level, c.thresh, c.ratio, c.knee), c.expected, 1e-3)
            << "mode " << c.mode << " at " << c.level << " dB";
}

TEST (GainComputer, CurvesNeverBoostAndNeverTurnTheLevelDown)
{
    struct Setting
    {
        comp::Mode mode;
        float thresh, ratio, knee;
    };
    for (const auto& s :
         { Setting { comp::fet, 0, 0, 0 }, Setting { comp::opto, 0, 0, 0 }, Setting { comp::manual, -30, 20, 24 },
           Setting { comp::manual, -10, 1.5f, 0 }, Setting { comp::manual, -40, 4, 0.005f } })
    {
        float previousOut = -1e9f;
        for (float level = -100.0f; level <= 40.0f; level += 0.05f)
        {
            const float g = comp::computeGainDb (s.mode, level, s.thresh, s.ratio, s.knee);
            ASSERT_LE (g, 0.0f) << "mode " << s.mode << " at " << level;
            ASSERT_GE (level + g, previousOut - 1e-4f) << "mode " << s.mode << " at " << level;
            previousOut = level + g;
        }
    }
}

TEST (CompressStage, HeldLevelsSettleOnTheStaticCurves)
{
    struct Case
    {
        const char* what;
        int unit, revision;
        CompressStage::StageParams p;
        float inputDb;
        double gainChangeDb, outputDb;
    };
    const Case cases[] {
        // Amount 0.35: drive 6.3 dB, makeup -4.1 dB; the detector sees -10 dB.
        { "FET automatic", 0, 2, automatic (0.35f), -16.3f, -7.5, -16.3 + 6.3 - 7.5 - 4.095 },
        { "FET automatic, legacy law", 0, 1, automatic (0.35f), -16.3f, -7.5, -16.3 + 6.3 - 7.5 - 4.095 },
        { "Opto at amount 0 leaves -20 dB alone", 1, 2, automatic (0.0f), -20.0f, 0.0, -20.0 },
        // Amount 1: 30 dB more in the side chain, 4 dB of makeup.
        { "Opto at amount 1", 1, 2, automatic (1.0f), -20.0f, -14.615, -20.0 - 14.615 + 4.0 },
        { "manual FET unit, 4:1 hard knee", 0, 2, manual (-24, 4, 0), -6.0f, -13.5, -19.5 },
        { "manual Opto unit, 1.5:1", 1, 2, manual (-24, 1.5f, 0), -14.0f, -3.333, -17.333 },
        { "manual, legacy law", 0, 1, manual (-24, 4, 0), -6.0f, -13.5, -19.5 },
    };
    for (const auto& c : cases)
    {
        auto stage = oneUnit (c.unit, c.p, c.revision);
        const auto out = runMono (stage, constant ((float) std::pow (10.0, c.inputDb / 20.0), (int) kRate * 2));
        EXPECT_NEAR (stage.readouts().gainChangeDb[(size_t) c.unit], c.gainChangeDb, 0.05) << c.what;
        EXPECT_NEAR (toDb (std::abs (out.back())), c.outputDb, 0.3) << c.what;
        EXPECT_EQ (stage.readouts().gainChangeDb[(size_t) (1 - c.unit)], 0.0f) << c.what;
    }
}

TEST (CompressStage, AManualSettingBringsASteadySineToItsStaticLevel)
{
    // -6 dB peak, 18 dB over a -24 dB threshold at 4:1: 13.5 dB down.
    for (int unit : { 0, 1 })
    {
        auto stage = oneUnit (unit, manual (-24, 4, 0));
        const auto in = sine (1000.0, kRate, (int) kRate, 0.5f);
        const auto out = runMono (stage, in);
        EXPECT_NEAR (levelDbAt (out, 1000.0, kRate, 24000), -6.02 - 13.5, 0.5) << "unit " << unit;
    }
}

TEST (CompressStage, AttackAndReleaseFollowTheirTimes)
{
    // 1 kHz at -40 dB (under the threshold), 0.5 s at -6 dB (13.5 dB of reduction), then
    // -40 dB again.
    const int stepUp = 4800, stepDown = stepUp + 24000;
    auto in = sine (1000.0, kRate, (int) kRate * 2, 0.01f);
    for (int i = stepUp; i < stepDown; ++i)
        in[(size_t) i] *= 50.0f;

    for (int unit : { 0, 1 })
    {
        auto stage = oneUnit (unit, manual (-24, 4, 0, 10.0f, 200.0f));
        const auto out = runMono (stage, in);
        const double attack = timeConstantMs (cycleGainsDb (in, out, stepUp, 100), -13.5);
        const double release = timeConstantMs (cycleGainsDb (in, out, stepDown, 600), 0.0);
        EXPECT_NEAR (attack, 10.0, 2.0) << "unit " << unit;
        EXPECT_NEAR (release, 200.0, 40.0) << "unit " << unit; // the attack smoothing adds some 10 ms
    }
}

TEST (CompressStage, BlendZeroIsTheInputBitForBit)
{
    const auto in = sungVowel ({}, kRate, (int) kRate);
    CompressStage stage;
    stage.prepare (kRate, 1);
    for (auto& p : stage.params)
        p.blend = 0.0f;
    stage.params[0].amount = 1.0f;
    const auto out = runMono (stage, in);
    EXPECT_EQ (out, in);
    EXPECT_LT (stage.readouts().gainChangeDb[0], -1.0f) << "the detector and meter still run";
}

TEST (CompressStage, TogglingAUnitOrItsModeMakesNoClick)
{
    const auto in = sine (200.0, kRate, (int) kRate * 2, 0.5f);
    CompressStage stage;
    stage.prepare (kRate, 1);
    stage.params[0].amount = 1.0f;
    stage.params[1].amount = 1.0f;
    auto& p = stage.params;
    const auto out = runMono (stage, in, 256,
                              [&] (int pos)
                              {
                                  const int block = pos / 256;
                                  if (block == 40)
                                      p[0].on = false;
                                  if (block == 80)
                                      p[0].on = true;
                                  if (block == 120)
                                      p[1].manual = true;
                                  if (block == 122)
                                      p[1].manual = false; // back while the lanes still cross
                                  if (block == 160)
                                      p[1].on = false;
                                  if (block == 162)
                                      p[1].on = true; // on again while fading out
                                  if (block == 200)
                                      p[0].manual = true;
                                  if (block == 240)
                                      p[0].blend = 0.3f;
                                  if (block == 280)
                                      p[1].amount = 0.2f;
                              });
    // From 0.1 s on, once the units hold the sine's level.
    EXPECT_LE (largestStep (out, 4800), largestStep (in) + 0.01f);
}

TEST (CompressStage, SwitchingOnPrimesTheDetectorWhileTheAudioPassesDry)
{
    // Opto automatic at speed 0.3: attack 10 ms, legacy law: 5 attack times, at most 40 ms.
    // FET automatic at speed 0.7: attack 61 us, current law: 3 attack times.
    struct Case
    {
        int unit;
        int drySamples;
    };
    const int fetDry = (int) std::lround (3 * std::pow (40.0, 0.3) * 0.00002 * kRate);
    for (const auto& c : { Case { 1, 1920 }, Case { 0, fetDry } })
    {
        CompressStage stage;
        stage.prepare (kRate, 1);
        stage.params[(size_t) (1 - c.unit)].on = false;
        stage.params[(size_t) c.unit].on = false;
        stage.params[(size_t) c.unit].amount = 1.0f;
        const auto in = sine (220.0, kRate, (int) kRate, 0.5f);
        const int onAt = 2560;
        const auto out = runMono (stage, in, 256,
                                  [&] (int pos)
                                  {
                                      if (pos == onAt)
                                          stage.params[(size_t) c.unit].on = true;
                                  });
        EXPECT_TRUE (std::equal (in.begin(), in.begin() + onAt + c.drySamples, out.begin())) << "unit " << c.unit;
        const auto firstWet = (size_t) (onAt + c.drySamples);
        EXPECT_NE (in[firstWet], out[firstWet]) << "unit " << c.unit;
    }
}

TEST (CompressStage, TheSideChainFilterKeepsLowsFromKeying)
{
    struct Case
    {
        float scHp;
        bool keys;
    };
    for (const auto& c : { Case { 20.0f, true }, Case { 21.5f, true }, Case { 500.0f, false } })
    {
        auto stage = oneUnit (0, manual (-30, 4, 0));
        stage.params[0].scHp = c.scHp;
        runMono (stage, sine (50.0, kRate, (int) kRate, 0.5f));
        const float gr = stage.readouts().gainChangeDb[0];
        if (c.keys)
            EXPECT_LT (gr, -15.0f) << c.scHp << " Hz";
        else
            EXPECT_GT (gr, -1.0f) << c.scHp << " Hz";
    }
}

TEST (CompressStage, StereoAndMonoFollowASettingChangeAtTheSamePace)
{
    // A threshold move ramps over 20 ms, counted in frames: both channel layouts land together.
    const int n = 9600;
    auto mono = oneUnit (0, manual (0, 4, 0, 0.1f, 120.0f), 2, 1);
    auto stereo = oneUnit (0, manual (0, 4, 0, 0.1f, 120.0f), 2, 2);
    const auto in = constant (0.25f, n);
    auto monoOut = in;
    auto left = in, right = in;
    auto move = [] (CompressStage& s)
    {
        return [&s] (int pos)
        {
            if (pos == 2400)
                s.params[0].thresh = -30.0f;
        };
    };
    run (mono, { &monoOut }, 240, move (mono));
    run (stereo, { &left, &right }, 240, move (stereo));
    EXPECT_EQ (monoOut, left);
    EXPECT_EQ (left, right);
    // Half-way through the ramp the threshold is near -15 dB: about 0.75 x 3 dB of reduction.
    EXPECT_NEAR (toDb (monoOut[2400 + 480] / 0.25f), -0.75 * (-12.04 + 15.0), 0.3);
}

TEST (CompressStage, TheFetUnitAddsEvenHarmonics)
{
    auto stage = oneUnit (0, automatic (1.0f));
    const auto in = sine (500.0, kRate, (int) kRate, 0.3f);
    const auto out = runMono (stage, in);
    const double second = levelDbAt (out, 1000.0, kRate, 24000) - levelDbAt (out, 500.0, kRate, 24000);
    EXPECT_GT (second, -60.0);
    EXPECT_LT (second, -20.0);
}

TEST (CompressStage, ARevisionChangeRedesignsTheSideChainFilter)
{
    // Opto automatic uses the legacy detector at both revisions; only the side-chain section
    // changes, from Q 0.707 to Q 0.502: 3 dB less of a 500 Hz tone at a 500 Hz corner.
    VelkorEngine engine;
    engine.prepare (kRate, 256, 1);
    auto& stage = engine.compress;
    stage.params[0].on = false;
    stage.params[1].amount = 1.0f;
    stage.params[1].scHp = 500.0f;
    float before = 0.0f;
    runMono (stage, sine (500.0, kRate, (int) kRate * 2, 0.05f), 256,
             [&] (int pos)
             {
                 if (pos == 256 * 187)
                 {
                     before = stage.readouts().gainChangeDb[1];
                     engine.setDspRevision (1);
                 }
             });
    EXPECT_LT (before, -3.0f);
    EXPECT_GT (stage.readouts().gainChangeDb[1], before + 1.0f);
}

TEST (CompressStage, OneSignalInBothChannelsGivesTheFrameByFrameFormsOutput)
{
    // Phrases, loud bursts, silence and a faint floor in both channels with the same bits, then
    // apart, then the same bits again while the side-chain filters still hold different states,
    // then apart a sample now and then: the steady runs give the frame-by-frame form's output
    // and readouts bit for bit, at both revisions, with the side-chain filters on and off.
    auto length = [] (double seconds) { return (int) (seconds * kRate); };
    const auto cycle = concat ({ sawtooth (180.0, kRate, length (0.6), 0.3f), whiteNoise (length (0.2), 0.6f, 7),
                                 silence (length (0.15)), whiteNoise (length (0.15), 1e-6f, 9) });
    const auto [left, right] = partingChannels (cycle, 0.8f, 3);

    for (int revision : { 1, 2 })
        for (float scHp : { 100.0f, 20.0f })
        {
            Signal out[2][2];
            std::vector<float> meters[2];
            for (bool reference : { false, true })
            {
                CompressStage stage;
                stage.revision = revision;
                stage.referenceForm = reference;
                stage.prepare (kRate, 2);
                for (auto& p : stage.params)
                {
                    p.amount = 0.8f;
                    p.scHp = scHp;
                }
                auto& [l, r] = out[reference ? 1 : 0];
                l = left;
                r = right;
                auto& m = meters[reference ? 1 : 0];
                runInBlocks (
                    { &l, &r }, randomBlocks (5, 97, 700),
                    [&stage] (float* const* ch, int n) { VelkorEngine::runCompress (stage, ch, n); }, {},
                    [&stage, &m] (int)
                    {
                        for (float g : stage.readouts().gainChangeDb)
                            m.push_back (g);
                    });
            }
            const auto label = "revision " + std::to_string (revision) + ", side chain " + std::to_string (scHp);
            EXPECT_TRUE (out[0][0] == out[1][0]) << "left, " << label;
            EXPECT_TRUE (out[0][1] == out[1][1]) << "right, " << label;
            EXPECT_TRUE (meters[0] == meters[1]) << "readouts, " << label;
            EXPECT_LT (*std::min_element (meters[0].begin(), meters[0].end()), -3.0f) << label;
        }
}

// Both units on and compressing, for the property suite.
struct CompressHarness : StageHarness
{
    CompressStage stage;
    void prepare (double rate, int channels) override
    {
        stage.prepare (rate, channels);
        stage.params[0].amount = 0.8f;
        stage.params[1].amount = 0.8f;
    }
    void process (float* const* ch, int n) override { VelkorEngine::runCompress (stage, ch, n); }
    void setAlternate (bool alt) override
    {
        stage.params[0].manual = alt;
        stage.params[0].thresh = alt ? -30.0f : -24.0f;
        stage.params[1].amount = alt ? 0.2f : 0.8f;
        stage.params[1].blend = alt ? 0.5f : 1.0f;
        stage.params[1].scHp = alt ? 300.0f : 100.0f;
    }
};

std::unique_ptr<StageHarness> makeCompressHarness()
{
    return std::make_unique<CompressHarness>();
}
} // namespace vlk::test
