#pragma once

#include "Canvas.h"

namespace vlk::art
{
// The voice glow: copper light spilling down from the screen's lower lip, at most about 0.17
// opaque, strongest through the middle of its upper part and gone by 72 % of the height,
// where the panel stops drawing it; below that a thin dark seam.
juce::Image drawGlow (int width, int height, std::uint32_t ditherSeed);
} // namespace vlk::art
