#pragma once

#include "Canvas.h"

namespace vlk::art
{
// The reference lamp: a faceted copper jewel in a brushed silver ring, centred on a square
// transparent image, the ring 0.615 of the image wide. Lit, the jewel glows orange from
// inside and throws a soft halo round the ring.
juce::Image drawJewel (int imageSize, bool lit, std::uint32_t ditherSeed);
} // namespace vlk::art
