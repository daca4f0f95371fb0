#include "NaturalPath.h"

#include "dsp/PowerOfTwo.h"

namespace vlk::engine
{
void NaturalPath::prepare (double sampleRate, int numChannels, int latencySamples)
{
    channels = std::clamp (numChannels, 1, 2);
    delay = latencySamples;
    ringSize = dsp::nextPowerOfTwo (6 * delay);
    mask = ringSize - 1;
    for (int c = 0; c < channels; ++c)
        ring[c].assign ((size_t) ringSize, 0.0f);
    wetFadeStep = (float) (1.0 / (0.005 * sampleRate));

    sampleClock = 0;
    nextMark = 0.0;
    lastSource = -1.0;
    sourceAdvance = 0.0;
    for (auto& g : grains)
        g.active = false;
    activeGrains = 0;
    wetFade = 0.0f;
}
} // namespace vlk::engine
