/*
 * Turns interleaved WAV bytes into one buffer per channel. The constructor copies the layout from
 * the header and sizes a block of whole frames. readSamples seeks to the first wanted frame,
 * refills the block until the request is met and hands each fill to convert, which picks the
 * sample types by width and leaves all but 64-bit floats to copyFrames. Each fill overwrites the
 * block, so calls must not overlap.
 */
#include "WavSampleReader.h"

#include <cstring>

namespace vlk::platform
{
namespace
{
    constexpr int blockBytes = 16384;
}

// bytesPerFrame must be above zero, since it divides here. Rounding the block down to whole frames
// keeps a frame from straddling two fills: 6-byte frames give 2730 * 6 = 16380 bytes. A frame
// larger than blockBytes gets a block of exactly one frame.
WavSampleReader::WavSampleReader (juce::InputStream* stream, const WavHeader& header)
    : AudioFormatReader (stream, "WAV file")
    , dataStart (header.dataStart)
    , bytesPerSample (header.bytesPerSample)
    , bytesPerFrame (header.bytesPerFrame)
    , block ((size_t) std::max (bytesPerFrame, blockBytes / bytesPerFrame * bytesPerFrame))
{
    sampleRate = header.sampleRate;
    numChannels = (unsigned int) header.channels;
    // The declared depth can be less than the container: 12-bit samples report 12 here, yet
    // convert goes by their 2 bytes.
    bitsPerSample = (unsigned int) header.bits;
    usesFloatingPointData = header.floating;
    lengthInSamples = header.dataBytes / bytesPerFrame;
}

bool WavSampleReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes the part of the request past lengthInSamples and shortens numSamples to match, so a
    // request wholly past the end succeeds without touching the stream.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    input->setPosition (dataStart + startSampleInFile * bytesPerFrame);
    const int blockFrames = (int) block.size() / bytesPerFrame;
    while (numSamples > 0)
    {
        const int frames = std::min (blockFrames, numSamples);
        const int wanted = frames * bytesPerFrame;
        // A negative count from a failed read is taken as 0. Without the zeroing, convert would
        // pick up bytes left from an earlier fill.
        const int got = std::max (input->read (block.data(), wanted), 0);
        std::memset (block.data() + got, 0, (size_t) (wanted - got));
        convert (destChannels, numDestChannels, startOffsetInDestBuffer, frames);
        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }
    return true;
}

void WavSampleReader::convert (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept
{
    using namespace juce;
    const auto* source = block.data();
    if (usesFloatingPointData && bytesPerSample == 8)
    {
        // The framework has no 64-bit sample type: each double is rounded to the nearest float.
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            auto* dest = reinterpret_cast<float*> (destChannels[c]) + destOffset;
            for (int i = 0; i < frames; ++i)
            {
                // In stereo a frame is 16 bytes, so frame 2 of channel 1 starts at byte 40.
                const auto bits = ByteOrder::littleEndianInt64 (source + i * bytesPerFrame + c * 8);
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                dest[i] = (float) value;
            }
        }
        return;
    }
    // The rest as the framework's WAV reader converts them (integers to the top of an int, which
    // its reader base scales to floats), so a file reads the same whichever reader read it.
    if (usesFloatingPointData)
        copyFrames<AudioData::Float32, AudioData::Float32> (destChannels, numDestChannels, destOffset, frames);
    else if (bytesPerSample == 1)
        copyFrames<AudioData::Int32, AudioData::UInt8> (destChannels, numDestChannels, destOffset, frames);
    else if (bytesPerSample == 2)
        copyFrames<AudioData::Int32, AudioData::Int16> (destChannels, numDestChannels, destOffset, frames);
    else if (bytesPerSample == 3)
        copyFrames<AudioData::Int32, AudioData::Int24> (destChannels, numDestChannels, destOffset, frames);
    else
        copyFrames<AudioData::Int32, AudioData::Int32> (destChannels, numDestChannels, destOffset, frames);
}

template <class Dest, class Source>
void WavSampleReader::copyFrames (int* const* destChannels, int numDestChannels, int destOffset,
                                  int frames) const noexcept
{
    // The file's own channel count sets the step from frame to frame, even when fewer channels are
    // asked for.
    ReadHelper<Dest, Source, juce::AudioData::LittleEndian>::read (destChannels, destOffset, numDestChannels,
                                                                   block.data(), (int) numChannels, frames);
}
} // namespace vlk::platform
