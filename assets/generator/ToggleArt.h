#pragma once

#include "Canvas.h"

namespace vlk::art
{
// A chrome bat-lever toggle switch seen from the front: hex nut on a brushed washer, the
// lever thrown up or down, on a square transparent image.
juce::Image drawToggle (int imageSize, bool up, std::uint32_t ditherSeed);
} // namespace vlk::art
