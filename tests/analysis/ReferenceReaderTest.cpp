// Reading reference files: the accepted formats and limits, damaged files, files cut while they
// are read, long files read as sixteen segments, cancellation, and files that are no regular
// files.
#include "analysis/ReferenceReader.h"
#include "platform/OpenedAudioFile.h"
#include "support/AudioFiles.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using vlk::analysis::ReferenceReader;
using Outcome = ReferenceReader::Outcome;
using namespace vlk::test;

namespace
{
juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    const auto s = vlk::test::sine (440.0, rate, length, 0.5f);
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        audio.copyFrom (c, 0, s.data(), length);
    return audio;
}

} // namespace

class ReferenceReaderFiles : public ::testing::Test
{
protected:
    TempFolder temp;
    const juce::File folder = temp.path;
};

TEST_F (ReferenceReaderFiles, AcceptsTheBasicFormatsWithinTheirLimits)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        const char* name;
        juce::AudioFormat* format;
        int channels;
        double rate;
        int bits;
        Outcome expected;
    };
    const Case cases[] {
        { "mono.wav", &wav, 1, 44100, 24, Outcome::read },      { "stereo.aiff", &aiff, 2, 48000, 16, Outcome::read },
        { "voice.flac", &flac, 2, 96000, 24, Outcome::read },   { "voice.ogg", &ogg, 2, 48000, 16, Outcome::read },
        { "eight.wav", &wav, 8, 48000, 16, Outcome::read },     { "ten.wav", &wav, 10, 48000, 16, Outcome::unreadable },
        { "slow.wav", &wav, 1, 4000, 16, Outcome::unreadable }, { "fast.wav", &wav, 1, 384000, 16, Outcome::read },
    };
    for (const auto& c : cases)
    {
        const auto file = writeAudioFile (folder.getChildFile (c.name), *c.format,
                                          tone (c.channels, (int) c.rate / 2, c.rate), c.rate, c.bits);
        const auto audio = ReferenceReader::read (file, {});
        EXPECT_EQ (audio.outcome, c.expected) << c.name;
        if (c.expected == Outcome::read)
        {
            EXPECT_EQ (audio.buffer.getNumChannels(), c.channels) << c.name;
            EXPECT_NEAR (audio.buffer.getMagnitude (0, 0, audio.buffer.getNumSamples()), 0.5f, 0.05f)
                << c.name; // lossy codecs overshoot a little
            EXPECT_EQ (audio.sampleRate, c.rate);
        }
    }

    // Headers outside the limits, written byte by byte so that the writer cannot refuse them.
    const struct
    {
        const char* name;
        int channels;
        juce::uint32 rate;
    } headers[] {
        { "ultra.wav", 1, 768000 }, { "ten-raw.wav", 10, 48000 }, { "slow-raw.wav", 2, 4000 }, { "edge.wav", 8, 8000 }
    };
    for (const auto& [name, channels, rate] : headers)
    {
        const auto file = writePcmWav (folder.getChildFile (name), channels, rate, 1000);
        const bool inside = channels <= 8 && rate >= 8000 && rate <= 384000;
        EXPECT_EQ (ReferenceReader::read (file, {}).outcome, inside ? Outcome::read : Outcome::unreadable) << name;
    }
}

// A file cut short is read to its real end, never padded: silence made up at its end would
// read as pauses between phrases. What holds no audio is unreadable.
TEST_F (ReferenceReaderFiles, CutFilesAreReadToTheirRealEndAndForeignOnesAreUnreadable)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto good = writeAudioFile (folder.getChildFile ("good.wav"), wav, tone (2, 48000, 48000), 48000);
    const auto goodAiff = writeAudioFile (folder.getChildFile ("good.aiff"), aiff, tone (2, 48000, 48000), 48000);
    ASSERT_EQ (ReferenceReader::read (good, {}).outcome, Outcome::read);
    ASSERT_EQ (ReferenceReader::read (goodAiff, {}).outcome, Outcome::read);

    // Cut in half, or by less than a frame: the whole frames before the cut are read.
    const auto header = good.getSize() - 48000 * 6, aiffHeader = goodAiff.getSize() - 48000 * 6;
    const struct
    {
        juce::File file;
        int frames;
    } cut[] {
        { writeCutCopy (good, folder.getChildFile ("half.wav"), header + 24000 * 6 + 4), 24000 },
        { writeCutCopy (good, folder.getChildFile ("lastframe.wav"), good.getSize() - 3), 47999 },
        { writeCutCopy (goodAiff, folder.getChildFile ("cut.aiff"), goodAiff.getSize() - 5), 47999 },
        { writeCutCopy (goodAiff, folder.getChildFile ("third.aiff"), aiffHeader + 16000 * 6), 16000 },
    };
    for (const auto& [file, frames] : cut)
    {
        const auto audio = ReferenceReader::read (file, {});
        ASSERT_EQ (audio.outcome, Outcome::read) << file.getFileName();
        EXPECT_EQ (audio.buffer.getNumSamples(), frames) << file.getFileName();
        // The sine to its last frame: nothing made up.
        EXPECT_GT (audio.buffer.getMagnitude (0, frames - 100, 100), 0.4f) << file.getFileName();
    }

    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (i * 151 + 7);
    folder.getChildFile ("garbage.m4a").replaceWithData (noise.getData(), noise.getSize());
    folder.getChildFile ("text.wav").replaceWithText ("this is not audio, just a renamed text file\n");
    folder.getChildFile ("empty.wav").create();
    writeCutCopy (good, folder.getChildFile ("header.wav"), header);
    for (const char* name : { "text.wav", "empty.wav", "header.wav", "garbage.m4a", "missing.wav" })
        EXPECT_EQ (ReferenceReader::read (folder.getChildFile (name), {}).outcome, Outcome::unreadable) << name;
}

// A file cut in place after it was opened (and a compressed one counted), before its samples are
// read: unreadable, never read with silence where its second half was.
TEST_F (ReferenceReaderFiles, AFileCutAfterItWasOpenedIsUnreadable)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    // Noise for Ogg, so that the half kept holds more than its reader reads ahead.
    const auto noise = bufferOf (pinkNoise (12 * 48000, 0.5f, 3));
    const struct
    {
        const char* name;
        juce::AudioFormat& format;
        juce::AudioBuffer<float> audio;
    } cases[] { { "cut.wav", wav, tone (2, 96000, 48000) },
                { "cut.aiff", aiff, tone (2, 96000, 48000) },
                { "cut.flac", flac, tone (2, 96000, 48000) },
                { "cut.ogg", ogg, noise } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeAudioFile (folder.getChildFile (c.name), c.format, c.audio, 48000, 16);
        const auto path = file.getFullPathName().toStdString();
        // The open asks `cancel` while it counts a compressed file's frames; the read asks it
        // before every chunk. The cut comes at the read's first question.
        int opening = 0;
        ASSERT_NE (vlk::platform::OpenedAudioFile::open (file, [&] { return ++opening < 0; }).reader, nullptr);
        int asked = 0;
        const auto cutOnce = [&]
        {
            if (++asked == opening + 1)
            {
                EXPECT_EQ (::truncate (path.c_str(), (off_t) file.getSize() / 2), 0);
            }
            return false;
        };
        const auto audio = ReferenceReader::read (file, cutOnce);
        EXPECT_GT (asked, opening) << "not cut";
        EXPECT_EQ (audio.outcome, Outcome::unreadable);
        EXPECT_EQ (audio.buffer.getNumSamples(), 0);
    }
}

TEST_F (ReferenceReaderFiles, AReadBufferThatCannotBeAllocatedMakesTheFileUnreadable)
{
    if (! ScopedAllocationFailure::available())
        GTEST_SKIP() << "the sanitizers own the allocator";
    juce::WavAudioFormat wav;
    const auto file = writeAudioFile (folder.getChildFile ("voice.wav"), wav, tone (2, 96000, 48000), 48000);

    ReferenceReader::Audio audio;
    {
        const ScopedAllocationFailure noMemory (2 * 96000 * sizeof (float), std::numeric_limits<std::size_t>::max());
        audio = ReferenceReader::read (file, {});
        EXPECT_GE (noMemory.failures(), 1u);
    }
    EXPECT_EQ (audio.outcome, Outcome::unreadable);
    EXPECT_EQ (audio.buffer.getNumSamples(), 0);
    EXPECT_EQ (ReferenceReader::read (file, {}).outcome, Outcome::read);
}

TEST_F (ReferenceReaderFiles, ALongFileIsReadAsSixteenSegmentsEndingAtItsEnd)
{
    // Each sample holds its own index, so the buffer shows where every segment came from.
    const int length = 100000;
    juce::AudioBuffer<float> ramp (1, length);
    for (int i = 0; i < length; ++i)
        ramp.setSample (0, i, (float) i / (float) length);
    juce::WavAudioFormat wav;
    const auto file = writeAudioFile (folder.getChildFile ("long.wav"), wav, ramp, 8000, 32);

    const juce::int64 limit = 4 * 16003; // 16003 frames: segments of 1001 (three) and 1000
    const auto audio = ReferenceReader::read (file, {}, limit);
    ASSERT_EQ (audio.outcome, Outcome::read);
    ASSERT_EQ (audio.buffer.getNumSamples(), 16003);

    int dest = 0;
    for (int s = 0; s < 16; ++s)
    {
        const int segment = 1000 + (s < 3 ? 1 : 0);
        const juce::int64 start = s == 0 ? 0 : (length - segment) * s / 15;
        EXPECT_NEAR (audio.buffer.getSample (0, dest) * length, (float) start, 0.5f) << "segment " << s;
        dest += segment;
    }
    EXPECT_NEAR (audio.buffer.getSample (0, dest - 1) * length, (float) (length - 1), 0.5f);
}

TEST_F (ReferenceReaderFiles, CancellationStopsBeforeTheNextChunk)
{
    juce::WavAudioFormat wav;
    const auto file = writeAudioFile (folder.getChildFile ("voice.wav"), wav, tone (1, 96000, 48000), 48000);
    int asked = 0;
    const auto audio = ReferenceReader::read (file, [&] { return ++asked >= 3; });
    EXPECT_EQ (audio.outcome, Outcome::cancelled);
    EXPECT_EQ (asked, 3);
}

TEST_F (ReferenceReaderFiles, ThePlatformContainerFormatsAreReadable)
{
    // Encoded with the ffmpeg command-line tool when it is installed (the setup script installs it).
    if (! juce::File ("/usr/bin/ffmpeg").existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed";
    juce::WavAudioFormat wav;
    const auto source = writeAudioFile (folder.getChildFile ("source.wav"), wav, tone (2, 48000 * 2, 48000), 48000, 16);

    struct Case
    {
        const char* name;
        const char* codec;
    };
    for (const auto& c : { Case { "voice.m4a", "aac" }, Case { "voice.aac", "aac" }, Case { "voice.caf", "alac" },
                           Case { "voice.mp3", "libmp3lame" } })
    {
        const auto out = folder.getChildFile (c.name);
        juce::ChildProcess encoder;
        ASSERT_TRUE (
            encoder.start (juce::StringArray { "/usr/bin/ffmpeg", "-v", "quiet", "-y", "-i", source.getFullPathName(),
                                               "-c:a", c.codec, out.getFullPathName() }));
        encoder.waitForProcessToFinish (30000);
        if (! out.existsAsFile())
        {
            ADD_FAILURE() << "could not encode " << c.name;
            continue;
        }
        const auto audio = ReferenceReader::read (out, {});
        ASSERT_EQ (audio.outcome, Outcome::read) << c.name;
        EXPECT_EQ (audio.sampleRate, 48000.0) << c.name;
        EXPECT_NEAR (audio.buffer.getNumSamples(), 96000, 4800) << c.name;
        EXPECT_NEAR (audio.buffer.getRMSLevel (0, 24000, 48000), 0.5f / std::sqrt (2.0f), 0.03f) << c.name;
    }
}

// A FIFO would block an ordinary open until a writer came, holding the analysis thread; a
// device or a folder named like audio is no audio file either.
TEST_F (ReferenceReaderFiles, OnlyRegularFilesAreReadAndNothingElseIsWaitedOn)
{
    const auto fifo = folder.getChildFile ("voice.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = folder.getChildFile ("zeros.wav");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, true));
    const auto directory = folder.getChildFile ("take.flac");
    ASSERT_TRUE (directory.createDirectory());

    for (const auto& file : { fifo, device, directory })
    {
        // Read on a thread of its own, left behind should it hang.
        auto answer = std::make_shared<std::promise<Outcome>>();
        auto outcome = answer->get_future();
        std::thread ([file, answer] { answer->set_value (ReferenceReader::read (file, {}).outcome); }).detach();
        if (outcome.wait_for (std::chrono::seconds (5)) == std::future_status::timeout)
        {
            ADD_FAILURE() << file.getFileName() << " is waited on";
            continue;
        }
        EXPECT_EQ (outcome.get(), Outcome::unreadable) << file.getFileName();
    }

    // A regular file behind a link is read as ever.
    juce::WavAudioFormat wav;
    const auto real = writeAudioFile (folder.getChildFile ("real.wav"), wav, tone (1, 48000, 48000), 48000);
    const auto link = folder.getChildFile ("linked.wav");
    ASSERT_TRUE (real.createSymbolicLink (link, true));
    EXPECT_EQ (ReferenceReader::read (link, {}).outcome, Outcome::read);
}
