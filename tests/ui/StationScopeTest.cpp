/*
 * Writes meter values by hand into the processor's trace feed and checks what the station scope
 * makes of them: history rings, repaint decisions, caption and label text, and painted pixels.
 * Feed values reach the rings through pushSample, so a test selects a station, sets the feed,
 * pushes, and then reads or paints. Some tests build further scopes on the same feed. The effects
 * level lives outside the fixture and is put back after each test. The last test asserts nothing
 * and writes pictures.
 */
#include "editor/StationScope.h"
#include "Pixels.h"
#include "WidgetHarness.h"
#include "editor/PanelPalette.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using vlk::hw::StationScope;

using namespace widgets::stations;

// The scope at the size the screen gives it when the station panel is fully open.
class StationScopeTest : public ::testing::Test
{
protected:
    StationScopeTest() { scope.setBounds (0, 0, 286, 223); }
    // The effects level outlives the fixture, so a test that lowers it to 0 would otherwise change
    // how later tests paint.
    ~StationScopeTest() override { vlk::hw::effectsLevelStore() = 1.0f; }

    // The instrument rectangle and label line of a 286 x 223 scope.
    static constexpr float ix = 14.0f, iy = 26.0f, iw = 258.0f, ih = 173.0f;

    // Drives the feed frame by frame and pushes each frame into the scope.
    template <typename Feed> void run (int frames, Feed&& setFeed)
    {
        for (int f = 0; f < frames; ++f)
        {
            setFeed (f);
            scope.pushSample();
        }
    }

    // The value is in the parameter's own units or a choice index, such as 2.4 for revDecay or 2
    // for satType, not a 0 to 1 position.
    void set (const juce::String& id, float plain) { widgets::setPlain (processor.apvts, id, plain); }

    // Members are built in this order and destroyed in reverse: JUCE must be up before the
    // processor exists and until it is gone, and the scope is built on the processor's state and
    // feed.
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    vlk::ui::TraceFeed& feed = processor.traceFeed;
    StationScope scope { processor.apvts, processor.traceFeed };
    widgets::RepaintCounter& repaints = widgets::RepaintCounter::attach (scope);
};

bool allEqual (const std::array<float, StationScope::kHistoryLength>& ring, float value)
{
    return std::all_of (ring.begin(), ring.end(), [value] (float v) { return v == value; });
}

TEST_F (StationScopeTest, AStationChangeRefillsBothRingsFromTheFirstPair)
{
    scope.setStation (COMP);
    // COMP puts the FET reduction in ring A and the opto reduction in ring B.
    feed.fetGrDb = -4.2f;
    feed.optoGrDb = -1.0f;
    scope.pushSample();
    EXPECT_TRUE (allEqual (scope.ringA(), -4.2f));
    EXPECT_TRUE (allEqual (scope.ringB(), -1.0f));

    // The second push adds a single sample. Slot 0 still holds the refill value, so the newest
    // sample is not at index 0.
    feed.fetGrDb = -5.0f;
    scope.pushSample();
    EXPECT_EQ (scope.newestA(), -5.0f);
    EXPECT_EQ (scope.ringA()[0], -4.2f);

    // Reselecting COMP keeps the history; another station starts over from its first sample.
    const auto before = scope.ringA();
    scope.setStation (COMP);
    EXPECT_EQ (scope.ringA(), before);
    scope.setStation (LEVEL);
    // The switch itself clears the ring to 0, before any LEVEL sample arrives.
    EXPECT_TRUE (allEqual (scope.ringA(), 0.0f));
    feed.riderDb = 1.5f;
    scope.pushSample();
    EXPECT_TRUE (allEqual (scope.ringA(), 1.5f));
    EXPECT_TRUE (allEqual (scope.ringB(), 0.0f));

    // Hidden (PLAY view), the scope takes nothing and resumes where it stopped.
    scope.setVisible (false);
    feed.riderDb = -3.0f;
    EXPECT_FALSE (scope.pushSample());
    EXPECT_EQ (scope.newestA(), 1.5f);
}

TEST_F (StationScopeTest, RepaintsFollowTheAccumulatedChange)
{
    // TUNE counts cents: 1 cent a frame passes 1.5 every second frame, 0.5 cent a frame every
    // fourth (a sum of exactly 1.5 does not pass).
    struct Case
    {
        int station;
        float step;
        std::vector<int> repaintFrames;
    };
    // Change adds up until it passes the station's threshold, then the sum starts again from 0.
    // With TUNE at 0.5 the sums run 0.5, 1.0, 1.5, 2.0, so frame 4 paints. For LEVEL 0.1 dB is not
    // enough and 0.2 dB is. The step from the cleared 0 to the first sample counts too, or TUNE at
    // 1 cent would first paint at frame 3.
    const Case cases[] = {
        { TUNE, 1.0f, { 2, 4, 6, 8, 10, 12 } },
        { TUNE, 0.5f, { 4, 8, 12 } },
        { LEVEL, 0.1f, { 2, 4, 6, 8, 10, 12 } },
        { LEVEL, 0.2f, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } },
        { TUNE, 0.0f, {} }, // a steady feed costs no paints
    };
    for (const auto& c : cases)
    {
        // A new scope for each case, so no leftover sum from the case before shifts its frames.
        StationScope fresh (processor.apvts, processor.traceFeed);
        auto& counter = widgets::RepaintCounter::attach (fresh);
        fresh.setStation (c.station);
        // Discards whatever the station switch asked for, leaving only the repaints due to
        // samples.
        counter.count = 0;
        // An unvoiced TUNE frame shows no pull, so the ramp below needs voiced set.
        feed.voiced = 1;
        std::vector<int> frames;
        for (int f = 1; f <= 12; ++f)
        {
            feed.cents = c.step * (float) f;
            feed.riderDb = c.step * (float) f;
            if (fresh.pushSample())
                frames.push_back (f);
        }
        EXPECT_EQ (frames, c.repaintFrames) << c.station << " step " << c.step;
        EXPECT_EQ (counter.count, (int) c.repaintFrames.size());
    }
}

TEST_F (StationScopeTest, CaptionReadouts)
{
    struct Case
    {
        int station;
        std::function<void (vlk::ui::TraceFeed&)> setFeed;
        const char* readout;
    };
    // Gains are shown in dB with a floor of -60, which a gain of 0 and a NaN both reach. COLOR is
    // held to 0 to 100 %. LEVEL shows a plus for positive values, but the sign goes by the rounded
    // figure: 0.04 and -0.02 both read 0.0 DB without one.
    const Case cases[] = {
        { IN, [] (auto&) {}, "0.0 DB" }, // gains of 1: no reduction
        { IN,
          [] (auto& f)
          {
              // The smaller gain alone sets the readout: 20 log10 (0.5) is -6.0 dB, whereas the
              // product 0.45 would read -6.9 DB.
              f.gateGain = 0.5f;
              f.breathGain = 0.9f;
          },
          "-6.0 DB" },
        { IN, [] (auto& f) { f.gateGain = 0.0f; }, "-60.0 DB" },
        { TUNE,
          [] (auto& f)
          {
              f.voiced = 1;
              f.cents = -12.6f;
          },
          "-13 CT" },
        { TUNE,
          [] (auto& f)
          {
              // A positive half rounds up: 2.5 becomes 3, where rounding to even would give 2.
              f.voiced = 1;
              f.cents = 2.5f;
          },
          "3 CT" },
        { TUNE,
          [] (auto& f)
          {
              f.voiced = 0;
              f.cents = -12.6f;
          },
          "0 CT" }, // unvoiced: no pull shown
        { SHAPE,
          [] (auto& f)
          {
              // The deeper of the two cuts is shown, not their sum, which would be -5.5 DB.
              f.deHarshMinDb = -2.0f;
              f.deEssDb = -3.5f;
          },
          "-3.5 DB" },
        { COMP,
          [] (auto& f)
          {
              // Here the two reductions add: -4.2 + -1.0 = -5.2.
              f.fetGrDb = -4.2f;
              f.optoGrDb = -1.0f;
          },
          "-5.2 DB" },
        { COLOR, [] (auto& f) { f.colour = -0.1f; }, "0 %" },
        { COLOR, [] (auto& f) { f.colour = 1.3f; }, "100 %" },
        { COLOR, [] (auto& f) { f.colour = 0.424f; }, "42 %" },
        { DOUBLE, [] (auto& f) { f.doubleWet = 0.0f; }, "-60.0 DB" },
        { SPACE, [] (auto& f) { f.spaceWet = 0.1f; }, "-20.0 DB" },
        { LEVEL, [] (auto& f) { f.riderDb = 1.24f; }, "+1.2 DB" },
        { LEVEL, [] (auto& f) { f.riderDb = -0.02f; }, "0.0 DB" },
        { LEVEL, [] (auto& f) { f.riderDb = 0.04f; }, "0.0 DB" },
        { LEVEL, [] (auto& f) { f.riderDb = -2.36f; }, "-2.4 DB" },
        { SPACE, [] (auto& f) { f.spaceWet = std::numeric_limits<float>::quiet_NaN(); }, "-60.0 DB" },
    };
    for (const auto& c : cases)
    {
        vlk::ui::TraceFeed& f = feed;
        // The IN cases lower these two, so they return to 1 each time. Other fields keep what
        // earlier cases wrote, and each case sets the ones its station reads.
        f.gateGain = 1.0f;
        f.breathGain = 1.0f;
        c.setFeed (f);
        scope.setStation (c.station);
        scope.pushSample();
        EXPECT_EQ (scope.readoutText(), juce::String (c.readout)) << c.station << " " << c.readout;
        scope.setStation (-1); // so the next case starts with a refill
    }
    EXPECT_EQ (scope.readoutText(), juce::String());
}

TEST_F (StationScopeTest, InstrumentLabelsByteForByte)
{
    feed.fetGrDb = -4.2f;
    feed.optoGrDb = -1.0f;
    feed.riderDb = 1.2f;
    feed.voiced = 1;
    feed.cents = -12.6f;
    feed.gateGain = 0.5f;
    feed.doubleWet = 0.1f;
    feed.spaceWet = 0.0f;
    feed.deEssDb = -3.0f;
    // The label takes the deepest cut among the de-esser and the bands: -4.5 in this band beats
    // the de-esser's -3.0.
    feed.deHarshDb[2] = -4.5f;
    set ("dblVoices", 1.0f);
    set ("revDecay", 2.4f);
    // The label drops the fraction instead of rounding, so 65.7 reads 65 MS.
    set ("revPreDelay", 65.7f);

    const std::pair<int, const char*> cases[] = {
        { IN, "GATE -6.0 DB" },
        { TUNE, "-13 CT PULL" },
        { SHAPE, "CUT -4.5 DB" },
        { COMP, "FET -4.2   OPTO -1.0 DB" },
        { COLOR, "TUBE SIGNATURE" },
        { DOUBLE, "4 VOICES   WET -20.0 DB" },
        { SPACE, "WET -60.0 DB   2.4 S   PRE 65 MS" },
        { LEVEL, "RIDE 1.2 DB   RANGE 6 DB" },
    };
    for (const auto& [station, label] : cases)
    {
        scope.setStation (station);
        scope.pushSample();
        EXPECT_EQ (scope.instrumentLabel(), juce::String::fromUTF8 (label)) << station;
    }

    set ("satType", 2.0f);
    scope.setStation (COLOR);
    EXPECT_EQ (scope.instrumentLabel(), "PRESENT SIGNATURE");
    set ("satType", 0.0f);
    // The name follows satType without another push or station change.
    EXPECT_EQ (scope.instrumentLabel(), "TAPE SIGNATURE");
    set ("riderRange", 0.0f); // the trace spans at least 1 dB each way
    scope.setStation (LEVEL);
    scope.pushSample();
    EXPECT_EQ (scope.instrumentLabel(), "RIDE 1.2 DB   RANGE 1 DB");
    // Both must go to 0, since either one alone would still be shown as the cut.
    feed.deEssDb = 0.0f;
    feed.deHarshDb[2] = 0.0f;
    scope.setStation (SHAPE);
    EXPECT_EQ (scope.instrumentLabel(), "CUT 0.0 DB");
}

TEST_F (StationScopeTest, WithoutSettingsTheInstrumentsUseTheirDefaults)
{
    // The parameter state is the bare processor's but the feed is the fixture's, so samples still
    // arrive while the settings fall back to defaults such as a 1.6 s decay and two voices.
    widgets::BareProcessor bare;
    StationScope plain (bare.apvts, processor.traceFeed);
    widgets::RepaintCounter::attach (plain);
    plain.setBounds (0, 0, 286, 223);
    feed.spaceWet = 0.0f;
    feed.doubleWet = 1.0f;
    const std::pair<int, const char*> cases[] = {
        { SPACE, "WET -60.0 DB   1.6 S   PRE 40 MS" },
        { DOUBLE, "2 VOICES   WET 0.0 DB" },
        { COLOR, "TUBE SIGNATURE" },
        { LEVEL, "RIDE 0.0 DB   RANGE 6 DB" },
    };
    for (const auto& [station, label] : cases)
    {
        plain.setStation (station);
        plain.pushSample();
        EXPECT_EQ (plain.instrumentLabel(), label);
        EXPECT_FALSE (widgets::paintOnGlass (plain, 1.0f).isNull());
    }
}

TEST_F (StationScopeTest, HarmonicSignatures)
{
    const auto rest = StationScope::harmonicLevels (1, 0.0f); // drive floor 0.05
    // A drive of 0 is raised to 0.05, and the tube's H2, at index 0, is then 0.05 to the power
    // 0.9, about 0.0675. Scaled by 0.25 at rest that is 0.017, below the 0.02 a bar needs.
    EXPECT_NEAR (rest[0], std::pow (0.05f, 0.9f), 1e-6f);
    EXPECT_LT (rest[0] * 0.25f, 0.02f); // at rest the tube's H2 stays under the bar threshold
    EXPECT_NEAR (rest[0] * 1.0f, 0.0675f, 0.001f);

    // Levels run from H2 to H6 at full drive. Type 0, tape, peaks at H3 and H5; type 1, tube, at
    // H2, H4 and H6.
    const std::pair<int, std::array<float, 5>> full[] = {
        { 0, { 0.35f, 1.0f, 0.35f, 1.0f, 0.35f } },
        { 1, { 1.0f, 0.55f, 1.0f, 0.55f, 1.0f } },
        { 2, { 0.75f, 0.85f, 0.95f, 1.0f, 1.0f } }, // clamped at 1
        { 7, { 0.75f, 0.85f, 0.95f, 1.0f, 1.0f } }, // any other type reads as present
    };
    for (const auto& [type, levels] : full)
        for (size_t k = 0; k < 5; ++k)
            EXPECT_NEAR (StationScope::harmonicLevels (type, 1.0f)[k], levels[k], 1e-6f) << type << " H" << k + 2;
}

// Pixels of the instrument rectangle whose colour is near a hue.
int huePixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour hue, int tolerance = 59)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += vlk::test::near (image.getPixelAt (x, y), hue, tolerance) ? 1 : 0;
    return count;
}

TEST_F (StationScopeTest, ADeEssCutHangsFromTheTopOfItsWell)
{
    // -3 dB should fill a quarter of the well. The well is (173 - 10) * 2 = 326 rows at scale 2,
    // so the bar covers about 81.5, with a tolerance of 1.5 rows.
    feed.deEssDb = -3.0f;
    scope.setStation (SHAPE);
    scope.pushSample();
    constexpr float scale = 2.0f;
    const auto image = widgets::paintOnGlass (scope, scale);

    // The ESS well is the seventh of seven slots; measure down its centre column.
    const float slot = iw / 7.0f;
    const int column = juce::roundToInt ((ix + 6.0f * slot + slot / 2.0f) * scale);
    const auto bar = vlk::hw::stageHues[SHAPE].withMultipliedBrightness (1.1f);
    int first = -1, rows = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        if (vlk::test::near (image.getPixelAt (column, y), bar, 59))
        {
            // Keeps the topmost match. If nothing matches, -1 stays and fails the check against
            // row 52.
            first = first < 0 ? y : first;
            ++rows;
        }
    const float wellHeight = (ih - 10.0f) * scale;
    EXPECT_NEAR ((float) first, iy * scale, 1.0f);
    EXPECT_NEAR ((float) rows / wellHeight, 0.25f, 1.5f / wellHeight);

    // The six de-harsh wells are empty.
    const auto shapeHue = vlk::hw::stageHues[SHAPE];
    for (int k = 0; k < 6; ++k)
    {
        const int x = juce::roundToInt ((ix + (float) k * slot + slot / 2.0f) * scale);
        EXPECT_EQ (huePixels (image, { x - 4, (int) (iy * scale), 8, (int) wellHeight }, shapeHue), 0) << k;
    }
}

TEST_F (StationScopeTest, AColourStageAtRestWithNoDriveDrawsNoBar)
{
    set ("satDrive", 0.0f);
    set ("satType", 1.0f);
    feed.colour = 0.0f;
    scope.setStation (COLOR);
    scope.pushSample();
    const auto wells = juce::Rectangle<float> (ix, iy, iw, ih - 10.0f).toNearestInt();
    const auto hue = vlk::hw::stageHues[COLOR];
    EXPECT_EQ (huePixels (widgets::paintOnGlass (scope, 1.0f), wells, hue), 0);

    // At full activity H2 shows, about 0.068 of its well.
    feed.colour = 1.0f;
    scope.pushSample();
    const int lit = huePixels (widgets::paintOnGlass (scope, 1.0f), wells, hue);
    // A well is 258 / 5 - 12 = 39.6 wide, so dividing the lit pixels by it gives the bar height:
    // 0.0675 * 163 = 11 rows. All five wells are counted, so a second visible harmonic would push
    // the figure up.
    const float wellWidth = iw / 5.0f - 12.0f;
    EXPECT_NEAR ((float) lit / wellWidth, 0.0675f * (ih - 10.0f), 2.0f);
}

TEST_F (StationScopeTest, ADoublerWithoutWidthStacksItsVoicesOnTheCentreLine)
{
    set ("dblVoices", 1.0f);
    set ("dblWidth", 0.0f);
    feed.doubleWet = 0.5f;
    scope.setStation (DOUBLE);
    scope.pushSample();
    const auto image = widgets::paintOnGlass (scope, 1.0f);
    const auto hue = vlk::hw::stageHues[DOUBLE];
    const int centre = juce::roundToInt (ix + iw / 2.0f);
    const auto area = juce::Rectangle<float> (ix, iy, iw, ih).toNearestInt();
    const int all = huePixels (image, area, hue);
    EXPECT_GT (all, 4 * 20); // four lit dots of diameter 8
    // Equal counts mean that no pixel in the voice colour lies outside the 12 columns from 137 to
    // 148.
    EXPECT_EQ (huePixels (image, area.withLeft (centre - 6).withRight (centre + 6), hue), all);
}

// With reduced effects only the IN and SPACE fills go; strokes, bars, dots and labels stay.
TEST_F (StationScopeTest, ReducedEffectsRemoveOnlyTheFills)
{
    // Every station gets something to draw; with an empty instrument two equal pictures would
    // prove nothing.
    feed.gateGain = 0.5f;
    feed.voiced = 1;
    feed.cents = 20.0f;
    feed.deEssDb = -6.0f;
    feed.fetGrDb = -3.0f;
    feed.optoGrDb = -1.0f;
    feed.colour = 0.5f;
    feed.doubleWet = 0.2f;
    feed.spaceWet = 0.1f;
    feed.riderDb = 2.0f;
    // It is 188 high, so it runs past the 173 of the instrument and takes in the label line below.
    const auto instrument = juce::Rectangle<int> (14, 26, 258, 223 - 26 - 9);
    for (int station = 0; station < 8; ++station)
    {
        scope.setStation (station);
        // One push fills the rings and both pictures come from that sample, so only the effects
        // level can make them differ.
        scope.pushSample();
        // Must be set again on each pass, since the pass before left it at 0.
        vlk::hw::effectsLevelStore() = 1.0f;
        const auto full = widgets::paintOnGlass (scope, 1.0f).getClippedImage (instrument);
        vlk::hw::effectsLevelStore() = 0.0f;
        const auto reduced = widgets::paintOnGlass (scope, 1.0f).getClippedImage (instrument);
        int differing = 0;
        for (int y = 0; y < full.getHeight(); ++y)
            for (int x = 0; x < full.getWidth(); ++x)
                differing += full.getPixelAt (x, y) != reduced.getPixelAt (x, y) ? 1 : 0;
        if (station == IN || station == SPACE)
            EXPECT_GT (differing, full.getWidth() * 20) << station; // the area under the trace
        else
            EXPECT_EQ (differing, 0) << station;
    }
}

// Each station's instrument drawn from a phrase of a singer, for a person to look at.
TEST_F (StationScopeTest, PicturesOfEveryInstrument)
{
    set ("satDrive", 0.6f);
    set ("satType", 1.0f);
    set ("dblVoices", 1.0f);
    set ("dblWidth", 0.8f);
    set ("revDecay", 2.4f);
    set ("revPreDelay", 60.0f);
    set ("riderRange", 6.0f);
    const float bands[6] = { -1.5f, -4.0f, -6.5f, -3.0f, -2.0f, -0.5f };
    for (size_t k = 0; k < 6; ++k)
        feed.deHarshDb[k] = bands[k];

    // Phrases of about 1.3 s with short breaths between them, at 60 frames a second.
    auto phrase = [] (int f) { return std::fmod ((float) f, 80.0f) < 62.0f; };
    auto wobble = [] (int f, float period)
    { return std::sin (juce::MathConstants<float>::twoPi * (float) f / period); };
    for (int station = 0; station < 8; ++station)
    {
        scope.setStation (station);
        run (StationScope::kHistoryLength,
             [&] (int f)
             {
                 const bool voiced = phrase (f);
                 // Falls from 1 at the start of each cycle to 0.37 after 6 frames; it shapes both
                 // the gate opening and the pitch pull.
                 const float onset = std::exp (-std::fmod ((float) f, 80.0f) / 6.0f);
                 feed.voiced = voiced ? 1 : 0;
                 feed.gateGain = voiced ? 1.0f - 0.5f * onset : 0.12f;
                 feed.breathGain = 1.0f;
                 feed.cents = voiced ? -38.0f * onset * std::cos ((float) f * 0.5f) + 3.0f * wobble (f, 23.0f) : 0.0f;
                 feed.deHarshMinDb = voiced ? -4.0f - 2.5f * wobble (f, 17.0f) : 0.0f;
                 // The wobble alone would reach +2 dB, so the minimum keeps the cut from turning
                 // into a boost.
                 feed.deEssDb = voiced ? std::min (0.0f, -3.0f - 5.0f * wobble (f, 29.0f)) : 0.0f;
                 feed.fetGrDb = voiced ? -2.0f - 4.5f * juce::square (0.5f + 0.5f * wobble (f, 37.0f)) : -0.2f;
                 feed.optoGrDb = voiced ? -1.8f - 0.6f * wobble (f, 90.0f) : -1.0f;
                 feed.colour = voiced ? 0.7f : 0.0f;
                 feed.doubleWet = voiced ? 0.22f : 0.0f;
                 // While unvoiced, f - 62 counts from 0 at the first breath frame, so the wet
                 // level starts at 0.12 and decays like a tail. f is at least 62 there, so fmod
                 // never sees a negative number.
                 feed.spaceWet = voiced ? 0.06f + 0.03f * wobble (f, 40.0f)
                                        : 0.12f * std::exp (-0.05f * std::fmod ((float) f - 62.0f, 80.0f));
                 feed.riderDb = 3.2f * wobble (f, 150.0f) + 0.8f * wobble (f, 31.0f);
             });
        const juce::String name (vlk::hw::kStations[(size_t) station].name);
        widgets::writePng (widgets::paintOnGlass (scope, 1.0f), "station-scope-" + name.toLowerCase());
        widgets::writePng (widgets::paintOnGlass (scope, 2.0f), "station-scope-" + name.toLowerCase() + "@2x");
    }
}
} // namespace
