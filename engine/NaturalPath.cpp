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
    activeGrains = 0;
    wetFade = 0.0f;
}
void NaturalPath::idleRun (const float* const* x, int n) noexcept
{
    if (n <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            ring[c][(size_t) ((sampleClock + i) & mask)] = x[c][i];
    stopResynthesis();
    sampleClock += n;
}
} // namespace vlk::engine
