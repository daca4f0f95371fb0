#pragma once

#include <juce_core/juce_core.h>

namespace vlk::platform
{
// How a file's uncompressed samples lie, as its checked header describes them: what WavHeader
// and AiffHeader hand to PcmSampleReader.
struct PcmLayout
{
    bool floating = false;
    bool bigEndian = false;
    // One-byte integers: AIFF stores them signed, WAV offset by half their range.
    bool signedBytes = false;
    int channels = 0;
    double sampleRate = 0.0;
    // The bits a sample holds: 12 in 2-byte containers, say; 32 or 64 for floats.
    int bits = 0;
    // One channel's sample: integers are read as this container, whatever their depth.
    int bytesPerSample = 0;
    int bytesPerFrame = 0;
    juce::int64 dataStart = 0;
    // The data's length as the header gives it, which may run past the file's end; -1 where the
    // header leaves it open (a streaming writer's placeholder), so the data runs to the file's end.
    juce::int64 dataBytes = -1;
    // The frames the header says the file holds, -1 where it says none.
    juce::int64 claimedFrames = -1;

    // The whole frames the data holds within `fileBytes`.
    juce::int64 framesWithin (juce::int64 fileBytes) const noexcept
    {
        auto bytes = std::max<juce::int64> (fileBytes - dataStart, 0);
        if (dataBytes >= 0)
            bytes = std::min (bytes, dataBytes);
        return bytes / bytesPerFrame;
    }
};
} // namespace vlk::platform
