#include "VorbisReader.h"

#include "OggLinkPages.h"

#include <vorbis/vorbisfile.h>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace vlk::platform
{
namespace
{
    // Failures in a row that read nothing more of the file, after which the stream is taken to
    // end: failures that move on are read past however many there are.
    constexpr int kMostStalls = 1 << 16;
    // The most packets an Ogg page completes.
    constexpr juce::int64 kPacketsAPage = 255;
    // Frames asked of the decoder at once.
    constexpr int kStretch = 65536;
    // Audio held after a hole while no page says where it lies; past this the hole is let be.
    constexpr size_t kMostHeld = 1 << 20;

    size_t readBytes (void* into, size_t size, size_t count, void* source)
    {
        if (size == 0)
            return 0;
        return static_cast<OggLinkPages*> (source)->read (into, std::min (count, SIZE_MAX / size) * size) / size;
    }

    AVChannelLayout layoutOf (const vorbis_info& info)
    {
        AVChannelLayout layout {};
        av_channel_layout_default (&layout, info.channels);
        return layout;
    }
} // namespace

struct VorbisReader::Decoder
{
    explicit Decoder (juce::InputStream& input)
        : pages (input)
    {
    }
    OggLinkPages pages;
    OggVorbis_File file {};
    bool opened = false; // a failed open clears the file itself
    ~Decoder()
    {
        if (opened)
            ov_clear (&file);
    }
};

VorbisReader::VorbisReader (juce::InputStream* stream)
    : DecodingReader (stream, "Ogg-Vorbis file")
{
}

VorbisReader::~VorbisReader() = default;

std::unique_ptr<VorbisReader> VorbisReader::open (juce::InputStream* stream)
{
    std::unique_ptr<VorbisReader> reader (new VorbisReader (stream));
    // Only a stream that opens is looked over for its claimed length, then opened again at its start.
    if (reader->restart())
    {
        const auto claimed = reader->claimedLength();
        const auto* info = reader->restart() ? ov_info (&reader->decoder->file, -1) : nullptr;
        if (info != nullptr && info->channels > 0 && info->rate > 0 && info->rate <= INT_MAX)
        {
            reader->numChannels = (unsigned int) info->channels;
            reader->sampleRate = (double) info->rate;
            reader->bitsPerSample = 16;
            reader->usesFloatingPointData = true;
            reader->decoded.setChannels (info->channels);
            reader->heldBack.setChannels (info->channels);
            reader->lostPacketName = "missing or damaged page";
            auto layout = layoutOf (*info);
            reader->parts.setOutput (layout, (int) info->rate);
            av_channel_layout_uninit (&layout);
            reader->claimedFrames = claimed;
            reader->lengthInSamples = std::max<juce::int64> (claimed, 0);
            return reader;
        }
    }
    reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}

juce::int64 VorbisReader::claimedLength()
{
    // The last pages' positions, which a cut or altered file may not live up to: each link's, at
    // its own rate, converted to the first's. The pages are the ones libvorbisfile is handed, so
    // each link has serial numbers apart from the link before; read without libvorbisfile's
    // seeking scan of a chain, which loses memory on a damaged one.
    struct Link
    {
        juce::int64 rate, last = -1;
    };
    std::vector<Link> links;
    std::unordered_map<int, size_t> latest; // a serial number's link begun last
    input->setPosition (0);
    OggLinkPages pages (*input);
    ogg_page page;
    while (pages.next (page))
    {
        const auto serial = ogg_page_serialno (&page);
        // A link begins with its identification header: "\x01vorbis", version, channels, rate.
        if (ogg_page_bos (&page) != 0 && page.body_len >= 16 && page.body[0] == 1 &&
            std::memcmp (page.body + 1, "vorbis", 6) == 0)
        {
            latest[serial] = links.size();
            links.push_back ({ (juce::int64) juce::ByteOrder::littleEndianInt (page.body + 12) });
        }
        const auto granule = (juce::int64) ogg_page_granulepos (&page);
        const auto its = latest.find (serial);
        if (its != latest.end() && granule >= 0)
            links[its->second].last = granule;
    }

    // Claims past what 64 bits hold stay at the most they hold (av_rescale answers INT64_MIN there).
    constexpr auto most = std::numeric_limits<juce::int64>::max();
    juce::int64 total = 0;
    for (const auto& each : links)
    {
        if (each.rate <= 0 || each.last < 0)
            return -1;
        const auto frames = av_rescale (each.last, links.front().rate, each.rate);
        total = frames < 0 || frames > most - total ? most : total + frames;
    }
    return links.empty() ? -1 : total;
}

bool VorbisReader::restart()
{
    decoder.reset();
    parts.reset();
    holeOpen = false;
    heldBack.clear();
    owedSilence = 0;
    link = -1;
    input->setPosition (0);
    // Read as a stream, from one page to the next: where libvorbisfile may seek, it first seeks
    // to the start of the first link's audio, and loses a link whose audio lies on one page.
    auto fresh = std::make_unique<Decoder> (*input);
    const ov_callbacks callbacks { readBytes, nullptr, nullptr, nullptr };
    fresh->opened = ov_open_callbacks (&fresh->pages, &fresh->file, nullptr, 0, callbacks) == 0;
    if (! fresh->opened)
        return false;
    decoder = std::move (fresh);
    return true;
}

void VorbisReader::openHole (long pageBefore)
{
    // The page read last is numbered one below the next one expected; those between were lost.
    const long missing = pageBefore >= 0 ? std::max (1L, decoder->file.os.pageno - 1 - pageBefore) : 1L;
    if (! holeOpen)
    {
        holeOpen = true;
        holePages = 0;
    }
    holePages += missing;
}

void VorbisReader::closeHole (juce::int64 lost)
{
    if (! holeOpen)
        return;
    holeOpen = false;
    // A Vorbis packet gives at most half the long block.
    auto* info = ov_info (&decoder->file, link);
    const juce::int64 mostAPacket = info != nullptr ? std::max (vorbis_info_blocksize (info, 1), 0) / 2 : 0;
    owedSilence = parts.outputFrames (budget.allow (lost, holePages * kPacketsAPage * mostAPacket));
    noteLoss (holePages, owedSilence);
}

bool VorbisReader::decodeNext()
{
    if (decoder == nullptr)
        return false;

    // The silence of a hole goes out a stretch at a time, then what was held back behind it.
    if (owedSilence > 0)
    {
        const auto stretch = std::min (owedSilence, kSilenceStretch);
        decoded.extend ((size_t) stretch);
        owedSilence -= stretch;
        return true;
    }
    if (! holeOpen && heldBack.size() > 0)
    {
        decoded.takeAll (heldBack);
        return true;
    }

    auto& file = decoder->file;
    for (int stalls = 0; stalls <= kMostStalls;)
    {
        float** pcm = nullptr;
        const int lastLink = link;
        const auto tellBefore = ov_pcm_tell (&file);
        const long pageBefore = file.os.pageno;
        const auto bytesBefore = input->getPosition();
        const long got = ov_read_float (&file, &pcm, kStretch, &link);
        if (got == 0)
            break;
        if (got < 0)
        {
            stalls = input->getPosition() == bytesBefore ? stalls + 1 : 0;
            if (got == OV_HOLE)
                openHole (pageBefore);
            continue;
        }
        stalls = 0;
        budget.heard (got);
        const auto* info = ov_info (&file, link);
        if (info == nullptr || info->channels < 1 || info->rate <= 0 || info->rate > INT_MAX)
            break;
        auto layout = layoutOf (*info);
        const bool usable = parts.use (layout, AV_SAMPLE_FMT_FLTP, (int) info->rate, queue());
        av_channel_layout_uninit (&layout);
        if (! usable)
            break;

        if (holeOpen)
        {
            // The position a page states, against the frames counted since: the difference is
            // what the missing pages held.
            const auto jump = ov_pcm_tell (&file) - got - tellBefore;
            if (lastLink >= 0 && link != lastLink)
                closeHole (0);
            else if (jump != 0)
                closeHole (jump);
            else if (heldBack.size() > kMostHeld)
                closeHole (0);
        }
        parts.convert (reinterpret_cast<const uint8_t* const*> (pcm), (int) got, queue());
        if (! holeOpen)
            return true;
    }
    // At the end nothing follows a hole to say what it held.
    closeHole (0);
    const auto before = decoded.size();
    decoded.takeAll (heldBack);
    parts.finish (decoded);
    return decoded.size() > before;
}
} // namespace vlk::platform
