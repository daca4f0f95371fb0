#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The film strips of the photographic knobs: one embedded image per knob position, decoded when
// first drawn and kept in two small caches that every editor of the process shares. Message
// thread only (the knobs' paint calls).
namespace vlk::hw::assets
{
namespace detail
{
    // The N most recently used frames of one strip. Each fetch counts one use; a frame not held
    // replaces the least recently used entry (the first of equals, so empty entries fill in order).
    template <int N> class StripCache
    {
    public:
        struct Entry
        {
            int frame = -1; // -1: empty
            juce::Image image;
            juce::uint32 lastUse = 0;
        };

        // The frame's image, made by `load` (int frame -> juce::Image) when not held. A null image
        // from `load` is returned as it is and changes no entry, so a later fetch tries again.
        template <typename Load> juce::Image fetch (int frame, Load&& load)
        {
            ++useCounter;
            for (auto& entry : entries)
                if (entry.frame == frame)
                {
                    entry.lastUse = useCounter;
                    return entry.image;
                }

            auto image = load (frame);
            if (! image.isValid())
                return {};

            auto* victim = &entries.front();
            for (auto& entry : entries)
                if (entry.lastUse < victim->lastUse)
                    victim = &entry;
            *victim = { frame, image, useCounter };
            return image;
        }

        const std::array<Entry, N>& getEntries() const noexcept { return entries; }
        juce::uint32 getUseCount() const noexcept { return useCounter; }

    private:
        std::array<Entry, N> entries;
        juce::uint32 useCounter = 0;
    };

    using HeroStripCache = StripCache<24>;
    using SmallStripCache = StripCache<16>;

    // The process-wide caches, made on first use and kept until the process exits.
    HeroStripCache& heroStrip();
    SmallStripCache& smallStrip();
} // namespace detail

// The frame of a knob at a position: proportion (0 minimum, 1 maximum) times the last frame
// (90 large, 60 small), rounded and kept within the strip; 0 for a proportion that is not a number.
int knobFrameNumber (bool hero, float proportion) noexcept;

// The decoded frame of the hero (large) or small strip at that proportion, through its cache; a
// null image when the frame is not embedded.
juce::Image knobFrame (bool hero, float proportion);
} // namespace vlk::hw::assets
