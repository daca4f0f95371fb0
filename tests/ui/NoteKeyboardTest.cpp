#include "editor/NoteKeyboard.h"
#include "Pixels.h"
#include "WidgetHarness.h"
#include "editor/PanelPalette.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using vlk::hw::NoteKeyboard;
using widgets::leftButton;
using widgets::mouseAt;

constexpr int kMajor = 1, kMinorPentatonic = 7;

// The keyboard at the size the screen's TUNE page gives it on the 1180 x 720 canvas: 252 units
// of the content width less its 14-unit margin, the content height of a 118-unit panel with tabs.
class NoteKeyboardTest : public ::testing::Test
{
protected:
    NoteKeyboardTest() { keyboard.setBounds (0, 0, 238, 84); }
    ~NoteKeyboardTest() override { vlk::hw::effectsLevelStore() = 1.0f; }

    void setKeyAndScale (int key, int scale)
    {
        widgets::setPlain (processor.apvts, "tuneKey", (float) key);
        widgets::setPlain (processor.apvts, "tuneScale", (float) scale);
    }
    void setNote (int p, bool on)
    {
        widgets::setPlain (processor.apvts, "tuneNote" + juce::String (p), on ? 1.0f : 0.0f);
    }
    // White keys are 34 wide; the key area runs from 14 to 84, black keys down to 50.4.
    static juce::Point<float> whiteKey (int n) { return { 34.0f * (float) n + 17.0f, 75.0f }; }
    static juce::Point<float> blackKey (int j) { return { 34.0f * (float) NoteKeyboard::sharpPos[(size_t) j], 30.0f }; }

    void click (juce::Point<float> where, juce::ModifierKeys mods = leftButton)
    {
        keyboard.mouseDown (mouseAt (keyboard, where, mods));
        keyboard.mouseUp (mouseAt (keyboard, where, {}));
    }
    bool press (int keyCode, juce::ModifierKeys mods = {})
    {
        return keyboard.keyPressed (juce::KeyPress (keyCode, mods, 0));
    }

    std::vector<int> lit() const
    {
        std::vector<int> out;
        for (int p = 0; p < 12; ++p)
            if (keyboard.isLit (p))
                out.push_back (p);
        return out;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    NoteKeyboard keyboard { processor.apvts };
};

TEST_F (NoteKeyboardTest, SharesOneTableWithTheLayout)
{
    EXPECT_EQ (&NoteKeyboard::names, &vlk::hw::NoteKeyboardTables::names);
    EXPECT_EQ (&NoteKeyboard::scaleMask, &vlk::hw::NoteKeyboardTables::scaleMask);
    auto* key = processor.apvts.getParameter ("tuneKey");
    EXPECT_EQ (key->getText (key->convertTo0to1 (10.0f), 16), "A#");
    EXPECT_EQ (processor.apvts.getParameter ("tuneNote6")->getName (32), "Note F#");
    EXPECT_EQ (keyboard.getName(), "Allowed tuning notes");
    EXPECT_TRUE (keyboard.getWantsKeyboardFocus());
}

TEST_F (NoteKeyboardTest, KeyAndScaleChooseTheLitKeys)
{
    setKeyAndScale (0, kMajor);
    EXPECT_EQ (lit(), (std::vector<int> { 0, 2, 4, 5, 7, 9, 11 }));
    setKeyAndScale (2, kMinorPentatonic); // D F G A C
    EXPECT_EQ (lit(), (std::vector<int> { 0, 2, 5, 7, 9 }));
    setKeyAndScale (11, kMajor); // B major wraps past C
    EXPECT_EQ (lit(), (std::vector<int> { 1, 3, 4, 6, 8, 10, 11 }));
    setNote (4, false);
    EXPECT_FALSE (keyboard.isLit (4));
    EXPECT_TRUE (keyboard.inScale (4));
    setKeyAndScale (0, 0); // chromatic
    EXPECT_EQ (lit().size(), 11u);
}

TEST_F (NoteKeyboardTest, TheLastAllowedNoteOfTheScaleStaysOn)
{
    setKeyAndScale (0, kMajor);
    vlk::test::HostLog host (processor);
    for (int n = 0; n < 7; ++n)
        click (whiteKey (n));
    // Six switched off, each in one gesture; the seventh was refused.
    EXPECT_EQ (lit(), std::vector<int> { 11 });
    EXPECT_EQ (host.total ('b'), 6);
    EXPECT_EQ (host.total ('e'), 6);
    EXPECT_EQ (host.count ("tuneNote11", 'v'), 0);

    // Black keys lie outside the scale: they switch freely, off and back on.
    for (int j = 0; j < 5; ++j)
        click (blackKey (j));
    for (int p : NoteKeyboard::sharps)
        EXPECT_FALSE (keyboard.isNoteOn (p)) << p;
    for (int j = 0; j < 5; ++j)
        click (blackKey (j));
    for (int p : NoteKeyboard::sharps)
        EXPECT_TRUE (keyboard.isNoteOn (p)) << p;
    EXPECT_EQ (host.total ('b'), 16);
    EXPECT_EQ (lit(), std::vector<int> { 11 });

    // An in-scale note can always come back on.
    click (whiteKey (0));
    EXPECT_EQ (lit(), (std::vector<int> { 0, 11 }));
}

TEST_F (NoteKeyboardTest, BlackKeysAreHitFirstAndTheLowerKeysAreWhite)
{
    const std::pair<juce::Point<float>, int> cases[] = {
        { { 17.0f, 75.0f }, 0 },   { { 34.0f, 30.0f }, 1 },   { { 23.8f, 30.0f }, 1 }, // a black key's left edge
        { { 44.2f, 30.0f }, 2 },   { { 34.0f, 50.3f }, 1 },   { { 34.0f, 50.5f }, 2 }, // below 52 % of the keys
        { { 237.9f, 83.9f }, 11 }, { { 204.0f, 14.0f }, 10 }, { { 238.0f, 60.0f }, -1 },
        { { -0.1f, 60.0f }, -1 },  { { 10.0f, 13.9f }, -1 },  { { 10.0f, 84.0f }, -1 },
    };
    for (const auto& [where, key] : cases)
        EXPECT_EQ (keyboard.keyAt (where), key) << where.toString();

    // Across the lower 48 % of the key area every point hits the white key under it.
    for (float y : { 50.5f, 60.0f, 83.9f })
        for (float x = 0.0f; x < 238.0f; x += 0.5f)
            ASSERT_EQ (keyboard.keyAt ({ x, y }), NoteKeyboard::naturals[(size_t) (x / 34.0f)]) << x << ", " << y;

    keyboard.setSize (0, 84);
    EXPECT_EQ (keyboard.keyAt ({ 0.0f, 60.0f }), -1);
}

TEST_F (NoteKeyboardTest, OnlyAPlainClickReleasedOnItsKeyToggles)
{
    setKeyAndScale (0, 0);
    vlk::test::HostLog host (processor);
    keyboard.mouseDown (mouseAt (keyboard, whiteKey (2), leftButton));
    EXPECT_EQ (keyboard.getFocusKey(), 4); // the press moves the cursor
    keyboard.mouseDrag (mouseAt (keyboard, whiteKey (3), leftButton));
    keyboard.mouseDrag (mouseAt (keyboard, whiteKey (2), leftButton));
    keyboard.mouseUp (mouseAt (keyboard, whiteKey (2), {}));
    keyboard.mouseDown (mouseAt (keyboard, whiteKey (2), leftButton));
    keyboard.mouseExit (mouseAt (keyboard, { 250.0f, 60.0f }, leftButton));
    keyboard.mouseUp (mouseAt (keyboard, whiteKey (2), {}));
    click (whiteKey (2), leftButton.withFlags (juce::ModifierKeys::ctrlModifier));
    click (whiteKey (2), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    click ({ 10.0f, 5.0f }); // the title row
    EXPECT_TRUE (host.events.empty());

    juce::Component parent;
    parent.addAndMakeVisible (keyboard);
    parent.setEnabled (false);
    click (whiteKey (2));
    EXPECT_FALSE (press (juce::KeyPress::returnKey));
    EXPECT_TRUE (host.events.empty());
    parent.setEnabled (true);
    click (whiteKey (2));
    EXPECT_FALSE (keyboard.isNoteOn (4));
    EXPECT_EQ (host.total ('b'), 1);
    parent.removeChildComponent (&keyboard);
}

TEST_F (NoteKeyboardTest, ArrowsWalkChromaticallyAndReturnToggles)
{
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_EQ (keyboard.getFocusKey(), 11); // C to B
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (keyboard.getFocusKey(), 0); // B to C
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (keyboard.getFocusKey(), 1);
    EXPECT_FALSE (press (juce::KeyPress::rightKey, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (press (juce::KeyPress::upKey));
    EXPECT_EQ (keyboard.getFocusKey(), 1);

    vlk::test::HostLog host (processor);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_FALSE (keyboard.isNoteOn (1));
    EXPECT_EQ (host.count ("tuneNote1", 'b'), 1);
    EXPECT_EQ (host.count ("tuneNote1", 'e'), 1);
}

TEST_F (NoteKeyboardTest, HostChangesRepaintAtOnce)
{
    auto& repaints = widgets::RepaintCounter::attach (keyboard);
    const char* ids[] = { "tuneKey", "tuneScale", "tuneNote7" };
    const float values[] = { 2.0f, 7.0f, 0.0f };
    for (size_t i = 0; i < 3; ++i)
    {
        const int before = repaints.count;
        widgets::setPlain (processor.apvts, ids[i], values[i]);
        EXPECT_GT (repaints.count, before) << ids[i];
    }
    EXPECT_EQ (lit(), (std::vector<int> { 0, 2, 5, 9 }));
}

TEST_F (NoteKeyboardTest, MissingParametersLeaveDarkUnswitchableKeys)
{
    widgets::BareProcessor bare;
    NoteKeyboard lonely (bare.apvts);
    lonely.setBounds (0, 0, 238, 84);
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_TRUE (lonely.inScale (p)); // key 0, chromatic
        EXPECT_FALSE (lonely.isLit (p));
        lonely.toggleNote (p);
        EXPECT_FALSE (lonely.isNoteOn (p));
    }
    EXPECT_FALSE (widgets::paintOnGlass (lonely, 1.0f).isNull());
}

// Lit keys glow in the TUNE hue; with reduced effects the glow and lamp lines go and the
// brighter face and label stay.
TEST_F (NoteKeyboardTest, ReducedEffectsDropGlowsAndKeepFaces)
{
    setKeyAndScale (0, kMajor);
    setNote (6, false); // F#: outside the scale and off
    constexpr float scale = 2.0f;
    const auto full = widgets::paintOnGlass (keyboard, scale);
    widgets::writePng (full, "note-keyboard-c-major@2x");
    widgets::writePng (widgets::paintOnGlass (keyboard, 1.0f), "note-keyboard-c-major");
    vlk::hw::effectsLevelStore() = 0.0f;
    const auto reduced = widgets::paintOnGlass (keyboard, scale);
    widgets::writePng (reduced, "note-keyboard-c-major-reduced-effects@2x");

    // C's lamp line spans rows 80.5 to 82.3; its face at row 40 is bare key.
    const auto hue = vlk::hw::stageHues[1];
    const auto litFace = vlk::hw::keyFace.brighter (0.25f);
    const auto lamp = juce::Point<int> (17, 81) * 2;
    const auto face = juce::Point<int> (17, 40) * 2;
    EXPECT_TRUE (vlk::test::near (full.getPixelAt (lamp.x, lamp.y), hue, 39));
    EXPECT_TRUE (vlk::test::near (reduced.getPixelAt (lamp.x, lamp.y), litFace, 1));
    EXPECT_TRUE (vlk::test::near (reduced.getPixelAt (face.x, face.y), litFace, 1));
    EXPECT_GT (full.getPixelAt (face.x, face.y).getBrightness(), litFace.getBrightness()); // the glow

    // The label keeps its bright grey: the brightest pixel of C's label cell is techHi-like.
    float brightest = 0.0f;
    for (int y = 60 * 2; y < 82 * 2; ++y)
        for (int x = 8 * 2; x < 26 * 2; ++x)
            brightest = std::max (brightest, reduced.getPixelAt (x, y).getBrightness());
    EXPECT_GT (brightest, vlk::hw::techDim.getBrightness() + 0.2f);

    // An unlit white key (E off) is plain keyFace; an out-of-scale black key is darker still.
    setNote (4, false);
    const auto plain = widgets::paintOnGlass (keyboard, scale);
    EXPECT_TRUE (vlk::test::near (plain.getPixelAt (2 * 34 * 2 + 34, 40 * 2), vlk::hw::keyFace, 1));
}

TEST_F (NoteKeyboardTest, PicturesOfTwoScales)
{
    setKeyAndScale (0, kMajor);
    widgets::writePng (widgets::paintOnGlass (keyboard, 2.0f), "note-keyboard-c-major-all-on@2x");
    setKeyAndScale (2, kMinorPentatonic);
    setNote (1, false);           // C#: outside, off
    setNote (3, true);            // D#: outside, allowed anyway: a faint line under the hatching
    setNote (7, false);           // G: in the scale, not allowed
    keyboard.setTextSize (11.2f); // the text floor of a 1000 x 610 window
    widgets::writePng (widgets::paintOnGlass (keyboard, 1.0f), "note-keyboard-d-minor-pentatonic");
    widgets::writePng (widgets::paintOnGlass (keyboard, 2.0f), "note-keyboard-d-minor-pentatonic@2x");
    EXPECT_EQ (lit(), (std::vector<int> { 0, 2, 5, 9 }));
}
} // namespace
