#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace vlk::platform
{
// A reader of compressed audio. Its header's length is a hint (a stream cut short, a lying
// header, a frame count the encoder never wrote): how many frames the file holds is known only
// once every packet is decoded, which the opener has countFrames do before anyone reads. Past
// that, lengthInSamples is the true count. One thread at a time.
class DecodingReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    // Decodes the whole file, counting the frames it yields (damaged packets are skipped), and
    // sets lengthInSamples to the count; false when `cancel` answered true first, which it is
    // asked between stretches of decoding. Reading then starts again at the beginning.
    bool countFrames (const std::function<bool()>& cancel);

    // The frames the header says the file holds, -1 where it says none or only estimates them.
    juce::int64 claimedFrames = -1;
    // How far a whole file's count may lie from its claim: the codec's delay and padding.
    juce::int64 claimSlack = 0;
    // Set when the file cannot be read right, to follow its name ("has a FLAC header of 8 bits
    // a sample, while its frames hold 16").
    juce::String refusal;

protected:
    // Makes the decoder start again at the file's beginning, as it was first opened.
    virtual bool rewind() = 0;
    // Decodes the next stretch and drops it: its frames, 0 at the end.
    virtual juce::int64 skipAhead() = 0;
};
} // namespace vlk::platform
