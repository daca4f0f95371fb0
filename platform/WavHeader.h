#pragma once

#include <juce_core/juce_core.h>

namespace vlk::platform
{
// What the header of a RIFF or RF64 WAVE file says about its samples, checked against itself:
// the fmt chunk (format tag, also behind WAVE_FORMAT_EXTENSIBLE, channels, frame size, bits) and
// where the data chunk starts. A header that would be read wrong is refused here, with a reason,
// rather than read as noise or silence.
struct WavHeader
{
    enum class Kind
    {
        notWave,      // no RIFF/RF64 WAVE signature: some other format's file
        refused,      // a WAVE file whose samples cannot be read right; `refusal` says why
        anotherCodec, // compressed samples that the framework's WAV format hands to another reader
        samples       // integer or float samples, fully described below
    };

    Kind kind = Kind::notWave;
    // Why the file is refused, to follow its name: "has no data chunk (cut inside its header?)".
    juce::String refusal;

    bool floating = false;
    int channels = 0;
    double sampleRate = 0.0;
    // The fmt chunk's bits a sample: the depth of plain integers (12 in 2-byte frames, say), the
    // container of extensible ones, 32 or 64 for floats.
    int bits = 0;
    // One channel's sample: integers are read as this container, whatever their depth.
    int bytesPerSample = 0;
    int bytesPerFrame = 0;
    juce::int64 dataStart = 0;
    // As the header claims it: it may run past the file's end.
    juce::int64 dataBytes = 0;

    // Walks the chunks from the stream's start; leaves the stream anywhere.
    static WavHeader read (juce::InputStream& stream);
};
} // namespace vlk::platform
