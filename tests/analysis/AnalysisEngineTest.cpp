// The reference analysis thread: what each kind of file is answered with, how the share of
// quiet blocks and the editor's guess decide between an acapella and a mix, a newer request
// taking over, and shutting down while a file is measured.
#include "analysis/AnalysisEngine.h"
#include "support/AudioFiles.h"
#include "support/MessagePump.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <thread>

using namespace vlk::test;
using vlk::analysis::AnalysisEngine;
using vlk::analysis::Profile;
using Status = AnalysisEngine::Status;

namespace
{
int samples (double seconds, double rate)
{
    return (int) std::lround (seconds * rate);
}

Signal vowel (double seconds, double rate, double f0 = 220.0)
{
    VowelSpec spec;
    spec.f0Hz = f0;
    return sungVowel (spec, rate, samples (seconds, rate));
}

// Ten seconds of singing in 100 ms blocks, `paused` of them digital silence, spread out.
Signal singingWithPauses (int paused, double rate)
{
    static std::map<double, Signal> sung; // generated once per rate
    if (sung.count (rate) == 0)
        sung[rate] = vowel (10.0, rate);
    Signal s = sung[rate];
    const int block = samples (0.1, rate);
    for (int k = 0; k < paused; ++k)
    {
        const int index = (2 * k + 1) * 100 / (2 * paused);
        std::fill_n (s.begin() + index * block, block, 0.0f);
    }
    return s;
}

// A dense backing that never falls silent: a sawtooth chord, a kick every half second and a
// noise wash.
Signal denseBacking (int length, double rate)
{
    Signal out = mix (mix (sawtooth (130.81, rate, length, 0.05f), sawtooth (164.81, rate, length, 0.04f)),
                      sawtooth (196.0, rate, length, 0.04f));
    out = mix (out, pinkNoise (length, 0.05f, 7));
    const int beat = samples (0.5, rate);
    for (int i = 0; i < length; ++i)
    {
        const double t = (i % beat) / rate;
        out[(size_t) i] += (float) (0.2 * std::exp (-t * 18.0) * std::sin (2.0 * 3.141592653589793 * 55.0 * t));
    }
    return out;
}

juce::AudioBuffer<float> stereoOf (const Signal& s)
{
    return bufferOf (s, &s);
}
} // namespace

class AnalysisEngineTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
    TempFolder temp;
    const juce::File folder = temp.path;
    std::atomic<int> requestIds { 0 }, generation { 0 };
    std::vector<AnalysisEngine::Result> results;
    std::unique_ptr<AnalysisEngine> engine = std::make_unique<AnalysisEngine>();

    void SetUp() override
    {
        engine->onResult = [this] (const AnalysisEngine::Result& r) { results.push_back (r); };
    }

    juce::File wavFile (const char* name, const juce::AudioBuffer<float>& audio, double rate, int bits = 16)
    {
        juce::WavAudioFormat wav;
        return writeAudioFile (folder.getChildFile (name), wav, audio, rate, bits);
    }

    int request (const juce::File& file, bool guessedMix = false)
    {
        return engine->requestReference (requestIds, generation, file, guessedMix);
    }

    // The posted answer to a request; fails the test when none arrives.
    AnalysisEngine::Result answerTo (int id)
    {
        const auto answered = [&]
        { return std::any_of (results.begin(), results.end(), [id] (const auto& r) { return r.requestId == id; }); };
        if (! pumpUntil (answered, 30000))
        {
            ADD_FAILURE() << "request " << id << " was not answered";
            return {};
        }
        return *std::find_if (results.begin(), results.end(), [id] (const auto& r) { return r.requestId == id; });
    }

    AnalysisEngine::Result measure (const juce::File& file, bool guessedMix = false)
    {
        return answerTo (request (file, guessedMix));
    }

    // 40 s of noise: measuring it takes over 100 ms here.
    juce::File longFile()
    {
        return wavFile ("long.wav", bufferOf (whiteNoise (samples (40.0, 48000.0), 0.3f, 3)), 48000.0);
    }
};

TEST_F (AnalysisEngineTest, EachKindOfFileGetsItsStatus)
{
    const auto good = wavFile ("good.wav", stereoOf (vowel (5.0, 48000.0)), 48000.0);
    struct Case
    {
        const char* name;
        juce::File file;
        Status status;
    };
    const Case cases[] {
        { "2.5 s acapella", wavFile ("short.wav", bufferOf (vowel (2.5, 44100.0)), 44100.0, 24), Status::tooShort },
        { "0.9 s", wavFile ("blip.wav", stereoOf (vowel (0.9, 48000.0)), 48000.0), Status::tooShort },
        { "10 channels", writePcmWav (folder.getChildFile ("ten.wav"), 10, 48000, 4800), Status::unreadable },
        { "4 kHz", writePcmWav (folder.getChildFile ("slow.wav"), 1, 4000, 40000), Status::unreadable },
        { "768 kHz", writePcmWav (folder.getChildFile ("ultra.wav"), 2, 768000, 76800), Status::unreadable },
        // Read to its real end, never padded: what is left of the take is too short.
        { "truncated", writeCutCopy (good, folder.getChildFile ("cut.wav"), good.getSize() * 3 / 5), Status::tooShort },
        { "text renamed .wav", folder.getChildFile ("notes.wav"), Status::unreadable },
        { "zero bytes", folder.getChildFile ("empty.wav"), Status::unreadable },
        { "noise", wavFile ("noise.wav", bufferOf (whiteNoise (samples (5.0, 48000.0), 0.3f, 9)), 48000.0),
          Status::noVoice },
        { "sung", wavFile ("sung.wav", bufferOf (singingWithPauses (15, 48000.0)), 48000.0), Status::ok },
    };
    folder.getChildFile ("notes.wav").replaceWithText ("Verse 1, then the chorus twice.\n");
    folder.getChildFile ("empty.wav").create();

    for (const auto& c : cases)
    {
        const auto result = measure (c.file);
        EXPECT_EQ (result.status, c.status) << c.name;
        EXPECT_TRUE (result.isReference) << c.name;
        EXPECT_EQ (result.generation, 0) << c.name;
        if (c.status == Status::ok)
        {
            EXPECT_GT (result.profile.confidence, 0.5f) << c.name;
            EXPECT_EQ (result.profile.source, Profile::acapella) << c.name;
        }
        else
        {
            EXPECT_EQ (result.profile.confidence, 0.0f) << c.name;
        }
        // The default profile when nothing was measured; the noise was measured, and only its
        // confidence says that it holds no voice.
        const bool measured = c.status == Status::ok || c.status == Status::noVoice;
        EXPECT_EQ (result.profile.activeSeconds > 4.0f, measured) << c.name;
        EXPECT_EQ (result.profile.activeSeconds == 0.0f, ! measured) << c.name;
    }
    EXPECT_EQ (results.size(), std::size (cases));
}

TEST (AnalysisEngineGapShare, QuietBlocksAndTheGuessDecideBetweenAcapellaAndMix)
{
    const double rate = 22050.0;
    const int n = samples (10.0, rate);
    struct Case
    {
        int pausedBlocks; // of 100
        bool mixWithoutGuess, mixWithGuess;
    };
    const Case cases[] { { 0, true, true },   { 3, true, true },    { 4, false, true },  { 10, false, true },
                         { 12, false, true }, { 13, false, false }, { 15, false, false } };
    for (const auto& c : cases)
    {
        const auto audio = stereoOf (singingWithPauses (c.pausedBlocks, rate));
        const float share = AnalysisEngine::gapShare (audio, n, rate);
        EXPECT_FLOAT_EQ (share, c.pausedBlocks / 100.0f) << c.pausedBlocks;
        EXPECT_EQ (AnalysisEngine::treatAsMix (share, false), c.mixWithoutGuess) << c.pausedBlocks;
        EXPECT_EQ (AnalysisEngine::treatAsMix (share, true), c.mixWithGuess) << c.pausedBlocks;
        // A mono file counts channel 0 twice: the same share.
        EXPECT_EQ (AnalysisEngine::gapShare (bufferOf (singingWithPauses (c.pausedBlocks, rate)), n, rate), share);
    }

    // Under one second, or fewer than ten whole blocks, gives no share: such a file counts as a mix.
    const auto second = stereoOf (singingWithPauses (30, rate));
    EXPECT_EQ (AnalysisEngine::gapShare (second, samples (0.99, rate), rate), 0.0f);
    EXPECT_EQ (AnalysisEngine::gapShare (second, samples (1.0, rate), rate), 0.3f); // blocks 1, 5 and 8 of ten
    EXPECT_EQ (AnalysisEngine::gapShare (second, samples (1.0, rate), 0.0), 0.0f);

    // Channels opposite in sign sum to silence: no block is quieter than the loud ones.
    Signal inverted = singingWithPauses (15, rate);
    for (auto& x : inverted)
        x = -x;
    const Signal upright = singingWithPauses (15, rate);
    EXPECT_EQ (AnalysisEngine::gapShare (bufferOf (upright, &inverted), n, rate), 0.0f);
}

TEST_F (AnalysisEngineTest, TheQuietShareAndTheGuessChooseTheMeasurement)
{
    // 3 % pauses: a mix whatever the guess; 10 %: a mix only when the editor guessed one;
    // 15 %: an acapella whatever the guess.
    const double rate = 22050.0;
    const struct
    {
        int pausedBlocks;
        bool guessedMix;
        int source;
    } cases[] {
        { 3, false, Profile::mixIsolated }, { 3, true, Profile::mixIsolated }, { 10, false, Profile::acapella },
        { 10, true, Profile::mixIsolated }, { 15, false, Profile::acapella },  { 15, true, Profile::acapella }
    };
    for (const auto& c : cases)
    {
        const auto file = wavFile ("pauses.wav", stereoOf (singingWithPauses (c.pausedBlocks, rate)), rate);
        const auto result = measure (file, c.guessedMix);
        EXPECT_EQ (result.status, Status::ok) << c.pausedBlocks << " % " << c.guessedMix;
        EXPECT_EQ (result.profile.source, c.source) << c.pausedBlocks << " % " << c.guessedMix;
        // An isolated mix is trusted less than a plain acapella.
        EXPECT_LE (result.profile.confidence, c.source == Profile::acapella ? 0.9f : 0.55f);
    }
}

TEST_F (AnalysisEngineTest, ASungVoiceAndTheSameUnderABackingAreToldApart)
{
    const double rate = 32000.0;
    // Phrases of 1.6 s with 0.4 s breaths between them.
    const int length = samples (12.0, rate);
    const Signal phrase = vowel (1.6, rate, 247.0);
    Signal voice ((size_t) length, 0.0f);
    for (int start = 0; start + (int) phrase.size() <= length; start += samples (2.0, rate))
        std::copy (phrase.begin(), phrase.end(), voice.begin() + start);
    const Signal song = mix (voice, denseBacking (length, rate));

    EXPECT_GT (AnalysisEngine::gapShare (bufferOf (voice), length, rate), 0.12f);
    EXPECT_LT (AnalysisEngine::gapShare (bufferOf (song), length, rate), 0.04f);

    const auto acapella = measure (wavFile ("voice.wav", stereoOf (voice), rate));
    const auto full = measure (wavFile ("song.wav", stereoOf (song), rate));
    ASSERT_EQ (acapella.status, Status::ok);
    ASSERT_EQ (full.status, Status::ok);
    EXPECT_EQ (acapella.profile.source, Profile::acapella);
    EXPECT_EQ (full.profile.source, Profile::mixIsolated);
    EXPECT_GT (acapella.profile.confidence, full.profile.confidence);
    EXPECT_LE (full.profile.confidence, 0.55f);
}

TEST_F (AnalysisEngineTest, ANewerRequestTakesOverAndOnlyItIsAnswered)
{
    const auto slow = longFile();
    const auto quick = wavFile ("quick.wav", bufferOf (vowel (4.0, 48000.0)), 48000.0);

    // The first file is being measured when the second arrives: the worker takes a request
    // within a millisecond or two, and measuring the long file takes over 100 ms. (Should the
    // worker not have taken it yet, it is replaced while pending, and is not answered either.)
    const int first = request (slow);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    const int second = request (quick);
    EXPECT_EQ (second, first + 1);
    EXPECT_EQ (answerTo (second).status, Status::ok);
    pumpFor (300);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].requestId, second);

    // Three quick drops: the ones replaced before being taken are never answered.
    results.clear();
    request (slow);
    request (slow);
    const int last = request (quick);
    EXPECT_EQ (answerTo (last).status, Status::ok);
    pumpFor (300);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].requestId, last);
}

TEST_F (AnalysisEngineTest, TheTagCarriesTheIdAndGenerationAsUnsigned32BitParts)
{
    const auto empty = folder.getChildFile ("empty.wav");
    empty.create();
    const struct
    {
        int idBefore, generation;
    } cases[] { { INT_MAX, -7 }, { -2, INT_MIN }, { 41, 3 }, { 0, -1 } };
    for (const auto& c : cases)
    {
        requestIds = c.idBefore;
        generation = c.generation;
        const int id = request (empty);
        EXPECT_EQ (id, (int) ((unsigned) c.idBefore + 1u)); // wraps like the hardware does
        const auto result = answerTo (id);
        EXPECT_EQ (result.requestId, id);
        EXPECT_EQ (result.generation, c.generation);
        EXPECT_EQ (result.status, Status::unreadable);
    }
}

TEST_F (AnalysisEngineTest, StoppingDuringAMeasurementEndsInTimeAndDeliversNothing)
{
    // A whole measurement of the file, timed once the thread is warm: a stop that let the
    // measurement run to its end would take most of it.
    const auto file = longFile();
    ASSERT_EQ (measure (file).status, Status::noVoice);
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ (measure (file).status, Status::noVoice);
    const auto whole = std::chrono::steady_clock::now() - begun;
    results.clear();

    request (file);
    std::this_thread::sleep_for (whole / 8);
    const auto start = std::chrono::steady_clock::now();
    engine.reset();
    const auto stopping = std::chrono::steady_clock::now() - start;
    EXPECT_LT (stopping, std::chrono::milliseconds (4000));
    const auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count(); };
    EXPECT_LT (ms (stopping), ms (whole) / 2) << "the measurement was not cut short";
    pumpFor (300);
    EXPECT_TRUE (results.empty());

    // A result already posted but not yet delivered is dropped once its engine is gone.
    engine = std::make_unique<AnalysisEngine>();
    engine->onResult = [this] (const AnalysisEngine::Result& r) { results.push_back (r); };
    request (folder.getChildFile ("missing.wav"));
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // answered, still queued
    engine.reset();
    pumpFor (300);
    EXPECT_TRUE (results.empty());

    // After its stop no request is taken, though the id is spent.
    engine = std::make_unique<AnalysisEngine>();
    engine->onResult = [this] (const AnalysisEngine::Result& r) { results.push_back (r); };
    engine->stop();
    const int before = requestIds.load();
    EXPECT_EQ (request (folder.getChildFile ("missing.wav")), before + 1);
    pumpFor (300);
    EXPECT_TRUE (results.empty());
}

TEST_F (AnalysisEngineTest, MemoryRunningOutWhileMeasuringMakesTheFileUnreadable)
{
    if (! ScopedAllocationFailure::available())
        GTEST_SKIP() << "the sanitizers own the allocator";
    const double rate = 22050.0;
    const auto file = wavFile ("sung.wav", stereoOf (singingWithPauses (15, rate)), rate);
    const int n = samples (10.0, rate);

    // The stereo read buffer fits; the measurement's mono copy of it does not.
    AnalysisEngine::Result result;
    {
        const ScopedAllocationFailure noMemory ((size_t) n * sizeof (float) * 3 / 4,
                                                (size_t) n * sizeof (float) * 3 / 2);
        result = measure (file);
        EXPECT_GE (noMemory.failures(), 1u);
    }
    EXPECT_EQ (result.status, Status::unreadable);
    EXPECT_EQ (result.profile.confidence, 0.0f);
    EXPECT_EQ (measure (file).status, Status::ok); // the thread goes on
}
