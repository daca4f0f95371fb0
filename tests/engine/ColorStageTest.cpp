// The colour stage: the tilt and air responses, harmonic distortion against drive, fades
// without clicks, bit-exact pass-through when off, and standalone use.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"

#include "engine/ColorStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace vlk::test
{
namespace
{
    using engine::ColorStage;
    using Params = ColorStage::StageParams;

    constexpr double kRate = 48000.0;

    Params satOnly (int type, float drive, float tone = 0.0f, float mix = 1.0f)
    {
        Params p;
        p.satOn = true;
        p.satType = type;
        p.satDrive = drive;
        p.satTone = tone;
        p.satMix = mix;
        p.airOn = false;
        return p;
    }

    Params airOnly (float amount, float freqHz)
    {
        Params p;
        p.satOn = false;
        p.airOn = true;
        p.airAmt = amount;
        p.airFreq = freqHz;
        return p;
    }

    // Runs a mono signal through the stage in blocks; `beforeBlock` may change the settings.
    Signal run (ColorStage& stage, Signal s, int block, const std::function<void (int)>& beforeBlock = {})
    {
        runInBlocks (
            { &s }, block, [&stage] (float* const* ch, int n) { stage.process (ch, n); }, beforeBlock);
        return s;
    }

    Signal impulseResponse (const Params& p, double rate = kRate, int length = 16384)
    {
        ColorStage stage;
        stage.params = p;
        stage.prepare (rate, 1);
        return run (stage, impulse (length), length);
    }

    // Total harmonic distortion in dB of a steady sine at f0: harmonics 2 to 20 against the
    // fundamental.
    double thdDb (const Signal& s, double f0, int start)
    {
        double harmonics = 0.0;
        for (int k = 2; k <= 20; ++k)
            harmonics += std::pow (10.0, levelDbAt (s, k * f0, kRate, start) / 10.0);
        return 10.0 * std::log10 (harmonics) - levelDbAt (s, f0, kRate, start);
    }
} // namespace

TEST (ColorStage, ToneTiltsAroundTwelveHundredHertz)
{
    // The tilt is a trapezoidal one-pole split at 1200 Hz: hi x highs + lo x lows, which on
    // the unit circle is hi + (lo - hi) / (1 + j tan (pi f / fs) / tan (pi 1200 / fs)).
    auto expectedDb = [] (float tone, double f)
    {
        const double hi = std::pow (10.0, 1.5 * tone / 20.0), lo = std::pow (10.0, -1.5 * tone / 20.0);
        const double pi = 3.141592653589793;
        const std::complex<double> lp =
            1.0 / std::complex<double> (1.0, std::tan (pi * f / kRate) / std::tan (pi * 1200.0 / kRate));
        return 20.0 * std::log10 (std::abs (hi + (lo - hi) * lp));
    };

    struct Case
    {
        float tone;
        double freq, nominalDb;
    };
    const Case cases[] { { 1.0f, 100.0, -1.5 },    { 1.0f, 10000.0, 1.5 }, { -1.0f, 100.0, 1.5 },
                         { -1.0f, 10000.0, -1.5 }, { 0.0f, 100.0, 0.0 },   { 0.0f, 10000.0, 0.0 } };
    for (const auto& c : cases)
    {
        // Drive 0: the curve is the identity and no harmonics are added; only the tilt acts.
        const auto ir = impulseResponse (satOnly (1, 0.0f, c.tone));
        const double measured = responseDbAt (ir, c.freq, kRate);
        EXPECT_NEAR (measured, c.nominalDb, 0.2) << "tone " << c.tone << " at " << c.freq << " Hz";
        EXPECT_NEAR (measured, expectedDb (c.tone, c.freq), 0.01) << "tone " << c.tone << " at " << c.freq << " Hz";
    }
}

TEST (ColorStage, AirIsAHighShelfOfSixDecibelsTimesTheAmount)
{
    struct Case
    {
        float amount, freqHz;
        double at, expectedDb, tolerance;
    };
    const Case cases[] {
        { 1.0f, 8000.0f, 20000.0, 6.0, 0.1 },   { 1.0f, 8000.0f, 500.0, 0.0, 0.02 },
        { 1.0f, 12000.0f, 12000.0, 3.0, 0.02 }, // the cookbook shelf has half its gain at its corner
        { 0.5f, 8000.0f, 20000.0, 3.0, 0.1 },   { 0.0f, 8000.0f, 20000.0, 0.0, 1e-4 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (responseDbAt (impulseResponse (airOnly (c.amount, c.freqHz)), c.at, kRate), c.expectedDb,
                     c.tolerance)
            << "amount " << c.amount << ", corner " << c.freqHz << " Hz, at " << c.at << " Hz";
}

TEST (ColorStage, AirCornerIsHeldBelowNyquist)
{
    // At 22.05 kHz the 16 kHz corner would lie above Nyquist: it is limited to 0.45 x rate.
    const double rate = 22050.0;
    const auto limited = impulseResponse (airOnly (1.0f, 16000.0f), rate, 4096);
    const auto atLimit = impulseResponse (airOnly (1.0f, (float) (0.45 * rate)), rate, 4096);
    EXPECT_EQ (limited, atLimit);
    EXPECT_EQ (countNonFinite (limited), 0);
    EXPECT_NEAR (responseDbAt (limited, 0.45 * rate, rate), 3.0, 0.05) << "half the shelf at its corner";
}

TEST (ColorStage, SaturationKeepsItsLevelAtLowRates)
{
    // The harmonics generator's presence band ends at 5.5 kHz, above Nyquist below 11 kHz:
    // there its corner is held below Nyquist, and the stage adds its harmonics at about the
    // level it has at 48 kHz instead of running away.
    auto levelDb = [] (double rate, int type)
    {
        ColorStage stage;
        stage.params = satOnly (type, 1.0f);
        stage.params.airOn = true;
        stage.prepare (rate, 1);
        const auto out = run (stage, sawtooth (180.0, rate, (int) rate, 0.4f), 256);
        EXPECT_EQ (countNonFinite (out), 0) << rate << " Hz, type " << type;
        return rmsDb (out, (int) rate / 2);
    };
    for (int type : { 0, 1, 2 })
    {
        const double at48k = levelDb (kRate, type);
        for (double rate : { 6000.0, 8000.0, 11025.0 })
            EXPECT_NEAR (levelDb (rate, type), at48k, 3.0) << rate << " Hz, type " << type;
    }
}

TEST (ColorStage, FirstBlockAppliesTheShelfAtFullWeight)
{
    // The tone model renders a freshly prepared stage on an impulse: no fade may soften it.
    const auto fresh = impulseResponse (airOnly (0.7f, 10000.0f), kRate, 4096);

    ColorStage settled;
    settled.params = airOnly (0.7f, 10000.0f);
    settled.prepare (kRate, 1);
    run (settled, silence (4800), 480);
    EXPECT_EQ (run (settled, impulse (4096), 4096), fresh);
}

TEST (ColorStage, HarmonicDistortionRisesWithDrive)
{
    const auto input = sine (200.0, kRate, (int) kRate / 2, 0.5f);
    for (int type : { 0, 1, 2 })
    {
        double previous = -400.0;
        for (int step = 0; step <= 10; ++step)
        {
            const float drive = 0.1f * step;
            ColorStage stage;
            stage.params = satOnly (type, drive);
            stage.prepare (kRate, 1);
            const double thd = thdDb (run (stage, input, 512), 200.0, (int) kRate / 4);
            EXPECT_GT (thd, previous + 0.5) << "type " << type << ", drive " << drive;
            previous = thd;
        }
        EXPECT_GT (previous, -40.0) << "type " << type << " at full drive";
    }
}

TEST (ColorStage, PresentCurveDoesNotFoldBackHotNegativePeaks)
{
    // A slow ramp over the whole input range: the curve must never turn back.
    Signal ramp ((size_t) kRate);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -8.0f + 16.0f * (float) i / (float) ramp.size();

    ColorStage stage;
    stage.params = satOnly (2, 1.0f);
    stage.prepare (kRate, 1);
    const auto out = run (stage, ramp, 512);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_GE (out[i], out[i - 1]) << "input " << ramp[i];
}

TEST (ColorStage, BothSwitchesOffPassTheInputBitExact)
{
    const auto input = mix (sungVowel ({}, kRate, (int) kRate), whiteNoise ((int) kRate, 0.05f, 3));
    Params off;
    off.satOn = false;
    off.airOn = false;

    // Off from the start.
    {
        ColorStage stage;
        stage.params = off;
        stage.prepare (kRate, 1);
        EXPECT_EQ (run (stage, input, 256), input);
    }
    // Switched off while running: exact once the 10 ms fades have ended.
    {
        ColorStage stage;
        stage.params = satOnly (0, 0.8f, 0.5f);
        stage.params.airOn = true;
        stage.prepare (kRate, 1);
        const int switchAt = 9600;
        const auto out = run (stage, input, 256,
                              [&] (int pos)
                              {
                                  if (pos >= switchAt)
                                      stage.params = off;
                              });
        const int settled = switchAt + 256 + (int) (0.01 * kRate);
        EXPECT_NE (out[(size_t) switchAt - 1], input[(size_t) switchAt - 1]);
        EXPECT_TRUE (std::equal (out.begin() + settled, out.end(), input.begin() + settled));
    }
}

TEST (ColorStage, SwitchesAndCurveChangesFadeWithoutAClick)
{
    struct Case
    {
        const char* name;
        std::function<void (Params&)> before, after;
        std::function<void (Params&)> later; // applied one block after `after`, when set
    };
    auto loud = [] (Params& p)
    {
        p = satOnly (0, 1.0f, 0.6f);
        p.airOn = true;
        p.airAmt = 1.0f;
        p.airFreq = 8000.0f;
    };
    const Case cases[] {
        { "saturation off", loud, [] (Params& p) { p.satOn = false; }, {} },
        { "saturation on",
          [&] (Params& p)
          {
              loud (p);
              p.satOn = false;
          },
          [] (Params& p) { p.satOn = true; },
          {} },
        { "air off", loud, [] (Params& p) { p.airOn = false; }, {} },
        { "air on",
          [&] (Params& p)
          {
              loud (p);
              p.airOn = false;
          },
          [] (Params& p) { p.airOn = true; },
          {} },
        { "Tape to Present", loud, [] (Params& p) { p.satType = 2; }, {} },
        { "Tape to Present and back", loud, [] (Params& p) { p.satType = 2; }, [] (Params& p) { p.satType = 0; } },
        { "drive and tone",
          loud,
          [] (Params& p)
          {
              p.satDrive = 0.1f;
              p.satTone = -1.0f;
          },
          {} },
    };

    const auto input = sine (200.0, kRate, (int) kRate / 2, 0.25f);
    const int switchAt = 12000, block = 128;
    for (const auto& c : cases)
    {
        auto settings = [&] (int pos)
        {
            Params p;
            c.before (p);
            if (pos >= switchAt)
                c.after (p);
            if (pos >= switchAt + block && c.later)
                c.later (p);
            return p;
        };
        ColorStage stage;
        stage.params = settings (0);
        stage.prepare (kRate, 1);
        const auto out = run (stage, input, block, [&] (int pos) { stage.params = settings (pos); });

        // The steady steps before and well after the change bound the steps across it.
        const float steady = std::max (largestStep (out, 4800, 4800), largestStep (out, switchAt + 4800, 4800));
        EXPECT_LE (largestStep (out, switchAt - block, 2400), steady + 0.002f) << c.name;
    }
}

TEST (ColorStage, AnyBlockSplitGivesTheSameOutputWhileSettingsMove)
{
    // Settings change every 2400 samples; between changes the host splits freely.
    const auto input = mix (sungVowel ({}, kRate, (int) kRate), whiteNoise ((int) kRate, 0.05f, 11));
    auto settingsAt = [] (int pos)
    {
        Params p;
        const int k = pos / 2400;
        p.satOn = k % 5 != 3;
        p.satType = k % 3;
        p.satDrive = 0.1f * (float) (k % 9);
        p.satTone = k % 2 == 0 ? 0.5f : -0.3f;
        p.airOn = k % 4 != 1;
        p.airAmt = 0.2f * (float) (k % 6);
        p.airFreq = 9000.0f + 500.0f * (float) (k % 7);
        return p;
    };

    const auto right = whiteNoise ((int) input.size(), 0.2f, 4);
    auto render = [&] (const std::vector<int>& blocks)
    { return renderScheduled<ColorStage> (input, right, kRate, 2400, settingsAt, blocks); };

    const auto whole = render ({ 2400 });
    for (const auto& split : { std::vector<int> { 1 }, std::vector<int> { 37 }, randomBlocks (5, 97, 300) })
        EXPECT_TRUE (render (split) == whole) << "first block size " << split.front();
}

TEST (ColorStage, AnyBlockSplitGivesTheSameOutputThroughSilence)
{
    // A phrase, then silence in which the saturation and the air switch off and on: the filters'
    // tails decay into the range that the period ends clear, in long stretches and short ones.
    const int length = (int) kRate;
    auto input = sungVowel ({}, kRate, length / 4);
    auto right = whiteNoise (length / 4, 0.2f, 4);
    input.resize ((size_t) length, 0.0f);
    right.resize ((size_t) length, 0.0f);
    auto settingsAt = [] (int pos)
    {
        Params p;
        p.satOn = pos / 4800 % 4 != 2;
        p.airOn = pos / 4800 % 3 != 1;
        return p;
    };
    auto render = [&] (const std::vector<int>& blocks)
    { return renderScheduled<ColorStage> (input, right, kRate, 4800, settingsAt, blocks); };

    const auto whole = render ({ 4800 });
    EXPECT_EQ (whole.first.back(), 0.0f);
    for (const auto& split : { std::vector<int> { 1 }, std::vector<int> { 32 }, randomBlocks (7, 97, 300) })
        EXPECT_TRUE (render (split) == whole) << "first block size " << split.front();
}

TEST (ColorStage, OneSignalInBothChannelsGivesEachChannelItsOwnOutput)
{
    // Phrases and silence in both channels with the same bits, then apart, then the same again
    // but for a sample now and then. A channel's output never depends on the other channel, so
    // each must be what the stage gives that channel's signal fed to both, bit for bit: at the
    // defaults, with another curve, tone and mix, and with the drive and the switches moving.
    const int phrase = (int) kRate / 2;
    const auto cycle = concat ({ mix (sungVowel ({}, kRate, phrase), whiteNoise (phrase, 0.02f, 3)),
                                 silence (2 * phrase), whiteNoise (phrase / 4, 1e-6f, 5) });
    const auto [left, right] = partingChannels (cycle, 0.8f, 2);

    const auto blocks = randomBlocks (9, 97, 700);
    for (int settings = 0; settings < 3; ++settings)
    {
        auto render = [&] (Signal l, Signal r)
        {
            ColorStage stage;
            stage.prepare (kRate, 2);
            if (settings == 1)
                stage.params = satOnly (0, 0.8f, 0.4f, 0.6f);
            int block = 0;
            runInBlocks (
                { &l, &r }, blocks, [&stage] (float* const* ch, int n) { stage.process (ch, n); },
                [&] (int)
                {
                    if (settings != 2)
                        return;
                    ++block;
                    stage.params.satDrive = (block / 20) % 2 != 0 ? 0.7f : 0.3f;
                    stage.params.satOn = (block / 53) % 3 != 2;
                    stage.params.airOn = (block / 71) % 2 == 0;
                });
            return std::pair { l, r };
        };
        const auto both = render (left, right), leftTwice = render (left, left), rightTwice = render (right, right);
        EXPECT_TRUE (leftTwice.first == leftTwice.second) << "settings " << settings;
        EXPECT_TRUE (both.first == leftTwice.first) << "settings " << settings;
        EXPECT_TRUE (both.second == rightTwice.first) << "settings " << settings;
    }
}

TEST (ColorStage, InstancesShareNoState)
{
    // Two instances interleaved block by block give what each gives alone: a private copy
    // (the tone model's) can run beside the chain's.
    const auto input = sungVowel ({}, kRate, (int) kRate / 2);
    const Params a = satOnly (0, 0.9f, 0.4f), b = airOnly (0.8f, 9000.0f);

    auto alone = [&] (const Params& p)
    {
        ColorStage stage;
        stage.params = p;
        stage.prepare (kRate, 1);
        return run (stage, input, 300);
    };

    ColorStage first, second;
    first.params = a;
    second.params = b;
    first.prepare (kRate, 1);
    second.prepare (kRate, 1);
    Signal outA = input, outB = input;
    for (int pos = 0; pos < (int) input.size(); pos += 300)
    {
        const int n = std::min (300, (int) input.size() - pos);
        float* chA[1] { outA.data() + pos };
        float* chB[1] { outB.data() + pos };
        first.process (chA, n);
        second.process (chB, n);
    }
    EXPECT_EQ (outA, alone (a));
    EXPECT_EQ (outB, alone (b));
}

// The property suite runs the stage with saturation, tilt, harmonics and air all working.
struct ColorHarness : PlainStageHarness<ColorStage>
{
    ColorHarness()
    {
        stage.params = satOnly (0, 0.6f, 0.4f, 0.8f);
        stage.params.airOn = true;
        stage.params.airAmt = 0.7f;
        stage.params.airFreq = 10000.0f;
    }
    void setAlternate (bool alt) override
    {
        stage.params.satType = alt ? 2 : 0;
        stage.params.satDrive = alt ? 0.2f : 0.6f;
        stage.params.satTone = alt ? -0.4f : 0.4f;
        stage.params.airAmt = alt ? 0.2f : 0.7f;
    }
};

std::unique_ptr<StageHarness> makeColorHarness()
{
    return std::make_unique<ColorHarness>();
}
} // namespace vlk::test
