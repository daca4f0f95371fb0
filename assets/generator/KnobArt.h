#pragma once

#include "Canvas.h"

namespace vlk::art
{
// The black knurled knob with its copper needle, seen from the front in the studio light, on
// a square transparent image. The face is centred at (0.5, 0.48524) of the image and has a
// radius of 0.3301 of its width; outside 1.07 face radii there is only a faint shadow, as
// the panel's scale ticks start just beyond. The parts that do not turn (shadow, foot,
// chamfer, spun cap) are shaded once per size; every frame re-shades the knurl and needle.
class KnobArt
{
public:
    explicit KnobArt (int imageSize);

    // The knob with its needle turned `degrees` clockwise from straight up.
    juce::Image frame (float degrees, std::uint32_t ditherSeed) const;

private:
    // One sample of the knob; without `turning` the knurl and needle are left out.
    Rgba sample (float x, float y, float turn, bool turning) const;
    bool turnsWith (int x, int y, float turn) const;

    float centreX, centreY, radius;
    Canvas still;
};
} // namespace vlk::art
