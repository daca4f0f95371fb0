// Opening uncompressed audio files: WAV and AIFF headers of every legal depth are read as their
// container, a header that would be read wrong is refused with its reason, a file is read to the
// end of what it really holds, and the reference analysis reads what the opener reads. A file cut
// after it was opened fails the read that reaches past the cut; one that grows reads as opened.
#include "platform/OpenedAudioFile.h"
#include "analysis/ReferenceReader.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vlk::test
{
namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kFrames = 4801; // odd: an 8-bit mono data chunk ends on a pad byte

    // How the samples lie in the file.
    struct SampleCoding
    {
        int channels = 1;
        int depth = 16;    // the bits a sample holds
        int container = 2; // the bytes it takes
        bool floating = false;
        bool bigEndian = false;
        bool offsetBytes = false; // one-byte integers offset by half their range, as WAV stores them
        bool paddingSet = false;  // the bits below the depth set, as a careless writer leaves them
    };

    // -6 dBFS sines, a different one in each channel, so that swapped channels show.
    juce::AudioBuffer<float> sines (int channels)
    {
        const Signal left = sine (1000.0, kRate, kFrames, 0.5f), right = sine (440.0, kRate, kFrames, 0.5f, 1.0);
        return bufferOf (left, channels > 1 ? &right : nullptr);
    }

    // A sample as `depth`-bit integer, rounded and kept in range.
    juce::int64 quantised (float v, int depth)
    {
        const auto top = (juce::int64) 1 << (depth - 1);
        return juce::jlimit (-top, top - 1, (juce::int64) std::llround (v * (double) top));
    }

    // What a reader must yield for `v` stored with `coding`: the float itself (a double rounded to
    // a float), or the integer it was rounded to, whatever its padding bits hold.
    float expected (float v, const SampleCoding& coding)
    {
        if (coding.floating)
            return v;
        return (float) ((double) quantised (v, coding.depth) / (double) ((juce::int64) 1 << (coding.depth - 1)));
    }

    juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, const SampleCoding& coding)
    {
        juce::MemoryOutputStream out;
        const auto put = [&] (juce::uint64 bits, int bytes)
        {
            for (int b = 0; b < bytes; ++b)
                out.writeByte ((char) (bits >> (8 * (coding.bigEndian ? bytes - 1 - b : b))));
        };
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < coding.channels; ++c)
            {
                const float v = audio.getSample (c, i);
                if (coding.floating && coding.container == 8)
                {
                    juce::uint64 bits;
                    const double d = v;
                    std::memcpy (&bits, &d, sizeof (bits));
                    put (bits, 8);
                }
                else if (coding.floating)
                {
                    juce::uint32 bits;
                    std::memcpy (&bits, &v, sizeof (bits));
                    put (bits, 4);
                }
                else
                {
                    const int padding = 8 * coding.container - coding.depth;
                    auto stored = (juce::uint64) (quantised (v, coding.depth) * ((juce::int64) 1 << padding));
                    if (coding.paddingSet)
                        stored |= ((juce::uint64) 1 << padding) - 1;
                    if (coding.container == 1 && coding.offsetBytes)
                        stored += 128;
                    put (stored, coding.container);
                }
            }
        return out.getMemoryBlock();
    }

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

    enum class Layout
    {
        riff,
        rf64,     // the sizes in a ds64 chunk
        rf64Huge, // a ds64 chunk claiming nearly 2^63 bytes of samples
        streamed, // a data size of 0, as a recorder leaves it until it finishes
        noData    // a LIST chunk where the data chunk would be
    };

    // A WAV file's bytes: the RIFF (or RF64) header, the fmt chunk, a chunk of odd length and the
    // data chunk.
    juce::MemoryBlock wavBytes (const FmtChunk& fmt, const juce::MemoryBlock& data, Layout layout)
    {
        juce::MemoryOutputStream chunks;
        const bool extensible = fmt.tag == 0xfffe, rf64 = layout == Layout::rf64 || layout == Layout::rf64Huge;
        const int fmtBytes = extensible ? 40 : 16;
        if (rf64)
        {
            const auto riffBytes = (juce::int64) (4 + 36 + 8 + fmtBytes + 12 + 8 + data.getSize() + data.getSize() % 2);
            chunks.write ("ds64", 4);
            chunks.writeInt (28);
            chunks.writeInt64 (riffBytes);
            const auto dataBytes =
                layout == Layout::rf64Huge ? (juce::int64) 0x7ffffffffffffff0 : (juce::int64) data.getSize();
            chunks.writeInt64 (dataBytes);
            chunks.writeInt64 (dataBytes / fmt.frameBytes);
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
        // A chunk of odd length, whose pad byte the walk must step over to find the data.
        chunks.write ("note", 4);
        chunks.writeInt (3);
        chunks.write ("odd\0", 4);
        if (layout == Layout::noData)
        {
            chunks.write ("LIST", 4);
            chunks.writeInt (4);
            chunks.write ("INFO", 4);
        }
        else
        {
            chunks.write ("data", 4);
            chunks.writeInt (rf64 ? -1 : layout == Layout::streamed ? 0 : (int) data.getSize());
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

    // An 80-bit extended float, as AIFF stores its rate.
    void writeExtended (juce::MemoryOutputStream& out, double value)
    {
        int exponent = 0;
        const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= mantissa < 1
        out.writeShortBigEndian ((short) (value == 0.0 ? 0 : 16383 + exponent - 1));
        out.writeInt64BigEndian ((juce::int64) (juce::uint64) std::ldexp (mantissa, 64));
    }

    // What a COMM chunk says; an encoding makes the file AIFC.
    struct CommChunk
    {
        int channels = 1;
        int bits = 16;
        const char* encoding = nullptr;
        juce::int64 claimedFrames = -1; // -1: the frames written
    };

    // An AIFF or AIFC file's bytes: FORM, COMM, SSND, and perhaps a chunk after the samples.
    juce::MemoryBlock aiffBytes (const CommChunk& comm, const juce::MemoryBlock& data, int frames, bool chunkAfter)
    {
        juce::MemoryOutputStream chunks;
        const bool typed = comm.encoding != nullptr;
        chunks.write ("COMM", 4);
        chunks.writeIntBigEndian (typed ? 24 : 18);
        chunks.writeShortBigEndian ((short) comm.channels);
        chunks.writeIntBigEndian ((int) (comm.claimedFrames >= 0 ? comm.claimedFrames : frames));
        chunks.writeShortBigEndian ((short) comm.bits);
        writeExtended (chunks, kRate);
        if (typed)
        {
            chunks.write (comm.encoding, 4);
            chunks.write ("\0\0", 2); // an empty name, padded to an even length
        }
        chunks.write ("SSND", 4);
        chunks.writeIntBigEndian ((int) data.getSize() + 8);
        chunks.writeIntBigEndian (0);
        chunks.writeIntBigEndian (0);
        chunks << data;
        if (data.getSize() % 2 != 0)
            chunks.writeByte (0);
        if (chunkAfter)
        {
            chunks.write ("APPL", 4);
            chunks.writeIntBigEndian (1000);
            chunks.writeRepeatedByte ((char) 0x7f, 1000); // a click, were it read as samples
        }
        juce::MemoryOutputStream file;
        file.write ("FORM", 4);
        file.writeIntBigEndian ((int) chunks.getDataSize() + 4);
        file.write (typed ? "AIFC" : "AIFF", 4);
        file << chunks.getMemoryBlock();
        return file.getMemoryBlock();
    }

    // What one crafted file must read as.
    struct Expectation
    {
        juce::String refusal; // empty: the sines read back
        juce::String warning; // the length warning
        int frames = kFrames; // the frames the file holds
        bool frameworkReadsIt = false;
    };

    // Opens `file` and checks it against `coding` and `expect`; the reference analysis must read
    // what the opener reads, and the framework's own reader, where it reads the file right, the same bits.
    void checkOpened (const juce::File& file, const SampleCoding& coding, const Expectation& expect,
                      juce::AudioFormat& framework)
    {
        const auto opened = platform::OpenedAudioFile::open (file);
        const auto reference = analysis::ReferenceReader::read (file, {});
        if (expect.refusal.isNotEmpty())
        {
            EXPECT_EQ (opened.reader, nullptr);
            EXPECT_EQ (opened.refusal, expect.refusal);
            EXPECT_EQ (reference.outcome, analysis::ReferenceReader::Outcome::unreadable);
            return;
        }
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        EXPECT_EQ (opened.lengthWarning(), expect.warning);
        EXPECT_EQ (opened.reader->numChannels, (unsigned) coding.channels);
        EXPECT_EQ (opened.reader->sampleRate, kRate);
        ASSERT_EQ (opened.reader->lengthInSamples, expect.frames);

        const auto audio = sines (coding.channels);
        const auto read = readAll (*opened.reader);
        // Integers of up to 24 bits read exactly as they were rounded; wider ones to a float's rounding.
        const float tolerance = coding.depth > 24 && ! coding.floating ? 1.0e-7f : 0.0f;
        for (int ch = 0; ch < coding.channels; ++ch)
        {
            float worst = 0.0f;
            for (int i = 0; i < expect.frames; ++i)
                worst =
                    std::max (worst, std::abs (read.getSample (ch, i) - expected (audio.getSample (ch, i), coding)));
            EXPECT_LE (worst, tolerance) << "channel " << ch;
            EXPECT_NEAR (juce::Decibels::gainToDecibels (read.getMagnitude (ch, 0, expect.frames)), -6.02f, 0.05f)
                << "channel " << ch;
        }

        if (expect.frameworkReadsIt)
        {
            std::unique_ptr<juce::AudioFormatReader> theirs (
                framework.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (theirs, nullptr);
            EXPECT_TRUE (sameBits (read, readAll (*theirs)));
        }

        ASSERT_EQ (reference.outcome, analysis::ReferenceReader::Outcome::read);
        EXPECT_TRUE (sameBits (reference.buffer, read));
    }
} // namespace

TEST (OpenedAudioFile, ReadsEveryWavDepthAsItsContainerAndRefusesHeadersItWouldReadWrong)
{
    TempFolder temp;
    const auto cut = "has no data chunk (cut inside its header?)", empty = "holds no audio frames";
    struct Case
    {
        const char* name;
        FmtChunk fmt;
        int depth = 0; // the bits a sample holds, for the samples written
        Expectation expect = {};
        Layout layout = Layout::riff;
        juce::int64 keptBytes = -1; // the file cut to its first bytes
        bool paddingSet = false;
    };
    const Expectation parity { {}, {}, kFrames, true };
    const Case cases[] = {
        { "8-bit mono", { 1, 1, 8, 1 }, 8, parity },
        { "12-bit mono in 2-byte frames", { 1, 1, 12, 2 }, 12 },
        { "12-bit mono with its padding bits set", { 1, 1, 12, 2 }, 12, {}, Layout::riff, -1, true },
        { "16-bit stereo", { 1, 2, 16, 4 }, 16, parity },
        { "20-bit stereo in 3-byte frames", { 1, 2, 20, 6 }, 20 },
        { "24-bit mono", { 1, 1, 24, 3 }, 24, parity },
        { "32-bit integer stereo", { 1, 2, 32, 8 }, 32, parity },
        { "32-bit float stereo", { 3, 2, 32, 8 }, 32, parity },
        { "64-bit float mono", { 3, 1, 64, 8 }, 64 },
        { "extensible 20 of 24 bits", { 0xfffe, 2, 24, 6, 1, 20 }, 20, parity },
        { "extensible 24 of 32 bits", { 0xfffe, 1, 32, 4, 1, 24 }, 24, parity },
        { "extensible 64-bit float", { 0xfffe, 2, 64, 16, 3, 64 }, 64 },
        { "13-bit stereo in 3-byte frames",
          { 1, 2, 13, 3 },
          13,
          { "has a WAV header whose 3-byte frames do not fit 2 channels of 13 bits" } },
        { "16-bit mono in 4-byte frames",
          { 1, 1, 16, 4 },
          16,
          { "has a WAV header whose 4-byte frames do not fit 1 channel of 16 bits" } },
        { "A-law", { 6, 1, 8, 1 }, 8, { "holds samples in WAV format 0x0006, which are not read" } },
        { "40-bit integer", { 1, 1, 40, 5 }, 32, { "holds 40-bit integer samples, which are not read" } },
        { "RF64 24-bit stereo", { 1, 2, 24, 6 }, 24, parity, Layout::rf64 },
        // Every length is bounded by what the file can hold, so no arithmetic on it overflows.
        { "RF64 claiming nearly 2^63 bytes",
          { 1, 2, 24, 6 },
          24,
          { {}, "holds 4801 of the 1537228672809129298 frames its header claims" },
          Layout::rf64Huge },
        // How an interrupted recording, or a render killed part-way, leaves its header.
        { "data size 0 holding the samples",
          { 1, 2, 16, 4 },
          16,
          { {}, "holds 4801 frames, more than the 0 its header claims" },
          Layout::streamed },
        // A header over no whole frame is refused, as an empty compressed file is.
        { "data size 0 and no frames", { 1, 2, 16, 4 }, 16, { empty }, Layout::streamed, 56 },
        { "data chunk cut inside its first frame", { 1, 2, 16, 4 }, 16, { empty }, Layout::riff, 59 },
        { "no data chunk", { 1, 1, 16, 2 }, 16, { cut }, Layout::noData },
        { "cut at 43 bytes", { 1, 1, 16, 2 }, 16, { cut }, Layout::riff, 43 },
        { "cut at 20 bytes", { 1, 1, 16, 2 }, 16, { "has no fmt chunk (cut inside its header?)" }, Layout::riff, 20 },
    };
    juce::WavAudioFormat framework;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool floating = (c.fmt.tag == 0xfffe ? c.fmt.subTag : c.fmt.tag) == 3;
        const SampleCoding coding { c.fmt.channels, c.depth,     c.fmt.frameBytes / c.fmt.channels, floating, false,
                                    true,           c.paddingSet };
        const auto file = temp.path.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".wav");
        const auto data = c.expect.refusal.isEmpty() ? encode (sines (c.fmt.channels), coding)
                                                     : juce::MemoryBlock ((size_t) (kFrames * c.fmt.frameBytes), true);
        const auto bytes = wavBytes (c.fmt, data, c.layout);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), c.keptBytes >= 0 ? (size_t) c.keptBytes : bytes.getSize()));
        checkOpened (file, coding, c.expect, framework);
    }

    // What is no regular file is refused before any header is read.
    const auto folder = temp.path.getChildFile ("folder.wav"), fifo = temp.path.getChildFile ("fifo.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (platform::OpenedAudioFile::open (folder).refusal, "is a directory, not a regular file");
    EXPECT_EQ (platform::OpenedAudioFile::open (fifo).refusal, "is a FIFO, not a regular file");
}

// The framework's reader took AIFF depths other than 8, 16, 24 and 32 bits for silence, played
// a header cut short as audio, and read on past the samples into the next chunk.
TEST (OpenedAudioFile, ReadsEveryAiffDepthAsItsContainerAndRefusesHeadersItWouldReadWrong)
{
    TempFolder temp;
    const auto noComm = "has no COMM chunk (cut inside its header?)",
               noSsnd = "has no SSND chunk (cut inside its header?)";
    struct Case
    {
        const char* name;
        CommChunk comm;
        int depth = 0;
        int container = 0;
        Expectation expect = {};
        juce::int64 keptBytes = -1;
        bool chunkAfter = false;
    };
    const Expectation parity { {}, {}, kFrames, true };
    const Case cases[] = {
        { "8-bit mono", { 1, 8 }, 8, 1, parity },
        { "12-bit mono", { 1, 12 }, 12, 2 },
        { "12-bit stereo", { 2, 12 }, 12, 2 },
        { "16-bit stereo", { 2, 16 }, 16, 2, parity },
        { "20-bit stereo", { 2, 20 }, 20, 3 },
        { "24-bit mono", { 1, 24 }, 24, 3, parity },
        { "32-bit stereo", { 2, 32 }, 32, 4, parity },
        { "AIFC twos 16-bit mono", { 1, 16, "twos" }, 16, 2, parity },
        { "AIFC sowt 12-bit stereo", { 2, 12, "sowt" }, 12, 2 },
        { "AIFC sowt 24-bit stereo", { 2, 24, "sowt" }, 24, 3, parity },
        { "AIFC fl32 stereo", { 2, 32, "fl32" }, 32, 4, parity },
        { "AIFC fl64 mono", { 1, 64, "fl64" }, 64, 8 },
        { "COMM claiming more than SSND holds, a chunk after it",
          { 1, 16, nullptr, 2 * kFrames },
          16,
          2,
          { {}, "holds 4801 of the 9602 frames its header claims" },
          -1,
          true },
        { "SSND cut inside its samples",
          { 1, 16 },
          16,
          2,
          { {}, "holds 2400 of the 4801 frames its header claims", 2400 },
          54 + 4800 },
        { "no frames", { 1, 16, nullptr, 0 }, 16, 2, { "holds no audio frames" }, 54 },
        { "cut inside the rate", { 1, 16 }, 16, 2, { noComm }, 30 },
        { "cut inside the rate's mantissa", { 1, 16 }, 16, 2, { noComm }, 34 },
        { "cut after COMM", { 1, 16 }, 16, 2, { noSsnd }, 38 },
        { "cut inside SSND's own header", { 1, 16 }, 16, 2, { noSsnd }, 44 },
        { "0 bits", { 1, 0 }, 16, 2, { "holds 0-bit integer samples, which are not read" } },
        { "40 bits", { 1, 40 }, 16, 2, { "holds 40-bit integer samples, which are not read" } },
        { "no channels", { 0, 16 }, 16, 2, { "has an AIFF header with no channels" } },
        { "AIFC ulaw", { 1, 16, "ulaw" }, 16, 2, { "holds samples encoded as 'ulaw', which are not read" } },
    };
    juce::AiffAudioFormat framework;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool floating = c.comm.encoding != nullptr && juce::String (c.comm.encoding).startsWith ("fl");
        const bool littleEndian = c.comm.encoding != nullptr && juce::String (c.comm.encoding) == "sowt";
        const SampleCoding coding { std::max (c.comm.channels, 1), c.depth, c.container, floating, ! littleEndian };
        const auto file = temp.path.getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".aiff");
        const auto bytes = aiffBytes (c.comm, encode (sines (coding.channels), coding), kFrames, c.chunkAfter);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), c.keptBytes >= 0 ? (size_t) c.keptBytes : bytes.getSize()));
        checkOpened (file, coding, c.expect, framework);
    }
}

// A reader asked for more channels than the file holds fills the others with silence, reading
// nothing past its own frames.
TEST (OpenedAudioFile, ExtraChannelsReadAsSilence)
{
    TempFolder temp;
    const SampleCoding coding { 1, 64, 8, true };
    const auto file = temp.path.getChildFile ("mono.wav");
    const auto bytes = wavBytes ({ 3, 1, 64, 8 }, encode (sines (1), coding), Layout::riff);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto opened = platform::OpenedAudioFile::open (file);
    ASSERT_NE (opened.reader, nullptr);

    juce::AudioBuffer<float> read (2, kFrames);
    read.clear();
    read.setSample (1, 0, 1.0f);
    ASSERT_TRUE (
        opened.reader->readSamples (reinterpret_cast<int* const*> (read.getArrayOfWritePointers()), 2, 0, 0, kFrames));
    EXPECT_NEAR (read.getMagnitude (0, 0, kFrames), 0.5f, 1.0e-4f);
    EXPECT_EQ (read.getMagnitude (1, 0, kFrames), 0.0f);
}

// The file changes under an open reader, in place (the reader's descriptor sees it): cut, a read
// that reaches past the cut answers false, while the frames before it read as they were; grown,
// it reads the frames it held when opened and no more.
TEST (OpenedAudioFile, AReadPastBytesCutSinceTheOpenFailsAndAGrownFileReadsAsOpened)
{
    TempFolder temp;
    constexpr int kKept = 2400; // frames left by the cut, in the reader's first 16 KB block
    const SampleCoding little { 2, 16, 2 }, big { 2, 16, 2, false, true };
    const auto audio = sines (2);
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        size_t dataStart;
        SampleCoding coding;
    } files[] {
        { "take.wav", wavBytes ({ 1, 2, 16, 4 }, encode (audio, little), Layout::riff), 56, little },
        { "take.aiff", aiffBytes ({ 2, 16 }, encode (audio, big), kFrames, false), 54, big },
    };
    const auto matches = [&] (const juce::AudioBuffer<float>& read, const SampleCoding& coding, int frames)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                if (read.getSample (ch, i) != expected (audio.getSample (ch, i), coding))
                    return false;
        return true;
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE (f.name);
        const auto file = withBytes (temp.path.getChildFile (f.name), f.bytes);
        const auto path = file.getFullPathName().toStdString();
        const auto opened = platform::OpenedAudioFile::open (file);
        ASSERT_NE (opened.reader, nullptr) << opened.refusal;
        ASSERT_EQ (opened.reader->lengthInSamples, kFrames);
        ASSERT_EQ (::truncate (path.c_str(), (off_t) (f.dataStart + kKept * 4)), 0);

        juce::AudioBuffer<float> read (2, kFrames);
        EXPECT_TRUE (opened.reader->read (&read, 0, kKept, 0, true, true)) << "the frames before the cut";
        EXPECT_TRUE (matches (read, f.coding, kKept));
        EXPECT_FALSE (opened.reader->read (&read, 0, kFrames, 0, true, true)) << "a read past the cut";
        EXPECT_FALSE (opened.reader->read (&read, 0, 100, kFrames - 100, true, true)) << "a read wholly past it";

        // Grown by a chunk of bytes that would click if read as samples.
        withBytes (file, f.bytes);
        const auto reopened = platform::OpenedAudioFile::open (file);
        ASSERT_NE (reopened.reader, nullptr);
        ASSERT_TRUE (file.appendData (std::string (4800, '\x7f').data(), 4800));
        EXPECT_EQ (reopened.reader->lengthInSamples, kFrames);
        read.clear();
        EXPECT_TRUE (reopened.reader->read (&read, 0, kFrames, 0, true, true));
        EXPECT_TRUE (matches (read, f.coding, kFrames));
    }
}
} // namespace vlk::test
