#include "AiffHeader.h"

#include "HeaderBytes.h"

#include <cmath>
#include <limits>

namespace vlk::platform
{
namespace
{
    constexpr juce::uint32 plainCommBytes = 18, typedCommBytes = 22;

    AiffHeader refuse (juce::String why)
    {
        AiffHeader header;
        header.kind = AiffHeader::Kind::refused;
        header.refusal = std::move (why);
        return header;
    }

    // The 80-bit extended float the rate is stored in: sign, 15-bit exponent, 64-bit mantissa
    // with its integer bit. Infinities and NaNs come out as such.
    double extendedToDouble (const juce::uint8* bytes)
    {
        const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
        const auto mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);
        if (exponent == 0x7fff)
            return std::numeric_limits<double>::quiet_NaN();
        const double magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (bytes[0] & 0x80) != 0 ? -magnitude : magnitude;
    }

    // An AIFC encoding's four characters as the user may look them up: printable or escaped.
    juce::String encodingName (const juce::uint8* id)
    {
        juce::String name;
        for (int i = 0; i < 4; ++i)
            name << (id[i] >= 0x20 && id[i] < 0x7f
                         ? juce::String::charToString ((juce::juce_wchar) id[i])
                         : "\\x" + juce::String::toHexString ((int) id[i]).paddedLeft ('0', 2));
        return "'" + name + "'";
    }

    // The samples' facts from the COMM chunk's first (up to) 22 bytes, or why they cannot be read.
    AiffHeader describe (const juce::uint8* comm, juce::uint32 commBytes, bool typed)
    {
        if (commBytes < plainCommBytes)
            return refuse ("has an AIFF COMM chunk of " + juce::String (commBytes) +
                           " bytes, too short to describe its samples");
        const int channels = juce::ByteOrder::bigEndianShort (comm);
        const auto frames = (juce::uint32) juce::ByteOrder::bigEndianInt (comm + 2);
        const int bits = juce::ByteOrder::bigEndianShort (comm + 6);
        const double rate = extendedToDouble (comm + 8);

        // Plain AIFF holds big-endian integers; AIFC names its encoding after the rate.
        bool floating = false, bigEndian = true;
        if (typed && commBytes >= typedCommBytes)
        {
            const auto* type = comm + plainCommBytes;
            if (isId (type, "sowt"))
                bigEndian = false;
            else if (isId (type, "fl32") || isId (type, "FL32") || isId (type, "fl64") || isId (type, "FL64"))
                floating = true;
            else if (! isId (type, "NONE") && ! isId (type, "twos"))
                return refuse ("holds samples encoded as " + encodingName (type) + ", which are not read");
        }

        if (channels <= 0)
            return refuse ("has an AIFF header with no channels");
        if (! std::isfinite (rate) || rate <= 0.0)
            return refuse ("has an AIFF header without a sample rate");
        if (floating && bits != 32 && bits != 64)
            return refuse ("holds " + juce::String (bits) + "-bit float samples, which are not read");
        if (! floating && (bits < 1 || bits > 32))
            return refuse ("holds " + juce::String (bits) + "-bit integer samples, which are not read");

        AiffHeader header;
        header.kind = AiffHeader::Kind::samples;
        auto& layout = header.layout;
        layout.floating = floating;
        layout.bigEndian = bigEndian;
        layout.signedBytes = true;
        layout.channels = channels;
        layout.sampleRate = rate;
        layout.bits = bits;
        // Every sample fills whole bytes: a 12-bit sample takes two, with the four below it unused.
        layout.bytesPerSample = (bits + 7) / 8;
        layout.bytesPerFrame = channels * layout.bytesPerSample;
        layout.claimedFrames = frames;
        return header;
    }
} // namespace

AiffHeader AiffHeader::read (juce::InputStream& stream)
{
    stream.setPosition (0);
    juce::uint8 form[12] {};
    const int got = stream.read (form, sizeof (form));
    if (got < 4 || ! isId (form, "FORM"))
        return {};
    if (got < 12)
        return refuse ("has no COMM chunk (cut inside its header?)");
    const bool typed = isId (form + 8, "AIFC");
    if (! typed && ! isId (form + 8, "AIFF"))
        return {};

    // The chunks up to the file's end, whatever the FORM size says; the walk stops once it has
    // the COMM and the SSND chunks.
    const auto end = stream.getTotalLength();
    juce::int64 at = 12, ssndStart = -1, ssndBytes = 0;
    juce::uint8 comm[typedCommBytes] {};
    juce::uint32 commBytes = 0;
    bool haveComm = false;
    while (at + 8 <= end && (! haveComm || ssndStart < 0))
    {
        juce::uint8 chunk[8];
        stream.setPosition (at);
        if (! readFully (stream, chunk, sizeof (chunk)))
            break;
        const auto length = (juce::uint32) juce::ByteOrder::bigEndianInt (chunk + 4);
        if (isId (chunk, "COMM") && ! haveComm)
        {
            // A COMM chunk cut inside its first 18 bytes leaves no rate to read.
            const auto wanted = (int) std::min<juce::uint32> (length, sizeof (comm));
            if (! readFully (stream, comm, wanted) && wanted > 0)
                break;
            haveComm = true;
            commBytes = length;
        }
        else if (isId (chunk, "SSND") && ssndStart < 0)
        {
            juce::uint8 offsets[8];
            if (! readFully (stream, offsets, sizeof (offsets)))
                break; // cut inside the chunk's own header
            const auto offset = (juce::uint32) juce::ByteOrder::bigEndianInt (offsets);
            ssndStart = at + 16 + offset;
            // A length too short for its own offsets is a streaming writer's placeholder.
            ssndBytes = length >= 8 + (juce::int64) offset ? (juce::int64) length - 8 - offset : -1;
        }
        at += 8 + (juce::int64) length + (length & 1);
    }

    if (! haveComm)
        return refuse ("has no COMM chunk (cut inside its header?)");
    auto header = describe (comm, commBytes, typed);
    if (header.kind != Kind::samples)
        return header;
    if (ssndStart < 0)
        return refuse ("has no SSND chunk (cut inside its header?)");
    header.layout.dataStart = ssndStart;
    header.layout.dataBytes = ssndBytes;
    return header;
}
} // namespace vlk::platform
