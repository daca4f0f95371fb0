/*
 * Packs 16-bit samples into uncompressed FLAC frames and puts a stream header before them. add()
 * makes one finished frame, both checksums included, and keeps its bytes in `frames`; addAll()
 * calls it block after block. The stream header is made only in bytes(), from the constructor's
 * values and the running `total`. Nothing holds a frame's number or rate against that header.
 */
#include "FlacFrames.h"

namespace vlk::test
{
namespace
{
    juce::uint8 crc8 (const juce::uint8* data, size_t size)
    {
        juce::uint8 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        return crc;
    }

    juce::uint16 crc16 (const juce::uint8* data, size_t size)
    {
        juce::uint16 crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint16) (data[i] << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
        }
        return crc;
    }

    // A number coded as FLAC codes frame numbers: UTF-8 stretched to 36 bits.
    void putCodedNumber (std::vector<juce::uint8>& out, juce::uint64 value)
    {
        if (value < 0x80)
        {
            out.push_back ((juce::uint8) value);
            return;
        }
        int continuation = 1;
        // With k continuation bytes the form holds 6 + 5k bits: 11 for one, 36 for six. 300 needs
        // one, so the lead byte is 0xc0 | 4 = 0xc4 and the next 0x80 | 44 = 0xac.
        while (continuation < 6 && value >= ((juce::uint64) 1 << (6 + 5 * continuation)))
            ++continuation;
        const auto lead = (juce::uint8) (0xff00 >> (continuation + 1));
        out.push_back ((juce::uint8) (lead | (value >> (6 * continuation))));
        for (int i = continuation - 1; i >= 0; --i)
            out.push_back ((juce::uint8) (0x80 | ((value >> (6 * i)) & 0x3f)));
    }

    // Codes 13 and 14 oblige add() to store the rate in two more header bytes: 22050 goes in as it
    // is, 88200 as 8820.
    int rateCode (int rate)
    {
        switch (rate)
        {
            case 0:
                return 0;
            case 44100:
                return 9;
            case 48000:
                return 10;
            case 96000:
                return 11;
            default:
                return rate <= 65535 ? 13 : 14; // 16 bits of Hz, or of tens of Hz
        }
    }
} // namespace

FlacFrames::FlacFrames (int rate, int channelCount, int block)
    : streamRate (rate)
    , channels (channelCount)
    , blockSize (block)
{
}

float FlacFrames::quantised (float x)
{
    // -1 is kept exactly, while 1 rounds to 32768 and is held to 32767, giving about 0.99997.
    return (float) juce::jlimit (-32768, 32767, juce::roundToInt (x * 32768.0f)) / 32768.0f;
}

void FlacFrames::add (const juce::AudioBuffer<float>& audio, int start, int count, juce::int64 number, int rate)
{
    // The sync code with the fixed-block-size flag, by which the coded number counts frames, not
    // samples.
    std::vector<juce::uint8> frame { 0xff, 0xf8 };
    const int code = rateCode (rate);
    frame.push_back ((juce::uint8) (0x70 | code));                           // block size in 16 bits, then the rate
    frame.push_back ((juce::uint8) (((channels == 2 ? 1 : 0) << 4) | 0x08)); // independent channels, 16 bits
    putCodedNumber (frame, (juce::uint64) number);
    // Stored less one, so that 1 to 65536 fit in 16 bits; 4096 becomes 0x0fff.
    frame.push_back ((juce::uint8) ((count - 1) >> 8));
    frame.push_back ((juce::uint8) (count - 1));
    if (code == 13 || code == 14)
    {
        const int stored = code == 13 ? rate : rate / 10;
        frame.push_back ((juce::uint8) (stored >> 8));
        frame.push_back ((juce::uint8) stored);
    }
    // Taken after the optional rate bytes, since it covers the whole header before it.
    frame.push_back (crc8 (frame.data(), frame.size()));
    for (int c = 0; c < channels; ++c)
    {
        frame.push_back (0x02); // a verbatim subframe
        // Audio with fewer channels than the stream repeats its last one, so mono fills both
        // sides.
        const float* x = audio.getReadPointer (std::min (c, audio.getNumChannels() - 1), start);
        for (int i = 0; i < count; ++i)
        {
            const auto sample = (juce::int16) juce::roundToInt (quantised (x[i]) * 32768.0f);
            frame.push_back ((juce::uint8) ((juce::uint16) sample >> 8));
            frame.push_back ((juce::uint8) sample);
        }
    }
    // Covers the header and its CRC-8 too. Whole 16-bit samples end on a byte boundary, so no
    // padding comes before it.
    const auto crc = crc16 (frame.data(), frame.size());
    frame.push_back ((juce::uint8) (crc >> 8));
    frame.push_back ((juce::uint8) crc);
    frames.emplace_back (frame.data(), frame.size());
    total += count;
}

void FlacFrames::addAll (const juce::AudioBuffer<float>& audio, juce::int64 firstNumber, juce::int64 step, int rate)
{
    juce::int64 number = firstNumber;
    // 10000 samples in blocks of 4096 make frames of 4096, 4096 and 1808.
    for (int start = 0; start < audio.getNumSamples(); start += blockSize, number += step)
        add (audio, start, std::min (blockSize, audio.getNumSamples() - start), number, rate);
}

juce::MemoryBlock FlacFrames::bytes (juce::int64 claimedSamples, int claimedBlock) const
{
    const auto claim = (juce::uint64) (claimedSamples >= 0 ? claimedSamples : total);
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeByte ((char) 0x80); // the last metadata block: STREAMINFO
    out.writeByte (0);
    out.writeByte (0);
    out.writeByte (34);
    out.writeShortBigEndian ((short) blockSize);
    out.writeShortBigEndian ((short) (claimedBlock > 0 ? claimedBlock : blockSize));
    for (int i = 0; i < 6; ++i)
        out.writeByte (0); // frame sizes unknown
    // Rate in 20 bits, channels less one in 3, bits per sample less one in 5, sample count in 36;
    // the mask keeps a large claim out of the other fields.
    const auto packed = ((juce::uint64) streamRate << 44) | ((juce::uint64) (channels - 1) << 41) |
                        ((juce::uint64) 15 << 36) | (claim & 0xfffffffffull);
    out.writeInt64BigEndian ((juce::int64) packed);
    for (int i = 0; i < 16; ++i)
        out.writeByte (0); // no MD5
    for (const auto& frame : frames)
        out.write (frame.getData(), frame.getSize());
    return out.getMemoryBlock();
}

std::vector<size_t> FlacFrames::frameOffsets() const
{
    std::vector<size_t> offsets;
    // The marker (4 bytes), the metadata block's header (4) and STREAMINFO (34), as bytes() writes
    // them before the first frame.
    size_t at = 42;
    for (const auto& frame : frames)
    {
        offsets.push_back (at);
        at += frame.getSize();
    }
    return offsets;
}
} // namespace vlk::test
