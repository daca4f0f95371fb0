// Reading reference files: the accepted formats and limits, damaged files, long files read
// as sixteen segments, and cancellation.
#include "analysis/ReferenceReader.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using vlk::analysis::ReferenceReader;
using Outcome = ReferenceReader::Outcome;

namespace
{
juce::File writeFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                      double rate, int bits = 24)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    const auto s = vlk::test::sine (440.0, rate, length, 0.5f);
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        audio.copyFrom (c, 0, s.data(), length);
    return audio;
}

// A WAV file whose header claims a given rate, written by hand so any rate can be stored.
void writeWavHeaderWithRate (const juce::File& file, juce::uint32 rate)
{
    juce::MemoryOutputStream out;
    const juce::uint32 frames = 1000;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + frames * 2));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * 2));
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) (frames * 2));
    for (juce::uint32 i = 0; i < frames; ++i)
        out.writeShort ((short) (i * 10));
    file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace

class ReferenceReaderFiles : public ::testing::Test
{
protected:
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();
    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }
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
        { "mono.wav", &wav, 1, 44100, 24, Outcome::read },     { "stereo.aiff", &aiff, 2, 48000, 16, Outcome::read },
        { "voice.flac", &flac, 2, 96000, 24, Outcome::read },  { "voice.ogg", &ogg, 2, 48000, 16, Outcome::read },
        { "eight.wav", &wav, 8, 48000, 16, Outcome::read },    { "ten.wav", &wav, 10, 48000, 16, Outcome::unreadable },
        { "slow.wav", &wav, 1, 4000, 16, Outcome::unreadable }, { "fast.wav", &wav, 1, 384000, 16, Outcome::read },
    };
    for (const auto& c : cases)
    {
        const auto file = writeFile (folder.getChildFile (c.name), *c.format, tone (c.channels, (int) c.rate / 2, c.rate),
                                     c.rate, c.bits);
        const auto audio = ReferenceReader::read (file, {});
        EXPECT_EQ (audio.outcome, c.expected) << c.name;
        if (c.expected == Outcome::read)
        {
            EXPECT_EQ (audio.buffer.getNumChannels(), c.channels) << c.name;
            EXPECT_NEAR (audio.buffer.getMagnitude (0, 0, audio.buffer.getNumSamples()), 0.5f, 0.05f) << c.name; // lossy codecs overshoot a little
            EXPECT_EQ (audio.sampleRate, c.rate);
        }
    }

    writeWavHeaderWithRate (folder.getChildFile ("ultra.wav"), 768000);
    EXPECT_EQ (ReferenceReader::read (folder.getChildFile ("ultra.wav"), {}).outcome, Outcome::unreadable);
}

TEST_F (ReferenceReaderFiles, DamagedOrForeignFilesAreUnreadable)
{
    juce::WavAudioFormat wav;
    const auto good = writeFile (folder.getChildFile ("good.wav"), wav, tone (2, 48000, 48000), 48000);

    juce::MemoryBlock bytes;
    good.loadFileAsData (bytes);
    folder.getChildFile ("truncated.wav").replaceWithData (bytes.getData(), bytes.getSize() / 2);
    folder.getChildFile ("text.wav").replaceWithText ("this is not audio, just a renamed text file\n");
    folder.getChildFile ("empty.wav").create();
    folder.getChildFile ("garbage.m4a").replaceWithData (bytes.getData(), 600);

    for (const char* name : { "truncated.wav", "text.wav", "empty.wav", "garbage.m4a", "missing.wav" })
        EXPECT_EQ (ReferenceReader::read (folder.getChildFile (name), {}).outcome, Outcome::unreadable) << name;
}

TEST_F (ReferenceReaderFiles, ALongFileIsReadAsSixteenSegmentsEndingAtItsEnd)
{
    // Each sample holds its own index, so the buffer shows where every segment came from.
    const int length = 100000;
    juce::AudioBuffer<float> ramp (1, length);
    for (int i = 0; i < length; ++i)
        ramp.setSample (0, i, (float) i / (float) length);
    juce::WavAudioFormat wav;
    const auto file = writeFile (folder.getChildFile ("long.wav"), wav, ramp, 8000, 32);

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
    const auto file = writeFile (folder.getChildFile ("voice.wav"), wav, tone (1, 96000, 48000), 48000);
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
    const auto source = writeFile (folder.getChildFile ("source.wav"), wav, tone (2, 48000 * 2, 48000), 48000, 16);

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
        ASSERT_TRUE (encoder.start (juce::StringArray { "/usr/bin/ffmpeg", "-v", "quiet", "-y", "-i",
                                                        source.getFullPathName(), "-c:a", c.codec,
                                                        out.getFullPathName() }));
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
