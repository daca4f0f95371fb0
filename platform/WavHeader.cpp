#include "WavHeader.h"

#include "HeaderBytes.h"

#include <cstring>

namespace vlk::platform
{
namespace
{
    constexpr int plainFmtBytes = 16, extensibleFmtBytes = 40;
    constexpr juce::uint16 pcmTag = 1, floatTag = 3, extensibleTag = 0xfffe;

    // A sub-format GUID as stored: the format tag in its first two bytes, then one of these tails.
    constexpr juce::uint8 kStandardTail[14] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr juce::uint8 kAmbisonicTail[14] = { 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

    // Ogg Vorbis pages in a WAV file, which the Ogg reader finds on its own.
    bool isVorbisTag (juce::uint16 tag)
    {
        return (tag >= 0x674f && tag <= 0x6751) || (tag >= 0x676f && tag <= 0x6771);
    }

    WavHeader refuse (juce::String why)
    {
        WavHeader header;
        header.kind = WavHeader::Kind::refused;
        header.refusal = std::move (why);
        return header;
    }

    juce::String hexTag (juce::uint16 tag)
    {
        return "0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
    }

    juce::String channelsText (int channels)
    {
        return juce::String (channels) + (channels == 1 ? " channel" : " channels");
    }

    // The samples' facts from the fmt chunk's first (up to) 40 bytes, or why they cannot be read.
    WavHeader describe (const juce::uint8* fmt, juce::uint32 fmtBytes)
    {
        if (fmtBytes < plainFmtBytes)
            return refuse ("has a WAV fmt chunk of " + juce::String (fmtBytes) +
                           " bytes, too short to describe its samples");
        auto tag = juce::ByteOrder::littleEndianShort (fmt);
        const int channels = juce::ByteOrder::littleEndianShort (fmt + 2);
        const auto rate = (juce::uint32) juce::ByteOrder::littleEndianInt (fmt + 4);
        const int frameBytes = juce::ByteOrder::littleEndianShort (fmt + 12);
        const int bits = juce::ByteOrder::littleEndianShort (fmt + 14);

        if (tag == extensibleTag)
        {
            if (fmtBytes < extensibleFmtBytes)
                return refuse ("has an extensible WAV fmt chunk of " + juce::String (fmtBytes) +
                               " bytes, too short to name its samples' format");
            // The valid bits (fmt + 18) are not needed: samples are read as their container.
            const auto* guid = fmt + 24;
            if (std::memcmp (guid + 2, kStandardTail, sizeof (kStandardTail)) != 0 &&
                std::memcmp (guid + 2, kAmbisonicTail, sizeof (kAmbisonicTail)) != 0)
                return refuse ("holds samples of an unknown WAV sub-format, which are not read");
            tag = juce::ByteOrder::littleEndianShort (guid);
        }
        else if (isVorbisTag (tag))
        {
            WavHeader header;
            header.kind = WavHeader::Kind::vorbis;
            return header;
        }

        if (tag != pcmTag && tag != floatTag)
            return refuse ("holds samples in WAV format " + hexTag (tag) + ", which are not read");
        const bool floating = tag == floatTag;
        if (channels == 0)
            return refuse ("has a WAV header with no channels");
        if (floating && bits != 32 && bits != 64)
            return refuse ("holds " + juce::String (bits) + "-bit float samples, which are not read");
        if (! floating && (bits < 1 || bits > 32))
            return refuse ("holds " + juce::String (bits) + "-bit integer samples, which are not read");
        // Every sample fills whole bytes: a 12-bit sample takes two, with the four below it unused.
        const int container = (bits + 7) / 8;
        if (frameBytes != channels * container)
            return refuse ("has a WAV header whose " + juce::String (frameBytes) + "-byte frames do not fit " +
                           channelsText (channels) + " of " + juce::String (bits) + " bits");

        WavHeader header;
        header.kind = WavHeader::Kind::samples;
        auto& layout = header.layout;
        layout.floating = floating;
        layout.channels = channels;
        layout.sampleRate = (double) rate;
        layout.bits = bits;
        layout.bytesPerSample = container;
        layout.bytesPerFrame = frameBytes;
        return header;
    }
} // namespace

WavHeader WavHeader::read (juce::InputStream& stream)
{
    stream.setPosition (0);
    juce::uint8 riff[12] {};
    const int got = stream.read (riff, sizeof (riff));
    const bool rf64 = got >= 4 && isId (riff, "RF64");
    if (got < 4 || ! (rf64 || isId (riff, "RIFF")))
        return {};
    if (got < 12)
        return refuse ("has no fmt chunk (cut inside its header?)");
    if (! isId (riff + 8, "WAVE"))
        return {};

    // The chunks up to the file's end, whatever the RIFF size says (writers that stream leave it
    // wrong); the walk stops once it has the fmt and the data chunks.
    const auto end = stream.getTotalLength();
    juce::int64 at = 12, dataStart = -1, dataBytes = 0, rf64DataBytes = -1;
    juce::uint8 fmt[extensibleFmtBytes] {};
    juce::uint32 fmtBytes = 0;
    bool haveFmt = false;
    while (at + 8 <= end && (! haveFmt || dataStart < 0))
    {
        juce::uint8 chunk[8];
        stream.setPosition (at);
        if (! readFully (stream, chunk, sizeof (chunk)))
            break;
        const auto length = (juce::uint32) juce::ByteOrder::littleEndianInt (chunk + 4);
        if (isId (chunk, "fmt ") && ! haveFmt)
        {
            const auto wanted = (int) std::min<juce::uint32> (length, sizeof (fmt));
            if (! readFully (stream, fmt, wanted))
                break; // cut inside the fmt chunk
            haveFmt = true;
            fmtBytes = length;
        }
        else if (isId (chunk, "data") && dataStart < 0)
        {
            dataStart = at + 8;
            dataBytes = length;
        }
        else if (isId (chunk, "ds64") && rf64 && length >= 16)
        {
            // The RIFF size, then the data chunk's size, each in 64 bits.
            juce::uint8 sizes[16];
            if (readFully (stream, sizes, sizeof (sizes)))
                rf64DataBytes = juce::ByteOrder::littleEndianInt64 (sizes + 8);
        }
        at += 8 + (juce::int64) length + (length & 1);
    }

    if (! haveFmt)
        return refuse ("has no fmt chunk (cut inside its header?)");
    auto header = describe (fmt, fmtBytes);
    if (header.kind != Kind::samples)
        return header;
    if (dataStart < 0)
        return refuse ("has no data chunk (cut inside its header?)");
    auto& layout = header.layout;
    layout.dataStart = dataStart;
    // An RF64 file's data chunk leaves its size to the ds64 chunk.
    const auto claimedBytes = rf64 && dataBytes == 0xffffffff && rf64DataBytes >= 0 ? rf64DataBytes : dataBytes;
    layout.claimedFrames = claimedBytes / layout.bytesPerFrame;
    // Recorders and renders that stream leave 0 or 0xffffffff there until they finish, and an
    // interrupted one never does: the data then runs to the file's end.
    const bool placeholder = claimedBytes == 0 || claimedBytes == 0xffffffff;
    layout.dataBytes = placeholder ? -1 : claimedBytes;
    return header;
}
} // namespace vlk::platform
