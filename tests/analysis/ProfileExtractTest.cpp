// Profile extraction measured on generated voices, tones, noise and rooms.
#include "analysis/ProfileExtract.h"
#include "support/AudioFiles.h"
#include "support/Meters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlk::test;
using vlk::analysis::Profile;
using vlk::analysis::ProfileExtract;

namespace
{
constexpr double kRate = 48000.0;

Profile measure (const Signal& s, Profile::Source source = Profile::acapella, double rate = kRate)
{
    return ProfileExtract::analyze (bufferOf (s), rate, source, {});
}

// The signal scaled to the given integrated loudness.
Signal atLoudness (const Signal& s, double lufs, double rate = kRate)
{
    return scaled (s, (float) std::pow (10.0, (lufs - loudnessLufs (s, nullptr, rate)) / 20.0));
}

int samples (double seconds, double rate = kRate)
{
    return (int) std::lround (seconds * rate);
}

void expectDefault (const Profile& p, int source)
{
    const Profile reference;
    EXPECT_EQ (p.source, source);
    EXPECT_EQ (p.version, 2);
    EXPECT_EQ (p.confidence, 0.0f);
    EXPECT_EQ (p.refLoudnessLufs, -23.0f);
    EXPECT_EQ (p.activeSeconds, 0.0f);
    EXPECT_EQ (p.tonalDb, reference.tonalDb);
    EXPECT_EQ (p.crestDb, 0.0f);
}
} // namespace

TEST (ProfileExtract, TooShortSilentOrUnmeasurableInputGivesTheDefaultProfile)
{
    const auto vowel = [] (double seconds, double rate = kRate)
    { return sungVowel ({}, rate, samples (seconds, rate)); };
    const Signal tenSeconds = vowel (10.0);
    const Signal inverted = scaled (tenSeconds, -1.0f);

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
        double rate;
    };
    Case cases[] { { "0.9 s", bufferOf (vowel (0.9)), kRate },
                   { "2.9 s: 29 blocks", bufferOf (vowel (2.9)), kRate },
                   { "10 s of digital silence", bufferOf (silence (samples (10.0))), kRate },
                   { "opposite channels", bufferOf (tenSeconds, &inverted), kRate },
                   { "rate 0", bufferOf (tenSeconds), 0.0 },
                   { "negative rate", bufferOf (tenSeconds), -48000.0 },
                   { "rate NaN", bufferOf (tenSeconds), std::nan ("") },
                   { "rate above the length", bufferOf (tenSeconds), 1.0e6 },
                   { "no channel", juce::AudioBuffer<float> (0, 480000), kRate } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectDefault (ProfileExtract::analyze (c.buffer, c.rate, Profile::captured, {}), Profile::captured);
    }

    // Thirty blocks are enough.
    const Profile measured = measure (vowel (3.0), Profile::mixIsolated);
    EXPECT_EQ (measured.source, Profile::mixIsolated);
    EXPECT_NE (measured.refLoudnessLufs, -23.0f);
    EXPECT_GT (measured.activeSeconds, 2.5f);
}

TEST (ProfileExtract, SteadyToneAtMinus23Lufs)
{
    const double freqs[] { 250.0, 1000.0, 3000.0 };
    for (const double hz : freqs)
    {
        SCOPED_TRACE (hz);
        const Signal tone = atLoudness (sine (hz, kRate, samples (10.0)), -23.0);
        const Signal right = tone;
        const Profile p = ProfileExtract::analyze (bufferOf (tone, &right), kRate, Profile::acapella, {});

        EXPECT_NEAR (p.refLoudnessLufs, -23.0f, 0.05f);
        EXPECT_FLOAT_EQ (p.activeSeconds, 10.0f);
        EXPECT_NEAR (p.stVarianceLu, 0.0f, 0.01f);
        EXPECT_EQ (p.density, 1.0f);
        EXPECT_NEAR (p.crestDb, 3.01f, 0.02f);

        const auto peak = std::max_element (p.tonalDb.begin(), p.tonalDb.end()) - p.tonalDb.begin();
        EXPECT_EQ (peak, vlk::analysis::melBandOf (hz));
        // A Hann window's leakage stays within the sine's band and its neighbours.
        EXPECT_LE (p.bandBreadth, 3);
        EXPECT_GE (p.bandBreadth, 1);
        EXPECT_LT (p.sibilanceRatioDb, -60.0f);

        // The curve reads as at -23 LUFS whatever the level: 20 dB down gives the same curve.
        const Profile quieter = measure (scaled (tone, 0.1f));
        EXPECT_NEAR (quieter.refLoudnessLufs, -43.0f, 0.05f);
        EXPECT_NEAR (quieter.tonalDb[(size_t) peak], p.tonalDb[(size_t) peak], 0.01f);
    }
}

TEST (ProfileExtract, WhiteNoiseSpreadsOverEveryBandWithItsShareAbove5kHz)
{
    const Profile p = measure (whiteNoise (samples (6.0), 0.3f, 7));
    EXPECT_EQ (p.bandBreadth, 40);
    // 5 to 10 kHz of a flat 24 kHz spectrum: 10 log10 (5 / 24).
    EXPECT_NEAR (p.sibilanceRatioDb, -6.81f, 0.1f);
    // A band's power grows with its bins: 106 bins in the top band, 5 in the bottom one.
    EXPECT_NEAR (p.tonalDb[39] - p.tonalDb[0], 10.0f * std::log10 (106.0f / 5.0f), 0.5f);
}

TEST (ProfileExtract, CountsSibilantOnsetsPerSecond)
{
    // Bursts of hiss, 50 ms each, two or three a second: one onset each.
    const int length = samples (8.0);
    const Signal hiss = whiteNoise (length, 0.2f, 3);
    for (const int perSecond : { 2, 3 })
    {
        SCOPED_TRACE (perSecond);
        const int burst = samples (0.05);
        const Profile p = measure (bursts (hiss, burst, samples (1.0 / perSecond) - burst, length));
        EXPECT_FLOAT_EQ (p.sibTransientRate, (float) perSecond);
    }
    // A steady vowel counts only its start, where the latch flickers while the slow average
    // builds up: at most three in 8 s.
    EXPECT_LE (measure (sungVowel ({}, kRate, length)).sibTransientRate * 8.0f, 3.0f);
}

namespace
{
// Phrases of a sung vowel, each followed by a tail of noise decaying at 60 dB per rt60 s
// starting tailDb under the phrase, then silence; the first phrase starts after 0.5 s.
Signal phrasesInARoom (int phrases, double rt60, double tailDb)
{
    const int phrase = samples (1.5), tail = samples (2.0);
    Signal out = silence (samples (0.5));
    const Signal vowel = sungVowel ({}, kRate, phrase);
    const Signal noise = whiteNoise (tail, 1.0f, 11);
    const double vowelRms = std::pow (10.0, rmsDb (vowel, phrase / 4, phrase / 2) / 20.0);
    for (int k = 0; k < phrases; ++k)
    {
        Signal decay ((size_t) tail, 0.0f);
        if (rt60 > 0.0)
            for (int i = 0; i < tail; ++i)
                decay[(size_t) i] = (float) (noise[(size_t) i] * std::sqrt (3.0) * vowelRms *
                                             std::pow (10.0, (tailDb - 60.0 * i / (rt60 * kRate)) / 20.0));
        out = concat ({ out, vowel, decay });
    }
    return out;
}
} // namespace

TEST (ProfileExtract, ReadsTheRoomAfterPhraseEnds)
{
    const struct
    {
        int phrases;
        double rt60, tailDb;
        float decayS, wetRatio, spaceConfidence;
    } cases[] {
        // Tails starting 10 dB down, losing r = 10^(-0.6 / (10 rt60)) per 10 ms block; from
        // the second tail block on they sum to 0.1 r / (1 - r) phrase blocks, against 27:
        // (10 log10 (0.1 r / (1 - r) / 27) + 30) / 25.
        { 6, 1.0, -10.0, 1.0f, 0.56f, 0.7f },
        { 8, 2.0, -10.0, 2.0f, 0.685f, 0.7f },
        { 5, 0.5, -10.0, 0.5f, 0.43f, 0.625f },
        // Dry phrases: every end counts, no tail.
        { 5, 0.0, 0.0, 0.0f, 0.0f, 0.625f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.phrases << " phrases, rt60 " << c.rt60);
        const Profile p = measure (phrasesInARoom (c.phrases, c.rt60, c.tailDb));
        EXPECT_NEAR (p.decayEstimateS, c.decayS, c.decayS * 0.1f);
        EXPECT_NEAR (p.wetRatio, c.wetRatio, 0.03f);
        EXPECT_FLOAT_EQ (p.spaceConfidence, c.spaceConfidence);
        EXPECT_EQ (p.preDelayHintMs, 0.0f);
    }

    // A steady tone never falls: no room figures at all.
    const Profile steady = measure (sine (440.0, kRate, samples (10.0), 0.1f));
    EXPECT_EQ (steady.wetRatio, 0.0f);
    EXPECT_EQ (steady.decayEstimateS, 0.0f);
    EXPECT_EQ (steady.spaceConfidence, 0.0f);
}

TEST (ProfileExtract, NonFiniteSamplesEnterAsSilence)
{
    Signal vowel = sungVowel ({}, kRate, samples (6.0));
    Signal clean = vowel;
    for (int i : { 1000, 90000, 200001 })
    {
        vowel[(size_t) i] = i % 2 == 0 ? std::nanf ("") : INFINITY;
        clean[(size_t) i] = 0.0f;
    }
    const Profile p = measure (vowel), q = measure (clean);
    EXPECT_EQ (p.refLoudnessLufs, q.refLoudnessLufs);
    EXPECT_EQ (p.tonalDb, q.tonalDb);
    EXPECT_EQ (p.crestDb, q.crestDb);
    EXPECT_TRUE (std::isfinite (p.sibTransientRate));
}

TEST (ProfileExtract, ACancelGivesTheDefaultProfileWithoutAskingAgain)
{
    const juce::AudioBuffer<float> take = bufferOf (sungVowel ({}, kRate, samples (20.0)));

    int questions = 0;
    const Profile full = ProfileExtract::analyze (take, kRate, Profile::captured, [&] { return ++questions < 0; });
    EXPECT_EQ (full.source, Profile::captured);
    EXPECT_GT (full.confidence, 0.0f);
    // 20 s: the loudness pass asks 235 times (every 4096 samples) and once after it, the
    // spectrum 234 times (every fourth frame) and once after it, the onset pass 235 times and
    // once after it; then the pitch step every 10 ms of waiting, and once at its end.
    EXPECT_GE (questions, 708);

    // A stop at any question gives the default profile, and the callback is not asked again
    // once it has said stop.
    for (const int stopAt : { 1, 2, 236, 237, 471, 472, 706, 707, 708 })
    {
        SCOPED_TRACE (stopAt);
        int asked = 0;
        const Profile p = ProfileExtract::analyze (take, kRate, Profile::captured, [&] { return ++asked >= stopAt; });
        EXPECT_EQ (asked, stopAt);
        expectDefault (p, Profile::acapella);
    }
}

TEST (ProfileExtract, TuneStyleFromAPitchTrack)
{
    // 48 kHz: one estimate per 128 samples, 56 estimates make the shortest note of 150 ms.
    const double frame = 128.0 / 48000.0;
    const auto note = [] (int length, double midi, double vibratoCents, double vibratoHz = 5.5)
    {
        std::vector<float> v ((size_t) length);
        for (int i = 0; i < length; ++i)
            v[(size_t) i] =
                (float) (midi + vibratoCents / 100.0 * std::sin (6.283185307179586 * vibratoHz * i * 128.0 / 48000.0));
        return v;
    };
    const auto gap = [] (int length) { return std::vector<float> ((size_t) length, -1.0f); };
    const auto join = [] (std::initializer_list<std::vector<float>> parts)
    {
        std::vector<float> out;
        for (const auto& p : parts)
            out.insert (out.end(), p.begin(), p.end());
        return out;
    };

    const struct
    {
        const char* name;
        std::vector<float> values;
        float noteSeconds, wobbleCents, transitionMs;
        int tuneStyle;
    } cases[] {
        { "empty track", {}, 0.0f, 30.0f, 100.0f, 0 },
        { "55 estimates are too short", note (55, 60, 0), 0.0f, 30.0f, 100.0f, 0 },
        { "56 make a note", note (56, 60, 0), 56 * (float) frame, 0.0f, 100.0f, 0 },
        { "5 s steady", note (1875, 57, 0), 5.0f, 0.0f, 100.0f, 2 },
        // A sine's mean absolute deviation is 2 / pi of its peak.
        { "5 s, 20 cents vibrato", note (1875, 57, 20), 5.0f, 12.73f, 100.0f, 1 },
        { "5 s, 40 cents vibrato", note (1875, 57, 40), 5.0f, 25.46f, 100.0f, 0 },
        { "1.9 s steady", note (712, 57, 0), 712 * (float) frame, 0.0f, 100.0f, 0 },
        // Two notes a tone apart with 10 estimates between: one transition of 26.7 ms.
        { "two notes", join ({ note (900, 57, 0), gap (10), note (900, 59, 0) }), 1800 * (float) frame, 0.0f,
          10 * (float) frame * 1000.0f, 2 },
        // A jump of more than 0.6 semitone starts a new note without a gap; a jump of half a
        // semitone is the same note; 20 estimates apart is no transition.
        { "legato", join ({ note (900, 57, 0), note (900, 58, 0) }), 1800 * (float) frame, 0.0f, 0.0f, 2 },
        { "far apart", join ({ note (900, 57, 0), gap (20), note (900, 59, 0) }), 1800 * (float) frame, 0.0f, 100.0f,
          2 },
        { "unvoiced zeros and short blips", join ({ gap (30), { 0.0f, 0.0f }, note (40, 60, 0), gap (5) }), 0.0f, 30.0f,
          100.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Profile p;
        ProfileExtract::analyzeTuneStyle ({ c.values, frame }, p);
        EXPECT_NEAR (p.noteSeconds, c.noteSeconds, 1e-4f);
        EXPECT_NEAR (p.wobbleCents, c.wobbleCents, 0.1f);
        EXPECT_NEAR (p.transitionMs, c.transitionMs, 1e-3f);
        EXPECT_EQ (p.tuneStyle, c.tuneStyle);
    }

    // The notes' seconds add to what the profile holds.
    Profile p;
    p.noteSeconds = 1.0f;
    ProfileExtract::analyzeTuneStyle ({ note (375, 57, 0), frame }, p);
    EXPECT_NEAR (p.noteSeconds, 2.0f, 1e-4f);
    EXPECT_EQ (p.tuneStyle, 2);
}

namespace
{
Signal vowelAt (double f0Hz, double vibratoCents, double seconds, float amplitude = 0.3f)
{
    VowelSpec spec;
    spec.f0Hz = f0Hz;
    spec.vibratoCents = vibratoCents;
    spec.amplitude = amplitude;
    return sungVowel (spec, kRate, samples (seconds));
}
} // namespace

TEST (ProfileExtract, TuneStyleOfASungNote)
{
    // A steady note is hard-tuned; a wide vibrato (a mean deviation of 2 / pi of 40 cents) is
    // natural movement.
    const struct
    {
        double vibratoCents;
        float wobbleLow, wobbleHigh;
        int tuneStyle;
    } cases[] { { 0.0, 0.0f, 2.0f, 2 }, { 40.0, 22.0f, 28.0f, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.vibratoCents);
        const Profile p = measure (vowelAt (220.0, c.vibratoCents, 5.0));
        EXPECT_NEAR (p.noteSeconds, 5.0f, 0.1f);
        EXPECT_GE (p.wobbleCents, c.wobbleLow);
        EXPECT_LE (p.wobbleCents, c.wobbleHigh);
        EXPECT_EQ (p.tuneStyle, c.tuneStyle);
        EXPECT_EQ (p.version, 2);
        EXPECT_FLOAT_EQ (p.voicedFraction, 1.0f);
        EXPECT_FLOAT_EQ (p.voicedSeconds, p.activeSeconds);
    }
}

TEST (ProfileExtract, ConfidenceFollowsTheSourceAndTheSungShare)
{
    // 10 s of singing: every block active and voiced, notes over all of it.
    const Signal sung = vowelAt (196.0, 30.0, 10.0);
    const struct
    {
        Profile::Source source;
        float confidence;
    } cases[] { { Profile::acapella, 0.9f }, { Profile::mixIsolated, 0.55f }, { Profile::captured, 0.8f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (measure (sung, c.source).confidence, c.confidence) << c.source;
    using Lack = ProfileExtract::Lack;
    EXPECT_EQ (ProfileExtract::lackOf (measure (sung)), Lack::none);

    // Notes of 100 ms, each a tone from the last, 50 ms apart: voiced, but no sung note.
    std::vector<Signal> parts;
    for (int k = 0; k < 50; ++k)
        parts.push_back (
            concat ({ vowelAt (220.0 * std::pow (2.0, (k % 5) / 6.0), 0.0, 0.1), silence (samples (0.05)) }));
    Signal staccato;
    for (const auto& part : parts)
        staccato = concat ({ staccato, part });
    const Profile short_ = measure (staccato);
    EXPECT_EQ (short_.noteSeconds, 0.0f);
    EXPECT_EQ (short_.confidence, 0.0f);
    EXPECT_GT (short_.activeSeconds, 4.0f);
    EXPECT_EQ (ProfileExtract::lackOf (short_), Lack::notes);

    // Noise is never voiced.
    const Profile noise = measure (whiteNoise (samples (6.0), 0.3f, 5));
    EXPECT_EQ (noise.voicedFraction, 0.0f);
    EXPECT_EQ (noise.noteSeconds, 0.0f);
    EXPECT_EQ (noise.confidence, 0.0f);
    EXPECT_EQ (ProfileExtract::lackOf (noise), Lack::notes);

    // A steady tone holds one long note but fills a single band: no voice's breadth.
    const Profile tone = measure (sine (440.0, kRate, samples (10.0), 0.3f));
    EXPECT_GT (tone.noteSeconds, 9.0f);
    EXPECT_LT (tone.bandBreadth, ProfileExtract::kMinBandBreadth);
    EXPECT_EQ (tone.confidence, 0.0f);
    EXPECT_EQ (ProfileExtract::lackOf (tone), Lack::breadth);

    // Half a second of singing in 20 s of noise: a note, over too little of the active time.
    const Profile rare = measure (concat ({ vowelAt (196.0, 0.0, 0.5), whiteNoise (samples (20.0), 0.1f, 9) }));
    EXPECT_GE (rare.noteSeconds, ProfileExtract::kMinNoteSeconds);
    EXPECT_LT (ProfileExtract::noteShareOf (rare), ProfileExtract::kMinNoteShare);
    EXPECT_EQ (rare.confidence, 0.0f);
    EXPECT_EQ (ProfileExtract::lackOf (rare), Lack::noteShare);

    // Too short to measure: the default profile.
    EXPECT_EQ (ProfileExtract::lackOf (measure (vowelAt (196.0, 0.0, 2.0))), Lack::measurement);
}

TEST (ProfileExtract, LoudnessSteadinessOfVoicedBlocks)
{
    // A held note is steady; the same note stepping 6 dB down and up every half second sits
    // 6 LU from the median of its 3 s neighbourhood on most blocks.
    const Signal held = vowelAt (220.0, 0.0, 8.0);
    Signal stepping = held;
    for (size_t i = 0; i < stepping.size(); ++i)
        stepping[i] *= (i / (size_t) samples (0.5)) % 2 == 0 ? 1.0f : 0.5f;

    const Profile steady = measure (held), moving = measure (stepping);
    EXPECT_LT (steady.stVarianceLu, 0.1f);
    EXPECT_EQ (steady.density, 1.0f);
    EXPECT_GT (moving.stVarianceLu, 2.5f);
    EXPECT_LT (moving.density, 0.25f);
}
