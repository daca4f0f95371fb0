// Compressed files read by what they hold whatever their name: MP3 and ADTS AAC by their frame
// headers, FLAC, MP3 and ADTS past the ID3v2 tags before them, and only what names no format by
// its extension.
#include "platform/DemuxerChoice.h"
#include "platform/OpenedAudioFile.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vlk::test
{
namespace
{
    constexpr int kRate = 48000;

    // An ID3v2.4 tag of one title frame and `padding` zero bytes, with a footer where asked.
    juce::MemoryBlock id3v2Tag (int padding, bool footer = false)
    {
        juce::MemoryOutputStream body;
        body.write ("TIT2", 4);
        body.writeIntBigEndian (5);
        body.writeShort (0);
        body.write ("\x03take", 5);
        body.writeRepeatedByte (0, (size_t) padding);
        const auto size = (int) body.getDataSize();
        const juce::uint8 syncsafe[4] = { (juce::uint8) ((size >> 21) & 127), (juce::uint8) ((size >> 14) & 127),
                                          (juce::uint8) ((size >> 7) & 127), (juce::uint8) (size & 127) };
        const juce::uint8 version[3] = { 4, 0, (juce::uint8) (footer ? 0x10 : 0) };
        juce::MemoryOutputStream tag;
        tag.write ("ID3", 3);
        tag.write (version, 3);
        tag.write (syncsafe, 4);
        tag << body.getMemoryBlock();
        if (footer)
        {
            tag.write ("3DI", 3);
            tag.write (version, 3);
            tag.write (syncsafe, 4);
        }
        return tag.getMemoryBlock();
    }

    juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;
        for (const auto& part : parts)
            all.append (part.getData(), part.getSize());
        return all;
    }

    // `count` frames of `frameBytes` bytes, each opening with `header`, then `tail`'s bytes.
    juce::MemoryBlock frames (std::initializer_list<int> header, int frameBytes, int count,
                              const juce::MemoryBlock& tail = {})
    {
        juce::MemoryOutputStream out;
        for (int f = 0; f < count; ++f)
        {
            for (int byte : header)
                out.writeByte ((char) byte);
            out.writeRepeatedByte (0, (size_t) frameBytes - header.size());
        }
        out << tail;
        return out.getMemoryBlock();
    }

    juce::MemoryBlock noise (int bytes)
    {
        juce::MemoryBlock block ((size_t) bytes);
        juce::Random random (7);
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) random.nextInt (256);
        return block;
    }

    class DemuxerChoiceOfFiles : public ::testing::Test
    {
    protected:
        TempFolder temp;
        const juce::File source = temp.path.getChildFile ("source.wav");

        void SetUp() override
        {
            if (! juce::File (kFfmpeg).existsAsFile())
                GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
            juce::WavAudioFormat wav;
            const Signal left = sine (1000.0, kRate, 2 * kRate, 0.5f), right = sine (440.0, kRate, 2 * kRate, 0.5f);
            writeAudioFile (source, wav, bufferOf (left, &right), kRate, 16);
        }

        juce::File encoded (const juce::String& name, const juce::StringArray& options)
        {
            const auto out = temp.path.getChildFile (name);
            EXPECT_EQ (encodeWithFfmpeg (source, options, out), "");
            return out;
        }

        juce::File file (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            const auto out = temp.path.getChildFile (name);
            EXPECT_TRUE (out.replaceWithData (bytes.getData(), bytes.getSize()));
            return out;
        }
    };
} // namespace

// Each file must read to the same frames, bit for bit, as the same audio in a file whose name
// and first bytes agree.
TEST_F (DemuxerChoiceOfFiles, CompressedFilesAreReadByWhatTheyHoldWhateverTheirName)
{
    const auto mp3 = encoded ("take.mp3", { "-c:a", "libmp3lame" }); // an ID3v2 tag, then a LAME tag
    const auto bare = encoded ("bare.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0" });
    // MPEG 2 and 2.5 frames, and at 44.1 kHz frames a padding byte longer now and then.
    const auto mpeg2 = encoded ("22k.mp3", { "-ar", "22050", "-c:a", "libmp3lame", "-id3v2_version", "0" });
    const auto mpeg25 = encoded ("8k.mp3", { "-ar", "8000", "-c:a", "libmp3lame", "-id3v2_version", "0" });
    const auto padded =
        encoded ("44k.mp3", { "-ar", "44100", "-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0" });
    const auto adts = encoded ("take.aac", { "-c:a", "aac" });
    const auto flac = encoded ("take.flac", { "-c:a", "flac" });
    const auto tags = joined ({ id3v2Tag (100, true), id3v2Tag (3000) });

    const struct
    {
        const char* name;
        juce::File file;
        juce::File like;
    } cases[] = {
        { "MP3 named .wav", file ("mp3.wav", bytesOf (mp3)), mp3 },
        { "MP3 without a tag or Xing header named .wav", file ("bare.wav", bytesOf (bare)), bare },
        { "MP3 without a tag or Xing header nor extension", file ("bare", bytesOf (bare)), bare },
        { "MPEG 2 layer III named .wav", file ("22k.wav", bytesOf (mpeg2)), mpeg2 },
        { "MPEG 2.5 layer III named .aac", file ("8k.aac", bytesOf (mpeg25)), mpeg25 },
        { "MP3 at 44.1 kHz named .wav", file ("44k.wav", bytesOf (padded)), padded },
        { "MP3 behind two ID3v2 tags named .m4a", file ("tagged.m4a", joined ({ tags, bytesOf (bare) })), bare },
        { "ADTS named .mp3", file ("adts.mp3", bytesOf (adts)), adts },
        { "ADTS named .wav", file ("adts.wav", bytesOf (adts)), adts },
        { "ADTS without an extension", file ("adts", bytesOf (adts)), adts },
        { "ADTS behind two ID3v2 tags named .wav", file ("tagged-adts.wav", joined ({ tags, bytesOf (adts) })), adts },
        { "FLAC behind two ID3v2 tags", file ("tagged.flac", joined ({ tags, bytesOf (flac) })), flac },
        { "FLAC behind two ID3v2 tags named .wav", file ("tagged-flac.wav", joined ({ tags, bytesOf (flac) })), flac },
        // Bytes that name nothing leave the file to its name, as before.
        { "MP3 after 1000 zero bytes named .mp3",
          file ("late.mp3", joined ({ juce::MemoryBlock (1000, true), bytesOf (bare) })), bare },
    };
    const auto check = [] (const juce::File& file, const juce::File& like)
    {
        const auto opened = platform::OpenedAudioFile::open (file), expected = platform::OpenedAudioFile::open (like);
        ASSERT_NE (expected.reader, nullptr) << expected.refusal;
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.reader->sampleRate, expected.reader->sampleRate);
        EXPECT_EQ (opened.reader->lengthInSamples, expected.reader->lengthInSamples);
        EXPECT_EQ (opened.lengthWarning(), expected.lengthWarning());
        EXPECT_TRUE (sameBits (readAll (*opened.reader), readAll (*expected.reader)));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check (c.file, c.like);
    }
}

// A frame header is taken only where a second of the same stream follows it, so random bytes
// are not handed to a decoder; tags are stepped over whole, however many, and never past the end.
TEST (DemuxerChoiceOfBytes, NamesADemuxerOnlyForFramesThatFollowEachOther)
{
    const std::initializer_list<int> mp3Header = { 0xff, 0xfb, 0x94, 0x00 }; // MPEG 1 layer III, 128 kbps, 48 kHz
    const std::initializer_list<int> adtsHeader = { 0xff, 0xf1, 0x4c, 0x80, 0x30, 0x1f }; // 48 kHz, 384 bytes
    const auto tags = joined ({ id3v2Tag (0, true), id3v2Tag (10), id3v2Tag (20) });
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* extension;
        const char* demuxers;
        juce::int64 start = 0;
    };
    const Case cases[] = {
        { "two MP3 frames", frames (mp3Header, 384, 2), ".wav", "mp3" },
        { "two ADTS frames", frames (adtsHeader, 384, 2), ".mp3", "aac" },
        { "an MP3 frame header, then noise", frames (mp3Header, 384, 1, noise (4000)), ".wav", nullptr },
        { "an MP3 frame header, then noise, named .mp3", frames (mp3Header, 384, 1, noise (4000)), ".mp3", "mp3" },
        { "MP3 frame headers one byte too far apart", frames (mp3Header, 385, 2), ".wav", nullptr },
        { "MP3 frame headers of 48 and 44.1 kHz",
          joined ({ frames (mp3Header, 384, 1), frames ({ 0xff, 0xfb, 0x90, 0x00 }, 417, 1) }), ".wav", nullptr },
        { "layer II frames, whose decoder is not allowed", frames ({ 0xff, 0xfd, 0x94, 0x00 }, 384, 2), ".wav",
          nullptr },
        { "MP3 frames of the reserved bitrate index 15", frames ({ 0xff, 0xfb, 0xf4, 0x00 }, 384, 2), ".wav", nullptr },
        { "MP3 frames of the reserved rate index 3", frames ({ 0xff, 0xfb, 0x9c, 0x00 }, 384, 2), ".wav", nullptr },
        // A header whose length is under its own would otherwise find itself again as the second.
        { "ADTS headers saying 0 bytes", frames ({ 0xff, 0xf1, 0x4c, 0x80, 0x00, 0x00 }, 6, 2), ".wav", nullptr },
        { "ADTS frames of the reserved rate index 13", frames ({ 0xff, 0xf1, 0x74, 0x80, 0x30, 0x1f }, 384, 2), ".wav",
          nullptr },
        { "three ID3v2 tags, the first with a footer, then MP3 frames", joined ({ tags, frames (mp3Header, 384, 2) }),
          ".wav", "mp3", (juce::int64) tags.getSize() },
        { "three ID3v2 tags, then fLaC", joined ({ tags, juce::MemoryBlock ("fLaC\0\0\0\x22", 8) }), ".wav", "flac",
          (juce::int64) tags.getSize() },
        { "an ID3v2 tag running past the end", juce::MemoryBlock (id3v2Tag (50).getData(), 40), ".flac", "flac" },
        { "an ID3v2 tag running past the end, named .wav", juce::MemoryBlock (id3v2Tag (50).getData(), 40), ".wav",
          nullptr },
        { "text", juce::MemoryBlock ("not audio at all", 16), ".wav", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryInputStream stream (c.bytes, false);
        const auto choice =
            platform::DemuxerChoice::of (stream, juce::File ("/tmp/take").withFileExtension (c.extension));
        EXPECT_STREQ (choice.demuxers, c.demuxers);
        EXPECT_EQ (choice.start, c.start);
    }

    // A name that is not UTF-8 (Latin-1) keeps its extension: the render tool hands names on as
    // the bytes the user typed.
    for (const char* name : { "/tmp/caf\xe9.mp3", "/tmp/\xe9\xe9\xe9.MP3", "/tmp/\xe9.d\xe9/take.mp3" })
    {
        SCOPED_TRACE (name);
        const auto bytes = frames (mp3Header, 384, 1, noise (4000));
        juce::MemoryInputStream stream (bytes, false);
        const auto file = juce::File::createFileWithoutCheckingPath (
            juce::String (juce::CharPointer_UTF8 (name), juce::CharPointer_UTF8 (name + std::strlen (name))));
        EXPECT_STREQ (platform::DemuxerChoice::of (stream, file).demuxers, "mp3");
    }
}
} // namespace vlk::test
