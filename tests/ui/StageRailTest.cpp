/*
 * Drives a StageRail directly with made-up mouse, key and feed input, and checks tile hits,
 * station choice, switching, lamps and painting. The fixture puts the rail on a real processor's
 * parameters and trace feed; input goes in through click, doubleClick and press, and results come
 * back in the chosen list, the parameters and a HostLog of what a host would hear. Lamp tests
 * write feed fields and then call stepLamps once per frame themselves, as no timer runs here. A
 * station's number is also its tile number and its index for levels and hues. The effects level is
 * global state, so the fixture puts it back after each test.
 */
#include "editor/StageRail.h"
#include "Pixels.h"
#include "WidgetHarness.h"
#include "editor/PanelPalette.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using vlk::hw::StageRail;
using widgets::leftButton;
using widgets::mouseAt;

using namespace widgets::stations;

// The rail at the size the screen gives it on the 1180 x 720 canvas, in DESIGN.
class StageRailTest : public ::testing::Test
{
protected:
    StageRailTest()
    {
        rail.setBounds (0, 0, 1004, 32);
        // Most tests need DESIGN, because the rail ignores mouse and keys in the play view.
        rail.setDesignMode (true);
        // Each choice is appended, so the list shows how often the callback ran as well as which
        // station it gave.
        rail.onChoose = [this] (int s) { chosen.push_back (s); };
    }
    // One test sets this global level to 0. Left there, it would change how later tests in the
    // same process paint.
    ~StageRailTest() override { vlk::hw::effectsLevelStore() = 1.0f; }

    // The centre of a tile: slots are 125.5 wide, each ending in a 6-unit gap.
    static juce::Point<float> tileCentre (int tile) { return { (float) tile * 125.5f + 60.0f, 16.0f }; }

    // The release carries no modifiers, so a control key or right button passed in here can only
    // be seen at the press.
    void click (juce::Point<float> where, juce::ModifierKeys mods = leftButton)
    {
        rail.mouseDown (mouseAt (rail, where, mods));
        rail.mouseUp (mouseAt (rail, where, {}));
    }

    // The first click is a complete one, so in DESIGN it also chooses the tile before the
    // double-click switches it. The second press is not simulated.
    void doubleClick (int tile)
    {
        const auto where = tileCentre (tile);
        click (where);
        rail.mouseDoubleClick (mouseAt (rail, where, leftButton, 2));
        rail.mouseUp (mouseAt (rail, where, {}));
    }

    // Returns what keyPressed returns: true when the rail consumed the key, false when JUCE would
    // offer it to the next component.
    bool press (int keyCode, juce::ModifierKeys mods = {})
    {
        return rail.keyPressed (juce::KeyPress (keyCode, mods, 0));
    }

    void setUnits (std::initializer_list<std::pair<const char*, bool>> values)
    {
        // Tests call this before they create a HostLog, so these set-up changes do not count as
        // the rail's own events.
        for (const auto& [id, on] : values)
            widgets::setPlain (processor.apvts, id, on ? 1.0f : 0.0f);
    }

    // The id must be one of the processor's parameters: getRawParameterValue gives null for an
    // unknown one, and the result is dereferenced straight away.
    bool isOn (const char* id) { return processor.apvts.getRawParameterValue (id)->load() > 0.5f; }

    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    // A reference to the same feed that the rail is given below, so a value written here is what
    // the next stepLamps reads.
    vlk::ui::TraceFeed& feed = processor.traceFeed;
    StageRail rail { processor.apvts, processor.traceFeed };
    std::vector<int> chosen;
};

// Ranges include their start but not their end. Tile 0 covers x from 0 up to 119.5 (125.5 - 6),
// its gap runs up to 125.5, and tile 7 ends at 878.5 + 119.5 = 998. Height works alike: 31.9 hits
// and 32 misses.
TEST_F (StageRailTest, TilesEndInGapsThatHitNothing)
{
    const std::pair<juce::Point<float>, int> cases[] = {
        { { 0.0f, 0.0f }, 0 },     { { 119.4f, 16.0f }, 0 },  { { 119.5f, 16.0f }, -1 }, // the gap of tile 0
        { { 125.4f, 16.0f }, -1 }, { { 125.5f, 16.0f }, 1 },  { { 440.0f, 31.9f }, 3 },
        { { 997.9f, 5.0f }, 7 },   { { 998.0f, 5.0f }, -1 },  { { 1004.0f, 5.0f }, -1 }, // outside
        { { -0.1f, 5.0f }, -1 },   { { 500.0f, -0.1f }, -1 }, { { 500.0f, 32.0f }, -1 },
    };
    for (const auto& [where, tile] : cases)
        EXPECT_EQ (rail.tileAt (where), tile) << where.toString();

    // With no width there are no slots to divide a position by, so even x = 0 has to miss.
    rail.setSize (0, 32);
    EXPECT_EQ (rail.tileAt ({ 0.0f, 5.0f }), -1);
}

TEST_F (StageRailTest, AClickChoosesOnlyWhenPressedAndReleasedOnOneTileInDesign)
{
    click (tileCentre (5));
    EXPECT_EQ (chosen, std::vector<int> { 5 });
    EXPECT_EQ (rail.getSelected(), 5);

    // A press in the gap, a drag from tile 3 to 4 (and back), the control key or the right
    // button: nothing is chosen.
    chosen.clear();
    // This x is 498.5. Tile 3 ends at 376.5 + 119.5 = 496 and tile 4 starts at 502, so the press
    // lands between them.
    click ({ 3.0f * 125.5f + 122.0f, 16.0f });
    rail.mouseDown (mouseAt (rail, tileCentre (3), leftButton));
    rail.mouseDrag (mouseAt (rail, tileCentre (4), leftButton));
    rail.mouseUp (mouseAt (rail, tileCentre (4), {}));
    // The drag returns to the tile where it began, yet nothing is chosen: leaving the tile cancels
    // the press for good.
    rail.mouseDown (mouseAt (rail, tileCentre (3), leftButton));
    rail.mouseDrag (mouseAt (rail, tileCentre (4), leftButton));
    rail.mouseDrag (mouseAt (rail, tileCentre (3), leftButton));
    rail.mouseUp (mouseAt (rail, tileCentre (3), {}));
    click (tileCentre (2), leftButton.withFlags (juce::ModifierKeys::ctrlModifier));
    click (tileCentre (2), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // Here the left button is down too, so a test for the left button alone would let this press
    // through.
    click (tileCentre (2), leftButton.withFlags (juce::ModifierKeys::rightButtonModifier));
    // Leaving the rail cancels a press.
    rail.mouseDown (mouseAt (rail, tileCentre (6), leftButton));
    // The pointer leaves at x = 1010, beyond the width of 1004. The release comes back on tile 6,
    // so only the exit can have cancelled the press.
    rail.mouseExit (mouseAt (rail, { 1010.0f, 16.0f }, leftButton));
    rail.mouseUp (mouseAt (rail, tileCentre (6), {}));
    EXPECT_TRUE (chosen.empty());
    // Still the station of the first click, so none of the refused gestures moved the selection
    // silently.
    EXPECT_EQ (rail.getSelected(), 5);
}

// Shift and arrow are tried at both ends of the rail, where a modifier that was ignored would show
// as a jump to the other end.
TEST_F (StageRailTest, ArrowsWrapAndOnlyPlainKeysAreConsumed)
{
    struct Case
    {
        int from, key;
        juce::ModifierKeys mods;
        bool consumed;
        int to;
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const Case cases[] = {
        { IN, juce::KeyPress::leftKey, {}, true, LEVEL },
        { LEVEL, juce::KeyPress::rightKey, {}, true, IN },
        { SHAPE, juce::KeyPress::rightKey, {}, true, COMP },
        { SHAPE, juce::KeyPress::leftKey, {}, true, TUNE },
        { IN, juce::KeyPress::leftKey, shift, false, IN },
        { LEVEL, juce::KeyPress::rightKey, shift, false, LEVEL },
        { TUNE, juce::KeyPress::rightKey, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), false, TUNE },
        { TUNE, juce::KeyPress::upKey, {}, false, TUNE },
        { TUNE, 'a', {}, false, TUNE },
    };
    for (const auto& c : cases)
    {
        rail.setSelected (c.from);
        // Cleared after setSelected, so the count below covers the key press alone: one callback
        // for a consumed arrow and none for a refused key.
        chosen.clear();
        EXPECT_EQ (press (c.key, c.mods), c.consumed) << c.from << " key " << c.key;
        EXPECT_EQ (rail.getSelected(), c.to) << c.from << " key " << c.key;
        EXPECT_EQ (chosen.size(), c.consumed ? 1u : 0u);
    }
}

TEST_F (StageRailTest, ReturnSwitchesAStationOffAndBackToTheUnitsItHad)
{
    setUnits ({ { "dhOn", false }, { "deOn", false }, { "eq3On", true } });
    rail.setSelected (SHAPE);
    EXPECT_TRUE (rail.isStationActive (SHAPE));

    // Created after setUnits, so the log starts with the rail's own changes.
    vlk::test::HostLog host (processor);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_FALSE (isOn ("eq3On"));
    EXPECT_FALSE (rail.isStationActive (SHAPE));
    // Bits follow the station's unit order: dhOn is bit 0, deOn bit 1 and eq1On to eq5On bits 2 to
    // 6. That puts eq3On at 1 << 4.
    EXPECT_EQ (rail.rememberedUnits (SHAPE), 1 << 4);
    ASSERT_EQ (host.events.size(), 3u); // one gesture on the one unit that was on
    EXPECT_EQ (host.events[0].id, "eq3On");
    // The letters stand for a gesture's begin, value change and end. A host relies on the begin
    // and end enclosing the value, so their order is checked as well.
    EXPECT_EQ (host.events[0].kind, 'b');
    EXPECT_EQ (host.events[1].kind, 'v');
    EXPECT_EQ (host.events[1].value, 0.0f);
    EXPECT_EQ (host.events[2].kind, 'e');

    host.events.clear();
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_TRUE (isOn ("eq3On"));
    // Switching back on restores the remembered units only; those that were off before must stay
    // off.
    for (auto* id : { "dhOn", "deOn", "eq1On", "eq2On", "eq4On", "eq5On" })
        EXPECT_FALSE (isOn (id)) << id;
    EXPECT_EQ (host.total ('b'), 1);
    EXPECT_EQ (host.count ("eq3On", 'e'), 1);

    // Units switched on elsewhere meanwhile count as on: the next switch-off remembers them.
    setUnits ({ { "eq1On", true } });
    press (juce::KeyPress::returnKey);
    // The new mask is 4 + 16 = 20, made from the units on at this moment and not from the earlier
    // mask of 16 alone.
    EXPECT_EQ (rail.rememberedUnits (SHAPE), (1 << 2) | (1 << 4));
    host.events.clear();
    press (juce::KeyPress::returnKey);
    EXPECT_TRUE (isOn ("eq1On"));
    EXPECT_TRUE (isOn ("eq3On"));
    // Each restored unit gets a gesture of its own, so two units make two begins and two ends.
    EXPECT_EQ (host.total ('b'), 2);
    EXPECT_EQ (host.total ('e'), 2);
}

TEST_F (StageRailTest, WithNothingRememberedAStationComesBackWithUnitZero)
{
    setUnits ({ { "dhOn", false }, { "deOn", false }, { "c1On", false }, { "c2On", false } });
    // The bands are not set above, so the test relies on their being off by default. With one of
    // them on, the toggle would switch SHAPE off instead.
    for (auto* id : { "eq1On", "eq2On", "eq3On", "eq4On", "eq5On" })
        ASSERT_FALSE (isOn (id));

    vlk::test::HostLog host (processor);
    rail.toggleStage (SHAPE);
    rail.toggleStage (COMP);
    // Unit zero is dhOn for SHAPE and c1On for COMP. The second unit stays off, and each station
    // makes just one gesture.
    EXPECT_TRUE (isOn ("dhOn"));
    EXPECT_FALSE (isOn ("deOn"));
    EXPECT_TRUE (isOn ("c1On"));
    EXPECT_FALSE (isOn ("c2On"));
    EXPECT_EQ (host.total ('b'), 2);
    EXPECT_EQ (host.total ('e'), 2);
}

TEST_F (StageRailTest, InIsNeverSwitched)
{
    vlk::test::HostLog host (processor);
    doubleClick (IN);
    rail.setSelected (IN);
    // The key is consumed although nothing is switched, so Return on IN does not travel on to
    // another component.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    rail.toggleStage (IN);
    EXPECT_TRUE (host.events.empty());
    EXPECT_TRUE (rail.isStationActive (IN));
}

TEST_F (StageRailTest, ADoubleClickSwitchesTheTileUnderIt)
{
    ASSERT_TRUE (isOn ("satOn"));
    ASSERT_TRUE (isOn ("airOn"));
    doubleClick (COLOR);
    EXPECT_FALSE (isOn ("satOn"));
    EXPECT_FALSE (isOn ("airOn"));
    // satOn is bit 0 and airOn bit 1, so both together give 3.
    EXPECT_EQ (rail.rememberedUnits (COLOR), 3);
    doubleClick (COLOR);
    EXPECT_TRUE (isOn ("satOn"));
    EXPECT_TRUE (isOn ("airOn"));

    // A control double-click is not the switch.
    rail.mouseDoubleClick (
        mouseAt (rail, tileCentre (COLOR), leftButton.withFlags (juce::ModifierKeys::ctrlModifier), 2));
    EXPECT_TRUE (isOn ("satOn"));
}

TEST_F (StageRailTest, PlayViewIgnoresInputWhileLampsMove)
{
    EXPECT_TRUE (rail.getWantsKeyboardFocus());
    rail.setDesignMode (false);
    EXPECT_FALSE (rail.getWantsKeyboardFocus());
    vlk::test::HostLog host (processor);
    click (tileCentre (4));
    doubleClick (COMP);
    EXPECT_FALSE (press (juce::KeyPress::returnKey));
    EXPECT_FALSE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (chosen.empty());
    EXPECT_TRUE (host.events.empty());
    // TUNE is where a new rail starts; neither the clicks nor the arrow moved it.
    EXPECT_EQ (rail.getSelected(), TUNE);

    feed.compGrDb = -6.0f;
    EXPECT_TRUE (rail.stepLamps());
    // One step covers a quarter of the way, so a level above 0.1 means that the lamp is heading
    // for more than 0.4.
    EXPECT_GT (rail.shownLevel (COMP), 0.1f);
}

TEST_F (StageRailTest, LampsEaseTowardTheWorkAndASteadyFeedStopsRepainting)
{
    auto& repaints = widgets::RepaintCounter::attach (rail);
    feed.gateGain = 0.5f;
    feed.breathGain = 0.8f;
    feed.voiced = 1;
    feed.cents = -30.0f;
    feed.deHarshMinDb = -3.0f;
    feed.deEssDb = -3.0f;
    feed.compGrDb = -24.0f; // beyond the scale: the lamp stops at 1
    feed.colour = 0.4f;
    feed.doubleWet = 0.1f;
    feed.spaceWet = std::numeric_limits<float>::quiet_NaN(); // a broken readout lights nothing
    feed.riderDb = -3.0f;
    // One target per station, from IN to LEVEL. Size counts and not sign, so -30 cents and a rider
    // at -3 dB both aim for 0.5. COMP stops at 1, and the NaN for SPACE becomes 0.
    const float targets[] = { 0.5f, 0.5f, 0.5f, 1.0f, 0.4f, 0.3f, 0.0f, 0.5f };

    // The first frame moves every level a quarter of the way.
    EXPECT_TRUE (rail.stepLamps());
    // Levels start at 0, so the first step shows a quarter of each target: COMP reads 0.25 and
    // COLOR 0.1.
    for (int s = 0; s < 8; ++s)
        EXPECT_NEAR (rail.shownLevel (s), 0.25f * targets[s], 1e-6f) << s;

    int lastRepaintFrame = 0;
    for (int frame = 1; frame <= 60; ++frame)
        if (rail.stepLamps())
            lastRepaintFrame = frame;
    EXPECT_GT (lastRepaintFrame, 3);
    // At a quarter of the rest per frame, COMP's gap of 1 shrinks to 0.75^14 = 0.018 by frame 14,
    // which leaves some room below the limit of 20.
    EXPECT_LT (lastRepaintFrame, 20); // then the levels sit within 0.02 of what was painted
    const int paintsBefore = repaints.count;
    for (int frame = 0; frame < 100; ++frame)
        EXPECT_FALSE (rail.stepLamps());
    // stepLamps returning false is not enough by itself; the counter shows that no repaint reached
    // the component either.
    EXPECT_EQ (repaints.count, paintsBefore);
    for (int s = 0; s < 8; ++s)
        EXPECT_NEAR (rail.shownLevel (s), targets[s], 0.08f) << s;

    // The voice stops: the lamps fall and repaint again.
    feed.voiced = 0;
    EXPECT_TRUE (rail.stepLamps());
    EXPECT_GT (repaints.count, paintsBefore);
}

TEST_F (StageRailTest, ACallbackThatDestroysTheRailStopsItCleanly)
{
    auto owned = std::make_unique<StageRail> (processor.apvts, processor.traceFeed);
    // The callback destroys the rail, and with it the function object being run, while choose is
    // still on the stack. After the call, choose must not touch any member.
    owned->onChoose = [&owned] (int) { owned.reset(); };
    owned->choose (3);
    EXPECT_EQ (owned, nullptr);

    // A host that closes the editor on the first value it hears: that gesture still ends and
    // the second unit is left alone.
    struct Closer : juce::AudioProcessorParameter::Listener
    {
        std::unique_ptr<StageRail>* rail;
        // Runs in the middle of toggleStage, between the gesture's begin and end. A further value
        // change would do no harm, since resetting an empty unique_ptr does nothing.
        void parameterValueChanged (int, float) override { rail->reset(); }
        void parameterGestureChanged (int, bool) override {}
    } closer;
    closer.rail = &owned;
    owned = std::make_unique<StageRail> (processor.apvts, processor.traceFeed);
    auto* c1 = processor.apvts.getParameter ("c1On");
    c1->addListener (&closer);
    {
        vlk::test::HostLog host (processor);
        owned->toggleStage (COMP);
        EXPECT_EQ (owned, nullptr);
        EXPECT_EQ (host.count ("c1On", 'b'), 1);
        // The end must reach the host even though the rail is already gone, or the host would keep
        // the parameter's gesture open.
        EXPECT_EQ (host.count ("c1On", 'e'), 1);
        EXPECT_EQ (host.count ("c2On", 'b'), 0);
    }
    // The parameter holds a plain pointer to the listener and outlives it, so the listener must be
    // removed before closer goes out of scope.
    c1->removeListener (&closer);
    EXPECT_FALSE (isOn ("c1On"));
    EXPECT_TRUE (isOn ("c2On"));
}

TEST_F (StageRailTest, MissingUnitsAreSkipped)
{
    // A processor without the unit parameters, so the rail's lookups find nothing. Stations then
    // count as inactive, except IN, which has no switch, and toggling twice leaves nothing
    // remembered.
    widgets::BareProcessor bare;
    StageRail lonely (bare.apvts, processor.traceFeed);
    for (int s = 1; s < 8; ++s)
        EXPECT_FALSE (lonely.isStationActive (s)) << s;
    EXPECT_TRUE (lonely.isStationActive (IN));
    lonely.toggleStage (SHAPE);
    lonely.toggleStage (SHAPE);
    EXPECT_EQ (lonely.rememberedUnits (SHAPE), 0);
}

// Lamps, tracks and the highlight glow follow the effects level; faces and labels do not.
TEST_F (StageRailTest, LampsLightInTheirHuesAndReducedEffectsLeaveFaces)
{
    rail.setSelected (SHAPE);
    setUnits ({ { "satOn", false }, { "airOn", false } }); // COLOR does nothing: a dim tile
    feed.compGrDb = -9.0f;
    feed.deHarshMinDb = -4.0f;
    feed.deEssDb = -2.0f;
    feed.voiced = 1;
    feed.cents = 40.0f;
    feed.colour = 0.8f;
    feed.riderDb = 2.0f;
    feed.doubleWet = 0.2f;
    // Forty frames bring the levels to rest before painting, so the pixel checks do not depend on
    // how far the easing has come.
    for (int frame = 0; frame < 40; ++frame)
        rail.stepLamps();

    const auto lit = widgets::paintOnGlass (rail, 1.0f);
    widgets::writePng (widgets::paintOnGlass (rail, 2.0f), "stage-rail-design-shape@2x");
    widgets::writePng (lit, "stage-rail-design-shape");
    // Changed after the lit image is painted. The feed and the levels stay the same, so any
    // difference between the two images comes from the effects level.
    vlk::hw::effectsLevelStore() = 0.0f;
    const auto reduced = widgets::paintOnGlass (rail, 1.0f);
    widgets::writePng (widgets::paintOnGlass (rail, 2.0f), "stage-rail-reduced-effects@2x");

    // Row 28 lies inside the lamp (27.5 to 29.5); row 23 is face below the label.
    for (int s : { TUNE, SHAPE, COMP })
    {
        // Nine units into the tile, which at scale 1 is the same number of pixels: x = 260 for
        // SHAPE.
        const int x = juce::roundToInt ((float) s * 125.5f + 9.0f);
        const auto hue = vlk::hw::stageHues[(size_t) s];
        EXPECT_TRUE (vlk::test::near (lit.getPixelAt (x, 28), hue, 39)) << s;
        // With effects reduced, the lamp's row must match the face above it to within 1, so no
        // trace of the hue is left.
        EXPECT_TRUE (vlk::test::near (reduced.getPixelAt (x, 28), reduced.getPixelAt (x, 23), 1)) << s;
    }
    // The highlighted face is brighter than a plain one in both.
    for (const auto* image : { &lit, &reduced })
        EXPECT_GT (image->getPixelAt (2 * 125 + 20, 23).getBrightness(),
                   image->getPixelAt (4 * 125 + 20, 23).getBrightness());
    // COLOR's lamp stays dark although its feed is busy: the station does nothing.
    const int colourX = juce::roundToInt (4.0f * 125.5f + 9.0f);
    // The feed asks for 0.8 here, so a dark lamp can only come from both COLOR units being off.
    EXPECT_FALSE (vlk::test::near (lit.getPixelAt (colourX, 28), vlk::hw::stageHues[4], 100));
}
} // namespace
