#pragma once

#include "WavHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace vlk::platform
{
// Reads the samples of a WAV file whose header was checked: integers of 1 to 4 bytes, each read
// as its whole container (unsigned in one byte, as WAV stores them), and 32 or 64-bit floats.
// Like the framework's readers of uncompressed files, it asks its stream for whole frames and
// fills what the file does not hold with silence. One thread at a time.
class WavSampleReader : public juce::AudioFormatReader
{
public:
    // Takes the stream, as the framework's readers do.
    WavSampleReader (juce::InputStream* stream, const WavHeader& header);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    void convert (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept;
    template <class Dest, class Source>
    void copyFrames (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept;

    juce::int64 dataStart;
    int bytesPerSample, bytesPerFrame;
    std::vector<char> block; // whole frames
};
} // namespace vlk::platform
