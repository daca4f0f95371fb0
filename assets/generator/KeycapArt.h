#pragma once

#include "Canvas.h"

namespace vlk::art
{
// A wide black keycap seen from the front, on a transparent image about twice its width: the
// cap is 0.4967 of the image wide and centred at (0.5, 0.4545) of the image, which is where
// the panel's buttons place it. Its face stays dark in every state so that light lettering
// reads on it.
class KeycapArt
{
public:
    enum class State
    {
        up,
        down, // pressed: the cap sits lower in its travel and casts less shadow
        lit   // latched on: down, with copper light glowing through the cap
    };

    KeycapArt (int imageWidth, int imageHeight, float capHeight);

    juce::Image draw (State state, std::uint32_t ditherSeed) const;

private:
    int width, height;
    float centreX, centreY, halfWidth, halfHeight;
};
} // namespace vlk::art
