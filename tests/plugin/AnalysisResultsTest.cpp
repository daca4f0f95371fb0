// The processor's side of the two analysis threads: reference results become a status and a
// target only while they are current, LEARN takes travel from the audio callback to the
// learned voice, and destroying the processor mid-measurement is quick and quiet.
#include "ProcessorFixture.h"
#include "analysis/ProfileExtract.h"
#include "support/AudioFiles.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace vlk::test;
using vlk::analysis::AnalysisEngine;
using vlk::analysis::Profile;
using vlk::analysis::VoiceCapture;

namespace
{
constexpr double kRate = 48000.0;

int samples (double seconds)
{
    return (int) std::lround (seconds * kRate);
}

Signal vowel (double seconds, double f0 = 220.0)
{
    VowelSpec spec;
    spec.f0Hz = f0;
    return sungVowel (spec, kRate, samples (seconds));
}
} // namespace

class AnalysisResultsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
    TempFolder temp;
    const juce::File folder = temp.path;
    std::unique_ptr<VelkorAudioProcessor> processor = std::make_unique<VelkorAudioProcessor>();

    void SetUp() override { prepare (*processor, kRate, 512); }

    juce::File wavFile (const char* name, const Signal& s)
    {
        juce::WavAudioFormat wav;
        return writeAudioFile (folder.getChildFile (name), wav, bufferOf (s, &s), kRate);
    }

    // Drops a file as the dock does and waits for the processor to record the answer.
    void dropAndWait (const juce::File& file)
    {
        const int id = processor->requestReference (file, false);
        ASSERT_TRUE (pumpUntil ([&] { return processor->answeredReferenceId() == id; }, 30000));
    }

    bool hasReadouts() const { return processor->apvts.state.hasProperty ("fitTone"); }

    // Runs the signal through the processor's audio callback, both input channels alike.
    void play (const Signal& s, size_t from, size_t to)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (size_t i = from; i < to; i += 512)
        {
            const int n = (int) std::min<size_t> (512, to - i);
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, s.data() + i, n);
            buffer.copyFrom (1, 0, s.data() + i, n);
            processor->processBlock (buffer, midi);
        }
    }

    void playAll (const Signal& s) { play (s, 0, s.size()); }
};

TEST_F (AnalysisResultsTest, AReferenceFileBecomesTheTargetOnlyWhenUsable)
{
    const auto shortFile = wavFile ("short.wav", vowel (2.5));

    // Too short in a fresh instance: status 3, no target, the chain untouched.
    const auto untouched = normalisedValues (*processor);
    dropAndWait (shortFile);
    EXPECT_EQ (processor->referenceStatusCode(), 3);
    EXPECT_EQ (processor->targetProfile().confidence, 0.0f);
    EXPECT_EQ (normalisedValues (*processor), untouched);
    EXPECT_FALSE (hasReadouts());

    // A usable file: adopted, fitted, the readouts stored.
    dropAndWait (wavFile ("voice.wav", vowel (6.0)));
    EXPECT_EQ (processor->referenceStatusCode(), 1);
    EXPECT_GT (processor->targetProfile().confidence, 0.0f);
    EXPECT_TRUE (hasReadouts());

    // Too short again: only the status changes; the target and the fitted chain stay.
    const Profile target = processor->targetProfile();
    const auto fitted = normalisedValues (*processor);
    dropAndWait (shortFile);
    EXPECT_EQ (processor->referenceStatusCode(), 3);
    EXPECT_TRUE (sameProfile (processor->targetProfile(), target));
    EXPECT_EQ (normalisedValues (*processor), fitted);
}

TEST_F (AnalysisResultsTest, AStaleReferenceResultChangesNothing)
{
    dropAndWait (folder.getChildFile ("missing.wav"));
    ASSERT_EQ (processor->referenceStatusCode(), 2);
    const int current = processor->answeredReferenceId();

    AnalysisEngine::Result stale;
    stale.profile =
        vlk::analysis::ProfileExtract::analyze (bufferOf (vowel (5.0, 180.0)), kRate, Profile::acapella, {});
    ASSERT_GT (stale.profile.confidence, 0.0f);
    stale.status = AnalysisEngine::Status::ok;

    const auto expectNothingChanged = [&] (const char* what)
    {
        EXPECT_EQ (processor->referenceStatusCode(), 2) << what;
        EXPECT_EQ (processor->answeredReferenceId(), current) << what;
        EXPECT_EQ (processor->targetProfile().confidence, 0.0f) << what;
        EXPECT_FALSE (hasReadouts()) << what;
    };
    const auto before = normalisedValues (*processor);

    stale.requestId = current - 1; // an older request
    stale.generation = 0;
    processor->handleReferenceResult (stale);
    expectNothingChanged ("older id");

    stale.requestId = current; // the current request in another generation
    stale.generation = 1;
    processor->handleReferenceResult (stale);
    expectNothingChanged ("other generation");

    // A preset load between request and answer makes the answer stale.
    processor->beginProgrammaticChange();
    processor->endProgrammaticChange();
    const auto afterPreset = normalisedValues (*processor);
    stale.generation = 0;
    processor->handleReferenceResult (stale);
    expectNothingChanged ("before the preset load");
    EXPECT_EQ (normalisedValues (*processor), afterPreset);
    EXPECT_EQ (before, afterPreset);

    // The same result in the current generation is taken.
    stale.generation = 1;
    processor->handleReferenceResult (stale);
    EXPECT_EQ (processor->referenceStatusCode(), 1);
    EXPECT_TRUE (sameProfile (processor->targetProfile(), stale.profile));
}

TEST_F (AnalysisResultsTest, TheStatusFollowsTheResult)
{
    const Profile usable =
        vlk::analysis::ProfileExtract::analyze (bufferOf (vowel (5.0)), kRate, Profile::acapella, {});
    ASSERT_GT (usable.confidence, 0.0f);
    const Profile none;
    Profile measuredButNoVoice = usable;
    measuredButNoVoice.confidence = 0.0f;
    using S = AnalysisEngine::Status;
    const struct
    {
        S status;
        const Profile& profile;
        int expected;
    } cases[] { { S::unreadable, none, 2 },       { S::tooShort, none, 3 },  { S::noVoice, measuredButNoVoice, 4 },
                { S::ok, measuredButNoVoice, 2 }, { S::cancelled, none, 2 }, { S::noVoice, usable, 1 } };

    for (const auto& c : cases)
    {
        // Each case answers a request of its own, in the current generation.
        const int id = processor->requestReference (folder.getChildFile ("none.wav"), false);
        ASSERT_TRUE (pumpUntil ([&] { return processor->answeredReferenceId() == id; }, 10000));
        const bool hadTarget = processor->targetProfile().confidence > 0.0f;
        AnalysisEngine::Result result;
        result.profile = c.profile;
        result.status = c.status;
        result.requestId = id;
        processor->handleReferenceResult (result);
        EXPECT_EQ (processor->referenceStatusCode(), c.expected) << (int) c.status;
        EXPECT_EQ (processor->targetProfile().confidence > 0.0f, hadTarget || c.expected == 1) << (int) c.status;
    }
}

TEST_F (AnalysisResultsTest, LearnFromTheAudioCallback)
{
    const Signal take = vowel (10.5);
    const int nineAndAHalf = samples (9.5);

    // A take that began before a preset load belongs to another chain: it ends, but is dropped.
    ASSERT_TRUE (processor->startVoiceCapture());
    processor->beginProgrammaticChange();
    processor->endProgrammaticChange();
    playAll (take);
    ASSERT_TRUE (pumpUntil ([&] { return processor->capture().state() == VoiceCapture::done; }, 20000));
    pumpFor (200);
    EXPECT_EQ (processor->learnedVoice().confidence, 0.0f);

    // Listening goes on until ten seconds of voice have passed the audio callback.
    ASSERT_TRUE (processor->startVoiceCapture());
    EXPECT_EQ (processor->capture().state(), VoiceCapture::listening);
    play (take, 0, (size_t) nineAndAHalf);
    ASSERT_TRUE (pumpUntil ([&] { return processor->capture().activeSeconds() >= 9.45f; }, 10000));
    EXPECT_EQ (processor->capture().state(), VoiceCapture::listening);
    play (take, (size_t) nineAndAHalf, take.size());
    ASSERT_TRUE (pumpUntil ([&] { return processor->capture().state() == VoiceCapture::done; }, 20000));
    ASSERT_TRUE (pumpUntil ([&] { return processor->learnedVoice().confidence > 0.0f; }, 5000));
    EXPECT_EQ (processor->learnedVoice().source, Profile::captured);
    EXPECT_EQ (processor->capture().overruns(), 0);

    // Cancelled: back to idle, and the learned voice stays.
    const Profile learned = processor->learnedVoice();
    ASSERT_TRUE (processor->startVoiceCapture());
    play (take, 0, (size_t) samples (3.0));
    processor->cancelVoiceCapture();
    EXPECT_EQ (processor->capture().state(), VoiceCapture::idle);
    pumpFor (200);
    EXPECT_TRUE (sameProfile (processor->learnedVoice(), learned));
}

TEST_F (AnalysisResultsTest, LearnDoesNotStartAtFourKilohertz)
{
    processor->setRateAndBufferSizeDetails (4000.0, 512);
    EXPECT_FALSE (processor->startVoiceCapture());
    EXPECT_EQ (processor->capture().state(), VoiceCapture::idle);
}

TEST_F (AnalysisResultsTest, DestroyingTheProcessorWhileMeasuringIsQuickAndQuiet)
{
    juce::WavAudioFormat wav;
    const auto noise = whiteNoise (samples (40.0), 0.3f, 4);
    const auto file = writeAudioFile (folder.getChildFile ("long.wav"), wav, bufferOf (noise), kRate, 16);
    processor->requestReference (file, false);
    ASSERT_TRUE (processor->startVoiceCapture());
    std::this_thread::sleep_for (std::chrono::milliseconds (150));

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (4000));
    pumpFor (300); // anything still queued finds its processor gone and does nothing
}
