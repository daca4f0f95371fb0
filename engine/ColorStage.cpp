#include "ColorStage.h"

#include <algorithm>

namespace vlk::engine
{
void ColorStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
}

void ColorStage::process (float* const*, int) {}
} // namespace vlk::engine
