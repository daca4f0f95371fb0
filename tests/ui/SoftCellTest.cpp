// The soft cell on the processor's own parameters: drags, reset clicks, switches, the choice menu,
// wheel and arrow gestures as the host counts them, the readout lock, a host that closes the
// window mid-gesture, and the cell's face measured on its pixels.
#include "editor/PanelPalette.h"
#include "editor/SoftCellComponent.h"
#include "editor/StationTips.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/GlassLookAndFeel.h"
#include "shared/toolkit/Palette.h"
#include "support/MessagePump.h"
#include "ui/MenuWindows.h"
#include "ui/ParameterHost.h"
#include "ui/Pixels.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using vlk::hw::SoftCellComponent;
using namespace vlk::test::keys;

const juce::Colour kAccent = vlk::hw::stageHues[3];
const juce::Point<float> kLabelRow { 60.0f, 8.0f }; // above the entry, which covers the value row

class SoftCell : public ::testing::Test
{
protected:
    vlk::test::FreshMessageThread fresh;
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    vlk::test::HostLog host { processor };
    trelo4::glass::GlassLookAndFeel glass; // outlives the window that may draw in it
    juce::Component window;
    std::unique_ptr<SoftCellComponent> cell;
    juce::int64 timeMs = 1000000;

    void TearDown() override
    {
        cell.reset();
        vlk::hw::effectsLevelStore() = 1.0f;
    }

    SoftCellComponent& make (const char* id, const char* label)
    {
        cell.reset();
        cell = std::make_unique<SoftCellComponent> (*processor.apvts.getParameter (id), label, kAccent);
        cell->setBounds (10, 10, 186, 44);
        window.setSize (400, 200);
        window.addAndMakeVisible (*cell);
        host.events.clear();
        return *cell;
    }

    // The window on the display, for menus and focus.
    void showWindow()
    {
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        ASSERT_TRUE (vlk::test::pumpUntil ([this] { return window.isShowing(); }, 3000));
    }

    float value (const char* id) { return processor.apvts.getParameter (id)->getValue(); }
    float plain (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    void set (const char* id, float plainValue)
    {
        widgets::setPlain (processor.apvts, id, plainValue);
        host.events.clear();
    }

    juce::MouseEvent at (juce::Point<float> position, int mods, int clicks = 1)
    {
        timeMs += 20;
        return vlk::test::mouseEventOn (*cell, position, juce::ModifierKeys (mods), position, timeMs, clicks);
    }

    void clickAt (juce::Point<float> position, int mods = left)
    {
        cell->mouseDown (at (position, mods));
        cell->mouseUp (at (position, mods & ~(left | right)));
    }

    // A drag from the label row by (dx, dy) in `steps` moves, held with `mods`, then released.
    void dragBy (float dx, float dy, int mods = 0, int steps = 4)
    {
        cell->mouseDown (at (kLabelRow, left | mods));
        for (int i = 1; i <= steps; ++i)
            cell->mouseDrag (at (kLabelRow + juce::Point<float> (dx, dy) * ((float) i / (float) steps), left | mods));
        cell->mouseUp (at (kLabelRow + juce::Point<float> (dx, dy), mods));
    }

    bool menuOpen() const { return juce::Component::getCurrentlyModalComponent() != nullptr; }
};
} // namespace

TEST_F (SoftCell, ADragOf160PxUpCoversTheRangeInOneGestureAndFineDragsAreUnsnapped)
{
    // MID: -15 to 15 dB on a 1 dB snap grid (tolerance 0.15) with a detent at 0.
    make ("eq3Gain", "MID");
    set ("eq3Gain", -15.0f);
    dragBy (0.0f, -160.0f);
    EXPECT_FLOAT_EQ (value ("eq3Gain"), 1.0f);
    EXPECT_EQ (host.count ("eq3Gain", 'b'), 1);
    EXPECT_EQ (host.count ("eq3Gain", 'v'), 4);
    EXPECT_EQ (host.count ("eq3Gain", 'e'), 1);
    EXPECT_FALSE (cell->isDragging());

    struct Case
    {
        const char* what;
        bool proTools;
        int mods;
        float upPx;
        float expectedDb;
    };
    const Case cases[] {
        // 16.5 px: -11.906 dB, within 0.15 of the -12 dB line.
        { "coarse, near a grid line: snapped", false, 0, 16.5f, -12.0f },
        // 17 px: -11.8125 dB, 0.1875 from the line.
        { "coarse, off the grid: as dragged", false, 0, 17.0f, -11.8125f },
        // Fine: a tenth of the travel and never snapped.
        { "Shift: fine", false, shift, 165.0f, -11.90625f },
        { "Pro Tools, Shift: coarse", true, shift, 16.5f, -12.0f },
        { "Pro Tools, Cmd: fine", true, ctrl, 165.0f, -11.90625f },
    };
    for (const auto& c : cases)
    {
        make ("eq3Gain", "MID");
        cell->setHostModifiers (trelo4::ui::modifiersForHost (c.proTools));
        set ("eq3Gain", -15.0f);
        dragBy (0.0f, -c.upPx, c.mods, 1);
        EXPECT_NEAR (plain ("eq3Gain"), c.expectedDb, 0.006f) << c.what; // the range keeps 0.01 dB steps
    }

    // The snap applies to what is sent; the drag itself stays unsnapped: 16.5 px lands on -12 dB,
    // the next 16.5 px on -8.8125 dB (from -11.906), not on -9 dB (from -12).
    make ("eq3Gain", "MID");
    set ("eq3Gain", -15.0f);
    cell->mouseDown (at (kLabelRow, left));
    cell->mouseDrag (at (kLabelRow.translated (0.0f, -16.5f), left));
    EXPECT_NEAR (plain ("eq3Gain"), -12.0f, 1e-4f);
    cell->mouseDrag (at (kLabelRow.translated (0.0f, -33.0f), left));
    EXPECT_NEAR (plain ("eq3Gain"), -8.8125f, 0.006f);
    // Sideways travel counts half: 320 px to the right covers the range too.
    cell->mouseDrag (at (kLabelRow.translated (320.0f, -33.0f), left));
    EXPECT_FLOAT_EQ (value ("eq3Gain"), 1.0f);
    cell->mouseUp (at (kLabelRow.translated (320.0f, -33.0f), 0));
    EXPECT_EQ (host.count ("eq3Gain", 'b'), 1);
    EXPECT_EQ (host.count ("eq3Gain", 'e'), 1);

    // A switch or a choice does not drag.
    make ("breathOn", "BREATH");
    dragBy (0.0f, -160.0f);
    EXPECT_EQ (host.count ("breathOn", 'v'), 0);
}

TEST_F (SoftCell, AResetClickIsOneGestureAndItsReleaseNeitherTogglesNorOpensAMenu)
{
    showWindow();
    struct Case
    {
        const char* id;
        float from, expected;
        bool proTools;
        int mods;
        bool resets;
    };
    const Case cases[] {
        { "breathOn", 0.0f, 1.0f, false, ctrl, true },       // a switch
        { "satType", 0.0f, 1.0f, false, ctrl, true },        // a choice
        { "revPreDelay", 120.0f, 40.0f, false, ctrl, true }, // a continuous value
        { "revPreDelay", 120.0f, 120.0f, false, ctrl | shift, false },
        { "revPreDelay", 120.0f, 40.0f, true, alt, true },      // Pro Tools resets on Alt
        { "revPreDelay", 120.0f, 120.0f, true, ctrl, false },   // and drags on Cmd
        { "breathOn", 0.0f, 0.0f, false, right, false },        // a popup click does nothing
        { "breathOn", 0.0f, 0.0f, false, ctrl | right, false }, // nor with the reset key
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.id) + " mods " + juce::String (c.mods);
        make (c.id, "CELL");
        cell->setHostModifiers (trelo4::ui::modifiersForHost (c.proTools));
        set (c.id, c.from);
        clickAt (kLabelRow, c.mods | ((c.mods & right) != 0 ? 0 : left));
        vlk::test::pumpFor (30);
        EXPECT_FLOAT_EQ (plain (c.id), c.expected) << what;
        EXPECT_FALSE (menuOpen()) << what;
        if (c.resets)
        {
            EXPECT_EQ (host.count (c.id, 'b'), 1) << what;
            EXPECT_EQ (host.count (c.id, 'v'), 1) << what;
            EXPECT_EQ (host.count (c.id, 'e'), 1) << what;
        }
        juce::PopupMenu::dismissAllActiveMenus();
    }

    // A double-click on a continuous value resets it too, with any of Shift, Alt and Cmd.
    make ("revPreDelay", "PRE");
    set ("revPreDelay", 120.0f);
    cell->mouseDoubleClick (at (kLabelRow, left | shift, 2));
    EXPECT_FLOAT_EQ (plain ("revPreDelay"), 40.0f);
    EXPECT_EQ (host.count ("revPreDelay", 'b'), 1);
    EXPECT_EQ (host.count ("revPreDelay", 'e'), 1);
}

TEST_F (SoftCell, ASwitchTogglesOnlyOnAReleaseInsideTheCell)
{
    make ("breathOn", "BREATH");
    set ("breathOn", 1.0f);

    cell->mouseDown (at (kLabelRow, left));
    EXPECT_TRUE (host.events.empty()) << "the press alone writes nothing";
    cell->mouseUp (at ({ 250.0f, 8.0f }, 0));
    EXPECT_FLOAT_EQ (plain ("breathOn"), 1.0f);
    EXPECT_TRUE (host.events.empty());

    clickAt (kLabelRow);
    EXPECT_FLOAT_EQ (plain ("breathOn"), 0.0f);
    EXPECT_EQ (host.count ("breathOn", 'b'), 1);
    EXPECT_EQ (host.count ("breathOn", 'e'), 1);
    clickAt ({ 180.0f, 40.0f }); // the cell's far corner
    EXPECT_FLOAT_EQ (plain ("breathOn"), 1.0f);

    // Return toggles a focused switch the same way.
    cell->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FLOAT_EQ (plain ("breathOn"), 0.0f);
    EXPECT_EQ (host.count ("breathOn", 'b'), 3);
    EXPECT_EQ (host.count ("breathOn", 'e'), 3);
}

TEST_F (SoftCell, TheMenuTicksTheCurrentChoiceAndItsThirdItemSetsIndexTwo)
{
    make ("dlySync", "SYNC");
    set ("dlySync", 4.0f); // "1/4"

    juce::StringArray names, ticked;
    const auto choices = cell->choiceMenu();
    for (juce::PopupMenu::MenuItemIterator it (choices); it.next();)
    {
        names.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    }
    EXPECT_EQ (names.joinIntoString (", "), "1 Slap 80, 2 Slap 120, 3 1/8, 4 1/8 Dot, 5 1/4, 6 1/2, 7 Free");
    EXPECT_EQ (ticked, juce::StringArray ("1/4"));

    // The real menu opens after the release, in the cell's look (the window's glass look here),
    // and takes the keyboard; item 3 is the third down.
    window.setLookAndFeel (&glass);
    showWindow();
    clickAt (kLabelRow);
    EXPECT_TRUE (host.events.empty());
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return menuOpen(); }, 3000));
    auto* menu = juce::Component::getCurrentlyModalComponent();
    const auto shares =
        vlk::test::menuShares (menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f), trelo4::glass::chip,
                               glass.findColour (juce::PopupMenu::highlightedBackgroundColourId));
    EXPECT_GT (shares.chip, 0.4);
    EXPECT_EQ (shares.frameworkDefault, 0.0);
    for (int i = 0; i < 3; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return plain ("dlySync") == 2.0f; }, 3000));
    EXPECT_EQ (host.count ("dlySync", 'b'), 1);
    EXPECT_EQ (host.count ("dlySync", 'v'), 1);
    EXPECT_EQ (host.count ("dlySync", 'e'), 1);

    // A menu whose cell is gone by the time it answers writes nothing.
    cell->showChoices();
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return menuOpen(); }, 3000));
    menu = juce::Component::getCurrentlyModalComponent();
    cell.reset();
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    vlk::test::pumpFor (100);
    EXPECT_FLOAT_EQ (plain ("dlySync"), 2.0f);
}

TEST_F (SoftCell, WheelAndArrowStepsOfABurstAreOneGesture)
{
    make ("revPreDelay", "PRE"); // one 1 ms step a notch
    set ("revPreDelay", 40.0f);

    // Two events with one time stamp step once: some platforms deliver a wheel event twice.
    const auto notch = vlk::test::wheelDelta (0.42f, false);
    const auto first = at (kLabelRow, 0);
    cell->mouseWheelMove (first, notch);
    cell->mouseWheelMove (first, notch);
    EXPECT_FLOAT_EQ (plain ("revPreDelay"), 41.0f);
    cell->mouseWheelMove (at (kLabelRow, 0), notch);
    EXPECT_FLOAT_EQ (plain ("revPreDelay"), 42.0f);
    cell->mouseWheelMove (at (kLabelRow, left), notch);
    EXPECT_FLOAT_EQ (plain ("revPreDelay"), 42.0f) << "not while a button is held";
    EXPECT_EQ (host.count ("revPreDelay", 'b'), 1);
    EXPECT_EQ (host.count ("revPreDelay", 'e'), 0);
    cell->mouseExit (at ({ 250.0f, 8.0f }, 0));
    EXPECT_EQ (host.count ("revPreDelay", 'e'), 1) << "leaving the cell ends the wheel's gesture";

    // An arrow burst: one gesture, ending 400 ms (the coalescer's 60 ms tick later at most)
    // after its last step. Shift steps finely; Ctrl and Alt leave the keys to others.
    host.events.clear();
    for (const auto& key : { juce::KeyPress (juce::KeyPress::upKey), juce::KeyPress (juce::KeyPress::rightKey),
                             juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0) })
        EXPECT_TRUE (cell->keyPressed (key));
    EXPECT_FALSE (cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (cell->keyPressed (juce::KeyPress ('a')));
    const auto lastStep = juce::Time::getMillisecondCounterHiRes();
    EXPECT_NEAR (plain ("revPreDelay"), 43.9f, 1e-4f);
    EXPECT_EQ (host.count ("revPreDelay", 'b'), 1);
    EXPECT_EQ (host.count ("revPreDelay", 'v'), 3);
    ASSERT_TRUE (vlk::test::pumpUntil ([this] { return host.count ("revPreDelay", 'e') == 1; }, 2000));
    const auto endedAfter = juce::Time::getMillisecondCounterHiRes() - lastStep;
    EXPECT_GE (endedAfter, 395.0);
    EXPECT_LT (endedAfter, 700.0);

    // Escape ends an open burst at once.
    cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_TRUE (cell->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (host.count ("revPreDelay", 'e'), 2);
}

TEST_F (SoftCell, ALockedCellShowsItsReadoutIgnoresInputAndHidesItsEntry)
{
    make ("c1Attack", "ATTACK");
    bool locked = true;
    cell->readoutActive = [&locked] { return locked; };
    cell->readout = [] { return juce::String ("AUTO  0.1 MS"); };
    auto* entry = cell->getEntry();
    ASSERT_NE (entry, nullptr);
    entry->beginEdit();
    ASSERT_TRUE (entry->isEditing());
    host.events.clear();

    cell->refreshGhost();
    EXPECT_TRUE (cell->isLocked());
    EXPECT_FALSE (entry->isVisible());
    EXPECT_FALSE (entry->isEnabled());
    EXPECT_FALSE (entry->isEditing()) << "locking drops a half-typed value";

    clickAt (kLabelRow);
    cell->mouseDoubleClick (at (kLabelRow, left, 2));
    dragBy (0.0f, -80.0f);
    cell->mouseWheelMove (at (kLabelRow, 0), vlk::test::wheelDelta (0.42f, false));
    EXPECT_FALSE (cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FALSE (cell->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (host.events.empty());

    locked = false;
    cell->refreshGhost();
    EXPECT_TRUE (entry->isVisible());
    EXPECT_TRUE (entry->isEnabled());
    EXPECT_TRUE (cell->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (entry->isEditing()) << "Return types into the entry";
}

TEST_F (SoftCell, TheEntryTypesAsItselfAndCarriesTheTipWithHowToType)
{
    make ("revPreDelay", "PRE");
    auto* entry = cell->getEntry();
    ASSERT_NE (entry, nullptr);
    const auto hint = juce::String (" Click the value or press Enter to type. Escape cancels.");
    EXPECT_EQ (cell->getTooltip(), vlk::hw::stationTip ("revPreDelay", false));
    EXPECT_EQ (entry->getTooltip(), vlk::hw::stationTip ("revPreDelay", false) + hint);
    cell->setTip ("Pre-delay.");
    EXPECT_EQ (cell->getTooltip(), "Pre-delay.");
    EXPECT_EQ (entry->getTooltip(), "Pre-delay." + hint);
    EXPECT_EQ (entry->getBounds(), juce::Rectangle<int> (9, 14, 168, 29)) << "over the value row";

    // The entry closes the cell's own gestures and asks the hook as itself.
    std::vector<juce::Component*> asked;
    cell->onBeforeGesture = [&asked] (const juce::String&, juce::Component* source) { asked.push_back (source); };
    cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    ASSERT_EQ (host.count ("revPreDelay", 'b'), 1);
    entry->beginEdit();
    EXPECT_EQ (host.count ("revPreDelay", 'e'), 1);
    EXPECT_EQ (asked, (std::vector<juce::Component*> { cell.get(), entry }));

    entry->getEditor().setText ("62.5 ms", true);
    EXPECT_TRUE (entry->commitEdit());
    EXPECT_FLOAT_EQ (plain ("revPreDelay"), 62.5f);
    EXPECT_EQ (host.count ("revPreDelay", 'b'), 2);
    EXPECT_EQ (host.count ("revPreDelay", 'e'), 2);

    // A switch or a choice types nothing: it has no entry.
    EXPECT_EQ (make ("breathOn", "BREATH").getEntry(), nullptr);
    EXPECT_EQ (make ("satType", "CHARACTER").getEntry(), nullptr);
}

TEST_F (SoftCell, AHostThatClosesTheWindowMidGestureStillHearsEveryGestureEnd)
{
    // Each act is the user's next event, as long as the window is there to take it.
    const auto press = [this] (int mods)
    {
        if (cell != nullptr)
            cell->mouseDown (at (kLabelRow, mods));
    };
    const auto release = [this]
    {
        if (cell != nullptr)
            cell->mouseUp (at (kLabelRow, 0));
    };
    struct Case
    {
        const char* what;
        const char* id;
        float from;
        std::function<void()> act;
    };
    const Case cases[] {
        { "a drag", "eq3Gain", 5.0f,
          [&]
          {
              press (left);
              release();
          } },
        { "a switch's click", "breathOn", 0.0f,
          [&]
          {
              press (left);
              release();
          } },
        { "a reset click", "eq3Gain", 5.0f,
          [&]
          {
              press (left | ctrl);
              release();
          } },
        { "an arrow key", "eq3Gain", 5.0f,
          [this]
          {
              if (cell != nullptr)
                  cell->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
          } },
    };
    for (const auto& c : cases)
    {
        make (c.id, "CELL");
        set (c.id, c.from);
        {
            vlk::test::HostLog closer (*processor.apvts.getParameter (c.id)); // the host closes the window
            closer.onBegin = [this] { cell.reset(); };
            c.act();
        }
        EXPECT_EQ (cell, nullptr) << c.what;
        EXPECT_EQ (host.count (c.id, 'b'), 1) << c.what;
        EXPECT_EQ (host.count (c.id, 'e'), 1) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// The face, on its own pixels at scale 1. A 186 x 44 cell has its label row at y 4.5 to 16.5 and
// its value row below; the accent bar runs down x 1.5 to 3.7, a switch's lamp sits at
// (167.5, 7.5) and a choice's arrows in boxes at x 145.5 and 158.5.

namespace
{
juce::Colour over (juce::Colour base, juce::Colour top, float alpha)
{
    return base.overlaidWith (top.withAlpha (alpha));
}

// Pixels of an area lit above the cell's face by more than a faint edge.
int litPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += vlk::test::luma (image.getPixelAt (x, y)) > vlk::test::luma (vlk::hw::keyFaceLo) + 25.0f ? 1 : 0;
    return n;
}
} // namespace

TEST_F (SoftCell, TheFaceShowsLampArrowsStoredMarkAndLockOnItsPixels)
{
    const auto shoot = [this]
    {
        cell->refreshGhost();
        return widgets::paintOnGlass (*cell, 1.0f);
    };
    using vlk::test::near;

    // A switch: the lamp in the accent while engaged, dark when off; the bar brightens with it.
    make ("breathOn", "BREATH");
    set ("breathOn", 1.0f);
    auto on = shoot();
    EXPECT_TRUE (near (on.getPixelAt (170, 11), kAccent, 2));
    EXPECT_TRUE (near (on.getPixelAt (2, 20), over (vlk::hw::keyFaceLo, kAccent, 0.95f), 3));
    set ("breathOn", 0.0f);
    auto off = shoot();
    EXPECT_TRUE (near (off.getPixelAt (170, 11), juce::Colour (0xFF181D24), 2));
    EXPECT_TRUE (near (off.getPixelAt (2, 20), over (vlk::hw::keyFaceLo, kAccent, 0.22f), 3));

    // Reduced effects keep the face and the lamp but drop the bar.
    vlk::hw::effectsLevelStore() = 0.0f;
    EXPECT_TRUE (near (shoot().getPixelAt (2, 20), vlk::hw::keyFaceLo, 2));
    vlk::hw::effectsLevelStore() = 1.0f;

    // A choice: both arrows in the dimmer text colour, the value text left of them.
    make ("satType", "CHARACTER");
    auto choice = shoot();
    EXPECT_TRUE (near (choice.getPixelAt (152, 27), vlk::hw::techMid, 8));
    EXPECT_TRUE (near (choice.getPixelAt (162, 27), vlk::hw::techMid, 8));
    EXPECT_TRUE (near (choice.getPixelAt (2, 20), over (vlk::hw::keyFaceLo, kAccent, 0.22f), 3));
    EXPECT_GT (litPixels (choice, { 12, 18, 60, 20 }), 20) << "\"Tube\"";

    // A continuous value: a stored one says so after its label.
    make ("eq3Gain", "MID");
    auto plainCell = shoot();
    EXPECT_TRUE (near (plainCell.getPixelAt (2, 20), over (vlk::hw::keyFaceLo, kAccent, 0.55f), 3));
    EXPECT_EQ (litPixels (plainCell, { 45, 4, 130, 13 }), 0) << "MID alone";
    cell->isStored = [] { return true; };
    auto stored = shoot();
    EXPECT_GT (litPixels (stored, { 45, 4, 130, 13 }), 30) << "MID / STORED";

    // Locked: the readout in the dim colour instead of the entry's bright value.
    make ("c1Attack", "ATTACK");
    const float bright = vlk::test::brightest (shoot(), { 12, 18, 150, 20 });
    cell->readoutActive = [] { return true; };
    cell->readout = [] { return juce::String ("AUTO  0.1 MS"); };
    auto locked = shoot();
    const float dim = vlk::test::brightest (locked, { 12, 18, 150, 20 });
    EXPECT_GT (litPixels (locked, { 12, 18, 150, 20 }), 40);
    EXPECT_LE (dim, vlk::test::luma (vlk::hw::techDim) + 2.0f);
    EXPECT_GT (bright, vlk::test::luma (vlk::hw::techDim) + 40.0f);

    // For a look: on, off, choice, stored, locked, at twice the size.
    juce::Image sheet (juce::Image::ARGB, 2 * 196, 2 * 5 * 50, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (vlk::hw::screenFloor);
        const std::pair<const char*, const char*> looks[] { { "breathOn", "BREATH" },
                                                            { "cleanOn", "CLEAN" },
                                                            { "satType", "CHARACTER" },
                                                            { "eq3Gain", "MID" },
                                                            { "c1Attack", "ATTACK" } };
        set ("breathOn", 1.0f);
        for (int i = 0; i < 5; ++i)
        {
            make (looks[i].first, looks[i].second);
            if (i == 3)
                cell->isStored = [] { return true; };
            if (i == 4)
            {
                cell->readoutActive = [] { return true; };
                cell->readout = [] { return juce::String ("AUTO  0.1 MS"); };
            }
            cell->refreshGhost();
            g.drawImageAt (widgets::paintOnGlass (*cell, 2.0f), 0, i * 100);
        }
    }
    widgets::writePng (sheet, "soft-cells");
}
