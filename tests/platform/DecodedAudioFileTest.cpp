// Opening compressed audio files: each is read to the end of what it decodes to, whatever its
// header claims, never padded and never run past; a damaged packet is skipped and its time kept;
// a header that contradicts its frames is refused; FLAC and Ogg Vorbis read to the bits the
// framework's own readers give a sound file; a read past a cut made after the count fails.
#include "analysis/ReferenceReader.h"
#include "platform/OpenedAudioFile.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"
#include "support/FlacFrames.h"
#include "support/Meters.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <unistd.h>

namespace vlk::test
{
namespace
{
    constexpr int kRate = 48000, kFrames = 2 * kRate;

    // -6 dBFS sines, a different one in each channel.
    juce::AudioBuffer<float> sines (int frames = kFrames, int rate = kRate)
    {
        const Signal left = sine (1000.0, rate, frames, 0.5f), right = sine (440.0, rate, frames, 0.5f, 1.0);
        return bufferOf (left, &right);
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

    struct OggPage
    {
        size_t offset, size;
        juce::int64 granule; // the position after the page's last complete packet
    };

    std::vector<OggPage> oggPages (const juce::MemoryBlock& bytes)
    {
        std::vector<OggPage> pages;
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        for (size_t at = find (bytes, "OggS"); at != SIZE_MAX; at = find (bytes, "OggS", at + 1))
        {
            size_t size = 27 + data[at + 26];
            for (int s = 0; s < data[at + 26]; ++s)
                size += data[at + 27 + s];
            pages.push_back ({ at, size, (juce::int64) juce::ByteOrder::littleEndianInt64 (data + at + 6) });
        }
        return pages;
    }

    void setOggChecksum (juce::uint8* page, size_t size)
    {
        std::memset (page + 22, 0, 4);
        const auto crc = oggChecksum (page, size);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = (juce::uint8) (crc >> (8 * i));
    }

    void setOggSerial (juce::uint8* page, size_t size, juce::uint32 serial)
    {
        for (int i = 0; i < 4; ++i)
            page[14 + i] = (juce::uint8) (serial >> (8 * i));
        setOggChecksum (page, size);
    }

    // An Ogg file all of whose pages carry `serial`, as an encoder with a fixed serial number writes it.
    juce::MemoryBlock withSerial (juce::MemoryBlock bytes, juce::uint32 serial)
    {
        for (const auto& page : oggPages (bytes))
            setOggSerial (static_cast<juce::uint8*> (bytes.getData()) + page.offset, page.size, serial);
        return bytes;
    }

    juce::MemoryBlock joinedBytes (const std::vector<juce::MemoryBlock>& parts)
    {
        juce::MemoryBlock bytes;
        for (const auto& part : parts)
            bytes.append (part.getData(), part.getSize());
        return bytes;
    }

    // Ogg Vorbis pages in the data chunk of a WAVE file, whose format tag says so.
    juce::MemoryBlock inWave (const juce::MemoryBlock& ogg, int channels, int rate)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + ogg.getSize()));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (0x6750);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (24000); // bytes a second, roughly
        out.writeShort (1);
        out.writeShort (0);
        out.write ("data", 4);
        out.writeInt ((int) ogg.getSize());
        out << ogg;
        return out.getMemoryBlock();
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

    // The first of `length` frames where `got` from `gotStart` differs bit for bit from `expected`
    // from `expectedStart`, in any channel; -1 where none does.
    int firstDifference (const juce::AudioBuffer<float>& got, int gotStart, const juce::AudioBuffer<float>& expected,
                         int expectedStart, int length)
    {
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < got.getNumChannels(); ++c)
                if (expectedStart + i >= expected.getNumSamples() ||
                    std::memcmp (got.getReadPointer (c, gotStart + i), expected.getReadPointer (c, expectedStart + i),
                                 sizeof (float)) != 0)
                    return i;
        return -1;
    }

    int firstDifference (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& expected)
    {
        if (got.getNumSamples() != expected.getNumSamples())
            return std::min (got.getNumSamples(), expected.getNumSamples());
        return firstDifference (got, 0, expected, 0, got.getNumSamples());
    }

    // The whole file read in blocks of `block` frames, one after another, as a host plays it.
    juce::AudioBuffer<float> readInBlocks (juce::AudioFormatReader& reader, int block)
    {
        const auto length = (int) reader.lengthInSamples;
        juce::AudioBuffer<float> audio ((int) reader.numChannels, length);
        for (int start = 0; start < length; start += block)
            reader.read (&audio, start, std::min (block, length - start), start, true, true);
        return audio;
    }

    // What a 16-bit FLAC decoder gives for `audio`.
    juce::AudioBuffer<float> quantisedAsFlac (juce::AudioBuffer<float> audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, test::FlacFrames::quantised (audio.getSample (c, i)));
        return audio;
    }

    // Every way the program reads a file gives `expected`: a host's blocks of any size, jumps
    // back and forth, and a second pass from the start.
    void expectReadsAs (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& expected)
    {
        for (const int block : { 1000, 1024, 1152, 4096, 16384, 65536 })
            EXPECT_EQ (firstDifference (readInBlocks (reader, block), expected), -1) << "in blocks of " << block;

        const int n = expected.getNumSamples();
        juce::AudioBuffer<float> piece ((int) reader.numChannels, 5000);
        for (const int at : { 3 * n / 4, n / 4, n / 4 + 1, n / 2 + 4097, 10 })
        {
            reader.read (&piece, 0, piece.getNumSamples(), at, true, true);
            EXPECT_EQ (firstDifference (piece, 0, expected, at, std::min (piece.getNumSamples(), n - at)), -1)
                << "read at " << at;
        }
    }

    class DecodedAudioFile : public ::testing::Test
    {
    protected:
        TempFolder temp;
        const juce::File source = temp.path.getChildFile ("source.wav");

        void SetUp() override
        {
            if (! juce::File (kFfmpeg).existsAsFile())
                GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
            juce::WavAudioFormat wav;
            writeAudioFile (source, wav, sines(), kRate, 16);
        }

        // The source encoded by the ffmpeg command-line tool with `options`.
        juce::File encoded (const juce::String& name, const juce::StringArray& options)
        {
            return encodedFrom (source, name, options);
        }

        juce::File encodedFrom (const juce::File& from, const juce::String& name, const juce::StringArray& options)
        {
            const auto out = temp.path.getChildFile (name);
            const auto failure = encodeWithFfmpeg (from, options, out);
            EXPECT_EQ (failure, "") << name;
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
        // The packet table counts the frames whatever the rate says.
        { "ALAC in CAF claiming a rate of 0",
          [&] { return file ("rate0.caf", patched (bytesOf (alac), "desc", 12, 0, 8)); } },
        { "ALAC in CAF claiming a rate that is no number",
          [&] { return file ("nan.caf", patched (bytesOf (alac), "desc", 12, doubleBits (std::nan ("")), 8)); } },
        { "ALAC in CAF claiming 255 channels",
          [&] { return file ("wide.caf", patched (bytesOf (alac), "desc", 36, 255, 4)); } },
        { "ALAC in CAF whose packet table claims 2^40 frames",
          [&] { return file ("huge.caf", patched (bytesOf (alac), "pakt", 20, (juce::uint64) 1 << 40, 8)); }, kFrames,
          0, "holds 96000 of the 1099511627776 frames" },
        { "PCM in CAF cut inside a sample", [&] { return file ("cut.caf", bytesOf (pcmCaf), half (pcmCaf) | 1); },
          kFrames / 2, 8192, "holds " },
        { "PCM in CAF whose data chunk claims 2^40 bytes",
          [&] { return file ("huge.caf", patched (bytesOf (pcmCaf), "data", 4, (juce::uint64) 1 << 40, 8)); }, kFrames,
          0, "holds 96000 of the 274877906943 frames" },
        { "PCM in CAF claiming 2 frames a packet",
          [&] { return file ("packets.caf", patched (bytesOf (pcmCaf), "desc", 32, 2, 4)); }, kFrames, 0,
          "holds 96000 of the 192000 frames" },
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

// Whatever way the program reads a file (a host's blocks of any size, the render tool's pieces,
// jumps back and forth, a second pass from the start, the reference reader's segments), every
// sample is the one a straight decode of the whole file gives at that place: FFmpeg's own tool
// for what FFmpeg decodes, libvorbis through the framework's reader for Ogg Vorbis.
TEST_F (DecodedAudioFile, CompressedFilesReadSampleForSampleAsAStraightDecodeWhateverTheWay)
{
    // A tone in noise on the left and other noise on the right: a block read twice or skipped shows.
    const int sourceFrames = 3 * kRate + 1234;
    const Signal left = mix (sine (220.0, kRate, sourceFrames, 0.3f), pinkNoise (sourceFrames, 0.2f, 1));
    const Signal right = pinkNoise (sourceFrames, 0.4f, 2);
    const auto voice = bufferOf (left, &right);
    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat ogg;
    const auto voiced = writeAudioFile (temp.path.getChildFile ("voiced.wav"), wav, voice, kRate, 16);
    const auto from = [&] (const char* name, const juce::StringArray& options)
    { return encodedFrom (voiced, name, options); };
    const juce::StringArray videoTrack {
        "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=3", "-c:v", "mpeg4"
    };

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        bool vorbis = false;
    };
    const Case cases[] = {
        { "MP3, CBR, 44.1 kHz, stereo",
          [&] {
              return from ("cbr44.mp3", { "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k" });
          } },
        { "MP3, CBR, 48 kHz, mono",
          [&] {
              return from ("cbr48m.mp3", { "-ac", "1", "-c:a", "libmp3lame", "-b:a", "128k" });
          } },
        { "MP3, VBR, 48 kHz, stereo",
          [&] {
              return from ("vbr48.mp3", { "-c:a", "libmp3lame", "-q:a", "2" });
          } },
        { "MP3, VBR, 44.1 kHz, mono",
          [&] {
              return from ("vbr44m.mp3", { "-ar", "44100", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "4" });
          } },
        { "AAC in MP4",
          [&] {
              return from ("aac.m4a", { "-c:a", "aac" });
          } },
        { "AAC in MP4 beside a video track",
          [&]
          {
              auto options = videoTrack;
              options.addArray ({ "-c:a", "aac" });
              return from ("video.mp4", options);
          } },
        { "ADTS AAC, 44.1 kHz, mono",
          [&] {
              return from ("adts.aac", { "-ar", "44100", "-ac", "1", "-c:a", "aac" });
          } },
        { "ALAC in MP4",
          [&] {
              return from ("alac.m4a", { "-c:a", "alac" });
          } },
        { "ALAC in CAF",
          [&] {
              return from ("alac.caf", { "-c:a", "alac" });
          } },
        { "PCM in CAF",
          [&] {
              return from ("pcm.caf", { "-c:a", "pcm_s24le" });
          } },
        { "FLAC",
          [&] {
              return from ("voiced.flac", { "-c:a", "flac" });
          } },
        { "Ogg Vorbis", [&] { return writeAudioFile (temp.path.getChildFile ("voiced.ogg"), ogg, voice, kRate, 16); },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        const auto opened = platform::OpenedAudioFile::open (file);
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        auto& reader = *opened.reader;
        const int channels = (int) reader.numChannels;
        juce::AudioBuffer<float> expected;
        if (c.vorbis)
        {
            std::unique_ptr<juce::AudioFormatReader> theirs (
                ogg.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (theirs, nullptr);
            expected = readAll (*theirs);
        }
        else
        {
            expected = decodeWithFfmpeg (file, channels);
        }
        const int n = expected.getNumSamples();
        ASSERT_EQ (reader.lengthInSamples, n);
        ASSERT_GT (n, 2 * 65536); // several of the render tool's pieces

        EXPECT_EQ (opened.lossWarning(), "");
        expectReadsAs (reader, expected);

        // The dock reads a reference whole, or as sixteen segments over a file too long for that.
        EXPECT_EQ (firstDifference (analysis::ReferenceReader::read (file, {}).buffer, expected), -1);
        const int half = n / 2;
        const auto segments = analysis::ReferenceReader::read (file, {}, (juce::int64) half * 4 * channels).buffer;
        ASSERT_EQ (segments.getNumSamples(), half);
        for (int s = 0, dest = 0; s < 16; ++s)
        {
            const int segment = half / 16 + (s < half % 16 ? 1 : 0);
            const int start = s == 0 ? 0 : (n - segment) * s / 15;
            EXPECT_EQ (firstDifference (segments, dest, expected, start, segment), -1) << "segment " << s;
            dest += segment;
        }
    }
}

// Cut in place after its frames were counted, a file's stream ends before the count: the read that
// reaches past the cut answers false, while the frames before it read as the whole file decoded
// them, before the failed read and after it.
TEST_F (DecodedAudioFile, AReadPastACutMadeAfterTheCountFails)
{
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        const char* name;
        juce::File file;
    } cases[] {
        { "FLAC", encoded ("cut.flac", { "-c:a", "flac" }) },
        { "MP3", encoded ("cut.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }) },
        { "M4A", encoded ("cut.m4a", { "-c:a", "aac", "-movflags", "+faststart" }) },
        // Noise, so that the half kept holds more than the reader reads ahead.
        { "Ogg Vorbis", writeAudioFile (temp.path.getChildFile ("cut.ogg"), ogg,
                                        bufferOf (pinkNoise (6 * kFrames, 0.5f, 9)), kRate, 16) },
    };
    constexpr int kStart = 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto intact = platform::OpenedAudioFile::open (c.file);
        ASSERT_NE (intact.reader, nullptr) << intact.refusal;
        const auto whole = readAll (*intact.reader);

        const auto opened = platform::OpenedAudioFile::open (c.file);
        ASSERT_NE (opened.reader, nullptr);
        const auto frames = (int) opened.reader->lengthInSamples;
        ASSERT_EQ (::truncate (c.file.getFullPathName().toRawUTF8(), (off_t) c.file.getSize() / 2), 0);

        juce::AudioBuffer<float> read (whole.getNumChannels(), frames);
        EXPECT_TRUE (opened.reader->read (&read, 0, kStart, 0, true, true));
        EXPECT_EQ (firstDifference (read, 0, whole, 0, kStart), -1);
        EXPECT_FALSE (opened.reader->read (&read, 0, frames, 0, true, true));
        EXPECT_FALSE (opened.reader->read (&read, 0, 100, frames - 100, true, true));
        EXPECT_TRUE (opened.reader->read (&read, 0, kStart, 0, true, true));
        EXPECT_EQ (firstDifference (read, 0, whole, 0, kStart), -1);
    }
}

// Time stamps add no audio the file does not hold: silence stands in only for packets that were
// lost (a FLAC frame that fails its checksum, a missing Ogg page), as far as the stamps show and
// never longer than those packets could have held. What follows a loss stays in its place.
TEST_F (DecodedAudioFile, SilenceStandsInOnlyForWhatWasLost)
{
    constexpr int kBlock = 192, kLost = 40;
    const int frames = 2 * kRate;
    const Signal left = mix (sine (330.0, kRate, frames, 0.3f), pinkNoise (frames, 0.2f, 3));
    const Signal right = pinkNoise (frames, 0.4f, 4);
    const auto voice = bufferOf (left, &right);
    const auto quantised = quantisedAsFlac (voice);

    const auto flac = [&] (int streamRate, juce::int64 step, int frameRate)
    {
        test::FlacFrames stream (streamRate, 2, kBlock);
        stream.addAll (voice, 0, step, frameRate);
        return stream;
    };
    // A byte of frame kLost flipped: in its header the header's checksum fails, past it the frame's.
    const auto damagedAt = [&] (const test::FlacFrames& stream, size_t offset)
    {
        auto bytes = stream.bytes();
        static_cast<juce::uint8*> (bytes.getData())[stream.frameOffsets()[kLost] + offset] ^= 0x24;
        return bytes;
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool lost; // frame kLost reads as silence
    };
    const Case cases[] = {
        { "frame numbers jumping by 50", flac (kRate, 50, 0).bytes(), false },
        { "STREAMINFO at 44.1 kHz, frames at 48 kHz", flac (44100, 1, kRate).bytes(), false },
        { "a damaged frame header", damagedAt (flac (kRate, 1, 0), 3), true },
        { "damaged samples", damagedAt (flac (kRate, 1, 0), 200), true },
        { "damaged samples, frame numbers jumping by 50", damagedAt (flac (kRate, 50, 0), 200), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto opened = platform::OpenedAudioFile::open (withBytes (temp.path.getChildFile ("made.flac"), c.bytes));
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.reader->sampleRate, kRate);
        auto expected = quantised;
        if (c.lost)
            expected.clear (kLost * kBlock, kBlock);
        EXPECT_EQ (firstDifference (readAll (*opened.reader), expected), -1);
    }

    // A hostile file: every other frame damaged, the numbers leaping by 1000 frames, STREAMINFO
    // claiming blocks of 65535. A lost frame held no more than the frames that decode, so the
    // file reads no longer than it was made.
    {
        const auto stream = flac (kRate, 1000, 0);
        auto bytes = stream.bytes (-1, 65535);
        const auto offsets = stream.frameOffsets();
        for (size_t f = 1; f < offsets.size(); f += 2)
            static_cast<juce::uint8*> (bytes.getData())[offsets[f] + 200] ^= 0x24;
        const auto opened = platform::OpenedAudioFile::open (withBytes (temp.path.getChildFile ("leaps.flac"), bytes));
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_GE (opened.reader->lengthInSamples, frames / 2);
        EXPECT_LE (opened.reader->lengthInSamples, frames);
    }

    // An Ogg page gone, or failing its checksum: what it held is silence, and what follows it
    // plays where it did, from the first packet that does not overlap the loss.
    juce::OggVorbisAudioFormat ogg;
    const auto longRight = concat ({ right, right, right });
    const auto vorbis = writeAudioFile (temp.path.getChildFile ("whole.ogg"), ogg,
                                        bufferOf (concat ({ left, left, left }), &longRight), kRate, 16);
    std::unique_ptr<juce::AudioFormatReader> intact (ogg.createReaderFor (vorbis.createInputStream().release(), true));
    ASSERT_NE (intact, nullptr);
    const auto whole = readAll (*intact);
    const auto bytes = bytesOf (vorbis);
    const auto pages = oggPages (bytes);
    ASSERT_GT (pages.size(), 6u);
    const auto middle = pages.size() / 2;
    const auto& gone = pages[middle];
    const int lostFrom = (int) pages[middle - 1].granule, lostTo = (int) gone.granule, overlap = 2048;
    juce::MemoryBlock missing (bytes.getData(), gone.offset);
    missing.append (static_cast<const char*> (bytes.getData()) + gone.offset + gone.size,
                    bytes.getSize() - gone.offset - gone.size);
    auto damaged = bytes;
    static_cast<juce::uint8*> (damaged.getData())[gone.offset + gone.size / 2] ^= 0x55;
    for (const auto& [name, file] :
         { std::pair ("page missing", withBytes (temp.path.getChildFile ("hole.ogg"), missing)),
           std::pair ("page damaged", withBytes (temp.path.getChildFile ("bad.ogg"), damaged)) })
    {
        SCOPED_TRACE (name);
        const auto opened = platform::OpenedAudioFile::open (file);
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        const auto read = readAll (*opened.reader);
        ASSERT_EQ (read.getNumSamples(), whole.getNumSamples());
        EXPECT_EQ (firstDifference (read, 0, whole, 0, lostFrom), -1);
        EXPECT_EQ (
            firstDifference (read, lostTo + overlap, whole, lostTo + overlap, whole.getNumSamples() - lostTo - overlap),
            -1);
        EXPECT_LT (read.getRMSLevel (0, lostFrom + overlap, lostTo - lostFrom - 2 * overlap), 1.0e-6f);
    }

    // A hostile Ogg file whose page numbers and positions leap 1000 pages ahead in its middle
    // though nothing is missing: the silence never outlasts the audio the file holds.
    auto leaping = bytes;
    for (auto p = middle; p < pages.size(); ++p)
    {
        auto* page = static_cast<juce::uint8*> (leaping.getData()) + pages[p].offset;
        const auto number = juce::ByteOrder::littleEndianInt (page + 18) + 1000;
        const auto granule = pages[p].granule + 1000 * (juce::int64) kRate;
        for (int i = 0; i < 4; ++i)
            page[18 + i] = (juce::uint8) (number >> (8 * i));
        for (int i = 0; i < 8; ++i)
            page[6 + i] = (juce::uint8) (granule >> (8 * i));
        std::memset (page + 22, 0, 4);
        const auto crc = oggChecksum (page, pages[p].size);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = (juce::uint8) (crc >> (8 * i));
    }
    const auto opened = platform::OpenedAudioFile::open (withBytes (temp.path.getChildFile ("leaps.ogg"), leaping));
    ASSERT_NE (opened.reader, nullptr) << opened.refusal;
    EXPECT_LE (opened.reader->lengthInSamples, 2 * whole.getNumSamples());
}

// A damaged file is read to its real end, however many packets fail in a row, and what follows a
// loss stays where the intact file has it, from the first packet on: silence stands in for what
// the lost packets held, and one warning says how much. Read in pieces, with jumps or a second
// pass, it gives what one pass gives.
TEST_F (DecodedAudioFile, DamagedFilesReadToTheirEndWithWhatFollowsInPlace)
{
    const int frames = 6 * kRate;
    const Signal left = mix (sine (330.0, kRate, frames, 0.3f), pinkNoise (frames, 0.2f, 5));
    const Signal right = pinkNoise (frames, 0.4f, 6);
    const auto voice = bufferOf (left, &right);
    const auto quantised = quantisedAsFlac (voice);

    struct Loss
    {
        int from, to; // the frames that read as silence
    };
    struct Case
    {
        juce::String name;
        juce::File file;
        juce::AudioBuffer<float> intact; // what the file reads to undamaged
        std::vector<Loss> losses;
        // Frames after a loss that may differ from the intact read: the first packet after it
        // overlaps what was lost.
        int settle;
        juce::String warning;
    };
    std::vector<Case> cases;

    // FLAC frames whose samples fail their checksum.
    const auto flac = [&] (const char* name, const juce::AudioBuffer<float>& audio, int block,
                           std::vector<std::pair<int, int>> damagedFrames, const char* warning)
    {
        test::FlacFrames stream (kRate, 2, block);
        stream.addAll (audio);
        auto bytes = stream.bytes();
        std::vector<Loss> losses;
        for (const auto& [first, last] : damagedFrames)
        {
            for (int f = first; f <= last; ++f)
                static_cast<juce::uint8*> (bytes.getData())[stream.frameOffsets()[(size_t) f] + 100] ^= 0x24;
            losses.push_back ({ first * block, (last + 1) * block });
        }
        cases.push_back (
            { name,
              withBytes (temp.path.getChildFile (juce::String (name).retainCharacters ("0123456789") + ".flac"), bytes),
              audio, losses, 0, warning });
    };
    flac ("FLAC in blocks of 4096, its first frame damaged", quantised, 4096, { { 0, 0 } },
          "1 damaged frame, 0.09 s of silence stands in for it");
    flac ("FLAC in blocks of 4096, frames 1-5 and 20-24 damaged", quantised, 4096, { { 0, 4 }, { 19, 23 } },
          "10 damaged frames, 0.85 s of silence stands in for them");
    // More frames lost in a row than the reader once gave up after, in a file that holds more.
    juce::AudioBuffer<float> longer (2, 4 * frames);
    for (int c = 0; c < 2; ++c)
        for (int part = 0; part < 4; ++part)
            longer.copyFrom (c, part * frames, quantised, c, 0, frames);
    flac ("FLAC in blocks of 192, 1100 frames in a row damaged", longer, 192, { { 100, 1199 } },
          "1100 damaged frames, 4.40 s of silence stands in for them");

    // AAC packets zeroed, as a broken download leaves them. The encoder's first packet is its
    // delay, which the decoder trims: packet p holds frames from (p - 1) * 1024.
    {
        // A minute, so that what is lost is less than what is left.
        const auto tenTimes = [] (const Signal& part) {
            return concat ({ part, part, part, part, part, part, part, part, part, part });
        };
        const Signal longLeft = tenTimes (left), longRight = tenTimes (right);
        juce::WavAudioFormat wav;
        const auto minute =
            writeAudioFile (temp.path.getChildFile ("minute.wav"), wav, bufferOf (longLeft, &longRight), kRate, 16);
        // Without noise substitution, whose generator runs on from frame to frame, so that a frame
        // decoded after a loss is the one decoded without it.
        const auto m4a = encodedFrom (minute, "minute.m4a", { "-c:a", "aac", "-aac_pns", "0" });
        const auto intact = decodeWithFfmpeg (m4a, 2);
        const auto packets = audioPacketsOf (m4a);
        ASSERT_GT (packets.size(), 1200u);
        const auto zeroed = [&] (const char* name, int first, int last, const char* warning)
        {
            auto bytes = bytesOf (m4a);
            for (int p = first; p <= last; ++p)
                std::memset (static_cast<char*> (bytes.getData()) + packets[(size_t) p].offset, 0,
                             (size_t) packets[(size_t) p].size);
            cases.push_back ({ name,
                               withBytes (temp.path.getChildFile (juce::String (first) + ".m4a"), bytes),
                               intact,
                               { { (first - 1) * 1024, last * 1024 } },
                               1024,
                               warning });
        };
        zeroed ("M4A, its second packet zeroed", 1, 1, "1 damaged packet, 0.02 s of silence stands in for it");
        zeroed ("M4A, 1010 packets in a row zeroed", 100, 1109,
                "1010 damaged packets, 21.55 s of silence stands in for them");
    }

    // Ogg pages gone. A Vorbis packet overlaps the one before it, so the first after a loss
    // differs from the intact read.
    {
        juce::OggVorbisAudioFormat ogg;
        const auto pageLost = [&] (const char* name, const juce::AudioBuffer<float>& audio,
                                   bool (*choose) (const std::vector<OggPage>&, size_t), const char* warning)
        {
            const auto file = writeAudioFile (temp.path.getChildFile ("intact.ogg"), ogg, audio, kRate, 16);
            std::unique_ptr<juce::AudioFormatReader> theirs (
                ogg.createReaderFor (file.createInputStream().release(), true));
            const auto bytes = bytesOf (file);
            const auto pages = oggPages (bytes);
            size_t gone = 1;
            while (gone < pages.size() && ! choose (pages, gone))
                ++gone;
            juce::MemoryBlock missing (bytes.getData(), pages[gone].offset);
            missing.append (static_cast<const char*> (bytes.getData()) + pages[gone].offset + pages[gone].size,
                            bytes.getSize() - pages[gone].offset - pages[gone].size);
            cases.push_back (
                { name,
                  withBytes (temp.path.getChildFile (juce::String (name).retainCharacters ("aeiou") + ".ogg"), missing),
                  readAll (*theirs),
                  { { (int) pages[gone - 1].granule, (int) pages[gone].granule } },
                  2048,
                  warning });
        };
        pageLost (
            "Ogg, its first page of audio lost", voice,
            [] (const std::vector<OggPage>& pages, size_t p) { return pages[p].granule > 0; },
            "1 missing or damaged page, 0.");
        // Noise fills pages of a few packets; the quiet after it fills one page with 255.
        const Signal quiet = sine (500.0, kRate, frames, 0.001f);
        const auto noiseThenQuiet = concat ({ pinkNoise (frames, 0.5f, 7), quiet, sine (700.0, kRate, frames, 0.3f) });
        pageLost (
            "VBR Ogg, the page of the quiet lost", bufferOf (noiseThenQuiet),
            [] (const std::vector<OggPage>& pages, size_t p)
            {
                juce::int64 fullest = 0;
                for (size_t q = 2; q < p; ++q)
                    fullest = std::max (fullest, pages[q].granule - pages[q - 1].granule);
                return p > 2 && pages[p].granule - pages[p - 1].granule > 4 * fullest;
            },
            "1 missing or damaged page, ");
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto opened = platform::OpenedAudioFile::open (c.file);
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_TRUE (opened.lossWarning().startsWith (c.warning)) << opened.lossWarning();
        auto& reader = *opened.reader;
        const auto read = readAll (reader);
        ASSERT_EQ (read.getNumSamples(), c.intact.getNumSamples());
        int from = 0;
        for (const auto& loss : c.losses)
        {
            EXPECT_EQ (firstDifference (read, from, c.intact, from, loss.from - from), -1) << "before " << loss.from;
            EXPECT_EQ (read.getMagnitude (loss.from, loss.to - loss.from), 0.0f)
                << "from " << loss.from << " to " << loss.to;
            from = loss.to + c.settle;
        }
        EXPECT_EQ (firstDifference (read, from, c.intact, from, read.getNumSamples() - from), -1) << "from " << from;
        expectReadsAs (reader, read);
    }
}

// Silence for a long loss is made as it is read, so memory stays flat whatever a file claims: three
// minutes of lost FLAC frames or Ogg pages read while no allocation of 4 MB can be had.
TEST_F (DecodedAudioFile, SilenceForALongLossTakesNoMemory)
{
    if (! ScopedAllocationFailure::available())
        GTEST_SKIP() << "the sanitizers own the allocator";
    constexpr int kSlowRate = 8000, kMinute = 60 * kSlowRate;
    // A minute of tone, three minutes lost, four minutes of tone.
    const auto tone = sine (440.0, kSlowRate, 8 * kMinute, 0.5f);
    const auto audio = bufferOf (tone);
    const auto lostFrom = kMinute, lostTo = 4 * kMinute;

    test::FlacFrames stream (kSlowRate, 1, 4000);
    stream.addAll (audio);
    auto flacBytes = stream.bytes();
    for (size_t f = lostFrom / 4000; f < lostTo / 4000; ++f)
        static_cast<juce::uint8*> (flacBytes.getData())[stream.frameOffsets()[f] + 100] ^= 0x24;

    // The pages past the first minute's are lost up to the one that ends past the fourth minute.
    juce::OggVorbisAudioFormat ogg;
    const auto vorbis = writeAudioFile (temp.path.getChildFile ("tone.ogg"), ogg, audio, kSlowRate, 16);
    const auto bytes = bytesOf (vorbis);
    juce::MemoryBlock oggBytes;
    juce::int64 oggReturn = 0;
    for (const auto& page : oggPages (bytes))
    {
        if (page.granule <= lostFrom || page.granule > lostTo)
            oggBytes.append (static_cast<const char*> (bytes.getData()) + page.offset, page.size);
        else
            oggReturn = page.granule;
    }

    const struct
    {
        const char* name;
        juce::File file;
        juce::int64 toneBack; // the frame where the tone is heard again
    } cases[] = {
        { "FLAC", withBytes (temp.path.getChildFile ("lost.flac"), flacBytes), lostTo },
        { "Ogg", withBytes (temp.path.getChildFile ("lost.ogg"), oggBytes), oggReturn },
    };
    for (const auto& [name, file, toneBack] : cases)
    {
        SCOPED_TRACE (name);
        juce::int64 length = 0, toneReturns = -1;
        {
            const ScopedAllocationFailure noMemory (4 << 20, std::numeric_limits<size_t>::max());
            const auto opened = platform::OpenedAudioFile::open (file);
            ASSERT_NE (opened.reader, nullptr) << opened.refusal;
            length = opened.reader->lengthInSamples;
            juce::AudioBuffer<float> block (1, 4096);
            for (juce::int64 at = 0; at < length && toneReturns < 0; at += block.getNumSamples())
            {
                opened.reader->read (&block, 0, block.getNumSamples(), at, true, true);
                if (at > lostFrom + kSlowRate && block.getMagnitude (0, block.getNumSamples()) > 0.25f)
                    toneReturns = at;
            }
        }
        EXPECT_EQ (length, 8 * kMinute);
        // The tone comes back where it was: in the block the search finds it.
        EXPECT_GT (toneReturns + 4096, toneBack);
        EXPECT_LE (toneReturns, toneBack + 2048);
    }
}
// Two files joined, or a chain of Ogg links, change their rate or their channels where the second
// begins: each part plays at its own speed, converted to the first part's rate and channels, and
// none is dropped.
TEST_F (DecodedAudioFile, APartAtAnotherRateOrWithOtherChannelsPlaysAtItsOwnSpeed)
{
    constexpr double kToneHz = 1000.0;
    const auto tone = [] (int rate, int channels)
    {
        const auto wave = sine (kToneHz, rate, 2 * rate, 0.5f);
        return channels == 1 ? bufferOf (wave) : bufferOf (wave, &wave);
    };
    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat ogg;
    const auto part = [&] (int rate, int channels, const juce::String& name, const juce::StringArray& codec)
    {
        const auto pcm = writeAudioFile (temp.path.getChildFile (name + ".wav"), wav, tone (rate, channels), rate, 16);
        return bytesOf (encodedFrom (pcm, name, codec));
    };
    const auto vorbisPart = [&] (int rate, int channels, const juce::String& name)
    { return bytesOf (writeAudioFile (temp.path.getChildFile (name), ogg, tone (rate, channels), rate, 16)); };
    const auto joined = [&] (const char* name, juce::MemoryBlock first, const juce::MemoryBlock& second)
    {
        first.append (second.getData(), second.getSize());
        return withBytes (temp.path.getChildFile (name), first);
    };
    const juce::StringArray mp3 { "-c:a", "libmp3lame" }, aac { "-c:a", "aac" };

    // FFmpeg's resampler mixes a mono part into both channels 3 dB down, as its own tool does.
    constexpr double kMonoInStereoDb = -3.01;
    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        double secondPartDb = 0.0; // the second part's level against the tone's
    };
    const Case cases[] = {
        { "MP3 at 48 kHz, then at 44.1 kHz",
          [&] { return joined ("rates.mp3", part (kRate, 2, "a.mp3", mp3), part (44100, 2, "b.mp3", mp3)); } },
        { "MP3 in stereo, then in mono",
          [&] { return joined ("mono.mp3", part (kRate, 2, "a.mp3", mp3), part (kRate, 1, "m.mp3", mp3)); },
          kMonoInStereoDb },
        { "ADTS AAC at 48 kHz, then at 44.1 kHz",
          [&] { return joined ("rates.aac", part (kRate, 2, "a.aac", aac), part (44100, 2, "b.aac", aac)); } },
        { "FLAC whose frames change from 48 kHz to 44.1 kHz",
          [&]
          {
              test::FlacFrames stream (kRate, 2, 4096);
              stream.addAll (tone (kRate, 2));
              const auto second = tone (44100, 2);
              for (int start = 0, number = (int) stream.samples() / 4096 + 1; start < second.getNumSamples();
                   start += 4096, ++number)
                  stream.add (second, start, std::min (4096, second.getNumSamples() - start), number, 44100);
              return withBytes (temp.path.getChildFile ("rates.flac"), stream.bytes());
          } },
        { "Ogg chain at 48 kHz, then at 96 kHz",
          [&] { return joined ("rates.ogg", vorbisPart (kRate, 2, "a.ogg"), vorbisPart (96000, 2, "b.ogg")); } },
        { "Ogg chain at 48 kHz, then at 96 kHz, both of serial number 777",
          [&]
          {
              return joined ("serial.ogg", withSerial (vorbisPart (kRate, 2, "a.ogg"), 777),
                             withSerial (vorbisPart (96000, 2, "b.ogg"), 777));
          } },
        { "Ogg chain in stereo, then in mono",
          [&] { return joined ("mono.ogg", vorbisPart (kRate, 2, "a.ogg"), vorbisPart (kRate, 1, "m.ogg")); },
          kMonoInStereoDb },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto opened = platform::OpenedAudioFile::open (c.make());
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.reader->sampleRate, kRate);
        ASSERT_EQ (opened.reader->numChannels, 2u);
        const auto read = readAll (*opened.reader);
        EXPECT_NEAR (read.getNumSamples(), 4 * kRate, kRate / 10);

        // The tone at its pitch and level in each channel, in the middle of either part.
        for (int side = 0; side < 2; ++side)
        {
            const Signal channel (read.getReadPointer (side), read.getReadPointer (side) + read.getNumSamples());
            const int window = 8192;
            for (const int start : { kRate / 2, 5 * kRate / 2 })
            {
                EXPECT_NEAR (dominantFrequency (channel, kRate, 800.0, 1200.0, start, window), kToneHz, 2.0)
                    << "channel " << side << " from " << start;
                EXPECT_NEAR (levelDbAt (channel, kToneHz, kRate, start, window),
                             toDb (0.5) + (start > 2 * kRate ? c.secondPartDb : 0.0), 0.5)
                    << "channel " << side << " from " << start;
            }
        }
    }

    // Links of a fifth of a second, each on one page of audio: none is lost.
    const auto fifth = [&] (int rate, int channels, const juce::String& name)
    {
        juce::AudioBuffer<float> audio (channels, rate / 5);
        const auto whole = tone (rate, channels);
        for (int c = 0; c < channels; ++c)
            audio.copyFrom (c, 0, whole, c, 0, rate / 5);
        return bytesOf (writeAudioFile (temp.path.getChildFile (name), ogg, audio, rate, 16));
    };
    const auto opened = platform::OpenedAudioFile::open (
        joined ("short.ogg", fifth (kRate, 1, "short-a.ogg"), fifth (96000, 2, "short-b.ogg")));
    ASSERT_NE (opened.reader, nullptr) << opened.refusal;
    EXPECT_EQ (opened.lengthWarning(), "");
    const auto read = readAll (*opened.reader);
    EXPECT_NEAR (read.getNumSamples(), 2 * kRate / 5, kRate / 100);
    // A stereo part in a mono file is the sum of its channels, each 3 dB down.
    EXPECT_NEAR (read.getRMSLevel (0, kRate / 50, kRate / 10), 0.5f / std::sqrt (2.0f), 0.05f);
    EXPECT_NEAR (read.getRMSLevel (0, kRate / 4, kRate / 10), 0.5f, 0.05f);
}

// A joined file, or a chain of Ogg links, reads sample for sample as its parts decoded apart: the
// first as it is, each later one brought to the first's rate and channels by FFmpeg's own tool,
// whose resampler starts afresh and is flushed at the part's end as ours must be. Read in blocks,
// with jumps across the joins, or twice, it reads the same.
TEST_F (DecodedAudioFile, AJoinedFileReadsSampleForSampleAsItsPartsDecodedApart)
{
    // A tone in noise on the left, other noise on the right: a frame out of place shows.
    const auto voice = [] (int rate, int channels, std::uint32_t seed)
    {
        const int frames = rate + 777;
        const Signal left = mix (sine (220.0, rate, frames, 0.3f), pinkNoise (frames, 0.2f, seed));
        const Signal right = pinkNoise (frames, 0.4f, seed + 1);
        return channels == 1 ? bufferOf (left) : bufferOf (left, &right);
    };
    struct Part
    {
        juce::AudioBuffer<float> decoded; // its own decode
        int rate;
    };
    struct Joined
    {
        juce::File file;
        std::vector<Part> parts;
        int carried = 0; // frames at a part's start where the decoder still holds the part before
    };
    juce::WavAudioFormat wav;
    juce::OggVorbisAudioFormat ogg;
    const auto joined = [&] (const char* name, const std::vector<juce::File>& files)
    {
        juce::MemoryBlock bytes;
        for (const auto& f : files)
            bytes.append (bytesOf (f).getData(), (size_t) f.getSize());
        return withBytes (temp.path.getChildFile (name), bytes);
    };

    const auto flacFrames = [&]
    {
        constexpr int kBlock = 4096;
        Joined made;
        test::FlacFrames stream (kRate, 2, kBlock);
        juce::int64 number = 0;
        for (const int rate : { kRate, 44100, kRate })
        {
            auto audio = voice (rate, 2, (std::uint32_t) (rate + number));
            for (int start = 0; start < audio.getNumSamples(); start += kBlock)
                stream.add (audio, start, std::min (kBlock, audio.getNumSamples() - start), number++, rate);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, test::FlacFrames::quantised (audio.getSample (c, i)));
            made.parts.push_back ({ audio, rate });
        }
        made.file = withBytes (temp.path.getChildFile ("rates.flac"), stream.bytes());
        return made;
    };
    // Each link written on its own and read by libvorbis through the framework's reader.
    const auto oggChain = [&] (const char* name, std::initializer_list<std::pair<int, int>> links)
    {
        Joined made;
        std::vector<juce::File> files;
        for (const auto& [rate, channels] : links)
        {
            const auto file =
                writeAudioFile (temp.path.getChildFile ("link" + juce::String (files.size()) + ".ogg"), ogg,
                                voice (rate, channels, (std::uint32_t) (7 * files.size() + 1)), rate, 16);
            std::unique_ptr<juce::AudioFormatReader> theirs (
                ogg.createReaderFor (file.createInputStream().release(), true));
            made.parts.push_back ({ readAll (*theirs), rate });
            files.push_back (file);
        }
        made.file = joined (name, files);
        return made;
    };
    // Two files of a lossy codec, each decoded by FFmpeg's tool on its own. The decoder carries the
    // first file's last frames into the second's first (the MP3 synthesis filter's 480 samples,
    // an AAC frame's overlap), which no decode apart holds: the second part's reference adds what
    // the first rings out into a file of silence, decoded after it by FFmpeg's tool.
    const auto lossyJoin = [&] (const char* name, const juce::StringArray& codec, std::pair<int, int> first,
                                std::pair<int, int> second, int quietStart = 0)
    {
        const juce::String ext = juce::File (name).getFileExtension();
        const auto encodedPart = [&] (const juce::String& part, const juce::AudioBuffer<float>& audio, int rate)
        {
            const auto pcm = writeAudioFile (temp.path.getChildFile (part + ".wav"), wav, audio, rate, 16);
            return encodedFrom (pcm, part + ext, codec);
        };
        const auto a = encodedPart ("first", voice (first.first, first.second, 1), first.first);
        auto secondVoice = voice (second.first, second.second, 5);
        secondVoice.clear (0, quietStart);
        const auto b = encodedPart ("second", secondVoice, second.first);
        juce::AudioBuffer<float> quiet (first.second, first.first);
        quiet.clear();
        const auto silence = encodedPart ("silence", quiet, first.first);

        Joined made { joined (name, { a, b }), { { decodeWithFfmpeg (a, first.second), first.first } } };
        auto secondDecoded = decodeWithFfmpeg (b, second.second);
        const auto ringing =
            decodeWithFfmpeg (joined ((juce::String ("ringing") + ext).toRawUTF8(), { a, silence }), first.second);
        const int after = made.parts[0].decoded.getNumSamples();
        for (int c = 0; c < second.second; ++c)
            for (int i = 0; i < std::min (secondDecoded.getNumSamples(), ringing.getNumSamples() - after); ++i)
                if (const float ring = ringing.getSample (c, after + i); ring != 0.0f)
                {
                    secondDecoded.setSample (c, i, secondDecoded.getSample (c, i) + ring);
                    made.carried = std::max (made.carried, i + 1);
                }
        made.parts.push_back ({ secondDecoded, second.first });
        return made;
    };
    // Without its Xing frame and ID3 tag an MP3 file is only frames, so that the join holds no bytes
    // that are not audio.
    const juce::StringArray mp3 { "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0" };
    // The noise AAC substitutes for some bands comes from a generator the decoder runs on from
    // file to file, so only a stream without it decodes to the same bits joined as apart.
    const juce::StringArray aac { "-c:a", "aac", "-aac_pns", "0" };

    struct Case
    {
        const char* name;
        std::function<Joined()> make;
    };
    const Case cases[] = {
        { "FLAC frames at 48 kHz, then 44.1 kHz, then 48 kHz", flacFrames },
        { "Ogg chain at 48 kHz, then 96 kHz, then 44.1 kHz",
          [&] {
              return oggChain ("rates.ogg", { { kRate, 2 }, { 96000, 2 }, { 44100, 2 } });
          } },
        { "Ogg chain in stereo, then in mono",
          [&] {
              return oggChain ("mono.ogg", { { kRate, 2 }, { kRate, 1 } });
          } },
        { "Ogg chain in mono, then in stereo",
          [&] {
              return oggChain ("stereo.ogg", { { kRate, 1 }, { kRate, 2 } });
          } },
        { "MP3 in stereo, then in mono",
          [&] {
              return lossyJoin ("mono.mp3", mp3, { kRate, 2 }, { kRate, 1 });
          } },
        { "MP3 at 48 kHz, then at 44.1 kHz",
          [&] {
              return lossyJoin ("rates.mp3", mp3, { kRate, 2 }, { 44100, 2 });
          } },
        // An AAC decoder windows the first half of a file's first frame with the shape of the frame
        // before it, the first file's last, where a decode apart starts from the sine window's: the
        // second part's first 1024 frames differ (by 0.009 measured). The second file begins in
        // silence, which holds nothing to window.
        { "ADTS AAC at 48 kHz, then at 44.1 kHz",
          [&] {
              return lossyJoin ("rates.aac", aac, { kRate, 2 }, { 44100, 2 }, 4096);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto made = c.make();
        const auto opened = platform::OpenedAudioFile::open (made.file);
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        auto& reader = *opened.reader;
        const auto& first = made.parts.front();
        const int channels = first.decoded.getNumChannels();
        ASSERT_EQ (reader.sampleRate, first.rate);
        ASSERT_EQ ((int) reader.numChannels, channels);

        // The parts end to end; `starts` holds where each begins.
        std::vector<juce::AudioBuffer<float>> converted;
        std::vector<int> starts;
        int total = 0;
        for (const auto& part : made.parts)
        {
            const bool same = part.rate == first.rate && part.decoded.getNumChannels() == channels;
            converted.push_back (same ? part.decoded
                                      : resampleWithFfmpeg (part.decoded, part.rate, first.rate, channels,
                                                            temp.path.getChildFile ("part")));
            starts.push_back (total);
            total += converted.back().getNumSamples();
        }
        juce::AudioBuffer<float> expected (channels, total);
        for (size_t p = 0; p < converted.size(); ++p)
            for (int ch = 0; ch < channels; ++ch)
                expected.copyFrom (ch, starts[p], converted[p], ch, 0, converted[p].getNumSamples());

        const auto read = readAll (reader);
        ASSERT_EQ (read.getNumSamples(), total);
        // Where the decoder still held the part before, the reference differs from the read only by
        // the rounding of the decoder's sums (1e-10 at most measured), far below a frame out of
        // place; the resampler's filter spreads that over 16 frames of the lower rate either side.
        for (size_t p = 1; p < starts.size() && made.carried > 0; ++p)
        {
            const auto& part = made.parts[p];
            const int carried = made.carried * first.rate / part.rate + (part.rate == first.rate ? 0 : 32);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = starts[p]; i < starts[p] + carried; ++i)
                {
                    ASSERT_NEAR (read.getSample (ch, i), expected.getSample (ch, i), 1.0e-6) << "frame " << i;
                    expected.setSample (ch, i, read.getSample (ch, i));
                }
        }
        for (size_t p = 0; p < starts.size(); ++p)
            EXPECT_EQ (firstDifference (read, starts[p], expected, starts[p], converted[p].getNumSamples()), -1)
                << "part " << p;

        expectReadsAs (reader, read);
        // Back and forth across every join, then the whole file again from its start.
        juce::AudioBuffer<float> piece (channels, 5000);
        for (size_t p = 1; p < starts.size(); ++p)
            for (const int at :
                 { starts[p] - 2500, 10, starts[p] + 1, starts[p] - 4999, total - 3000, starts[p] - 2500 })
            {
                reader.read (&piece, 0, piece.getNumSamples(), at, true, true);
                EXPECT_EQ (firstDifference (piece, 0, read, at, std::min (piece.getNumSamples(), total - at)), -1)
                    << "read at " << at;
            }
        EXPECT_EQ (firstDifference (readAll (reader), read), -1) << "second pass";
    }
}

// Files joined from an encoder with a fixed serial number are a chain whose links share it: each
// link begins at its start page all the same, and reads as it reads alone, to the bit (libvorbis
// through the framework's reader on each link's file); the length its pages claim is the links'.
TEST_F (DecodedAudioFile, OggLinksSharingASerialNumberReadAsEachLinkAlone)
{
    // Links told apart by their sound, their length and their encoder's settings (64 kbps, 192 kbps,
    // 64 kbps): a tone in noise, and noises of other levels.
    const Signal tone = mix (sine (330.0, kRate, 3 * kRate / 2, 0.4f), pinkNoise (3 * kRate / 2, 0.1f, 5));
    const Signal noise = pinkNoise (3 * kRate / 2, 0.5f, 6), low = pinkNoise (5 * kRate / 4, 0.1f, 7);
    const Signal other = sine (550.0, kRate, 5 * kRate / 4, 0.3f);
    const Signal last = pinkNoise (kRate, 0.3f, 8), lastTone = sine (220.0, kRate, kRate, 0.2f);
    const juce::AudioBuffer<float> linkSources[] { bufferOf (tone, &noise), bufferOf (other, &low),
                                                   bufferOf (last, &lastTone) };
    juce::OggVorbisAudioFormat ogg;
    std::vector<juce::MemoryBlock> links;
    std::vector<juce::AudioBuffer<float>> alone;
    for (const auto& linkSource : linkSources)
    {
        const auto file = writeAudioFile (temp.path.getChildFile ("link" + juce::String (links.size()) + ".ogg"), ogg,
                                          linkSource, kRate, 16, links.size() == 1 ? 6 : 0);
        links.push_back (bytesOf (file));
        std::unique_ptr<juce::AudioFormatReader> theirs (
            ogg.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (theirs, nullptr);
        alone.push_back (readAll (*theirs));
    }

    struct Case
    {
        const char* name;
        std::vector<juce::uint32> serials; // each link's, from the first
        bool inWave = false;
    };
    const Case cases[] = {
        { "two links of serial number 777", { 777, 777 } },
        { "three links, the first and third of serial number 777, the second 778", { 777, 778, 777 } },
        { "two links of serial number 777 in a WAVE file", { 777, 777 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::MemoryBlock> parts;
        int frames = 0;
        for (size_t l = 0; l < c.serials.size(); ++l)
        {
            parts.push_back (withSerial (links[l], c.serials[l]));
            frames += alone[l].getNumSamples();
        }
        auto bytes = joinedBytes (parts);
        if (c.inWave)
            bytes = inWave (bytes, 2, kRate);
        const auto opened = platform::OpenedAudioFile::open (withBytes (temp.path.getChildFile ("joined.ogg"), bytes));
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.lengthWarning(), "");
        const auto read = readAll (*opened.reader);
        EXPECT_EQ (read.getNumSamples(), frames);

        // Each link's samples where it lies in the chain, at its source's level.
        for (int l = 0, at = 0; l < (int) c.serials.size(); at += alone[(size_t) l].getNumSamples(), ++l)
        {
            const auto& expected = alone[(size_t) l];
            ASSERT_LE (at + expected.getNumSamples(), read.getNumSamples()) << "link " << l;
            EXPECT_EQ (firstDifference (read, at, expected, 0, expected.getNumSamples()), -1) << "link " << l;
            for (int side = 0; side < 2; ++side)
                EXPECT_NEAR (juce::Decibels::gainToDecibels (read.getRMSLevel (side, at + kRate / 4, kRate / 2)),
                             juce::Decibels::gainToDecibels (linkSources[l].getRMSLevel (side, kRate / 4, kRate / 2)),
                             0.5)
                    << "link " << l << ", channel " << side;
        }
    }
}

// An Ogg file whose audio is followed by many stream-start pages (each a link that never gets past
// its first header), all of its audio's serial number or each of its own, reads its audio and ends.
TEST_F (DecodedAudioFile, AnOggFileEndingInManyStartPagesReadsItsAudio)
{
    constexpr int kStarts = 200000;
    juce::OggVorbisAudioFormat ogg;
    const auto vorbis = written ("voice.ogg", ogg, 16);
    std::unique_ptr<juce::AudioFormatReader> theirs (ogg.createReaderFor (vorbis.createInputStream().release(), true));
    ASSERT_NE (theirs, nullptr);
    const auto expected = readAll (*theirs);
    const auto bytes = bytesOf (vorbis);
    const auto first = oggPages (bytes).front(); // the start page, with the identification header
    const auto serial = juce::ByteOrder::littleEndianInt (static_cast<const juce::uint8*> (bytes.getData()) + 14);

    for (const bool oneSerial : { true, false })
    {
        SCOPED_TRACE (oneSerial ? "the audio's serial number" : "serial numbers of their own");
        juce::MemoryBlock flooded (bytes.getSize() + (size_t) kStarts * first.size);
        flooded.copyFrom (bytes.getData(), 0, bytes.getSize());
        auto* start = static_cast<juce::uint8*> (flooded.getData()) + bytes.getSize();
        for (int i = 0; i < kStarts; ++i, start += first.size)
        {
            std::memcpy (start, static_cast<const juce::uint8*> (bytes.getData()) + first.offset, first.size);
            setOggSerial (start, first.size, oneSerial ? serial : serial + 1 + (juce::uint32) i);
        }
        const auto opened =
            platform::OpenedAudioFile::open (withBytes (temp.path.getChildFile ("starts.ogg"), flooded));
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (firstDifference (readAll (*opened.reader), expected), -1);
    }
}

// Last pages claiming more frames than 64 bits hold, together or once converted to the first
// link's rate, claim the most 64 bits hold, and the file is warned of as any other that claims more.
TEST_F (DecodedAudioFile, OggLinksClaimingPast64BitsClaimTheMostTheyHold)
{
    constexpr juce::int64 kHuge = 0x6000000000000000, kMost = std::numeric_limits<juce::int64>::max();
    juce::OggVorbisAudioFormat ogg;
    const auto link = [&] (int rate, const char* name, juce::int64 claim)
    {
        const auto bytes = bytesOf (writeAudioFile (temp.path.getChildFile (name), ogg, sines (rate, rate), rate, 16));
        return claim >= 0 ? oggClaiming (bytes, claim) : bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<juce::MemoryBlock> links;
        juce::int64 claim;
    };
    const Case cases[] = {
        { "one link claiming 0x6000000000000000", { link (kRate, "a.ogg", kHuge) }, kHuge },
        { "two links claiming 0x6000000000000000 each",
          { link (kRate, "a.ogg", kHuge), link (kRate, "b.ogg", kHuge) },
          kMost },
        // Three times the claim at the first link's rate.
        { "a link at 48 kHz, then one at 16 kHz claiming 0x6000000000000000",
          { link (kRate, "a.ogg", -1), link (16000, "c.ogg", kHuge) },
          kMost },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto opened =
            platform::OpenedAudioFile::open (withBytes (temp.path.getChildFile ("claims.ogg"), joinedBytes (c.links)));
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.claimedFrames, c.claim);
        EXPECT_EQ (opened.lengthWarning(), "holds " + juce::String (opened.reader->lengthInSamples) + " of the " +
                                               juce::String (c.claim) + " frames its header claims");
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
