#include "LevelStage.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
void LevelStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    out = {};
}

void LevelStage::process (float* const* ch, int numSamples)
{
    // The chain's last guard: nothing non-finite or absurdly loud reaches the output.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = ch[c][i];
            ch[c][i] = std::isfinite (x) ? std::clamp (x, -10000.0f, 10000.0f) : 0.0f;
        }
}
} // namespace vlk::engine
