#pragma once

#include "DecodingReader.h"

#include <memory>

namespace vlk::platform
{
// Reads Ogg Vorbis through libvorbisfile, as the framework's reader does and to the same bits,
// but stops where the decoded audio ends, whatever the last page's position claims, and goes on
// past a damaged page. Finds the first Ogg page on its own, so it also reads the Vorbis pages a
// WAVE file may carry.
class VorbisReader : public DecodingReader
{
public:
    // Null when the stream holds no Vorbis audio; the stream is then left to the caller.
    static std::unique_ptr<VorbisReader> open (juce::InputStream* stream);
    ~VorbisReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    juce::int64 position = 0; // the next frame the decoder yields

    explicit VorbisReader (juce::InputStream* stream);
    bool rewind() override;
    juce::int64 skipAhead() override;
    bool start();
    // Up to `frames` frames at the decoder's position into `dest` (null: skipped); 0 at the end.
    int decode (float* const* dest, int numDest, int offset, int frames);
};
} // namespace vlk::platform
