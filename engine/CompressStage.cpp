#include "CompressStage.h"

#include <algorithm>

namespace vlk::engine
{
void CompressStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    out = {};
}

void CompressStage::process (float* const*, int) {}
} // namespace vlk::engine
