#include "SpaceStage.h"

#include <algorithm>

namespace vlk::engine
{
void SpaceStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    hostBpm = 120.0f;
    out = {};
}

void SpaceStage::process (float* const*, int) {}
} // namespace vlk::engine
