#pragma once

#include "PcmLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace vlk::platform
{
// Reads the uncompressed samples of a file whose header was checked (WavHeader, AiffHeader):
// integers of 1 to 4 bytes, each read as its whole container with the bits below its depth
// cleared, and 32 or 64-bit floats, in either byte order. Its length is the frames the file
// holds when opened; a read that finds bytes gone since (the file cut while it is read) answers
// false, with silence in their place. One thread at a time.
class PcmSampleReader : public juce::AudioFormatReader
{
public:
    // Takes the stream, as the framework's readers do.
    PcmSampleReader (juce::InputStream* stream, const PcmLayout& layout, const juce::String& typeName);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    void convert (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept;
    template <class Endianness>
    void convertFrom (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept;
    template <class Dest, class Source, class Endianness>
    void copyFrames (int* const* destChannels, int numDestChannels, int destOffset, int frames) const noexcept;

    PcmLayout layout;
    std::vector<char> block; // whole frames
};
} // namespace vlk::platform
