// The LEARN capture on its own: when listening ends (also for a host that waits for it after
// each block), what is measured and posted and why a take is refused, cancelling and stopping,
// the ring's one free slot, and running short of memory.
#include "analysis/VoiceCapture.h"
#include "analysis/ProfileExtract.h"
#include "support/MessagePump.h"
#include "support/RealtimeChecks.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

using namespace vlk::test;
using vlk::analysis::Profile;
using vlk::analysis::VoiceCapture;

namespace
{
// Below 47 s of audio at this rate the ring holds a whole take, so a test may push faster
// than the thread drains.
constexpr double kRate = 22050.0;

int samples (double seconds, double rate = kRate)
{
    return (int) std::lround (seconds * rate);
}

Signal vowel (double seconds, double rate = kRate)
{
    return sungVowel ({}, rate, samples (seconds, rate));
}

// Pushes as the audio callback does, in blocks; `dryRight` makes the dry input stereo.
void pushAll (VoiceCapture& capture, const Signal& dry, const Signal& wet, const Signal* dryRight = nullptr,
              int block = 512)
{
    for (size_t i = 0; i < dry.size(); i += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, dry.size() - i);
        const float* d[2] { dry.data() + i, dryRight != nullptr ? dryRight->data() + i : nullptr };
        const float* w[1] { wet.data() + i };
        capture.push (d, dryRight != nullptr ? 2 : 1, w, 1, n);
    }
}

struct Posted
{
    Profile voice, heard;
    int generation = 0;
};
} // namespace

class VoiceCaptureTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
    std::vector<Posted> posted;
    std::unique_ptr<VoiceCapture> capture = std::make_unique<VoiceCapture>();

    void SetUp() override
    {
        capture->onProfiles = [this] (const Profile& voice, const Profile& heard, int generation) {
            posted.push_back ({ voice, heard, generation });
        };
    }

    bool settlesIn (VoiceCapture::State state, int timeoutMs = 20000)
    {
        return pumpUntil ([&] { return capture->state() == state; }, timeoutMs);
    }

    bool receivesProfiles()
    {
        return pumpUntil ([&] { return ! posted.empty(); }, 5000);
    }

    // Waits, without delivering anything, until the capture thread is measuring; false when it
    // finished first or never got there.
    bool reachesMeasuring()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < end)
        {
            const auto s = capture->state();
            if (s == VoiceCapture::measuring)
                return true;
            if (s != VoiceCapture::listening)
                return false;
            std::this_thread::yield();
        }
        return false;
    }

    // How long the capture thread takes to measure a whole take at 48 kHz, from the end of
    // listening to its verdict; what it posts is dropped.
    std::chrono::steady_clock::duration wholeMeasurement (const Signal& take)
    {
        if (! capture->start (48000.0, 0))
            return {};
        pushAll (*capture, take, take);
        if (! reachesMeasuring())
            return {};
        const auto begun = std::chrono::steady_clock::now();
        while (capture->state() == VoiceCapture::measuring)
            std::this_thread::yield();
        const auto took = std::chrono::steady_clock::now() - begun;
        receivesProfiles();
        posted.clear();
        return took;
    }
};

TEST_F (VoiceCaptureTest, TenSecondsOfVoiceEndListeningAndBothTakesArePosted)
{
    ASSERT_TRUE (capture->start (kRate, 7));
    EXPECT_EQ (capture->state(), VoiceCapture::listening);

    // The heard take is the chain's output: here the voice 6 dB down.
    const Signal voice = vowel (10.5);
    const Signal heard = scaled (voice, 0.5f);
    const int first = samples (9.5);
    pushAll (*capture, Signal (voice.begin(), voice.begin() + first), Signal (heard.begin(), heard.begin() + first));
    ASSERT_TRUE (pumpUntil ([&] { return capture->activeSeconds() >= 9.45f; }, 10000));
    EXPECT_NEAR (capture->activeSeconds(), 9.5f, 1e-4f);
    EXPECT_EQ (capture->state(), VoiceCapture::listening);

    pushAll (*capture, Signal (voice.begin() + first, voice.end()), Signal (heard.begin() + first, heard.end()));
    ASSERT_TRUE (settlesIn (VoiceCapture::done));
    EXPECT_GE (capture->activeSeconds(), 10.0f);
    EXPECT_EQ (capture->shortfall(), VoiceCapture::Shortfall::none);
    ASSERT_TRUE (receivesProfiles());
    ASSERT_EQ (posted.size(), 1u);
    const auto& take = posted[0];
    EXPECT_EQ (capture->measuredVoice().toValueTree().toXmlString(), take.voice.toValueTree().toXmlString());
    EXPECT_EQ (take.generation, 7);
    EXPECT_EQ (take.voice.source, Profile::captured);
    EXPECT_GT (take.voice.confidence, 0.0f);
    EXPECT_LE (take.voice.confidence, 0.8f);
    EXPECT_GT (take.heard.confidence, 0.0f);
    EXPECT_NEAR (take.voice.refLoudnessLufs - take.heard.refLoudnessLufs, 6.02, 0.1);
    // The capture thread may drain in the middle of the last push (a loaded machine holds the
    // pushing thread past its 10 ms wake-up), so the take ends anywhere from ten seconds of voice
    // to all 10.5 s pushed.
    EXPECT_GE (take.voice.activeSeconds, 9.85f);
    EXPECT_LE (take.voice.activeSeconds, 10.65f);
    EXPECT_EQ (capture->overruns(), 0);

    // Out of range rates do not start, and the finished take's state stays.
    EXPECT_FALSE (capture->start (4000.0, 8));
    EXPECT_EQ (capture->state(), VoiceCapture::done);
    EXPECT_FALSE (capture->start (400000.0, 8));
    EXPECT_EQ (capture->state(), VoiceCapture::done);
    pumpFor (100);
    EXPECT_EQ (posted.size(), 1u);
}

TEST_F (VoiceCaptureTest, AHostThatWaitsAfterEachBlockEndsTheTakeAfterTheSameBlock)
{
    // A host rendering faster than real time waits after each block until the capture thread
    // has judged it: listening ends after the block that completes ten seconds of voice (a
    // hundred 100 ms blocks), however the threads are scheduled, and nothing is lost.
    const Signal voice = vowel (12.0);
    const int tenSeconds = 100 * samples (0.1);
    for (const int block : { 512, samples (0.1) })
    {
        SCOPED_TRACE (block);
        ASSERT_TRUE (capture->start (kRate, 0));
        size_t pushed = 0;
        while (capture->state() == VoiceCapture::listening && pushed < voice.size())
        {
            const int n = (int) std::min<size_t> ((size_t) block, voice.size() - pushed);
            const float* channels[1] { voice.data() + pushed };
            capture->push (channels, 1, channels, 1, n);
            pushed += (size_t) n;
            ASSERT_TRUE (capture->waitUntilDrained (10000));
        }
        EXPECT_EQ (pushed, (size_t) ((tenSeconds + block - 1) / block * block));
        EXPECT_EQ (capture->activeSeconds(), 10.0f);
        EXPECT_EQ (capture->overruns(), 0);
        ASSERT_TRUE (settlesIn (VoiceCapture::done));
        EXPECT_TRUE (capture->waitUntilDrained (0)); // no longer listening: nothing to wait for
    }
}

TEST_F (VoiceCaptureTest, AFullBufferWithTooLittleVoiceEndsWithNotEnoughVoice)
{
    // 45 s of playback: 3 s of singing then silence; and 12 s of singing on a stereo input
    // whose channels cancel, which is silence to the capture.
    const Signal rest = silence (samples (42.0));
    const Signal sung = concat ({ vowel (3.0), rest });
    const Signal longSung = concat ({ vowel (12.0), silence (samples (33.0)) });
    const Signal inverted = scaled (longSung, -1.0f);
    const struct
    {
        const char* name;
        const Signal& dry;
        const Signal* right;
        float activeSeconds;
    } cases[] { { "3 s of voice", sung, nullptr, 3.0f }, { "opposite channels", longSung, &inverted, 0.0f } };

    for (const auto& c : cases)
    {
        posted.clear();
        ASSERT_TRUE (capture->start (kRate, 0));
        ASSERT_EQ ((int) c.dry.size(), (int) std::ceil (45.0 * kRate));
        pushAll (*capture, c.dry, c.dry, c.right);
        ASSERT_TRUE (settlesIn (VoiceCapture::notEnoughVoice)) << c.name;
        EXPECT_NEAR (capture->activeSeconds(), c.activeSeconds, 0.05f) << c.name;
        EXPECT_EQ (capture->shortfall(), VoiceCapture::Shortfall::voice) << c.name;
        ASSERT_TRUE (receivesProfiles()) << c.name;
        EXPECT_EQ (posted[0].voice.confidence, 0.0f) << c.name;
        EXPECT_EQ (posted[0].voice.activeSeconds, 0.0f) << c.name; // not measured: the default profile
        EXPECT_EQ (posted[0].heard.confidence, 0.0f) << c.name;
    }
}

// Ten seconds of sound measured without a usable voice: a steady tone, one long note in a
// single band. The state is notEnoughVoice as for too little voice; the shortfall tells them apart
// and the measured take says what it lacked. A new start forgets it.
TEST_F (VoiceCaptureTest, AMeasuredTakeWithoutAUsableVoiceSaysWhatItLacked)
{
    ASSERT_TRUE (capture->start (kRate, 0));
    const Signal tone = sine (440.0, kRate, samples (10.5), 0.3f);
    pushAll (*capture, tone, tone);
    ASSERT_TRUE (settlesIn (VoiceCapture::notEnoughVoice));
    EXPECT_GE (capture->activeSeconds(), 10.0f);
    EXPECT_EQ (capture->shortfall(), VoiceCapture::Shortfall::profile);
    const auto& voice = capture->measuredVoice();
    EXPECT_GT (voice.activeSeconds, 9.5f);
    EXPECT_EQ (vlk::analysis::ProfileExtract::lackOf (voice), vlk::analysis::ProfileExtract::Lack::breadth);
    ASSERT_TRUE (receivesProfiles());
    EXPECT_EQ (posted[0].voice.confidence, 0.0f);
    EXPECT_EQ (posted[0].heard.confidence, 0.0f);

    ASSERT_TRUE (capture->start (kRate, 0));
    EXPECT_EQ (capture->shortfall(), VoiceCapture::Shortfall::none);
    EXPECT_EQ (capture->measuredVoice().activeSeconds, 0.0f);
    capture->cancel();
}

TEST_F (VoiceCaptureTest, ACancelledTakePostsNothing)
{
    // Cancelled while listening.
    ASSERT_TRUE (capture->start (kRate, 0));
    pushAll (*capture, vowel (5.0), vowel (5.0));
    ASSERT_TRUE (pumpUntil ([&] { return capture->activeSeconds() >= 4.95f; }, 10000));
    capture->cancel();
    EXPECT_EQ (capture->state(), VoiceCapture::idle);
    pumpFor (300);
    EXPECT_EQ (capture->state(), VoiceCapture::idle);

    // Cancelled while measuring (at 48 kHz the two measurements take a while): the cancel
    // cuts the measurement short rather than waiting for it.
    const Signal take = vowel (10.5, 48000.0);
    const auto whole = wholeMeasurement (take);
    ASSERT_EQ (capture->state(), VoiceCapture::done);
    ASSERT_TRUE (capture->start (48000.0, 0));
    pushAll (*capture, take, take);
    ASSERT_TRUE (reachesMeasuring());
    const auto ms = [] (auto d) { return std::chrono::duration<double, std::milli> (d).count(); };
    auto start = std::chrono::steady_clock::now();
    capture->cancel();
    EXPECT_LT (ms (std::chrono::steady_clock::now() - start), ms (whole) / 2) << "the measurement was not cut short";
    EXPECT_EQ (capture->state(), VoiceCapture::idle);
    pumpFor (300);

    // Stopped with its owner while measuring: in time, and nothing arrives later.
    ASSERT_TRUE (capture->start (48000.0, 0));
    pushAll (*capture, take, take);
    ASSERT_TRUE (reachesMeasuring());
    start = std::chrono::steady_clock::now();
    capture.reset();
    const auto stopping = std::chrono::steady_clock::now() - start;
    EXPECT_LT (stopping, std::chrono::milliseconds (4000));
    EXPECT_LT (ms (stopping), ms (whole) / 2) << "the measurement was not cut short";
    pumpFor (300);
    EXPECT_TRUE (posted.empty());
}

TEST_F (VoiceCaptureTest, StartAndCancelWhileTheAudioThreadPushes)
{
    // The host plays all along on its own thread; LEARN is started and cancelled under it.
    const Signal voice = vowel (1.0);
    std::atomic<bool> playing { true };
    std::thread audio (
        [&]
        {
            for (size_t pos = 0; playing.load(); pos = (pos + 256) % (voice.size() - 256))
            {
                const float* channels[1] { voice.data() + pos };
                capture->push (channels, 1, channels, 1, 256);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (capture->start (kRate, round));
        EXPECT_TRUE (pumpUntil ([&] { return capture->activeSeconds() >= 0.5f; }, 10000));
        EXPECT_EQ (capture->state(), VoiceCapture::listening);
        capture->cancel();
        EXPECT_EQ (capture->state(), VoiceCapture::idle);
    }
    playing = false;
    audio.join();
    pumpFor (100);
    EXPECT_TRUE (posted.empty());
}

TEST_F (VoiceCaptureTest, WithoutADrainTheRingKeepsOneSlotFree)
{
    ASSERT_TRUE (capture->start (48000.0, 0));
    // One push larger than the ring: it takes all but one slot, whatever the thread does.
    const Signal tone = sine (220.0, 48000.0, VoiceCapture::fifoSize, 0.3f);
    const float* channels[1] { tone.data() };
    capture->push (channels, 1, channels, 1, VoiceCapture::fifoSize);
    EXPECT_EQ (capture->overruns(), 1);

    // The 1048575 samples written hold 218 whole blocks of 4800: 21.8 s of voice.
    ASSERT_TRUE (pumpUntil ([&] { return capture->state() != VoiceCapture::listening; }, 20000));
    EXPECT_NEAR (capture->activeSeconds(), 21.8f, 1e-4f);

    // A new start counts afresh.
    ASSERT_TRUE (capture->start (48000.0, 0));
    EXPECT_EQ (capture->overruns(), 0);
    EXPECT_EQ (capture->activeSeconds(), 0.0f);
    capture->cancel();
}

TEST_F (VoiceCaptureTest, RunningShortOfMemoryNeverEndsTheHost)
{
    if (! ScopedAllocationFailure::available())
        GTEST_SKIP() << "the sanitizers own the allocator";
    const size_t ringBytes = VoiceCapture::fifoSize * sizeof (float);
    const size_t bufferBytes = 2 * (size_t) std::ceil (45.0 * kRate) * sizeof (float);
    {
        // Neither the rings nor the 45 s buffer: LEARN stays idle.
        const ScopedAllocationFailure noMemory (ringBytes, std::numeric_limits<size_t>::max());
        EXPECT_FALSE (capture->start (kRate, 0));
        EXPECT_EQ (capture->state(), VoiceCapture::idle);
    }
    {
        // The rings, but not the buffer.
        const ScopedAllocationFailure noMemory (ringBytes + 1, std::numeric_limits<size_t>::max());
        EXPECT_FALSE (capture->start (kRate, 0));
        EXPECT_GE (noMemory.failures(), 1u);
        EXPECT_EQ (capture->state(), VoiceCapture::idle);
    }
    ASSERT_TRUE (capture->start (kRate, 0));
    EXPECT_LT (ringBytes + 1, bufferBytes);

    // The take fits, its measurement does not: the take ends without a profile.
    const Signal take = vowel (10.5);
    const size_t monoBytes = take.size() * sizeof (float);
    std::optional<ScopedAllocationFailure> noMemory;
    noMemory.emplace (monoBytes * 3 / 4, monoBytes * 3 / 2);
    pushAll (*capture, take, take);
    ASSERT_TRUE (settlesIn (VoiceCapture::notEnoughVoice));
    EXPECT_EQ (capture->shortfall(), VoiceCapture::Shortfall::memory);
    EXPECT_GE (noMemory->failures(), 1u);
    noMemory.reset();
    ASSERT_TRUE (receivesProfiles());
    EXPECT_EQ (posted[0].voice.confidence, 0.0f);

    // With memory back the next take is measured.
    posted.clear();
    ASSERT_TRUE (capture->start (kRate, 0));
    pushAll (*capture, take, take);
    ASSERT_TRUE (settlesIn (VoiceCapture::done));
    ASSERT_TRUE (receivesProfiles());
    EXPECT_GT (posted[0].voice.confidence, 0.0f);
}
