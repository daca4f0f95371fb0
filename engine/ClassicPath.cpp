#include "ClassicPath.h"

#include "dsp/PowerOfTwo.h"

#include <algorithm>

namespace vlk::engine
{
void ClassicPath::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    channels = std::clamp (numChannels, 1, 2);
    ringSize = dsp::nextPowerOfTwo ((int) std::lround (0.05 * sampleRate));
    mask = ringSize - 1;
    for (int c = 0; c < channels; ++c)
        ring[c].assign ((size_t) ringSize, 0.0f);
    spliceLength = std::max (1, (int) std::lround (0.002 * sampleRate));

    writePos = 0;
    readPos = oldReadPos = ringSize - latency;
    spliceRemaining = 0;
    lockedToUnity = true;
}
} // namespace vlk::engine
