#pragma once

#include "PcmLayout.h"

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
        notWave, // no RIFF/RF64 WAVE signature: some other format's file
        refused, // a WAVE file whose samples cannot be read right; `refusal` says why
        vorbis,  // Ogg Vorbis pages inside the WAVE file, for the Ogg reader
        samples  // integer or float samples, fully described below
    };

    Kind kind = Kind::notWave;
    // Why the file is refused, to follow its name: "has no data chunk (cut inside its header?)".
    juce::String refusal;

    // The samples, for Kind::samples.
    PcmLayout layout;

    // Walks the chunks from the stream's start; leaves the stream anywhere.
    static WavHeader read (juce::InputStream& stream);
};
} // namespace vlk::platform
