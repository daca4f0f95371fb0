// The screen's trace picture, kept frame by frame (scrolled, moved with the ruler's centre, its
// ends and the points held at the edges drawn again), against the same picture drawn whole, and
// against what each frame asks to repaint: a sung line with held notes, vibrato, a leap past the
// top of the ruler, doubled stretches, breaths and de-ess marks, on displays of one and two pixels
// a unit.
#include "editor/ScreenView.h"
#include "editor/TraceGeometry.h"
#include "plugin/PluginProcessor.h"
#include "ui/Pixels.h"
#include "ui/RepaintLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using vlk::ui::TracePoint;

// Point i of the line, 100 a second: notes of 0.6 s, the last 0.06 s of each a breath.
TracePoint sung (int i)
{
    static constexpr float notes[] = { 57.0f, 59.0f, 62.0f, 76.0f, 60.0f, 52.0f, 57.0f, 64.0f };
    const int within = i % 60;
    if (within >= 54)
        return {};
    const float base = notes[(size_t) (i / 60) % std::size (notes)];
    const float vibrato = within > 20 ? 0.4f * std::sin ((float) within * 0.6f) : 0.0f;
    const float corrected = base + 0.3f * vibrato;
    const auto doubled = (std::uint8_t) (within > 30 ? 1 : 0);
    return { base + vibrato + 0.15f, corrected, 0.0f, within > 46 ? -5.0f : 0.0f, 1, doubled };
}

// A line that turns at every point, up and down by 0.02 to 0.22 semitone (more every 0.3 s), so
// that its joins mitre out from barely to far above and below; a breath every 0.9 s.
TracePoint zigzag (int i)
{
    if (i % 90 >= 84)
        return {};
    const float amplitude = 0.02f + 0.2f * (float) ((i / 30) % 10) / 9.0f;
    const float corrected = 62.0f + (i % 2 == 0 ? amplitude : -amplitude);
    return { corrected + 0.05f, corrected, 0.0f, 0.0f, 1, (std::uint8_t) ((i / 45) % 2) };
}

struct Difference
{
    int largest = 0; // over the channels
    int pixels = 0;  // that differ at all
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int largest = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                            std::abs (p.getBlue() - q.getBlue()) });
            d.largest = std::max (d.largest, largest);
            d.pixels += largest > 0 ? 1 : 0;
        }
    return d;
}

class TraceCacheTest : public ::testing::TestWithParam<float>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    vlk::ui::TraceFeed feed;
    std::unique_ptr<vlk::hw::ScreenView> screen;
    int written = 0;
    TracePoint (*line) (int) = sung;

    void SetUp() override
    {
        vlk::hw::ScreenView::Providers providers;
        providers.hasProfile = [] { return false; };
        providers.profile = [] { return nullptr; };
        providers.reasoning = [] { return juce::StringArray(); };
        providers.isPresetTarget = [] { return false; };
        providers.legacyRevision = [] { return false; };
        screen = std::make_unique<vlk::hw::ScreenView> (processor.apvts, feed, providers);
        screen->setSize (1084, 441);
    }

    // One frame of 1/60 s: the points the audio thread wrote meanwhile, 100 a second.
    void frame (int index)
    {
        const int due = (index + 1) * 100 / 60;
        int at = feed.writeIndex.load();
        for (; written < due; ++written)
        {
            feed.points[(size_t) at] = line (written);
            at = (at + 1) % vlk::ui::TraceFeed::capacity;
        }
        feed.writeIndex.store (at);
        screen->advanceFrame (1000.0f / 60.0f);
    }

    juce::Image shot() const { return screen->createComponentSnapshot (screen->getLocalBounds(), true, GetParam()); }

    // From here on the screen sits shown in a parent that logs the repaints it asks for.
    vlk::test::RepaintLog& logRepaints()
    {
        auto* log = new vlk::test::RepaintLog (screen->getLocalBounds());
        parent.setSize (screen->getWidth(), screen->getHeight());
        parent.addAndMakeVisible (*screen);
        parent.setVisible (true);
        parent.setCachedComponentImage (log); // the parent owns it
        return *log;
    }

    juce::Component parent;
};
} // namespace

TEST_P (TraceCacheTest, TheKeptPictureIsThePictureDrawnWhole)
{
    shot(); // the frames draw at the display's scale
    int frames = 0;
    for (const int checkpoint : { 420, 470, 560, 700, 760, 1000 })
    {
        if (frames == 700)
            line = zigzag; // the joins at both ends now mitre
        for (; frames < checkpoint; ++frames)
            frame (frames);
        ASSERT_EQ (screen->getHistoryCount(), vlk::hw::ScreenView::kHistorySize);

        const auto kept = shot();
        screen->resized(); // drops the pictures: the next paint draws them whole
        const auto whole = shot();
        // Points placed a step at a time against all at once differ in the last bits of their
        // coordinates: a level or few here and there along the line, nothing more.
        const auto difference = compare (kept, whole);
        EXPECT_LE (difference.largest, 4) << "frame " << frames;
        EXPECT_LE (difference.pixels, kept.getWidth() * kept.getHeight() / 200) << "frame " << frames;
        if (checkpoint == 560)
            vlk::test::writePng (kept,
                                 vlk::test::pictureFile (GetParam() > 1.0f ? "trace-kept@2x.png" : "trace-kept.png"));
    }
}

// A frame repaints every pixel it changes, and little else: where the trace scrolls, where the
// ruler's centre lifts it and the points held at the edge are drawn again, where the compression
// dims the glow, around the leap; nothing near a whole screen.
TEST_P (TraceCacheTest, AFrameRepaintsEveryPixelItChangesAndLittleElse)
{
    auto& log = logRepaints();
    const auto screenArea = (juce::int64) screen->getWidth() * screen->getHeight();
    shot();
    int frames = 0;
    for (; frames < 390; ++frames)
        frame (frames);
    auto before = shot();
    log.take();
    const float scale = GetParam();
    for (; frames < 450; ++frames)
    {
        feed.compGrDb = -0.25f * (float) (frames % 24); // the glow dims and recovers
        frame (frames);
        const auto areas = log.take();
        const auto after = shot();
        int outside = 0, changed = 0, onTrace = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
            {
                if (after.getPixelAt (x, y) == before.getPixelAt (x, y))
                    continue;
                ++changed;
                const juce::Point<float> unit ((float) x / scale, (float) y / scale);
                onTrace += screen->getTraceArea().contains (unit) ? 1 : 0;
                outside += std::none_of (areas.begin(), areas.end(),
                                         [unit] (const juce::Rectangle<int>& a) { return a.toFloat().contains (unit); })
                               ? 1
                               : 0;
            }
        EXPECT_GT (onTrace, 0) << "frame " << frames << ": the line moves every frame";
        EXPECT_EQ (outside, 0) << "frame " << frames << ": of " << changed << " changed pixels";
        // Only where the line is: its narrow strips, a small share of the screen.
        juce::int64 repainted = 0;
        for (const auto& area : areas)
            repainted += (juce::int64) area.getWidth() * area.getHeight();
        EXPECT_LE (repainted, screenArea / 8) << "frame " << frames;
        before = after;
    }
}

INSTANTIATE_TEST_SUITE_P (Displays, TraceCacheTest, ::testing::Values (1.0f, 2.0f));

// The trace's geometry, which the painter draws by and the picture draws again by: a trace area
// 320 units high (20 a semitone, its middle at y = 212) around C4, the points half a unit right
// of their places. A point is held at an edge where its line or its de-ess mark would leave the
// area; only such points stay put while the ruler's centre moves the rest.
TEST (TraceGeometry, APointIsHeldWhereItsLineOrItsMarkWouldLeaveTheArea)
{
    const vlk::hw::TraceGeometry geometry { { 44.0f, 52.0f, 996.0f, 320.0f }, 640, 0.5f, 60.0f };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        TracePoint point;
        float lineY; // of the corrected line; NaN for none
        bool pinned;
    };
    const Case cases[] = {
        { "inside", { 62.1f, 62.0f, 0.0f, 0.0f, 1, 1 }, 172.0f, false },
        { "detected past the top", { 73.0f, 62.0f, 0.0f, 0.0f, 1, 0 }, 172.0f, true },
        { "corrected past the bottom", { 60.0f, 45.0f, 0.0f, 0.0f, 1, 0 }, 372.0f, true },
        { "a mark held under the top", { 67.5f, 67.5f, 0.0f, -6.0f, 1, 0 }, 62.0f, true },
        { "a mark free of the top", { 66.0f, 66.0f, 0.0f, -6.0f, 1, 0 }, 92.0f, false },
        { "a cut too light to mark", { 67.5f, 67.5f, 0.0f, -1.9f, 1, 0 }, 62.0f, false },
        { "a mark over a line past the bottom", { 0.0f, 40.0f, 0.0f, -6.0f, 1, 0 }, 372.0f, true },
        { "unvoiced past the top", { 80.0f, 80.0f, 0.0f, -6.0f, 0, 0 }, 52.0f, false },
        { "a correction that is not a number", { 62.0f, nan, 0.0f, -6.0f, 1, 0 }, nan, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (geometry.pinned (c.point), c.pinned);
        if (std::isnan (c.lineY))
            continue;
        EXPECT_FLOAT_EQ (geometry.y (c.point.correctedMidi), c.lineY);
        if (vlk::hw::TraceGeometry::marked (c.point))
        {
            EXPECT_FLOAT_EQ (geometry.markY (c.point.correctedMidi), std::max (c.lineY - 9.0f, 55.0f));
        }

        // A semitone more of centre lowers a free line by a semitone; a held one stays on its edge.
        auto lower = geometry;
        lower.centre += 1.0f;
        const bool held = geometry.beyond (c.point.correctedMidi);
        EXPECT_FLOAT_EQ (lower.y (c.point.correctedMidi), held ? c.lineY : std::min (c.lineY + 20.0f, 372.0f));
    }

    // Too few points draw no trace, so nothing of it is held.
    auto few = geometry;
    few.points = vlk::hw::TraceGeometry::kFewestPoints - 1;
    EXPECT_FALSE (few.pinned (cases[1].point));

    // The oldest point at the area's left edge, the newest at its right, both half a unit over;
    // the points across a stretch are those placed in it and one more each side.
    EXPECT_FLOAT_EQ (geometry.x (0), 44.5f);
    EXPECT_FLOAT_EQ (geometry.x (639), 1040.5f);
    const auto run = geometry.pointsAcross (geometry.x (100) + 0.1f, geometry.x (200) - 0.1f);
    EXPECT_EQ (run.first, 100);
    EXPECT_EQ (run.last, 200);
    const auto all = geometry.pointsAcross (-1000.0f, 5000.0f);
    EXPECT_EQ (all.first, 0);
    EXPECT_EQ (all.last, 639);
}
