#include "KnobFrames.h"

#include "VelkorAssets.h"

#include <cmath>
#include <cstdio>

namespace vlk::hw::assets
{
namespace
{
    constexpr int kHeroLastFrame = 90;
    constexpr int kSmallLastFrame = 60;

    // Debug builds count live images and complain about those still alive when the counters go
    // at exit. One image made before a cache makes the counters first, so they outlive it.
    template <typename Cache> Cache& processWide()
    {
        static const juce::Image counterFirst (juce::Image::ARGB, 1, 1, false);
        static Cache cache;
        return cache;
    }

    juce::Image decodeFrame (bool hero, int frame)
    {
        char name[32];
        if (hero)
            std::snprintf (name, sizeof (name), "knob_hero_%03d_png", frame);
        else
            std::snprintf (name, sizeof (name), "knob_small_%03d_png", frame);
        int size = 0;
        const auto* bytes = VelkorAssets::getNamedResource (name, size);
        if (bytes == nullptr || size <= 0)
            return {};
        return juce::ImageFileFormat::loadFrom (bytes, (size_t) size);
    }
} // namespace

namespace detail
{
    HeroStripCache& heroStrip()
    {
        return processWide<HeroStripCache>();
    }

    SmallStripCache& smallStrip()
    {
        return processWide<SmallStripCache>();
    }
} // namespace detail

int knobFrameNumber (bool hero, float proportion) noexcept
{
    const int last = hero ? kHeroLastFrame : kSmallLastFrame;
    if (std::isnan (proportion))
        return 0;
    return (int) std::lround (juce::jlimit (0.0f, (float) last, proportion * (float) last));
}

juce::Image knobFrame (bool hero, float proportion)
{
    const int frame = knobFrameNumber (hero, proportion);
    if (hero)
        return detail::heroStrip().fetch (frame, [] (int f) { return decodeFrame (true, f); });
    return detail::smallStrip().fetch (frame, [] (int f) { return decodeFrame (false, f); });
}
} // namespace vlk::hw::assets
