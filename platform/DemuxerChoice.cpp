#include "DemuxerChoice.h"

#include "HeaderBytes.h"

#include <string>

namespace vlk::platform
{
namespace
{
    // What a frame header says: how many bytes the frame takes, header included, and its rate;
    // 0 bytes where the bytes are no such header.
    struct FrameHeader
    {
        int bytes = 0;
        int rate = 0;
    };

    // An MPEG audio layer III header (ISO/IEC 11172-3 and 13818-3, and the unofficial MPEG 2.5),
    // the only layer whose decoder the reader allows. Free format (bitrate index 0) is left out:
    // its length cannot be told from the header.
    FrameHeader mp3Frame (const juce::uint8* h)
    {
        static constexpr int kMpeg1Kbps[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
        static constexpr int kMpeg2Kbps[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
        static constexpr int kMpeg1Rates[3] = { 44100, 48000, 32000 };
        const int version = (h[1] >> 3) & 3; // 0: MPEG 2.5, 1: reserved, 2: MPEG 2, 3: MPEG 1
        const int layer = (h[1] >> 1) & 3;   // 1: layer III
        const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer != 1 || bitrateIndex == 0 ||
            bitrateIndex == 15 || rateIndex == 3)
            return {};
        const bool mpeg1 = version == 3;
        const int rate = kMpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex];
        // MPEG 2 and 2.5 frames hold 576 samples where MPEG 1 frames hold 1152.
        return { (mpeg1 ? 144000 : 72000) * kbps / rate + padding, rate };
    }

    // An ADTS header (ISO/IEC 13818-7): a 12-bit sync, layer 0 and a 13-bit frame length that
    // counts the header itself.
    FrameHeader adtsFrame (const juce::uint8* h)
    {
        static constexpr int kRates[13] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350 };
        const int rateIndex = (h[2] >> 2) & 15;
        const int bytes = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (h[0] != 0xff || (h[1] & 0xf6) != 0xf0 || rateIndex > 12 || bytes < 7)
            return {};
        return { bytes, kRates[rateIndex] };
    }

    bool readAt (juce::InputStream& stream, juce::int64 at, juce::uint8* into, int bytes)
    {
        return stream.setPosition (at) && readFully (stream, into, bytes);
    }

    // Whether a frame starts at `at` and a second of the same rate right after it: a lone header,
    // its sync 11 or 12 bits, turns up in any file's bytes by chance.
    bool framesAt (juce::InputStream& stream, juce::int64 at, FrameHeader (*header) (const juce::uint8*))
    {
        juce::uint8 bytes[6];
        if (! readAt (stream, at, bytes, sizeof (bytes)))
            return false;
        const auto first = header (bytes);
        if (first.bytes == 0 || ! readAt (stream, at + first.bytes, bytes, sizeof (bytes)))
            return false;
        const auto second = header (bytes);
        return second.bytes > 0 && second.rate == first.rate;
    }

    // Past every ID3v2 tag at the start (id3.org, ID3v2.4 structure, section 3): a 10-byte
    // header whose size is syncsafe, then as many bytes, and 10 more where a footer follows.
    juce::int64 afterId3v2Tags (juce::InputStream& stream)
    {
        juce::int64 at = 0;
        juce::uint8 h[10];
        while (readAt (stream, at, h, sizeof (h)) && std::memcmp (h, "ID3", 3) == 0 && h[3] != 0xff && h[4] != 0xff &&
               (h[6] | h[7] | h[8] | h[9]) < 0x80)
        {
            const auto size = ((juce::int64) h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
            const bool footer = (h[5] & 0x10) != 0;
            at += 10 + size + (footer ? 10 : 0);
        }
        return at;
    }

    // The name's extension from its bytes, in lower case: a name that is not UTF-8 (Latin-1, say)
    // keeps its extension, where the framework's path text reads the bytes as UTF-8.
    std::string extensionOf (const juce::File& file)
    {
        const std::string path = file.getFullPathName().toStdString();
        const auto dot = path.rfind ('.'), slash = path.rfind ('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return {};
        auto extension = path.substr (dot);
        for (auto& c : extension)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return extension;
    }

    const char* demuxersNamedBy (const juce::File& file)
    {
        const auto extension = extensionOf (file);
        if (extension == ".flac")
            return "flac";
        if (extension == ".mp3")
            return "mp3";
        if (extension == ".m4a" || extension == ".mp4")
            return "mov";
        if (extension == ".aac")
            return "aac";
        if (extension == ".caf")
            return "caf";
        return nullptr;
    }
} // namespace

DemuxerChoice DemuxerChoice::of (juce::InputStream& stream, const juce::File& file)
{
    juce::uint8 head[8] {};
    if (readAt (stream, 0, head, sizeof (head)))
    {
        if (isId (head, "caff"))
            return { "caf" };
        if (isId (head + 4, "ftyp"))
            return { "mov" };
    }
    const auto start = afterId3v2Tags (stream);
    if (readAt (stream, start, head, 4) && isId (head, "fLaC"))
        return { "flac", start };
    if (framesAt (stream, start, mp3Frame))
        return { "mp3", start };
    if (framesAt (stream, start, adtsFrame))
        return { "aac", start };
    return { demuxersNamedBy (file) };
}
} // namespace vlk::platform
