#include "DecodingReader.h"

namespace vlk::platform
{
namespace
{
    // Frames decoded between two questions to `cancel`.
    constexpr juce::int64 kCountStep = 65536;
} // namespace

bool DecodingReader::countFrames (const std::function<bool()>& cancel)
{
    juce::int64 count = 0, asked = 0;
    for (bool more = rewind(); more;)
    {
        if (count >= asked)
        {
            if (cancel && cancel())
                return false;
            asked = count + kCountStep;
        }
        const auto frames = skipAhead();
        count += frames;
        more = frames > 0;
    }
    lengthInSamples = count;
    if (! rewind())
    {
        lengthInSamples = 0;
        refusal = "could not be read again from its start";
    }
    return true;
}
} // namespace vlk::platform
