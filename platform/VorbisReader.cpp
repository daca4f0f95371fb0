#include "VorbisReader.h"

#include <vorbis/vorbisfile.h>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <climits>

namespace vlk::platform
{
namespace
{
    // Damaged pages in a row after which the stream is taken to end there.
    constexpr int kMaxFailures = 64;
    // Frames asked of the decoder at once.
    constexpr int kStretch = 65536;
    // Audio held after a hole while no page says where it lies; past this the hole is let be.
    constexpr size_t kMostHeld = 1 << 20;

    size_t readBytes (void* into, size_t size, size_t count, void* source)
    {
        if (size == 0)
            return 0;
        const auto wanted = (int) std::min<size_t> (size * count, INT_MAX / size * size);
        return (size_t) std::max (static_cast<juce::InputStream*> (source)->read (into, wanted), 0) / size;
    }

    int seekBytes (void* source, ogg_int64_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (source);
        if (whence == SEEK_CUR)
            offset += stream->getPosition();
        else if (whence == SEEK_END)
            offset += stream->getTotalLength();
        return offset >= 0 && stream->setPosition (offset) ? 0 : -1;
    }

    long tellBytes (void* source)
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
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
    const auto claimed = reader->claimedLength();
    if (reader->restart())
    {
        const auto* info = ov_info (&reader->decoder->file, -1);
        if (info != nullptr && info->channels > 0 && info->rate > 0 && info->rate <= INT_MAX)
        {
            reader->numChannels = (unsigned int) info->channels;
            reader->sampleRate = (double) info->rate;
            reader->bitsPerSample = 16;
            reader->usesFloatingPointData = true;
            reader->decoded.setChannels (info->channels);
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
    // The last pages' positions, which a cut or altered file may not live up to: each link's in
    // its own rate, converted to the first's. Only libvorbisfile's look over the whole file finds
    // them, which it makes where it may seek.
    input->setPosition (0);
    Decoder scan;
    const ov_callbacks callbacks { readBytes, seekBytes, nullptr, tellBytes };
    scan.opened = ov_open_callbacks (input, &scan.file, nullptr, 0, callbacks) == 0;
    const auto* first = scan.opened ? ov_info (&scan.file, 0) : nullptr;
    if (first == nullptr || first->rate <= 0 || ov_seekable (&scan.file) == 0)
        return -1;
    juce::int64 total = 0;
    for (int each = 0; each < ov_streams (&scan.file); ++each)
    {
        const auto* info = ov_info (&scan.file, each);
        const auto frames = (juce::int64) ov_pcm_total (&scan.file, each);
        if (info == nullptr || info->rate <= 0 || frames < 0)
            return -1;
        total += av_rescale (frames, first->rate, info->rate);
    }
    return total;
}

bool VorbisReader::restart()
{
    decoder.reset();
    parts.reset();
    holeOpen = false;
    losses = {};
    pageFrames = 0;
    link = -1;
    input->setPosition (0);
    // Read as a stream, from one page to the next: where libvorbisfile may seek, it first seeks
    // to the start of the first link's audio, and loses a link whose audio lies on one page.
    auto fresh = std::make_unique<Decoder>();
    const ov_callbacks callbacks { readBytes, nullptr, nullptr, nullptr };
    fresh->opened = ov_open_callbacks (input, &fresh->file, nullptr, 0, callbacks) == 0;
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
        holeAt = decoded.size();
        holePages = 0;
    }
    holePages += missing;
}

void VorbisReader::closeHole (juce::int64 lost)
{
    if (holeOpen && lost > 0)
        decoded.insertSilence (holeAt, (size_t) parts.outputFrames (losses.allow (lost, holePages)));
    holeOpen = false;
}

void VorbisReader::countPage (long pageBefore, long got)
{
    if (decoder->file.os.pageno != pageBefore)
    {
        if (pageFrames > 0)
            losses.heard (pageFrames);
        pageFrames = 0;
    }
    pageFrames += std::max (got, 0L);
}

bool VorbisReader::decodeNext()
{
    if (decoder == nullptr)
        return false;
    auto& file = decoder->file;
    const auto before = decoded.size();
    for (int failures = 0; failures <= kMaxFailures;)
    {
        float** pcm = nullptr;
        const int lastLink = link;
        const auto tellBefore = ov_pcm_tell (&file);
        const long pageBefore = file.os.pageno;
        const long got = ov_read_float (&file, &pcm, kStretch, &link);
        countPage (pageBefore, got);
        if (got == 0)
            break;
        if (got < 0)
        {
            ++failures;
            if (got == OV_HOLE)
                openHole (pageBefore);
            continue;
        }
        const auto* info = ov_info (&file, link);
        if (info == nullptr || info->channels < 1 || info->rate <= 0 || info->rate > INT_MAX)
            break;
        auto layout = layoutOf (*info);
        const bool usable = parts.use (layout, AV_SAMPLE_FMT_FLTP, (int) info->rate, decoded);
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
            else if (decoded.size() - holeAt > kMostHeld)
                closeHole (0);
        }
        parts.convert (reinterpret_cast<const uint8_t* const*> (pcm), (int) got, decoded);
        if (! holeOpen)
            return true;
    }
    closeHole (0);
    parts.finish (decoded);
    return decoded.size() > before;
}
} // namespace vlk::platform
