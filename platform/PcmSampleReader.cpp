/*
 * Turns interleaved PCM bytes from a stream into the framework's per-channel buffers, one block of
 * whole frames at a time. A read trims the request to the file's length, seeks once, then loops:
 * fill the block, clear what did not arrive, convert. Conversion follows the layout's byte order
 * and sample width, leaves integers left-justified in 32 bits and floats as their bits in the same
 * int buffers, then cleans them up in place. The block is shared by all these steps, so two reads
 * on one object must not overlap.
 */
#include "PcmSampleReader.h"

#include "FiniteSamples.h"

#include <cstring>

namespace vlk::platform
{
namespace
{
    constexpr int blockBytes = 16384;
}

// The block is rounded down to whole frames, so no frame straddles two reads: 6-byte frames give
// 16384 / 6 * 6 = 16380 bytes, or 2730 frames. A frame larger than blockBytes would round to zero,
// so the block then holds exactly one. bytesPerFrame must not be zero.
PcmSampleReader::PcmSampleReader (juce::InputStream* stream, const PcmLayout& pcm, const juce::String& typeName)
    : AudioFormatReader (stream, typeName)
    , layout (pcm)
    , block ((size_t) std::max (pcm.bytesPerFrame, blockBytes / pcm.bytesPerFrame * pcm.bytesPerFrame))
{
    sampleRate = layout.sampleRate;
    numChannels = (unsigned int) layout.channels;
    bitsPerSample = (unsigned int) layout.bits;
    usesFloatingPointData = layout.floating;
    lengthInSamples = layout.framesWithin (stream->getTotalLength());
}

bool PcmSampleReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    // Takes numSamples by reference and lowers it to what the file still holds, which is zero or
    // less when the start lies at or past the end.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    // One seek is enough, as the reads below follow on from each other. The product is taken in 64
    // bits, so large files do not overflow it.
    input->setPosition (layout.dataStart + startSampleInFile * layout.bytesPerFrame);
    const int blockFrames = (int) block.size() / layout.bytesPerFrame;
    bool whole = true;
    while (numSamples > 0)
    {
        const int frames = std::min (blockFrames, numSamples);
        const int wanted = frames * layout.bytesPerFrame;
        // A failed read may answer a negative count, which would put the memset below in front of
        // the block.
        const int got = std::max (input->read (block.data(), wanted), 0);
        // Bytes gone since the open: the frames are cleared and the read answers false, so no
        // caller takes the silence for the file's samples.
        whole = whole && got == wanted;
        // The tail still holds bytes of an earlier round, which would otherwise be converted
        // again.
        std::memset (block.data() + got, 0, (size_t) (wanted - got));
        convert (destChannels, numDestChannels, startOffsetInDestBuffer, frames);
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return whole;
}

// Turns the run-time byte order into a template argument, so the sample loops need not test it,
// then tidies the converted values in the destination.
void PcmSampleReader::convert (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept
{
    if (layout.bigEndian)
        convertFrom<juce::AudioData::BigEndian> (destChannels, numDestChannels, destOffset, frames);
    else
        convertFrom<juce::AudioData::LittleEndian> (destChannels, numDestChannels, destOffset, frames);

    if (layout.floating)
    {
        // Done after the conversion, so that a double too large for a float, infinite once
        // narrowed, is met here too.
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                silenceNonFinite (reinterpret_cast<float*> (destChannels[c]) + destOffset, frames);
        return;
    }
    // A sample's bits below its depth are padding, which a writer should leave clear; some do not.
    const int padding = 8 * layout.bytesPerSample - layout.bits;
    if (padding <= 0)
        return;
    // Counted from the top of the 32-bit int, not from the container: 20 bits in 3 bytes leave 4
    // bits of padding, and 32 - 20 = 12 gives the mask 0xFFFFF000. The return above keeps the
    // shift below 32 - 8 * bytesPerSample + padding + 1, so full-depth samples never get here.
    const auto keep = ~((1u << (32 - layout.bits)) - 1u);
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            for (int i = 0; i < frames; ++i)
                destChannels[c][destOffset + i] = (int) ((juce::uint32) destChannels[c][destOffset + i] & keep);
}

template <class Endianness>
void PcmSampleReader::convertFrom (int* const* destChannels, int numDestChannels, int destOffset,
                                   int frames) const noexcept
{
    using namespace juce;
    if (layout.floating && layout.bytesPerSample == 8)
    {
        // The framework has no 64-bit sample type: each double is rounded to the nearest float.
        const auto* source = block.data();
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            auto* dest = reinterpret_cast<float*> (destChannels[c]) + destOffset;
            // Channels the file does not have are cleared, or the caller would find old data in
            // them.
            if (c >= layout.channels)
            {
                std::fill (dest, dest + frames, 0.0f);
                continue;
            }
            for (int i = 0; i < frames; ++i)
            {
                // In stereo, frame 3 of channel 1 starts at 3 * 16 + 1 * 8 = byte 56.
                const auto* at = source + i * layout.bytesPerFrame + c * 8;
                const auto bits = std::is_same_v<Endianness, AudioData::BigEndian> ? ByteOrder::bigEndianInt64 (at)
                                                                                   : ByteOrder::littleEndianInt64 (at);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                dest[i] = (float) value;
            }
        }
        return;
    }
    // The rest as the framework's readers convert them (integers to the top of an int, which its
    // reader base scales to floats), so a file reads the same whichever reader read it.
    if (layout.floating)
        copyFrames<AudioData::Float32, AudioData::Float32, Endianness> (destChannels, numDestChannels, destOffset,
                                                                        frames);
    else if (layout.bytesPerSample == 1 && layout.signedBytes)
        copyFrames<AudioData::Int32, AudioData::Int8, Endianness> (destChannels, numDestChannels, destOffset, frames);
    else if (layout.bytesPerSample == 1)
        copyFrames<AudioData::Int32, AudioData::UInt8, Endianness> (destChannels, numDestChannels, destOffset, frames);
    else if (layout.bytesPerSample == 2)
        copyFrames<AudioData::Int32, AudioData::Int16, Endianness> (destChannels, numDestChannels, destOffset, frames);
    else if (layout.bytesPerSample == 3)
        copyFrames<AudioData::Int32, AudioData::Int24, Endianness> (destChannels, numDestChannels, destOffset, frames);
    else
        copyFrames<AudioData::Int32, AudioData::Int32, Endianness> (destChannels, numDestChannels, destOffset, frames);
}

// The helper skips null channels and clears those past the file's own. It steps through the source
// by channels times the sample size, so bytesPerFrame must equal that product.
template <class Dest, class Source, class Endianness>
void PcmSampleReader::copyFrames (int* const* destChannels, int numDestChannels, int destOffset,
                                  int frames) const noexcept
{
    ReadHelper<Dest, Source, Endianness>::read (destChannels, destOffset, numDestChannels, block.data(),
                                                layout.channels, frames);
}
} // namespace vlk::platform
