#include "VorbisReader.h"

#include "FiniteSamples.h"

#include <vorbis/vorbisfile.h>

#include <climits>

namespace vlk::platform
{
namespace
{
    // Damaged pages in a row after which the stream is taken to end there.
    constexpr int kMaxFailures = 64;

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
    if (reader->start())
    {
        auto& file = reader->decoder->file;
        const auto* info = ov_info (&file, -1);
        if (info != nullptr && info->channels > 0 && info->rate > 0)
        {
            reader->numChannels = (unsigned int) info->channels;
            reader->sampleRate = (double) info->rate;
            reader->bitsPerSample = 16;
            reader->usesFloatingPointData = true;
            // The last page's position, which a cut or altered file may not live up to.
            const auto total = ov_seekable (&file) != 0 ? (juce::int64) ov_pcm_total (&file, -1) : -1;
            reader->claimedFrames = total >= 0 ? total : -1;
            reader->lengthInSamples = std::max<juce::int64> (total, 0);
            return reader;
        }
    }
    reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}

bool VorbisReader::start()
{
    decoder.reset();
    position = 0;
    input->setPosition (0);
    auto fresh = std::make_unique<Decoder>();
    const ov_callbacks callbacks { readBytes, seekBytes, nullptr, tellBytes };
    fresh->opened = ov_open_callbacks (input, &fresh->file, nullptr, 0, callbacks) == 0;
    if (! fresh->opened)
        return false;
    decoder = std::move (fresh);
    return true;
}

int VorbisReader::decode (float* const* dest, int numDest, int offset, int frames)
{
    for (int failures = 0; failures <= kMaxFailures;)
    {
        float** pcm = nullptr;
        int link = 0;
        const long got = ov_read_float (&decoder->file, &pcm, frames, &link);
        if (got == 0)
            return 0;
        if (got < 0)
        {
            ++failures; // a hole where pages are missing or damaged: the next page goes on
            continue;
        }
        // A chained stream's later links may hold fewer channels than the first.
        const auto* info = ov_info (&decoder->file, link);
        const int linkChannels = info != nullptr ? info->channels : 0;
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
            {
                if (c < linkChannels && c < (int) numChannels)
                {
                    std::copy_n (pcm[c], got, dest[c] + offset);
                    silenceNonFinite (dest[c] + offset, (int) got);
                }
                else
                    std::fill_n (dest[c] + offset, got, 0.0f);
            }
        position += got;
        return (int) got;
    }
    return 0;
}

bool VorbisReader::rewind()
{
    return start();
}

juce::int64 VorbisReader::skipAhead()
{
    return decode (nullptr, 0, 0, 65536);
}

bool VorbisReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    auto* const* dest = reinterpret_cast<float* const*> (destChannels);

    // From the start the file is opened again, so a read from there yields what the first did.
    bool ready = decoder != nullptr && startSampleInFile == position;
    if (! ready)
        ready = startSampleInFile == 0 ? start()
                                       : decoder != nullptr && ov_pcm_seek (&decoder->file, startSampleInFile) == 0;
    if (ready)
        position = startSampleInFile;
    while (ready && numSamples > 0)
    {
        const int got = decode (dest, numDestChannels, startOffsetInDestBuffer, numSamples);
        if (got == 0)
            break;
        startOffsetInDestBuffer += got;
        numSamples -= got;
    }
    for (int c = 0; c < numDestChannels; ++c)
        if (dest[c] != nullptr)
            std::fill_n (dest[c] + startOffsetInDestBuffer, numSamples, 0.0f);
    return ready;
}
} // namespace vlk::platform
