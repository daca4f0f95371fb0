#pragma once

#include "PcmLayout.h"

namespace vlk::platform
{
// What the header of an AIFF or AIFC file says about its samples, checked against itself: the
// COMM chunk (channels, frames, bits, rate, and an AIFC file's sample encoding) and where the
// SSND chunk's samples start. A header that would be read wrong is refused here, with a reason,
// rather than read as noise or silence.
struct AiffHeader
{
    enum class Kind
    {
        notAiff, // no FORM AIFF or AIFC signature: some other format's file
        refused, // an AIFF file whose samples cannot be read right; `refusal` says why
        samples  // integer or float samples, fully described by `layout`
    };

    Kind kind = Kind::notAiff;
    // Why the file is refused, to follow its name: "has no SSND chunk (cut inside its header?)".
    juce::String refusal;
    PcmLayout layout;

    // Walks the chunks from the stream's start; leaves the stream anywhere.
    static AiffHeader read (juce::InputStream& stream);
};
} // namespace vlk::platform
