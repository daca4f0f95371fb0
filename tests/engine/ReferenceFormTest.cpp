// The stages that work in stretches (passes over many samples) keep their per-sample form as
// the reference: both forms must give the same output bit for bit, at every rate, in mono and
// stereo, for any block split, while every setting moves, switches and changes rooms. Where a
// fast form uses dsp::VectorMath in place of the library, the two may differ by rounding only.
#include "support/BlockRunner.h"
#include "support/Signals.h"

#include "engine/ColorStage.h"
#include "engine/CompressStage.h"
#include "engine/DoubleStage.h"
#include "engine/InputStage.h"
#include "engine/LevelStage.h"
#include "engine/SpaceStage.h"
#include "engine/TuneStage.h"
#include "engine/VelkorEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace vlk::test
{
namespace
{
    constexpr double kRates[] { 44100.0, 48000.0, 96000.0 };

    // Rates, channel counts and DSP revisions to run a stage's forms at: every rate in mono and
    // stereo at revision 2, and the legacy revision once.
    struct Setup
    {
        double rate;
        int channels, revision;
    };
    constexpr Setup kSetups[] { { 44100.0, 1, 2 }, { 44100.0, 2, 2 }, { 48000.0, 1, 2 }, { 48000.0, 2, 2 },
                                { 96000.0, 1, 2 }, { 96000.0, 2, 2 }, { 48000.0, 2, 1 } };

    // Sung phrases with noise bursts between them, a stretch of silence (tails and flushes)
    // and one non-finite sample (the stages' resets).
    Signal programme (double rate, int length)
    {
        VowelSpec vowel;
        vowel.amplitude = 0.4f;
        auto s = mix (sungPhrases (vowel, rate, length, 0.9, 0.3),
                      bursts (whiteNoise (length, 0.2f, 5), (int) (0.05 * rate), (int) (0.7 * rate), length));
        const int quiet = length / 2;
        std::fill (s.begin() + quiet, s.begin() + quiet + (int) (0.6 * rate), 0.0f);
        s[(size_t) (quiet + (int) (0.8 * rate))] = std::numeric_limits<float>::quiet_NaN();
        return s;
    }

    // The right channel: the left inverted and quieter, with its own noise.
    Signal secondChannel (const Signal& left)
    {
        return mix (scaled (left, -0.7f), whiteNoise ((int) left.size(), 0.01f, 11));
    }

    // Both channels of a stage's output, rendered with its settings following settingsAt (k)
    // for the k-th quarter second, changed at block starts and the blocks cut every quarter
    // second; process (stage, pointers, n) runs a block.
    template <typename Stage, typename Configure, typename SettingsAt, typename Process>
    std::pair<Signal, Signal> render (const Signal& input, double rate, int channels, Configure&& configure,
                                      SettingsAt&& settingsAt, Process&& process)
    {
        const int period = (int) (0.25 * rate);
        Stage stage;
        configure (stage);
        stage.params = settingsAt (0);
        stage.prepare (rate, channels);
        Signal left = input, right = secondChannel (input);
        std::vector<Signal*> ch { &left };
        if (channels == 2)
            ch.push_back (&right);
        std::vector<int> cuts;
        for (int at = period; at < (int) input.size(); at += period)
            cuts.push_back (at);
        runInBlocks (
            ch, randomBlocks (17, 50, 900), [&] (float* const* c, int n) { process (stage, c, n); },
            [&] (int pos) { stage.params = settingsAt (pos / period); }, {}, cuts);
        return { std::move (left), std::move (right) };
    }

    // Equal bit for bit (a NaN equals a NaN with the same bits).
    void expectIdentical (const Signal& a, const Signal& b, const std::string& what)
    {
        ASSERT_EQ (a.size(), b.size()) << what;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            {
                ADD_FAILURE() << what << ": first difference at sample " << i << " (" << a[i] << " against " << b[i]
                              << ")";
                return;
            }
    }

    // The level of b - a relative to a (RMS, dB); both finite wherever a is.
    double differenceDb (const Signal& a, const Signal& b)
    {
        double signal = 0.0, difference = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::isfinite (a[i]))
            {
                signal += (double) a[i] * a[i];
                difference += ((double) b[i] - a[i]) * ((double) b[i] - a[i]);
            }
        return difference > 0.0 ? 10.0 * std::log10 (difference / signal) : -400.0;
    }

    struct Forms
    {
        std::pair<Signal, Signal> fast, reference;
    };

    // A stage's two forms rendered with the same schedule, from the same programme.
    template <typename Stage, typename Configure, typename SettingsAt, typename Process>
    Forms renderForms (double rate, int channels, double seconds, Configure&& configure, SettingsAt&& settingsAt,
                       Process&& process)
    {
        const auto input = programme (rate, (int) (seconds * rate));
        Forms f;
        for (bool reference : { false, true })
            (reference ? f.reference : f.fast) = render<Stage> (
                input, rate, channels,
                [&] (Stage& s)
                {
                    configure (s);
                    s.referenceForm = reference;
                },
                settingsAt, process);
        return f;
    }

    template <typename Stage> void processStage (Stage& stage, float* const* ch, int n)
    {
        stage.process (ch, n);
    }

    template <typename Stage, typename Configure, typename SettingsAt>
    void expectFormsIdentical (double rate, int channels, double seconds, Configure&& configure,
                               SettingsAt&& settingsAt, const std::string& what)
    {
        const auto f = renderForms<Stage> (rate, channels, seconds, configure, settingsAt, processStage<Stage>);
        const auto label =
            what + ", rate " + std::to_string ((int) rate) + ", " + std::to_string (channels) + " channels";
        expectIdentical (f.fast.first, f.reference.first, label + ", left");
        if (channels == 2)
            expectIdentical (f.fast.second, f.reference.second, label + ", right");
    }
} // namespace

TEST (ReferenceForm, ColorStageWithFourLaneCurvesDiffersByRoundingOnly)
{
    using engine::ColorStage;
    // A new setting every quarter second: saturation and air switched and faded, the curves
    // crossfaded, drive, tone, mix and the shelf moving and resting.
    auto settingsAt = [] (int k)
    {
        ColorStage::StageParams p;
        p.satOn = k % 7 != 3;
        p.satType = (k / 4) % 3;
        p.satDrive = 0.2f * (float) (k % 6);
        p.satTone = -1.0f + 0.5f * (float) (k % 5);
        p.satMix = k % 3 == 0 ? 1.0f : 0.6f;
        p.airOn = k % 5 != 2;
        p.airAmt = 0.25f * (float) (k % 5);
        p.airFreq = 8000.0f + 2000.0f * (float) (k % 4);
        return p;
    };
    for (double rate : kRates)
    {
        const auto f = renderForms<ColorStage> (
            rate, 2, 6.0, [] (ColorStage&) {}, settingsAt, processStage<ColorStage>);
        // Roundings of tanh only: about -140 dB.
        EXPECT_LT (differenceDb (f.reference.first, f.fast.first), -130.0) << rate;
        EXPECT_LT (differenceDb (f.reference.second, f.fast.second), -130.0) << rate;
    }
}

TEST (ReferenceForm, InputStageInStretchesMatchesItPerSample)
{
    using engine::InputStage;
    // A new setting every quarter second: the high-pass, the gate (its lookahead fading in and
    // out), breath control and cleanup switched and moved.
    auto settingsAt = [] (int k)
    {
        InputStage::StageParams p;
        p.inHpOn = k % 6 != 2;
        p.inHpFreq = 40.0f + 30.0f * (float) (k % 5);
        p.gateOn = k % 7 > 1;
        p.gateThresh = -60.0f + 8.0f * (float) (k % 4);
        p.gateRange = 6.0f * (float) (k % 5);
        p.gateRelease = 40.0f + 60.0f * (float) (k % 3);
        p.breathOn = k % 5 != 1;
        p.breathAmt = 0.2f * (float) (k % 6);
        p.breathSens = 0.25f * (float) (k % 5);
        p.cleanOn = k % 4 == 1;
        p.cleanAmt = 0.3f + 0.1f * (float) (k % 3);
        return p;
    };
    for (const auto& setup : kSetups)
        expectFormsIdentical<InputStage> (
            setup.rate, setup.channels, 5.0, [&] (InputStage& s) { s.setRevision (setup.revision); }, settingsAt,
            "input, revision " + std::to_string (setup.revision));
}

TEST (ReferenceForm, TuneStageInStretchesMatchesItPerSample)
{
    using engine::TuneStage;
    // A new setting every quarter second: correction switched and faded, both paths and the
    // fade between them, keys, scales, speeds, humanize and the throat moving.
    auto settingsAt = [] (int k)
    {
        TuneStage::StageParams p;
        p.tuneOn = k % 7 != 5;
        p.tunePath = (k / 3) % 2;
        p.tuneKey = k % 12;
        p.tuneScale = (k / 2) % 4;
        p.tuneAmount = k % 5 == 0 ? 0.0f : 0.25f * (float) (k % 5);
        p.tuneSpeed = 0.2f * (float) (k % 6);
        p.tuneHumanize = 0.3f * (float) (k % 4);
        p.tuneThroat = -1.0f + 0.5f * (float) (k % 5);
        return p;
    };
    for (const auto& setup : kSetups)
        expectFormsIdentical<TuneStage> (
            setup.rate, setup.channels, 5.0, [&] (TuneStage& s) { s.setRevision (setup.revision); }, settingsAt,
            "tune, revision " + std::to_string (setup.revision));
}

TEST (ReferenceForm, DoubleStageVoiceByVoiceMatchesItPerSample)
{
    using engine::DoubleStage;
    // A new setting every quarter second: switched off and on (the refills), once long enough
    // to fall silent, two and four voices, detune, formant, time spread, width and level moving
    // and resting.
    auto settingsAt = [] (int k)
    {
        DoubleStage::StageParams p;
        p.dblOn = k % 8 != 6 && (k < 10 || k > 15);
        p.dblVoices = (k / 3) % 2;
        p.dblDetune = 6.0f * (float) (k % 5);
        p.dblTime = k % 4 == 0 ? 0.0f : 10.0f * (float) (k % 4);
        p.dblFormant = 0.25f * (float) (k % 5);
        p.dblWidth = 0.2f * (float) (k % 6);
        p.dblLevel = k % 9 == 0 ? 0.0f : 0.2f + 0.1f * (float) (k % 7);
        return p;
    };
    for (const auto& setup : kSetups)
        expectFormsIdentical<DoubleStage> (
            setup.rate, setup.channels, 5.0, [&] (DoubleStage& s) { s.setRevision (setup.revision); }, settingsAt,
            "doubler, revision " + std::to_string (setup.revision));
}

TEST (ReferenceForm, LevelStageWithPairedWeightingsMatchesItChannelByChannel)
{
    using engine::LevelStage;
    // A new setting every quarter second: the rider's target, speed and range, the limiter
    // switched and its ceiling moving.
    auto settingsAt = [] (int k)
    {
        LevelStage::StageParams p;
        p.riderOn = k % 6 != 4;
        p.riderTarget = -24.0f + 3.0f * (float) (k % 5);
        p.riderSpeed = 0.25f * (float) (k % 5);
        p.riderRange = 3.0f * (float) (k % 4);
        p.limOn = k % 7 != 2;
        p.limCeiling = -12.0f + 3.0f * (float) (k % 4);
        return p;
    };
    for (const auto& setup : kSetups)
        expectFormsIdentical<LevelStage> (
            setup.rate, setup.channels, 5.0, [&] (LevelStage& s) { s.setRevision (setup.revision); }, settingsAt,
            "level, revision " + std::to_string (setup.revision));
}

TEST (ReferenceForm, CompressStageInPassesMatchesItFrameByFrame)
{
    using engine::CompressStage;
    // A new setting every quarter second: each unit switched, automatic and manual, its amount,
    // speed, blend, threshold and side-chain filter moving and resting.
    auto settingsAt = [] (int k)
    {
        auto p = CompressStage {}.params;
        for (int u = 0; u < 2; ++u)
        {
            auto& q = p[(size_t) u];
            q.on = (k + 3 * u) % 7 != 2;
            q.manual = (k + u) % 5 == 3;
            q.amount = 0.2f * (float) ((k + u) % 5);
            q.speed = 0.25f * (float) (k % 5);
            q.blend = k % 4 == 1 ? 0.5f : 1.0f;
            q.thresh = -30.0f + 4.0f * (float) (k % 4);
            q.scHp = k % 3 == 2 ? 20.0f : 80.0f + 40.0f * (float) (k % 4);
        }
        return p;
    };
    auto process = [] (CompressStage& s, float* const* ch, int n) { engine::VelkorEngine::runCompress (s, ch, n); };
    for (const auto& setup : kSetups)
    {
        const auto label = "compressors, rate " + std::to_string ((int) setup.rate) + ", " +
                           std::to_string (setup.channels) + " channels, revision " + std::to_string (setup.revision);
        const auto f = renderForms<CompressStage> (
            setup.rate, setup.channels, 5.0, [&] (CompressStage& s) { s.setRevision (setup.revision); }, settingsAt,
            process);
        expectIdentical (f.fast.first, f.reference.first, label + ", left");
        if (setup.channels == 2)
            expectIdentical (f.fast.second, f.reference.second, label + ", right");
    }

    // Identical channels (a mono voice on a stereo track), where a steady run saturates once.
    const auto input = programme (48000.0, 5 * 48000);
    Signal out[2][2];
    for (bool reference : { false, true })
    {
        CompressStage stage;
        stage.referenceForm = reference;
        stage.params = settingsAt (0);
        stage.prepare (48000.0, 2);
        Signal left = input, right = input;
        runInBlocks (
            { &left, &right }, randomBlocks (23, 50, 900), [&] (float* const* c, int n) { process (stage, c, n); },
            [&] (int pos) { stage.params = settingsAt (pos / 12000); });
        out[reference][0] = std::move (left);
        out[reference][1] = std::move (right);
    }
    expectIdentical (out[0][0], out[1][0], "compressors, identical channels, left");
    expectIdentical (out[0][1], out[1][1], "compressors, identical channels, right");
}

TEST (ReferenceForm, SpaceStageInStretchesMatchesItPerSample)
{
    using engine::SpaceStage;
    // A new setting every quarter second: the delay switched, synced and free, ping-pong and
    // back; the reverb through every room, decay, tone and pre-delay, and switched off long
    // enough to restart from silence.
    auto settingsAt = [] (int k)
    {
        SpaceStage::StageParams p;
        p.dlyOn = k % 5 != 4;
        p.dlySync = k % 7;
        p.dlyTimeMs = 40.0f + 30.0f * (float) (k % 4);
        p.dlyFeedback = 0.15f * (float) (k % 6);
        p.dlyTone = -0.8f + 0.4f * (float) (k % 5);
        p.dlyPingPong = (k / 3) % 2 == 1;
        p.dlyMix = 0.3f;
        p.dlyDuck = (float) (k % 3) * 0.4f;
        p.revOn = k % 12 < 9;
        p.revSpace = (k / 2) % 6;
        p.revDecay = 0.4f + 0.5f * (float) (k % 9);
        p.revPreDelay = 25.0f * (float) (k % 9);
        p.revTone = -1.0f + 0.25f * (float) (k % 9);
        p.revWidth = 0.2f * (float) (k % 6);
        p.revMix = 0.4f;
        p.revDuck = (float) (k % 4) * 0.3f;
        return p;
    };
    for (const auto& setup : kSetups)
        expectFormsIdentical<SpaceStage> (
            setup.rate, setup.channels, 5.0, [&] (SpaceStage& s) { s.setRevision (setup.revision); }, settingsAt,
            "space, revision " + std::to_string (setup.revision));
}
} // namespace vlk::test
