// The knobs' film-strip frames: which frame a position shows, and the caches that decode each
// frame once and keep the most recently drawn ones.
#include "editor/KnobFrames.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

namespace
{
using vlk::hw::assets::knobFrame;
using vlk::hw::assets::knobFrameNumber;
using vlk::hw::assets::detail::StripCache;

// A cache over a strip whose frames are one-pixel images, counting what it loads.
struct CountingStrip
{
    juce::Image fetch (int frame)
    {
        return cache.fetch (frame,
                            [this] (int f)
                            {
                                loads.push_back (f);
                                if (missing.count (f) != 0)
                                    return juce::Image();
                                return juce::Image (juce::Image::ARGB, 1, 1, true);
                            });
    }

    std::set<int> held() const
    {
        std::set<int> frames;
        for (const auto& entry : cache.getEntries())
            if (entry.frame >= 0)
                frames.insert (entry.frame);
        return frames;
    }

    StripCache<24> cache;
    std::vector<int> loads;
    std::set<int> missing;
};

std::set<int> range (int first, int last)
{
    std::set<int> frames;
    for (int f = first; f <= last; ++f)
        frames.insert (f);
    return frames;
}
} // namespace

TEST (KnobFrames, APositionShowsTheNearestFrame)
{
    struct Case
    {
        float proportion;
        int hero, small;
    };
    const Case cases[] {
        { 0.0f, 0, 0 },          { 0.5f, 45, 30 },
        { 1.0f, 90, 60 },        { 0.25f, 23, 15 }, // 22.5 and 15
        { 0.0167f, 2, 1 },       { 1.5f, 90, 60 },
        { -0.2f, 0, 0 },         { std::numeric_limits<float>::quiet_NaN(), 0, 0 },
        { 1.0f / 3.0f, 30, 20 }, { std::numeric_limits<float>::infinity(), 90, 60 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (knobFrameNumber (true, c.proportion), c.hero) << c.proportion;
        EXPECT_EQ (knobFrameNumber (false, c.proportion), c.small) << c.proportion;
    }
}

// Thirty different frames through a 24-entry cache: the first six, used least recently, go.
// A frame used again moves to the back of the queue; turning back and forth over frames the
// cache holds decodes nothing.
TEST (KnobFrames, TheLeastRecentlyUsedFramesMakeRoom)
{
    CountingStrip strip;
    for (int f = 0; f < 30; ++f)
        strip.fetch (f);
    EXPECT_EQ (strip.loads.size(), 30u);
    EXPECT_EQ (strip.held(), range (6, 29));

    strip.fetch (6); // held: now the most recently used
    EXPECT_EQ (strip.loads.size(), 30u);
    strip.fetch (0);
    EXPECT_EQ (strip.held().count (6), 1u);
    EXPECT_EQ (strip.held().count (7), 0u) << "frame 7 was the least recently used";

    strip.loads.clear();
    for (int sweep = 0; sweep < 5; ++sweep)
        for (int f = 10; f < 30; ++f)
            strip.fetch (sweep % 2 == 0 ? f : 39 - f);
    EXPECT_TRUE (strip.loads.empty()) << "held frames are never decoded again";
    EXPECT_EQ (strip.cache.getUseCount(), 132u);
}

// Empty entries fill in order, and a frame the strip lacks changes nothing: the next paint asks again.
TEST (KnobFrames, AMissingFrameLeavesTheCacheAsItWas)
{
    CountingStrip strip;
    strip.missing = { 5 };
    strip.fetch (3);
    strip.fetch (4);
    EXPECT_FALSE (strip.fetch (5).isValid());
    EXPECT_FALSE (strip.fetch (5).isValid());
    EXPECT_EQ (strip.loads, (std::vector<int> { 3, 4, 5, 5 }));
    EXPECT_EQ (strip.cache.getEntries()[0].frame, 3);
    EXPECT_EQ (strip.cache.getEntries()[1].frame, 4);
    EXPECT_EQ (strip.cache.getEntries()[2].frame, -1);
    EXPECT_EQ (strip.cache.getUseCount(), 4u);

    strip.missing.clear();
    EXPECT_TRUE (strip.fetch (5).isValid());
    EXPECT_EQ (strip.cache.getEntries()[2].frame, 5);
    EXPECT_EQ (strip.cache.getEntries()[2].lastUse, 5u);
}

// The process-wide caches decode the embedded strips once and hand every caller the same image.
TEST (KnobFrames, TheSharedCachesDecodeEachFrameOnce)
{
    const auto hero = knobFrame (true, 0.5f);
    ASSERT_TRUE (hero.isValid());
    EXPECT_EQ (hero.getWidth(), 512);
    EXPECT_EQ (hero.getHeight(), 512);
    EXPECT_EQ (knobFrame (true, 0.501f).getPixelData(), hero.getPixelData()) << "the same frame, not decoded again";
    EXPECT_NE (knobFrame (true, 0.52f).getPixelData(), hero.getPixelData());

    const auto small = knobFrame (false, 0.5f);
    ASSERT_TRUE (small.isValid());
    EXPECT_EQ (small.getWidth(), 384);
    EXPECT_EQ (knobFrame (false, 0.5f).getPixelData(), small.getPixelData());

    const auto& heroEntries = vlk::hw::assets::detail::heroStrip().getEntries();
    const auto& smallEntries = vlk::hw::assets::detail::smallStrip().getEntries();
    EXPECT_EQ (heroEntries.size(), 24u);
    EXPECT_EQ (smallEntries.size(), 16u);
    for (int f = 0; f <= 90; ++f)
        EXPECT_TRUE (knobFrame (true, (float) f / 90.0f).isValid()) << f;
    for (const auto& entry : heroEntries)
        EXPECT_GE (entry.frame, 90 - 23) << "the 24 frames drawn last";
}
