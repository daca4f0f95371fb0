// The shape stage: EQ bands, de-harsh and de-esser, measured on audio.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"

#include "engine/VelkorEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vlk::test
{
namespace
{
    using engine::ShapeStage;
    using engine::VelkorEngine;

    constexpr double kRate = 48000.0;

    ShapeStage::StageParams eqOnly()
    {
        ShapeStage::StageParams p;
        p.dhOn = false;
        p.deOn = false;
        return p;
    }

    void run (ShapeStage& stage, const std::vector<Signal*>& channels, int block,
              const std::function<void (int)>& beforeBlock = {}, const std::function<void (int)>& afterBlock = {})
    {
        runInBlocks (
            channels, block, [&stage] (float* const* ch, int n) { VelkorEngine::runShape (stage, ch, n); }, beforeBlock,
            afterBlock);
    }

    Signal runMono (ShapeStage& stage, Signal x, int block = 256, const std::function<void (int)>& beforeBlock = {},
                    const std::function<void (int)>& afterBlock = {})
    {
        run (stage, { &x }, block, beforeBlock, afterBlock);
        return x;
    }

    double gainDbAt (const Signal& in, const Signal& out, double freq, int start, int length = -1)
    {
        return levelDbAt (out, freq, kRate, start, length) - levelDbAt (in, freq, kRate, start, length);
    }
} // namespace

TEST (ShapeStage, EqBandsMeasureAsDesigned)
{
    struct Case
    {
        const char* what;
        int band, type, revision;
        float freq, gainDb, q;
        double at, expectedDb, tolerance;
    };
    // Bells peak at their gain; shelves pass half their gain at the corner; a cut section
    // passes its Q (in dB) at the corner.
    const Case cases[] {
        { "bell +6 dB at 1 kHz", 2, 0, 2, 1000, 6, 0.9f, 1000, 6.0, 0.05 },
        { "bell -12 dB at 350 Hz", 1, 0, 2, 350, -12, 2.0f, 350, -12.0, 0.05 },
        { "bell +6 dB at 1 kHz, off its centre", 2, 0, 2, 1000, 6, 0.9f, 100, 0.1, 0.1 },
        { "band 1 bell", 0, 1, 2, 200, 6, 0.9f, 200, 6.0, 0.05 },
        { "low shelf +6 dB at its corner", 0, 0, 2, 120, 6, 0.9f, 120, 3.0, 0.05 },
        { "low shelf +6 dB far below", 0, 0, 2, 120, 6, 0.9f, 25, 6.0, 0.2 },
        { "high shelf -6 dB at its corner", 4, 0, 2, 8000, -6, 0.9f, 8000, -3.0, 0.05 },
        { "high-pass Q 0.707", 0, 2, 2, 200, 0, 0.707f, 200, -3.01, 0.05 },
        { "high-pass an octave down", 0, 2, 2, 200, 0, 0.707f, 100, -12.30, 0.1 },
        { "high-pass keeps its own Q", 0, 2, 2, 200, 0, 3.0f, 200, 9.54, 0.05 },
        { "legacy high-pass ignores Q", 0, 2, 1, 200, 0, 3.0f, 200, -5.98, 0.05 },
        { "low-pass Q 0.707", 4, 2, 2, 5000, 0, 0.707f, 5000, -3.01, 0.05 },
    };
    for (const auto& c : cases)
    {
        ShapeStage stage;
        stage.revision = c.revision;
        stage.prepare (kRate, 1);
        stage.params = eqOnly();
        stage.params.eqOn[(size_t) c.band] = true;
        stage.params.eqFreq[(size_t) c.band] = c.freq;
        stage.params.eqGain[(size_t) c.band] = c.gainDb;
        stage.params.eqQ[(size_t) c.band] = c.q;
        (c.band == 0 ? stage.params.eq1Type : stage.params.eq5Type) = c.type;

        const auto in = sine (c.at, kRate, (int) kRate, 0.25f);
        const auto out = runMono (stage, in);
        EXPECT_NEAR (gainDbAt (in, out, c.at, (int) kRate / 2), c.expectedDb, c.tolerance) << c.what;
    }
}

TEST (ShapeStage, ARevisionChangeRedesignsACutBandInPlace)
{
    VelkorEngine engine;
    engine.prepare (kRate, 256, 1);
    auto& stage = engine.shape;
    stage.params = eqOnly();
    stage.params.eqOn[0] = true;
    stage.params.eq1Type = 2;
    stage.params.eqFreq[0] = 200.0f;
    stage.params.eqQ[0] = 3.0f;

    const auto in = sine (200.0, kRate, (int) kRate, 0.25f);
    const auto out = runMono (stage, in, 256,
                              [&] (int pos)
                              {
                                  if (pos == 256 * 94)
                                      engine.setDspRevision (1);
                              });
    EXPECT_NEAR (gainDbAt (in, out, 200.0, 4800, 12000), 9.54, 0.05);
    EXPECT_NEAR (gainDbAt (in, out, 200.0, 36000), -5.98, 0.05);
}

TEST (ShapeStage, SwitchingAndGlidingMakeNoStep)
{
    // A 100 Hz sine at 0.25 steps by 0.0033 per sample, and by 0.013 with 12 dB of boost;
    // every change below fades or glides (a jump would step by 0.2 or more).
    const auto in = sine (100.0, kRate, (int) kRate * 3, 0.25f);
    ShapeStage stage;
    stage.prepare (kRate, 1);
    stage.params = eqOnly();
    stage.params.eqOn = { true, true, false, false, true };
    stage.params.eqGain = { 6.0f, 6.0f, 0.0f, 0.0f, 0.0f };
    stage.params.eqFreq[1] = 100.0f;

    auto& p = stage.params;
    const std::vector<std::pair<int, std::function<void()>>> changes {
        { 4800, [&] { p.eq1Type = 2; } },  // shelf to cut
        { 12000, [&] { p.eq1Type = 1; } }, // cut to bell
        { 19200,
          [&]
          {
              p.eqOn[2] = true;
              p.eqFreq[2] = 100.0f;
              p.eqGain[2] = 6.0f;
          } },
        { 28800, [&] { p.eqFreq[1] = 1000.0f; } }, // glide away
        { 48000, [&] { p.eqGain[0] = -12.0f; } },  // gain glide
        { 60000, [&] { p.eqOn[1] = false; } },
        { 72000, [&] { p.eqQ[2] = 8.0f; } },
        { 84000,
          [&]
          {
              p.eq5Type = 2;
              p.eqFreq[4] = 150.0f;
          } },
        { 96000,
          [&] {
              p.eqOn = { false, false, false, false, false };
          } },
    };
    const auto out = runMono (stage, in, 240,
                              [&] (int pos)
                              {
                                  for (const auto& [at, change] : changes)
                                      if (pos == at)
                                          change();
                              });
    EXPECT_LE (largestStep (out), 0.05f);
    EXPECT_EQ (out[out.size() - 1], in[in.size() - 1]) << "all bands off is a plain pass-through";
}

TEST (ShapeStage, AFrequencyMoveGlidesToItsTarget)
{
    ShapeStage stage;
    stage.prepare (kRate, 1);
    stage.params = eqOnly();
    stage.params.eqOn[1] = true;
    stage.params.eqFreq[1] = 1000.0f;
    stage.params.eqGain[1] = 12.0f;
    stage.params.eqQ[1] = 4.0f;

    // A probe at the new frequency: the band arrives there over some tens of milliseconds
    // (20 ms per period of glide, geometric) and then boosts it by the full gain.
    const int moveAt = 256 * 40;
    const auto in = sine (2000.0, kRate, (int) kRate, 0.1f);
    const auto out = runMono (stage, in, 256,
                              [&] (int pos)
                              {
                                  if (pos == moveAt)
                                      stage.params.eqFreq[1] = 2000.0f;
                              });
    EXPECT_LT (gainDbAt (in, out, 2000.0, moveAt - 4800, 4800), 2.0);
    EXPECT_LT (gainDbAt (in, out, 2000.0, moveAt, 240), 6.0) << "no jump";
    EXPECT_NEAR (gainDbAt (in, out, 2000.0, moveAt + 9600), 12.0, 0.05);
}

TEST (ShapeStage, ARisingResonanceIsCutByItsLimitWithinAHundredMilliseconds)
{
    // Pink noise for a learning second, then a 3830 Hz tone (the third detector band) some
    // 19 dB over the noise's level there: past 6 dB over its learned level, one dB of cut
    // per dB, so the limit (10 dB x amount) is reached at either setting. The neighbours
    // hear the tone 8.7 dB down and are cut less; bands further away not at all.
    struct Case
    {
        float amount;
        double expectedCutDb;
    };
    for (const auto& c : { Case { 0.35f, -3.5 }, Case { 1.0f, -10.0 } })
    {
        const int riseAt = (int) kRate;
        auto in = pinkNoise ((int) kRate * 2, 0.1f, 3);
        const auto tone = sine (3830.0, kRate, (int) kRate, 0.07f);
        for (int i = 0; i < (int) kRate; ++i)
            in[(size_t) (riseAt + i)] += tone[(size_t) i];

        ShapeStage stage;
        stage.prepare (kRate, 1);
        stage.params = eqOnly();
        stage.params.dhOn = true;
        stage.params.dhAmt = c.amount;

        std::array<float, 6> cutAt100ms {};
        float worstBeforeRise = 0.0f;
        const auto out = runMono (stage, in, 240, {},
                                  [&] (int end)
                                  {
                                      const auto& cut = stage.readouts().harshCutDb;
                                      if (end <= riseAt)
                                          worstBeforeRise =
                                              std::min (worstBeforeRise, *std::min_element (cut.begin(), cut.end()));
                                      if (end == riseAt + 4800)
                                          cutAt100ms = cut;
                                  });

        EXPECT_EQ (worstBeforeRise, 0.0f) << "steady noise is never cut";
        // The detector's attack and the 21 ms cut smoothing leave about 1 % to go.
        EXPECT_NEAR (cutAt100ms[2], c.expectedCutDb, 0.015 * -c.expectedCutDb) << "amount " << c.amount;
        for (size_t k : { 1u, 3u })
            EXPECT_GE (cutAt100ms[k], cutAt100ms[2]) << "band " << k;
        for (size_t k : { 0u, 4u, 5u })
            EXPECT_EQ (cutAt100ms[k], 0.0f) << "band " << k;
        // The tone itself is lowered by its band's bell, and a little by the neighbours' bells.
        const double toneDb = gainDbAt (in, out, 3830.0, riseAt + 4800, 2400);
        EXPECT_LT (toneDb, cutAt100ms[2] + 0.05) << "amount " << c.amount;
        EXPECT_GT (toneDb, cutAt100ms[2] - 1.5) << "amount " << c.amount;
    }
}

TEST (ShapeStage, SteadyProgrammeIsNeverCutNorDeEssed)
{
    struct Case
    {
        const char* what;
        Signal signal;
    };
    const Case cases[] {
        { "sawtooth", sawtooth (220.0, kRate, (int) kRate * 3, 0.3f) },
        { "pink noise", pinkNoise ((int) kRate * 3, 0.3f, 11) },
    };
    for (const auto& c : cases)
    {
        ShapeStage stage;
        stage.prepare (kRate, 1);
        stage.params = eqOnly();
        stage.params.dhOn = true;
        stage.params.dhAmt = 1.0f;
        stage.params.deOn = true;
        stage.params.deAmt = 1.0f;
        float worstCut = 0.0f, lowestDeEss = 1.0f;
        runMono (stage, c.signal, 256, {},
                 [&] (int)
                 {
                     const auto& r = stage.readouts();
                     worstCut = std::min (worstCut, *std::min_element (r.harshCutDb.begin(), r.harshCutDb.end()));
                     lowestDeEss = std::min (lowestDeEss, r.deEssGain);
                 });
        EXPECT_EQ (worstCut, 0.0f) << c.what;
        EXPECT_EQ (lowestDeEss, 1.0f) << c.what;
    }
}

TEST (ShapeStage, NothingIsLearnedBelowMinus70Db)
{
    // A faint programme that then rises in one band stays uncut: learning never started.
    auto in = pinkNoise ((int) kRate * 2, 0.0003f, 5);
    const auto tone = sine (3830.0, kRate, (int) kRate, 0.0003f);
    for (int i = 0; i < (int) kRate; ++i)
        in[(size_t) ((int) kRate + i)] += tone[(size_t) i];

    ShapeStage stage;
    stage.prepare (kRate, 1);
    stage.params.dhAmt = 1.0f;
    float worstCut = 0.0f;
    runMono (stage, in, 256, {},
             [&] (int)
             {
                 const auto& cut = stage.readouts().harshCutDb;
                 worstCut = std::min (worstCut, *std::min_element (cut.begin(), cut.end()));
             });
    EXPECT_EQ (worstCut, 0.0f);
    EXPECT_EQ (stage.readouts().deEssGain, 1.0f);
}

TEST (ShapeStage, SibilanceAboveItsLearnedLevelIsReducedByTheLawUpToTheAmount)
{
    // A 1 kHz voice tone with a 12 kHz "sibilance" tone that rises by 10 dB after a second:
    // 1.5 dB of reduction per dB above the learned level plus 4 dB asks -9 dB, limited to
    // 14 dB x amount. Measured 30 ms after the rise, when the gain has settled and the 1 s
    // reference has risen by 0.3 dB (so the unlimited law gives -8.55 dB).
    struct Case
    {
        float amount;
        double expectedDb;
    };
    for (const auto& c : { Case { 0.4f, -5.6 }, Case { 1.0f, -8.55 } })
    {
        const int n = (int) kRate * 2, riseAt = (int) kRate;
        const auto voice = sine (1000.0, kRate, n, 0.3f);
        auto sib = sine (12000.0, kRate, n, 0.02f);
        for (int i = riseAt; i < n; ++i)
            sib[(size_t) i] *= 3.1622777f;
        const auto in = mix (voice, sib);

        ShapeStage stage;
        stage.prepare (kRate, 1);
        stage.params = eqOnly();
        stage.params.deOn = true;
        stage.params.deAmt = c.amount;
        const int measureAt = riseAt + 1440;
        float gainAt = 1.0f;
        const auto out = runMono (stage, in, 480, {},
                                  [&] (int end)
                                  {
                                      if (end == measureAt)
                                          gainAt = stage.readouts().deEssGain;
                                  });
        EXPECT_NEAR (20.0 * std::log10 (gainAt), c.expectedDb, 0.1) << "amount " << c.amount;
        EXPECT_NEAR (gainDbAt (in, out, 1000.0, measureAt, 960), 0.0, 0.1) << "the voice is untouched";
        EXPECT_NEAR (gainDbAt (in, out, 12000.0, measureAt, 960), 20.0 * std::log10 (gainAt), 1.0)
            << "the shelf lowers the sibilance by the gain";
        EXPECT_NEAR (gainDbAt (in, out, 12000.0, riseAt - 9600, 9600), 0.0, 0.05) << "nothing before the rise";
    }
}

TEST (ShapeStage, ListenPlaysTheHighPassedBandTimesTheDeEssGain)
{
    const int n = (int) kRate;
    const auto in = mix (sine (1000.0, kRate, n, 0.3f), sine (12000.0, kRate, n, 0.05f));
    ShapeStage stage;
    stage.prepare (kRate, 1);
    stage.params = eqOnly();
    stage.params.deOn = true;
    stage.params.deListen = true;
    const auto out = runMono (stage, in);
    EXPECT_LT (gainDbAt (in, out, 1000.0, n / 2), -55.0) << "the voice is filtered out";
    EXPECT_NEAR (gainDbAt (in, out, 12000.0, n / 2), 0.0, 0.5) << "the band above the de-ess frequency plays";
}

TEST (ShapeStage, IdenticalChannelsTakeTheShortcutWithoutChangingTheResult)
{
    // The right channel differs from the left only by the sign of zero at the start of every
    // period, which forces the full two-channel detector; from 1 s on the channels really
    // differ, so a shortcut taken until then must hand over its state exactly.
    const int n = (int) kRate * 2;
    auto left = mix (sungVowel ({}, kRate, n), sine (5054.3, kRate, n, 0.02f));
    for (int i = 0; i < n; i += ShapeStage::periodLength)
        left[(size_t) i] = 0.0f;
    auto rightShortcut = left;
    auto rightFull = left;
    for (int i = 0; i < n; i += ShapeStage::periodLength)
        rightFull[(size_t) i] = -0.0f;
    const auto different = sine (3000.0, kRate, n, 0.1f);
    for (int i = n / 2; i < n; ++i)
        rightShortcut[(size_t) i] = rightFull[(size_t) i] = left[(size_t) i] + different[(size_t) i];

    auto render = [&] (Signal right, Signal& outLeft, Signal& outRight)
    {
        ShapeStage stage;
        stage.prepare (kRate, 2);
        stage.params.dhAmt = 1.0f;
        stage.params.deAmt = 1.0f;
        stage.params.eqOn[2] = true;
        outLeft = left;
        outRight = std::move (right);
        run (stage, { &outLeft, &outRight }, 512);
    };
    Signal shortcutL, shortcutR, fullL, fullR;
    render (rightShortcut, shortcutL, shortcutR);
    render (rightFull, fullL, fullR);
    EXPECT_EQ (shortcutL, fullL);
    EXPECT_EQ (shortcutR, fullR);

    // A mono stage hears the same levels as identical stereo channels.
    ShapeStage mono;
    mono.prepare (kRate, 1);
    mono.params.dhAmt = 1.0f;
    mono.params.deAmt = 1.0f;
    mono.params.eqOn[2] = true;
    auto monoOut = left;
    run (mono, { &monoOut }, 512);
    EXPECT_TRUE (std::equal (monoOut.begin(), monoOut.begin() + n / 2, shortcutL.begin()));
}

TEST (ShapeStage, TheVectorPathMatchesTheScalarReference)
{
    // Everything moving at once: band switches, type fades, glides, de-harsh and de-ess
    // decisions, listen, on different and on identical channels, one and two channels.
    const int n = (int) kRate * 2;
    const auto vowel = sungVowel ({}, kRate, n);
    const auto hiss = mix (sine (9000.0, kRate, n, 0.1f), sine (3830.0, kRate, n, 0.2f));
    auto makeRight = [&] (bool identical)
    {
        auto r = mix (vowel, bursts (hiss, 7200, 28800, n));
        if (! identical)
            for (size_t i = 0; i < r.size(); i += 3)
                r[i] *= 0.7f;
        return r;
    };
    const auto left = mix (vowel, bursts (hiss, 7200, 28800, n));

    for (int channels : { 1, 2 })
        for (bool identical : { false, true })
        {
            std::array<Signal, 2> outs[2];
            std::vector<float> readouts[2];
            float deepestCut = 0.0f, lowestDeEss = 1.0f;
            for (bool reference : { false, true })
            {
                ShapeStage stage;
                stage.scalarReference = reference;
                stage.prepare (kRate, channels);
                stage.params.dhAmt = 1.0f;
                stage.params.deAmt = 1.0f;
                auto& o = outs[reference ? 1 : 0];
                o[0] = left;
                o[1] = makeRight (identical);
                std::vector<Signal*> ch { &o[0] };
                if (channels == 2)
                    ch.push_back (&o[1]);
                auto& p = stage.params;
                run (
                    stage, ch, 333,
                    [&] (int pos)
                    {
                        const int step = pos / 333;
                        p.eqOn[(size_t) (step % 5)] = step % 3 != 0;
                        p.eq1Type = (step / 7) % 3;
                        p.eqFreq[2] = step % 2 ? 900.0f : 2500.0f;
                        p.eqGain[4] = (float) (step % 13) - 6.0f;
                        p.deListen = step % 40 > 35;
                        p.dhOn = step % 50 > 5;
                    },
                    [&] (int)
                    {
                        const auto& r = stage.readouts();
                        auto& history = readouts[reference ? 1 : 0];
                        history.insert (history.end(), r.harshCutDb.begin(), r.harshCutDb.end());
                        history.push_back (r.deEssGain);
                        deepestCut =
                            std::min (deepestCut, *std::min_element (r.harshCutDb.begin(), r.harshCutDb.end()));
                        lowestDeEss = std::min (lowestDeEss, r.deEssGain);
                    });
            }
            EXPECT_LT (deepestCut, -3.0f) << "the de-harsh acted";
            EXPECT_LT (lowestDeEss, 0.7f) << "the de-esser acted";
            EXPECT_EQ (readouts[0], readouts[1]) << channels << " channels, identical " << identical;
            EXPECT_EQ (outs[0][0], outs[1][0]) << channels << " channels, identical " << identical;
            EXPECT_EQ (outs[0][1], outs[1][1]) << channels << " channels, identical " << identical;
        }
}

// The stage with every section working: three bands, de-harsh and de-esser on.
struct ShapeHarness : StageHarness
{
    ShapeStage stage;
    void prepare (double rate, int channels) override
    {
        stage.prepare (rate, channels);
        stage.params.eqOn = { true, false, true, false, true };
        stage.params.eqGain = { 4.0f, 0.0f, 3.0f, 0.0f, -3.0f };
        stage.params.dhAmt = 1.0f;
        stage.params.deAmt = 1.0f;
    }
    void process (float* const* ch, int n) override { VelkorEngine::runShape (stage, ch, n); }
    void setAlternate (bool alt) override
    {
        auto& p = stage.params;
        p.eq1Type = alt ? 2 : 0;
        p.eqOn[1] = alt;
        p.eqFreq[2] = alt ? 3000.0f : 1200.0f;
        p.eqGain[4] = alt ? 6.0f : -3.0f;
        p.deFreq = alt ? 4000.0f : 6500.0f;
        p.deListen = alt;
        p.dhOn = ! alt;
    }
};

std::unique_ptr<StageHarness> makeShapeHarness()
{
    return std::make_unique<ShapeHarness>();
}
} // namespace vlk::test
