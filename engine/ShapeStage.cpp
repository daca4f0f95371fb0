#include "ShapeStage.h"

#include <algorithm>

namespace vlk::engine
{
void ShapeStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    out = {};
}

void ShapeStage::process (float* const*, int) {}
} // namespace vlk::engine
