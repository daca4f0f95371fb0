// The tune stage on generated audio: note choice, hard tune on both paths, amount, scales,
// bypass delays, splices, formants and the detector's stereo input.
#include "StageHarness.h"
#include "support/BlockRunner.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"
#include "support/Signals.h"

#include "engine/NaturalPath.h"
#include "engine/TuneStage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlk::test
{
namespace
{
    using engine::TuneStage;

    struct Output
    {
        Signal left, right;
    };

    Output run (TuneStage& stage, const Signal& left, const Signal& right, int block = 256)
    {
        Output out { left, right };
        runInBlocks ({ &out.left, &out.right }, block, [&stage] (float* const* ch, int n) { stage.process (ch, n); });
        return out;
    }

    Output run (TuneStage& stage, const Signal& mono, int block = 256)
    {
        return run (stage, mono, mono, block);
    }

    // Fastest, fullest correction: every estimate lands on its note at once.
    TuneStage::StageParams hardTune (int path)
    {
        TuneStage::StageParams p;
        p.tunePath = path;
        p.tuneSpeed = 1.0f;
        p.tuneHumanize = 0.0f;
        p.tuneAmount = 1.0f;
        return p;
    }

    std::unique_ptr<TuneStage> preparedStage (double rate, const TuneStage::StageParams& p, int channels = 2)
    {
        auto stage = std::make_unique<TuneStage>();
        stage->params = p;
        stage->prepare (rate, channels);
        return stage;
    }

    // The output's pitch over its last 0.3 s, once the correction has settled.
    double settledPitch (const Signal& s, double rate, double lowHz, double highHz)
    {
        const int length = (int) (0.3 * rate);
        return dominantFrequency (s, rate, lowHz, highHz, (int) s.size() - length, length);
    }

    // A vowel without vibrato at 48 kHz, 1.5 s long, and where the spectral envelope of a
    // signal with that much voice peaks over its last second (the region of the first formant).
    Signal steadyVowel (double f0Hz)
    {
        VowelSpec spec;
        spec.f0Hz = f0Hz;
        spec.vibratoCents = 0.0;
        return sungVowel (spec, 48000.0, 72000);
    }

    double formantPeakHz (const Signal& s, double f0Hz)
    {
        return envelopePeakHz (s, 48000.0, f0Hz, 300.0, 1800.0, 24000, 48000);
    }

    constexpr double kRates[] { 44100.0, 48000.0, 96000.0 };
    constexpr const char* kPathNames[] { "Classic", "Natural" };
} // namespace

TEST (TuneNoteChoice, NearestAllowedNoteWithHysteresis)
{
    TuneStage::StageParams chromatic;
    TuneStage::StageParams cMajor;
    cMajor.tuneScale = 1;
    TuneStage::StageParams dMinorNoF;
    dMinorNoF.tuneKey = 2;
    dMinorNoF.tuneScale = 2;
    dMinorNoF.tuneNote[5] = false;
    TuneStage::StageParams none;
    none.tuneNote.fill (false);
    TuneStage::StageParams onlyC = none;
    onlyC.tuneNote[0] = true;

    struct Case
    {
        const char* what;
        double midi, held;
        const TuneStage::StageParams& p;
        double expected;
    };
    const Case cases[] {
        { "a tie goes to the lower note", 60.5, -1.0, chromatic, 60.0 },
        { "held note kept within 0.15 semitone", 60.55, 60.0, chromatic, 60.0 },
        { "held note let go beyond", 60.62, 60.0, chromatic, 61.0 },
        { "C major skips C#", 61.3, -1.0, cMajor, 62.0 },
        { "C major: E to F is a semitone", 64.6, -1.0, cMajor, 65.0 },
        { "a held note outside the scale is let go", 61.1, 61.0, cMajor, 62.0 },
        { "D minor without F goes to E", 65.2, -1.0, dMinorNoF, 64.0 },
        { "one note allowed: the nearest octave of it", 57.0, -1.0, onlyC, 60.0 },
        { "no note allowed", 60.2, 60.0, none, -1.0 },
    };
    for (const auto& c : cases)
    {
        double distance = 0.0;
        EXPECT_EQ (TuneStage::chooseNote (c.midi, c.held, c.p, distance), c.expected) << c.what;
    }
}

TEST (TuneNoteChoice, HumanizeSparesSmallDeviations)
{
    EXPECT_NEAR (TuneStage::humanize (0.1, 1.0f), 0.01175, 1e-4);
    EXPECT_NEAR (TuneStage::humanize (0.5, 1.0f), 0.491, 1e-3);
    EXPECT_NEAR (TuneStage::humanize (1.0, 1.0f), 1.0, 1e-6);
    EXPECT_NEAR (TuneStage::humanize (-0.1, 1.0f), -0.01175, 1e-4);
    EXPECT_EQ (TuneStage::humanize (0.1, 0.0f), 0.1);
}

TEST (TuneStage, HardTuneLandsOnTheNoteOnBothPaths)
{
    // 449 Hz is 36 cents above A: nearer to A than the held-note margin reaches, so even the
    // sharp first estimates of the onset cannot hold it on A#.
    for (double rate : kRates)
        for (int path : { 0, 1 })
        {
            auto stage = preparedStage (rate, hardTune (path));
            const auto out = run (*stage, sine (449.0, rate, (int) (0.6 * rate), 0.3f));
            EXPECT_NEAR (cents (settledPitch (out.left, rate, 400.0, 500.0), 440.0), 0.0, 1.0)
                << kPathNames[path] << " at " << rate;
            EXPECT_NEAR (cents (settledPitch (out.right, rate, 400.0, 500.0), 440.0), 0.0, 1.0);
            EXPECT_NEAR (stage->readouts().correctionSemitones, 12.0 * std::log2 (440.0 / 449.0), 0.01);
            EXPECT_TRUE (stage->readouts().detectedVoiced);
            EXPECT_NEAR (stage->readouts().detectedHz, 449.0, 0.5);
        }
}

TEST (TuneStage, AToneNearTheMidpointStaysOnTheHeldNote)
{
    // 452 Hz is 47 cents above A and 53 below A#: within 0.15 semitone of either, so it stays
    // on the note the voice came from.
    const double rate = 48000.0;
    for (int path : { 0, 1 })
        for (double fromHz : { 440.0, 466.16 })
        {
            auto stage = preparedStage (rate, hardTune (path));
            run (*stage, sine (fromHz, rate, (int) (0.3 * rate), 0.3f));
            const auto out = run (*stage, sine (452.0, rate, (int) (0.6 * rate), 0.3f));
            EXPECT_NEAR (cents (settledPitch (out.left, rate, 400.0, 500.0), fromHz), 0.0, 1.0)
                << kPathNames[path] << " from " << fromHz;
        }
}

TEST (TuneStage, KeyScaleAmountAndNotesChooseTheTarget)
{
    struct Case
    {
        const char* what;
        double inputHz, expectedHz;
        int scale;
        float amount;
        bool notesOn;
    };
    const Case cases[] {
        { "C major takes 285 Hz to D", 285.0, 293.665, 1, 1.0f, true },
        { "amount 0.5 goes halfway", 449.0, 449.0 * std::sqrt (440.0 / 449.0), 0, 0.5f, true },
        { "all notes off leave the pitch alone", 452.0, 452.0, 0, 1.0f, false },
    };
    for (double rate : kRates)
        for (const auto& c : cases)
            for (int path : { 0, 1 })
            {
                auto p = hardTune (path);
                p.tuneScale = c.scale;
                p.tuneAmount = c.amount;
                if (! c.notesOn)
                    p.tuneNote.fill (false);
                auto stage = preparedStage (rate, p);
                const auto out = run (*stage, sine (c.inputHz, rate, (int) (0.6 * rate), 0.3f));
                const double pitch = settledPitch (out.left, rate, 0.85 * c.expectedHz, 1.15 * c.expectedHz);
                EXPECT_NEAR (cents (pitch, c.expectedHz), 0.0, 1.0)
                    << c.what << ", " << kPathNames[path] << " at " << rate;
            }
}

TEST (TuneStage, SwitchedOffIsABitExactDelayOfThePathLatency)
{
    struct Case
    {
        int path;
        bool track;
    };
    for (double rate : kRates)
        for (const auto& c : { Case { 0, false }, Case { 1, false }, Case { 1, true } })
        {
            auto p = hardTune (c.path);
            p.tuneOn = false;
            TuneStage stage;
            stage.params = p;
            stage.prepare (rate, 2);
            stage.trackMode = c.track;
            const int delay = stage.latency();
            EXPECT_EQ (delay, c.path == 1 && ! c.track ? (int) std::ceil (rate / 80.0) : 4);

            const auto left = sungVowel ({}, rate, (int) (0.5 * rate));
            const auto right = sawtooth (150.0, rate, (int) (0.5 * rate), 0.2f);
            const auto out = run (stage, left, right, 97);
            for (size_t i = 0; i < left.size(); ++i)
            {
                const float l = i >= (size_t) delay ? left[i - (size_t) delay] : 0.0f;
                const float r = i >= (size_t) delay ? right[i - (size_t) delay] : 0.0f;
                ASSERT_EQ (out.left[i], l) << "sample " << i << ", path " << c.path << ", track " << c.track;
                ASSERT_EQ (out.right[i], r) << "sample " << i << ", path " << c.path << ", track " << c.track;
            }
        }
}

TEST (TuneStage, RatesBelowTheRangeStayInsideTheRings)
{
    // A host rate of 1 or 2 kHz: the Natural path's delay (13 or 25 samples) is shorter than
    // the 64-sample stretches a settled block pushes into the dry ring at once. Corrected, then
    // switched off, the stage still gives the delayed input.
    for (double rate : { 1000.0, 2000.0 })
    {
        auto stage = preparedStage (rate, hardTune (1));
        const auto voice = sungVowel ({}, rate, (int) rate);
        const auto corrected = run (*stage, voice, 256);
        EXPECT_EQ (countNonFinite (corrected.left) + countNonFinite (corrected.right), 0) << rate;

        stage->params.tuneOn = false;
        const auto out = run (*stage, voice, 256);
        const int delay = stage->latency();
        for (size_t i = voice.size() / 2; i < voice.size(); ++i)
            ASSERT_EQ (out.left[i], voice[i - (size_t) delay]) << rate << " Hz, sample " << i;
    }
}

TEST (TuneStage, TrackModeCorrectsOnTheClassicPath)
{
    const double rate = 48000.0;
    auto stage = preparedStage (rate, hardTune (1));
    stage->trackMode = true;
    EXPECT_EQ (stage->latency(), TuneStage::classicLatency);
    const auto out = run (*stage, sine (449.0, rate, (int) (0.6 * rate), 0.3f));
    EXPECT_NEAR (cents (settledPitch (out.left, rate, 400.0, 500.0), 440.0), 0.0, 1.0);
}

TEST (TuneStage, SungVowelIsCorrectedWithoutClicks)
{
    // A vowel a little sharp of G3 with vibrato, held to G3 by a hard tune: the Classic path
    // splices several times a second, the Natural path lays a grain every period.
    const double rate = 48000.0;
    VowelSpec spec;
    spec.f0Hz = 198.0;
    const auto vowel = sungVowel (spec, rate, (int) (1.5 * rate));
    const float inputStep = largestStep (vowel);
    for (int path : { 0, 1 })
    {
        auto stage = preparedStage (rate, hardTune (path));
        const auto out = run (*stage, vowel);
        EXPECT_LT (largestStep (out.left), 1.25f * inputStep) << kPathNames[path] << ": input step " << inputStep;
        EXPECT_NEAR (cents (settledPitch (out.left, rate, 150.0, 250.0), 196.0), 0.0, 3.0) << kPathNames[path];
    }
}

TEST (TuneStage, NaturalPathKeepsTheFormantsWhereTheClassicPathMovesThem)
{
    // A vowel on F3 pulled up two semitones to G3 (the only note allowed).
    const double rate = 48000.0;
    const auto vowel = steadyVowel (174.61);
    const double inputPeak = formantPeakHz (vowel, 174.61);

    double peaks[2] {};
    for (int path : { 0, 1 })
    {
        auto p = hardTune (path);
        p.tuneNote.fill (false);
        p.tuneNote[7] = true;
        auto stage = preparedStage (rate, p);
        const auto out = run (*stage, vowel);
        EXPECT_NEAR (cents (settledPitch (out.left, rate, 150.0, 250.0), 196.0), 0.0, 1.0);
        peaks[path] = formantPeakHz (out.left, 196.0);
    }
    // Harmonics sample the envelope at other places after the shift: a few % either way.
    EXPECT_NEAR (peaks[1] / inputPeak, 1.0, 0.04) << "Natural: " << inputPeak << " Hz became " << peaks[1];
    EXPECT_NEAR (peaks[0] / inputPeak, std::pow (2.0, 2.0 / 12.0), 0.04)
        << "Classic: " << inputPeak << " Hz became " << peaks[0];
}

TEST (TuneStage, ThroatAloneMovesTheFormantsAtRevisionTwoOnly)
{
    const double rate = 48000.0;
    const auto vowel = steadyVowel (196.0);
    auto p = hardTune (1);
    p.tuneAmount = 0.0f;
    p.tuneThroat = 0.8f;
    auto stage = preparedStage (rate, p);
    const auto out = run (*stage, vowel);
    EXPECT_NEAR (cents (settledPitch (out.left, rate, 150.0, 250.0), 196.0), 0.0, 1.0);
    EXPECT_NEAR (formantPeakHz (out.left, 196.0) / formantPeakHz (vowel, 196.0), std::pow (2.0, 0.4), 0.06);

    // The older law leaves the voice alone without a correction: a plain delay.
    stage = preparedStage (rate, p);
    stage->setRevision (1);
    const auto delayed = run (*stage, vowel);
    const int d = stage->naturalPeriod();
    for (size_t i = (size_t) d; i < vowel.size(); ++i)
        ASSERT_EQ (delayed.left[i], vowel[i - (size_t) d]) << "sample " << i;
}

TEST (TuneStage, RepeatedPrepareAtTheSameRateOnlyClearsState)
{
    const double rate = 48000.0;
    const auto vowel = sungVowel ({}, rate, (int) (0.5 * rate));
    auto fresh = preparedStage (rate, hardTune (1));
    const auto expected = run (*fresh, vowel);

    auto reused = preparedStage (rate, hardTune (1));
    run (*reused, sine (300.0, rate, (int) (0.3 * rate), 0.4f));
    {
        ScopedRealtimeCheck check;
        reused->prepare (rate, 2);
        EXPECT_EQ (check.allocations(), 0u);
        EXPECT_EQ (check.locks(), 0u);
    }
    const auto out = run (*reused, vowel);
    EXPECT_EQ (out.left, expected.left);
    EXPECT_EQ (out.right, expected.right);
    EXPECT_EQ (reused->readouts().detectedHz, fresh->readouts().detectedHz);
}

TEST (TuneStage, NaturalPathLevelStaysCloseAcrossCorrections)
{
    // Through the stage: a vowel on A3 pulled by 1 and 3 semitones either way to the one note
    // allowed.
    const double rate = 48000.0;
    const auto vowel = steadyVowel (220.0);
    const int from = 24000, length = 48000;
    for (int shift : { -3, -1, 1, 3 })
    {
        auto p = hardTune (1);
        p.tuneNote.fill (false);
        p.tuneNote[(size_t) ((9 + shift + 12) % 12)] = true;
        auto stage = preparedStage (rate, p);
        const auto out = run (*stage, vowel);
        EXPECT_NEAR (rmsDb (out.left, from, length) - rmsDb (vowel, from, length), 0.0, 2.0) << shift << " semitones";
    }

    // The path alone an octave either way, with the exact period: an octave up keeps the
    // envelope over half as many harmonics.
    const double expectedDb[][2] { { -12.0, 0.0 }, { 12.0, -6.8 } };
    for (const auto& e : expectedDb)
    {
        engine::NaturalPath path;
        path.prepare (rate, 1, (int) std::ceil (rate / 80.0));
        Signal out (vowel.size());
        for (size_t i = 0; i < vowel.size(); ++i)
            path.process (&vowel[i], &out[i], std::exp2 (e[0] / 12.0), rate / 220.0, 1.0);
        EXPECT_NEAR (rmsDb (out, from, length) - rmsDb (vowel, from, length), e[1], 1.5) << e[0] << " semitones";
    }
}

TEST (TuneStage, DetectorListensToTheSideWhenTheChannelsAreOpposed)
{
    const double rate = 48000.0;
    auto stage = preparedStage (rate, hardTune (1));
    const auto left = sine (449.0, rate, (int) (0.6 * rate), 0.3f);
    Signal right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
        right[i] = -left[i];
    const auto out = run (*stage, left, right);
    EXPECT_TRUE (stage->readouts().detectedVoiced);
    EXPECT_NEAR (stage->readouts().detectedHz, 449.0, 0.5);
    EXPECT_NEAR (cents (settledPitch (out.left, rate, 400.0, 500.0), 440.0), 0.0, 1.0);
    EXPECT_NEAR (cents (settledPitch (out.right, rate, 400.0, 500.0), 440.0), 0.0, 1.0);
}

TEST (TuneStage, OneSignalInBothChannelsGivesThePerSampleFormsOutput)
{
    // A sung phrase, a pause and a faint floor in both channels with the same bits, then apart
    // in opposed polarity (the detector turns to the side, the shifters' rings part), then alike
    // again long enough for the rings to meet, then alike but for a sample now and then: the
    // stretches give the per-sample form's output bit for bit on both paths, with and without
    // the throat.
    const double rate = 48000.0;
    auto length = [rate] (double seconds) { return (int) (seconds * rate); };
    VowelSpec spec;
    spec.f0Hz = 207.0;
    spec.vibratoCents = 40.0;
    const auto cycle =
        concat ({ sungVowel (spec, rate, length (0.8)), silence (length (0.1)), whiteNoise (length (0.1), 0.01f, 3) });
    const auto [left, right] = partingChannels (cycle, -0.8f, 3);

    struct Case
    {
        int path;
        float throat;
    };
    for (const Case c : { Case { 1, 0.0f }, Case { 1, 0.4f }, Case { 0, 0.0f } })
    {
        Output out[2];
        for (bool reference : { false, true })
        {
            auto params = hardTune (c.path);
            params.tuneThroat = c.throat;
            auto stage = preparedStage (rate, params);
            stage->referenceForm = reference;
            auto& o = out[reference ? 1 : 0];
            o = { left, right };
            runInBlocks ({ &o.left, &o.right }, randomBlocks (5, 97, 700),
                         [&stage] (float* const* ch, int n) { stage->process (ch, n); });
        }
        EXPECT_TRUE (out[0].left == out[1].left) << kPathNames[c.path] << ", throat " << c.throat;
        EXPECT_TRUE (out[0].right == out[1].right) << kPathNames[c.path] << ", throat " << c.throat;
    }
}

// The stage switched on, on the Natural path; the alternate settings move it to the Classic
// path with a slower, partial correction in D minor.
struct TuneHarness : StageHarness
{
    TuneStage stage;
    void prepare (double rate, int channels) override { stage.prepare (rate, channels); }
    void process (float* const* ch, int n) override { stage.process (ch, n); }
    int latency() const override { return stage.latency(); }
    void setAlternate (bool alt) override
    {
        stage.params.tunePath = alt ? 0 : 1;
        stage.params.tuneKey = alt ? 2 : 0;
        stage.params.tuneScale = alt ? 2 : 0;
        stage.params.tuneAmount = alt ? 0.6f : 1.0f;
        stage.params.tuneSpeed = alt ? 0.3f : 0.9f;
    }
};

std::unique_ptr<StageHarness> makeTuneHarness()
{
    auto h = std::make_unique<TuneHarness>();
    h->setAlternate (false);
    return h;
}
} // namespace vlk::test
