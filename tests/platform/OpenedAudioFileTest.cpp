// Opening audio files: WAV headers of every legal depth are read as their container, a header
// that would be read wrong is refused with its reason, and the reference analysis reads what the
// opener reads.
#include "analysis/ReferenceReader.h"
#include "platform/RegularFileStream.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace vlk::test
{
namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kFrames = 4801; // odd: an 8-bit mono data chunk ends on a pad byte

    // What a fmt chunk says. Extensible headers (tag 0xfffe) carry the real tag in their sub-format.
    struct FmtChunk
    {
        juce::uint16 tag = 1;
        int channels = 1;
        int bits = 16;
        int frameBytes = 2;
        juce::uint16 subTag = 0;
        int validBits = 0;
    };

    // -6 dBFS sines, a different one in each channel, so that swapped channels show.
    juce::AudioBuffer<float> sines (int channels)
    {
        const Signal left = sine (1000.0, kRate, kFrames, 0.5f), right = sine (440.0, kRate, kFrames, 0.5f, 1.0);
        return bufferOf (left, channels > 1 ? &right : nullptr);
    }

    // The audio as the header's samples: floats, or integers rounded to `depth` bits at the top of
    // their container (offset by half the range in one byte, as WAV stores 8-bit samples).
    juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, const FmtChunk& fmt, int depth)
    {
        juce::MemoryOutputStream out;
        const bool floating = (fmt.tag == 0xfffe ? fmt.subTag : fmt.tag) == 3;
        const int container = fmt.frameBytes / fmt.channels;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < fmt.channels; ++c)
            {
                const float v = audio.getSample (c, i);
                if (floating && container == 8)
                    out.writeDouble (v);
                else if (floating)
                    out.writeFloat (v);
                else
                {
                    const auto top = (juce::int64) 1 << (depth - 1);
                    const auto q = juce::jlimit (-top, top - 1, (juce::int64) std::llround (v * (double) top));
                    auto stored = (juce::uint64) (q * ((juce::int64) 1 << (8 * container - depth)));
                    if (container == 1)
                        stored += 128;
                    for (int b = 0; b < container; ++b)
                        out.writeByte ((char) (stored >> (8 * b)));
                }
            }
        return out.getMemoryBlock();
    }

    enum class Layout
    {
        riff,
        rf64,  // the sizes in a ds64 chunk
        noData // a LIST chunk where the data chunk would be
    };

    // A WAV file's bytes: the RIFF (or RF64) header, the fmt chunk and the data chunk.
    juce::MemoryBlock wavBytes (const FmtChunk& fmt, const juce::MemoryBlock& data, Layout layout)
    {
        juce::MemoryOutputStream chunks;
        const bool extensible = fmt.tag == 0xfffe, rf64 = layout == Layout::rf64;
        const int fmtBytes = extensible ? 40 : 16;
        if (rf64)
        {
            const auto riffBytes = (juce::int64) (4 + 36 + 8 + fmtBytes + 8 + data.getSize() + data.getSize() % 2);
            chunks.write ("ds64", 4);
            chunks.writeInt (28);
            chunks.writeInt64 (riffBytes);
            chunks.writeInt64 ((juce::int64) data.getSize());
            chunks.writeInt64 ((juce::int64) data.getSize() / fmt.frameBytes);
            chunks.writeInt (0);
        }
        chunks.write ("fmt ", 4);
        chunks.writeInt (fmtBytes);
        chunks.writeShort ((short) fmt.tag);
        chunks.writeShort ((short) fmt.channels);
        chunks.writeInt ((int) kRate);
        chunks.writeInt ((int) kRate * fmt.frameBytes);
        chunks.writeShort ((short) fmt.frameBytes);
        chunks.writeShort ((short) fmt.bits);
        if (extensible)
        {
            const juce::uint8 tail[14] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            chunks.writeShort (22);
            chunks.writeShort ((short) fmt.validBits);
            chunks.writeInt (fmt.channels == 1 ? 4 : 3); // front centre, or front left and right
            chunks.writeShort ((short) fmt.subTag);
            chunks.write (tail, sizeof (tail));
        }
        if (layout == Layout::noData)
        {
            chunks.write ("LIST", 4);
            chunks.writeInt (4);
            chunks.write ("INFO", 4);
        }
        else
        {
            chunks.write ("data", 4);
            chunks.writeInt (rf64 ? -1 : (int) data.getSize());
            chunks << data;
            if (data.getSize() % 2 != 0)
                chunks.writeByte (0);
        }
        juce::MemoryOutputStream file;
        file.write (rf64 ? "RF64" : "RIFF", 4);
        file.writeInt (rf64 ? -1 : (int) chunks.getDataSize() + 4);
        file.write ("WAVE", 4);
        file << chunks.getMemoryBlock();
        return file.getMemoryBlock();
    }

    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) !=
                0)
                return false;
        return true;
    }
} // namespace

TEST (OpenedAudioFile, ReadsEveryWavDepthAsItsContainerAndRefusesHeadersItWouldReadWrong)
{
    TempFolder temp;
    const auto cut = "has no data chunk (cut inside its header?)";
    struct Case
    {
        const char* name;
        FmtChunk fmt;
        int depth = 0;             // the bits a sample holds, for the samples written
        juce::String refusal = {}; // empty: the sines read back
        bool frameworkReadsIt = false;
        Layout layout = Layout::riff;
        juce::int64 keptBytes = -1; // the file cut to its first bytes
    };
    const Case cases[] = {
        { "8-bit mono", { 1, 1, 8, 1 }, 8, {}, true },
        { "12-bit mono in 2-byte frames", { 1, 1, 12, 2 }, 12 },
        { "16-bit stereo", { 1, 2, 16, 4 }, 16, {}, true },
        { "20-bit stereo in 3-byte frames", { 1, 2, 20, 6 }, 20 },
        { "24-bit mono", { 1, 1, 24, 3 }, 24, {}, true },
        { "32-bit integer stereo", { 1, 2, 32, 8 }, 32, {}, true },
        { "32-bit float stereo", { 3, 2, 32, 8 }, 32, {}, true },
        { "64-bit float mono", { 3, 1, 64, 8 }, 64 },
        { "extensible 20 of 24 bits", { 0xfffe, 2, 24, 6, 1, 20 }, 20, {}, true },
        { "extensible 24 of 32 bits", { 0xfffe, 1, 32, 4, 1, 24 }, 24, {}, true },
        { "extensible 64-bit float", { 0xfffe, 2, 64, 16, 3, 64 }, 64 },
        { "13-bit stereo in 3-byte frames",
          { 1, 2, 13, 3 },
          13,
          "has a WAV header whose 3-byte frames do not fit 2 channels of 13 bits" },
        { "16-bit mono in 4-byte frames",
          { 1, 1, 16, 4 },
          16,
          "has a WAV header whose 4-byte frames do not fit 1 channel of 16 bits" },
        { "A-law", { 6, 1, 8, 1 }, 8, "holds samples in WAV format 0x0006, which are not read" },
        { "40-bit integer", { 1, 1, 40, 5 }, 32, "holds 40-bit integer samples, which are not read" },
        { "RF64 24-bit stereo", { 1, 2, 24, 6 }, 24, {}, true, Layout::rf64 },
        { "no data chunk", { 1, 1, 16, 2 }, 16, cut, false, Layout::noData },
        { "cut at 43 bytes", { 1, 1, 16, 2 }, 16, cut, false, Layout::riff, 43 },
        { "cut at 20 bytes",
          { 1, 1, 16, 2 },
          16,
          "has no fmt chunk (cut inside its header?)",
          false,
          Layout::riff,
          20 },
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::WavAudioFormat framework;
    // A case's fatal failure ends only its own checks.
    const auto check = [&] (const Case& c)
    {
        const auto audio = sines (c.fmt.channels);
        const auto file = temp.path.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".wav");
        const auto data = c.refusal.isEmpty() ? encode (audio, c.fmt, c.depth)
                                              : juce::MemoryBlock ((size_t) (kFrames * c.fmt.frameBytes), true);
        const auto bytes = wavBytes (c.fmt, data, c.layout);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), c.keptBytes >= 0 ? (size_t) c.keptBytes : bytes.getSize()));

        const auto opened = platform::OpenedAudioFile::open (formats, file);
        const auto reference = analysis::ReferenceReader::read (file, {});
        if (c.refusal.isNotEmpty())
        {
            EXPECT_EQ (opened.reader, nullptr);
            EXPECT_EQ (opened.refusal, c.refusal);
            EXPECT_EQ (reference.outcome, analysis::ReferenceReader::Outcome::unreadable);
            return;
        }
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_NE (opened.watched, nullptr) << "samples straight from the file, so a short file shows";
        EXPECT_EQ (opened.reader->numChannels, (unsigned) c.fmt.channels);
        EXPECT_EQ (opened.reader->sampleRate, kRate);
        ASSERT_EQ (opened.reader->lengthInSamples, kFrames);

        const auto read = readAll (*opened.reader);
        // One step of the depth, or a float's rounding for the floats.
        const float tolerance = c.depth >= 32 ? 1.0e-7f : std::ldexp (1.0f, 1 - c.depth);
        for (int ch = 0; ch < c.fmt.channels; ++ch)
        {
            float worst = 0.0f;
            for (int i = 0; i < kFrames; ++i)
                worst = std::max (worst, std::abs (read.getSample (ch, i) - audio.getSample (ch, i)));
            EXPECT_LE (worst, tolerance) << "channel " << ch;
            EXPECT_NEAR (juce::Decibels::gainToDecibels (read.getMagnitude (ch, 0, kFrames)), -6.02f, 0.05f)
                << "channel " << ch;
        }
        EXPECT_FALSE (opened.watched != nullptr && opened.watched->cutShort());

        // What the framework's own reader reads right is read to the same bits.
        if (c.frameworkReadsIt)
        {
            std::unique_ptr<juce::AudioFormatReader> theirs (
                framework.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (theirs, nullptr);
            EXPECT_TRUE (sameBits (read, readAll (*theirs)));
        }

        ASSERT_EQ (reference.outcome, analysis::ReferenceReader::Outcome::read);
        EXPECT_TRUE (sameBits (reference.buffer, read));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check (c);
    }

    // What is no regular file is refused before any header is read.
    const auto folder = temp.path.getChildFile ("folder.wav"), fifo = temp.path.getChildFile ("fifo.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (platform::OpenedAudioFile::open (formats, folder).refusal, "is a directory, not a regular file");
    EXPECT_EQ (platform::OpenedAudioFile::open (formats, fifo).refusal, "is a FIFO, not a regular file");
}
} // namespace vlk::test
