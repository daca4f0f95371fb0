// Opening compressed audio files: each is read to the end of what it decodes to, whatever its
// header claims, never padded and never run past; a damaged packet is skipped and its time kept;
// a header that contradicts its frames is refused; FLAC and Ogg Vorbis read to the bits the
// framework's own readers give a sound file.
#include "analysis/ReferenceReader.h"
#include "platform/OpenedAudioFile.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace vlk::test
{
namespace
{
    constexpr int kRate = 48000, kFrames = 2 * kRate;
    const juce::String kEncoder = "/usr/bin/ffmpeg";

    // -6 dBFS sines, a different one in each channel.
    juce::AudioBuffer<float> sines (int frames = kFrames, int rate = kRate)
    {
        const Signal left = sine (1000.0, rate, frames, 0.5f), right = sine (440.0, rate, frames, 0.5f, 1.0);
        return bufferOf (left, &right);
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    juce::File withBytes (const juce::File& file, const juce::MemoryBlock& bytes, size_t kept = SIZE_MAX)
    {
        file.replaceWithData (bytes.getData(), std::min (kept, bytes.getSize()));
        return file;
    }

    size_t find (const juce::MemoryBlock& bytes, const char* what, size_t from = 0)
    {
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        const auto* at = std::search (begin + from, end, what, what + std::strlen (what));
        return at == end ? SIZE_MAX : (size_t) (at - begin);
    }

    // 200 bytes of noise over the file's middle, as a bad sector or a broken download leaves it.
    juce::MemoryBlock damaged (juce::MemoryBlock bytes)
    {
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        for (size_t i = 0; i < 200; ++i)
            data[bytes.getSize() / 2 + i] = (juce::uint8) (i * 37 + 11);
        return bytes;
    }

    // A FLAC file whose STREAMINFO says other bits a sample, or another total of samples.
    juce::MemoryBlock flacClaiming (juce::MemoryBlock bytes, int bits, juce::int64 total)
    {
        auto* fields = static_cast<juce::uint8*> (bytes.getData()) + 18; // rate, channels, bits, total
        auto packed = (juce::uint64) juce::ByteOrder::bigEndianInt64 (fields);
        if (bits > 0)
            packed = (packed & ~((juce::uint64) 31 << 36)) | ((juce::uint64) (bits - 1) << 36);
        if (total >= 0)
            packed = (packed & ~(((juce::uint64) 1 << 36) - 1)) | (juce::uint64) total;
        for (int i = 0; i < 8; ++i)
            fields[i] = (juce::uint8) (packed >> (56 - 8 * i));
        return bytes;
    }

    juce::uint32 oggChecksum (const juce::uint8* data, size_t size)
    {
        juce::uint32 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) data[i] << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
        return crc;
    }

    // An Ogg file whose last page claims `granule` samples, its checksum made right.
    juce::MemoryBlock oggClaiming (juce::MemoryBlock bytes, juce::int64 granule)
    {
        size_t last = 0;
        for (size_t at = find (bytes, "OggS"); at != SIZE_MAX; at = find (bytes, "OggS", at + 1))
            last = at;
        auto* page = static_cast<juce::uint8*> (bytes.getData()) + last;
        size_t size = 27 + page[26];
        for (int s = 0; s < page[26]; ++s)
            size += page[27 + s];
        for (int i = 0; i < 8; ++i)
            page[6 + i] = (juce::uint8) (granule >> (8 * i));
        std::memset (page + 22, 0, 4);
        const auto crc = oggChecksum (page, size);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = (juce::uint8) (crc >> (8 * i));
        return bytes;
    }

    // A big-endian field at `offset` after the first `tag` in the file.
    juce::MemoryBlock patched (juce::MemoryBlock bytes, const char* tag, size_t offset, juce::uint64 value, int size)
    {
        auto* at = static_cast<juce::uint8*> (bytes.getData()) + find (bytes, tag) + offset;
        for (int i = 0; i < size; ++i)
            at[i] = (juce::uint8) (value >> (8 * (size - 1 - i)));
        return bytes;
    }

    juce::uint64 doubleBits (double value)
    {
        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    class DecodedAudioFile : public ::testing::Test
    {
    protected:
        TempFolder temp;
        const juce::File source = temp.path.getChildFile ("source.wav");

        void SetUp() override
        {
            if (! juce::File (kEncoder).existsAsFile())
                GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
            juce::WavAudioFormat wav;
            writeAudioFile (source, wav, sines(), kRate, 16);
        }

        // The source encoded by the ffmpeg command-line tool with `options`.
        juce::File encoded (const juce::String& name, const juce::StringArray& options)
        {
            const auto out = temp.path.getChildFile (name);
            juce::StringArray args { "-v", "quiet", "-y", "-i", source.getFullPathName() };
            args.addArray (options);
            args.add (out.getFullPathName());
            const auto run = runProgram (kEncoder, args);
            EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;
            return out;
        }

        juce::File written (const juce::String& name, juce::AudioFormat& format, int bits)
        {
            return writeAudioFile (temp.path.getChildFile (name), format, sines(), kRate, bits);
        }
    };
} // namespace

TEST_F (DecodedAudioFile, FlacAndOggReadToTheFrameworksBits)
{
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        juce::File file;
        juce::AudioFormat* format;
    } cases[] { { written ("16.flac", flac, 16), &flac },
                { written ("24.flac", flac, 24), &flac },
                { written ("voice.ogg", ogg, 16), &ogg } };
    for (const auto& [file, format] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        const auto opened = platform::OpenedAudioFile::open (file);
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.reader->lengthInSamples, kFrames);
        EXPECT_EQ (opened.lengthWarning(), "");
        std::unique_ptr<juce::AudioFormatReader> theirs (
            format->createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (theirs, nullptr);
        const auto read = readAll (*opened.reader);
        EXPECT_TRUE (sameBits (read, readAll (*theirs)));
        EXPECT_TRUE (sameBits (read, analysis::ReferenceReader::read (file, {}).buffer));
    }
}

TEST_F (DecodedAudioFile, EveryFormatIsReadByWhatItHolds)
{
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto flac16 = written ("16.flac", flac, 16);
    // Long enough for the pages before its middle to hold audio.
    const auto vorbis = writeAudioFile (temp.path.getChildFile ("voice.ogg"), ogg, sines (3 * kFrames), kRate, 16);
    const auto m4a = encoded ("voice.m4a", { "-c:a", "aac" });
    const auto faststart = encoded ("fast.m4a", { "-c:a", "aac", "-movflags", "+faststart" });
    const auto adts = encoded ("voice.aac", { "-c:a", "aac" });
    const auto alac = encoded ("voice.caf", { "-c:a", "alac" });
    const auto pcmCaf = encoded ("pcm.caf", { "-c:a", "pcm_s16be" });
    const auto vbr = encoded ("vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "4" });
    const auto withoutXing = encoded ("noxing.mp3", { "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0" });
    const auto file = [&] (const char* name, const juce::MemoryBlock& bytes, size_t kept = SIZE_MAX)
    { return withBytes (temp.path.getChildFile (name), bytes, kept); };
    const auto frames = [] (const juce::File& f)
    {
        const auto opened = platform::OpenedAudioFile::open (f);
        return opened.reader != nullptr ? opened.reader->lengthInSamples : -1;
    };

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        juce::int64 frames = kFrames; // what the file holds, within `slack`
        juce::int64 slack = 0;
        juce::String warning = {}; // the length warning's start
        juce::String refusal = {};
        int rate = kRate;
    };
    const auto half = [] (const juce::File& f) { return (size_t) f.getSize() / 2; };
    const Case cases[] = {
        { "FLAC claiming 2^36 - 1 samples",
          [&] { return file ("huge.flac", flacClaiming (bytesOf (flac16), 0, ((juce::int64) 1 << 36) - 1)); }, kFrames,
          0, "holds 96000 of the 68719476735 frames" },
        { "FLAC claiming ten minutes",
          [&] { return file ("long.flac", flacClaiming (bytesOf (flac16), 0, 600 * kRate)); }, kFrames, 0,
          "holds 96000 of the 28800000 frames" },
        { "FLAC cut at half", [&] { return file ("half.flac", bytesOf (flac16), half (flac16)); }, kFrames / 2, 8192,
          "holds " },
        { "FLAC with a damaged frame", [&] { return file ("damaged.flac", damaged (bytesOf (flac16))); } },
        { "FLAC saying 8 bits where its frames hold 16",
          [&] { return file ("8.flac", flacClaiming (bytesOf (flac16), 8, -1)); },
          0,
          0,
          {},
          "has a FLAC header of 8 bits a sample, while its frames hold 16" },
        { "FLAC saying 24 bits where its frames hold 16",
          [&] { return file ("24.flac", flacClaiming (bytesOf (flac16), 24, -1)); },
          0,
          0,
          {},
          "has a FLAC header of 24 bits a sample, while its frames hold 16" },
        // Vorbis ends on a whole packet where the last page's position no longer trims it.
        { "Ogg whose last page claims ten minutes",
          [&] { return file ("long.ogg", oggClaiming (bytesOf (vorbis), 600 * kRate)); }, 3 * kFrames, 2048, "holds " },
        // An Ogg file states no length but its last page's position: cut, it claims no more than it holds.
        { "Ogg cut at half", [&] { return file ("half.ogg", bytesOf (vorbis), half (vorbis)); }, 3 * kFrames / 2,
          3 * kFrames / 2 - kRate / 2 },
        { "MP3 at 8 kHz",
          [&] {
              return encoded ("8k.mp3", { "-ar", "8000", "-c:a", "libmp3lame" });
          },
          16000,
          0,
          {},
          {},
          8000 },
        { "MP3 at 11.025 kHz",
          [&] {
              return encoded ("11k.mp3", { "-ar", "11025", "-c:a", "libmp3lame" });
          },
          22050,
          0,
          {},
          {},
          11025 },
        { "MP3 at 22.05 kHz",
          [&] {
              return encoded ("22k.mp3", { "-ar", "22050", "-c:a", "libmp3lame" });
          },
          44100,
          0,
          {},
          {},
          22050 },
        { "MP3 at 24 kHz",
          [&] {
              return encoded ("24k.mp3", { "-ar", "24000", "-c:a", "libmp3lame" });
          },
          48000,
          0,
          {},
          {},
          24000 },
        // The encoder's delay and padding, which the LAME tag states, are trimmed.
        { "VBR MP3", [&] { return vbr; } },
        // Without the tag nothing says what to trim: every frame is read, none guessed away.
        { "VBR MP3 without a Xing header", [&] { return withoutXing; }, kFrames + 1105 + 1152, 1152 },
        { "MP3 whose Xing header claims 1 frame",
          [&] { return file ("xing1.mp3", patched (bytesOf (vbr), "Xing", 8, 1, 4)); }, kFrames, 1152, "holds " },
        { "AAC in MP4 with damaged bytes", [&] { return file ("damaged.m4a", damaged (bytesOf (m4a))); },
          frames (m4a) },
        { "faststart MP4 cut at half", [&] { return file ("half.m4a", bytesOf (faststart), half (faststart)); },
          kFrames / 2, 8192, "holds " },
        { "ADTS AAC with damaged bytes", [&] { return file ("damaged.aac", damaged (bytesOf (adts))); },
          frames (adts) },
        { "ALAC in CAF with damaged bytes", [&] { return file ("damaged.caf", damaged (bytesOf (alac))); } },
        { "ALAC in CAF claiming a rate of 0",
          [&] { return file ("rate0.caf", patched (bytesOf (alac), "desc", 12, 0, 8)); }, kFrames, 0,
          "holds " }, // its length counted at a rate of 0
        { "ALAC in CAF claiming a rate that is no number",
          [&] { return file ("nan.caf", patched (bytesOf (alac), "desc", 12, doubleBits (std::nan ("")), 8)); },
          kFrames, 0, "holds " },
        { "ALAC in CAF claiming 255 channels",
          [&] { return file ("wide.caf", patched (bytesOf (alac), "desc", 36, 255, 4)); } },
        { "PCM in CAF cut inside a sample", [&] { return file ("cut.caf", bytesOf (pcmCaf), half (pcmCaf) | 1); },
          kFrames / 2, 8192 },
        { "PCM in CAF claiming 2 frames a packet",
          [&] { return file ("packets.caf", patched (bytesOf (pcmCaf), "desc", 32, 2, 4)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = c.make();
        const auto opened = platform::OpenedAudioFile::open (f);
        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (opened.reader, nullptr);
            EXPECT_EQ (opened.refusal, c.refusal);
            continue;
        }
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        auto& reader = *opened.reader;
        EXPECT_EQ (reader.sampleRate, c.rate);
        EXPECT_EQ (reader.numChannels, 2u);
        EXPECT_NEAR ((double) reader.lengthInSamples, (double) c.frames, (double) c.slack);
        if (c.warning.isEmpty())
            EXPECT_EQ (opened.lengthWarning(), "");
        else
            EXPECT_TRUE (opened.lengthWarning().startsWith (c.warning)) << opened.lengthWarning();

        // The sines to the last frame read, at their level: no noise, and no silence made up at the end.
        const auto read = readAll (reader);
        const int n = read.getNumSamples(), tail = c.rate / 20;
        EXPECT_LT (read.getMagnitude (0, n), 0.9f); // a lossy codec's overshoot, never noise at full scale
        EXPECT_NEAR (read.getRMSLevel (0, n / 4, n / 2), 0.5f / std::sqrt (2.0f), 0.03f);
        EXPECT_GT (read.getRMSLevel (0, n - 2 * tail, tail), 0.2f);
    }
}

// With the Xing header or without it, the same frames give the same sound: the reader decodes
// them all rather than guessing the length from the first one.
TEST_F (DecodedAudioFile, AVbrMp3ReadsTheSameWithOrWithoutItsXingHeader)
{
    const auto withXing = platform::OpenedAudioFile::open (encoded ("vbr.mp3", { "-c:a", "libmp3lame", "-q:a", "4" }));
    const auto without = platform::OpenedAudioFile::open (
        encoded ("noxing.mp3", { "-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0" }));
    ASSERT_NE (withXing.reader, nullptr);
    ASSERT_NE (without.reader, nullptr);
    const auto a = readAll (*withXing.reader), b = readAll (*without.reader);
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (b.getRMSLevel (c, 0, b.getNumSamples())),
                     juce::Decibels::gainToDecibels (a.getRMSLevel (c, 0, a.getNumSamples())), 0.1f);
}
} // namespace vlk::test
