#include "DoubleStage.h"

#include <algorithm>

namespace vlk::engine
{
void DoubleStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    out = {};
}

void DoubleStage::process (float* const*, int) {}
} // namespace vlk::engine
