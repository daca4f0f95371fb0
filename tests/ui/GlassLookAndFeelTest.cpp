// The glass look on real widgets: the cap sprite cache, and a contact sheet of every widget
// and state the look draws, in the toolkit's accent and in the editor's copper, written to the
// build folder and measured on its pixels. The sheet's widgets live in a window on the X
// display, so focus is real.
#include "shared/toolkit/GlassLookAndFeel.h"
#include "PrivateKeyboardFocus.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/Palette.h"
#include "support/MessagePump.h"
#include "ui/Pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using trelo4::glass::GlassLookAndFeel;

namespace
{
// Index of the first slot stored under this requested size, or -1 when there is none. Tests
// compare indices to tell a sprite redrawn in place from one that moved.
int slotOf (const GlassLookAndFeel& look, int size)
{
    const auto& slots = look.capSpriteSlots();
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].size == size)
            return (int) i;
    return -1;
}

// Counts the slots stored under a size, to expose duplicates. Unused slots have size 0, so asking
// for 0 counts the free ones.
int slotsHolding (const GlassLookAndFeel& look, int size)
{
    const auto& slots = look.capSpriteSlots();
    return (int) std::count_if (slots.begin(), slots.end(), [size] (auto& s) { return s.size == size; });
}
} // namespace

TEST (CapSpriteCache, ASizeAskedTwiceRendersOnce)
{
    GlassLookAndFeel look;
    const auto& first = look.capSpriteFor (12, 1.0f);
    const auto* pixels = first.getPixelData();
    // Copied out before the second request, because that request updates the slot's use mark in
    // place.
    const auto use = look.capSpriteSlots()[(size_t) slotOf (look, 12)].lastUse;

    const auto& again = look.capSpriteFor (12, 1.0f);
    // The same pixel address means the same image data was handed back, which a fresh render would
    // not give.
    EXPECT_EQ (again.getPixelData(), pixels) << "rendered a second time";
    EXPECT_EQ (slotsHolding (look, 12), 1);
    EXPECT_GT (look.capSpriteSlots()[(size_t) slotOf (look, 12)].lastUse, use);
}

TEST (CapSpriteCache, ANewSizeTakesTheLeastRecentlyUsedSlot)
{
    GlassLookAndFeel look;
    // The 24 sizes have to fill the cache exactly. With a free slot left, size 25 would evict
    // nothing; with fewer slots, size 1 would already be gone.
    for (int size = 1; size <= 24; ++size)
        look.capSpriteFor (size, 1.0f);
    look.capSpriteFor (1, 1.0f); // size 2 is now the oldest
    // Remembered before the eviction, since size 2 can no longer be looked up afterwards.
    const int oldest = slotOf (look, 2);

    look.capSpriteFor (25, 1.0f);
    EXPECT_EQ (slotOf (look, 25), oldest);
    EXPECT_EQ (slotOf (look, 2), -1);
    EXPECT_NE (slotOf (look, 1), -1);
}

TEST (CapSpriteCache, AnotherScaleOrAccentReRendersInPlace)
{
    GlassLookAndFeel look;
    look.accent = juce::Colour (0xFFD97E45); // the copper accent
    const auto* atOne = look.capSpriteFor (12, 1.0f).getPixelData();
    const int slot = slotOf (look, 12);
    // The slot keeps a quantised colour rather than the accent itself, so tiny accent changes need
    // not cause a new render.
    EXPECT_EQ (look.capSpriteSlots()[(size_t) slot].colourKey.getARGB(), 0xFFDF9246u);
    // The sprite is larger than its cap, 20 pixels for a size of 12, and doubles to 40 at scale 2.
    EXPECT_EQ (look.capSpriteFor (12, 1.0f).getWidth(), 20);

    const auto& atTwo = look.capSpriteFor (12, 2.0f);
    EXPECT_EQ (atTwo.getWidth(), 40);
    EXPECT_NE (atTwo.getPixelData(), atOne);
    // Scale is not part of the slot's identity: asking for 12 at another scale replaces the sprite
    // in its slot instead of taking a second one.
    EXPECT_EQ (slotOf (look, 12), slot);
    EXPECT_EQ (slotsHolding (look, 12), 1);

    // An accent that quantises to the same key keeps the sprite; another one re-renders it.
    const auto* copper = look.capSpriteFor (12, 2.0f).getPixelData();
    look.accent = juce::Colour (0xFFDA7F46);
    EXPECT_EQ (look.capSpriteFor (12, 2.0f).getPixelData(), copper);
    look.accent = juce::Colour (0xFF55D6FF);
    EXPECT_NE (look.capSpriteFor (12, 2.0f).getPixelData(), copper);
    EXPECT_EQ (slotOf (look, 12), slot);

    // Size 5 draws an 8-pixel cap but is stored and matched as 5.
    EXPECT_EQ (look.capSpriteFor (5, 1.0f).getWidth(), 14);
    EXPECT_EQ (look.capSpriteFor (5, 2.0f).getWidth(), 28);
    EXPECT_EQ (slotsHolding (look, 5), 1);
    EXPECT_EQ (slotsHolding (look, 8), 0);
}

TEST (CapSpriteCache, SlidersAskForTheirCapAtTheDisplaysPixelScale)
{
    // The expected sizes follow the slider's thickness less 4, held between 12 and 20: 20 gives
    // 16, while 8 and 14 give 12 and 40 gives 20. The last row shows that the sprite scale does
    // not drop below 1 in a context drawn at half size.
    struct Case
    {
        bool horizontal;
        int across;       // height of a horizontal slider, width of a vertical one
        float pixelScale; // of the context it paints into
        int capSize;
        float spriteScale;
    };
    const Case cases[] = {
        { true, 14, 1.0f, 12, 1.0f },  { true, 40, 1.0f, 20, 1.0f }, { true, 16, 1.0f, 12, 1.0f },
        { true, 20, 1.0f, 16, 1.0f },  { true, 24, 1.0f, 20, 1.0f }, { true, 8, 1.0f, 12, 1.0f },
        { false, 14, 1.0f, 12, 1.0f }, { true, 40, 2.0f, 20, 2.0f }, { true, 40, 0.5f, 20, 1.0f },
    };
    for (const auto& c : cases)
    {
        // A new look for each case starts with an empty cache, so the slots filled afterwards come
        // from this slider alone.
        GlassLookAndFeel look;
        juce::Slider slider (c.horizontal ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical,
                             juce::Slider::NoTextBox);
        slider.setLookAndFeel (&look);
        slider.setSize (c.horizontal ? 160 : c.across, c.horizontal ? c.across : 160);

        juce::Image image (juce::Image::ARGB, 400, 400, true);
        {
            juce::Graphics g (image);
            // The scale exists only in the graphics context, so the look has to read it from there
            // and not from the display or the slider.
            g.addTransform (juce::AffineTransform::scale (c.pixelScale));
            slider.paintEntireComponent (g, false);
        }
        slider.setLookAndFeel (nullptr);

        const int slot = slotOf (look, c.capSize);
        ASSERT_GE (slot, 0) << "across " << c.across;
        // Every slot but one is still free, so painting asked for a single size.
        EXPECT_EQ (slotsHolding (look, 0), GlassLookAndFeel::kCapSlots - 1) << "one cap per slider";
        EXPECT_FLOAT_EQ (look.capSpriteSlots()[(size_t) slot].scale, c.spriteScale) << "scale " << c.pixelScale;
    }
}

namespace
{
constexpr float kSheetScale = 2.0f;

// A window on the display holding the widgets of the sheet, drawn with one look.
class Stage : public juce::Component
{
public:
    // Widgets placed here are given no look of their own; they find this one through their parent.
    // The window has to be showing before any of them can take the keyboard focus, hence the wait
    // of up to three seconds.
    explicit Stage (juce::LookAndFeel& look)
    {
        setLookAndFeel (&look);
        setSize (400, 300);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
        toFront (true);
        vlk::test::pumpUntil ([this] { return isShowing(); }, 3000);
    }
    ~Stage() override
    {
        // Leaves the desktop first, then lets go of the look, which belongs to the caller.
        removeFromDesktop();
        setLookAndFeel (nullptr);
    }

    // Takes no ownership: the widget stays with the caller, who removes it again before placing
    // the next.
    void place (juce::Component& widget, int width, int height)
    {
        addAndMakeVisible (widget);
        widget.setBounds (8, 8, width, height);
    }
};

// The window manager hands the window the focus a little after it maps: ask until it holds.
bool focus (juce::Component& widget)
{
    widget.setWantsKeyboardFocus (true);
    return vlk::test::pumpUntil (
        [&widget]
        {
            // Repeated on each poll, because a request made before the window has the focus has no
            // lasting effect. Passing true below also accepts focus held by a child of the widget.
            widget.grabKeyboardFocus();
            return widget.hasKeyboardFocus (true);
        },
        3000);
}

// The widgets in every state the look draws, each taken alone at scale 2, by name and by row.
struct Shots
{
    std::map<juce::String, juce::Image> byName;
    // Starts with one empty row, so take can append before nextRow was ever called.
    std::vector<std::vector<juce::String>> rows { {} };
    bool focused = true; // every focus request succeeded

    // Renders at once into an image of its own, so the widget may change state straight
    // afterwards. The name is both the caption on the sheet and the key the pixel checks look up;
    // a repeated name would overwrite the earlier shot.
    void take (juce::Component& widget, const juce::String& name)
    {
        byName[name] = widget.createComponentSnapshot (widget.getLocalBounds(), true, kSheetScale);
        rows.back().push_back (name);
    }
    void nextRow() { rows.emplace_back(); }
};

// Returns its argument's address so that calls can sit directly in a list of sliders. The interval
// of 0.1 gives the box one decimal to show, 42.5.
juce::Slider* withValueBox (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
    slider.setRange (0.0, 100.0, 0.1);
    slider.setValue (42.5);
    return &slider;
}

// The slider does not expose its text box, so it is found by type among the children. Null means
// the slider has none.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// Takes each widget through its states in a fixed order, undoing one state before setting the next
// so that a shot shows only what its name says. The returned images own their pixels and outlive
// the stage and the widgets.
Shots shootWidgets (juce::LookAndFeel& look)
{
    Stage stage (look);
    Shots shots;

    juce::TextButton button ("BYPASS");
    stage.place (button, 110, 30);
    shots.take (button, "off");
    // Forces the state directly, so no mouse has to be moved over the window.
    button.setState (juce::Button::buttonOver);
    shots.take (button, "hovered");
    button.setState (juce::Button::buttonDown);
    shots.take (button, "down");
    button.setState (juce::Button::buttonNormal);
    button.setToggleState (true, juce::dontSendNotification);
    shots.take (button, "on");
    button.setState (juce::Button::buttonDown);
    shots.take (button, "on, down");
    button.setState (juce::Button::buttonNormal);
    // Switched off again before the focus shot, so that it differs from the plain one by the ring
    // alone.
    button.setToggleState (false, juce::dontSendNotification);
    shots.focused &= focus (button);
    shots.take (button, "focused");
    // Drops the focus first; otherwise the ring could show up in the disabled shots as well.
    juce::Component::unfocusAllComponents();
    button.setEnabled (false);
    shots.take (button, "disabled");
    button.setToggleState (true, juce::dontSendNotification);
    shots.take (button, "disabled, on");
    stage.removeChildComponent (&button);

    shots.nextRow();
    juce::ComboBox combo;
    combo.addItemList ({ "Room", "Plate", "Hall" }, 1);
    combo.setSelectedId (3, juce::dontSendNotification);
    stage.place (combo, 140, 28);
    shots.take (combo, "combo box");
    shots.focused &= focus (combo);
    shots.take (combo, "combo, focused");
    juce::Component::unfocusAllComponents();
    stage.removeChildComponent (&combo);

    juce::Label label ({}, "Label text");
    stage.place (label, 120, 24);
    shots.take (label, "label");
    stage.removeChildComponent (&label);

    juce::Slider roomy, tight;
    // This property is what tells the look to use the smaller value type. The two sliders are
    // otherwise set up alike.
    tight.getProperties().set ("t4TightValue", true);
    for (auto* s : { withValueBox (roomy), withValueBox (tight) })
    {
        stage.place (*s, 140, 50);
        shots.take (*s, s == &roomy ? "value box 13.5" : "value box 10.5");
        stage.removeChildComponent (s);
    }

    shots.nextRow();
    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setRange (0.0, 1.0);
    linear.setValue (0.35);
    // 14 and 40 give the smallest and the largest cap, 12 and 20, which the test looks for in the
    // cache at the end. The focused and disabled shots that follow keep the height of 40.
    for (int height : { 14, 40 })
    {
        stage.place (linear, 140, height);
        shots.take (linear, "slider " + juce::String (height) + " high");
    }
    shots.focused &= focus (linear);
    shots.take (linear, "slider, focused");
    juce::Component::unfocusAllComponents();
    linear.setEnabled (false);
    shots.take (linear, "slider, disabled");
    stage.removeChildComponent (&linear);

    juce::Slider vertical (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setRange (0.0, 1.0);
    vertical.setValue (0.7);
    stage.place (vertical, 30, 110);
    shots.take (vertical, "vertical");
    stage.removeChildComponent (&vertical);

    shots.nextRow();
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setRange (0.0, 1.0);
    for (int size : { 110, 60 })
        for (double value : { 0.0, 0.6 })
        {
            rotary.setValue (value, juce::dontSendNotification);
            stage.place (rotary, size, size);
            // One decimal yields names such as "rotary 110 at 0.0", which must match the keys
            // built in the test letter for letter.
            shots.take (rotary, "rotary " + juce::String (size) + " at " + juce::String (value, 1));
        }
    // The loop ended on the 60 dial at 0.6, so the large size is restored for the focus shot while
    // the value stays.
    stage.place (rotary, 110, 110);
    shots.focused &= focus (rotary);
    shots.take (rotary, "rotary, focused");
    juce::Component::unfocusAllComponents();
    stage.removeChildComponent (&rotary);
    return shots;
}

// The shots of each look in rows of cells, with their names under them.
juce::Image composeSheet (const std::vector<std::pair<juce::String, const Shots*>>& halves)
{
    // A cell must be wider than the widest shot: 140 units at scale 2 make 280 pixels, which fits
    // in 300.
    const int cellW = 300, titleH = 60, captionH = 60;
    auto rowHeight = [] (const Shots& shots, const std::vector<juce::String>& row)
    {
        int tallest = 0;
        for (auto& name : row)
            tallest = std::max (tallest, shots.byName.at (name).getHeight());
        return tallest + captionH;
    };

    // A first pass measures the sheet with the same row heights that the second pass draws with.
    // The longest row has 8 shots, so the sheet is 2400 wide; each half takes a 60 title and rows
    // of 120, 160, 280 and 280, so two halves are 1800 high.
    int columns = 0, height = 0;
    for (auto& [title, shots] : halves)
    {
        height += titleH;
        for (auto& row : shots->rows)
        {
            columns = std::max (columns, (int) row.size());
            height += rowHeight (*shots, row);
        }
    }

    juce::Image sheet (juce::Image::ARGB, columns * cellW, height, true);
    juce::Graphics g (sheet);
    g.fillAll (trelo4::glass::field);
    int y = 0;
    for (auto& [title, shots] : halves)
    {
        g.setColour (trelo4::glass::textHi);
        g.setFont (trelo4::brandFont (28.0f, true));
        g.drawText (title, 16, y, sheet.getWidth() - 32, titleH, juce::Justification::centredLeft);
        y += titleH;
        for (auto& row : shots->rows)
        {
            const int h = rowHeight (*shots, row);
            for (size_t i = 0; i < row.size(); ++i)
            {
                const auto& image = shots->byName.at (row[i]);
                const int x = (int) i * cellW;
                // Centres the shot in the part of the cell above its caption, so shots of unequal
                // height share a middle line.
                g.drawImageAt (image, x + (cellW - image.getWidth()) / 2, y + (h - captionH - image.getHeight()) / 2);
                g.setColour (trelo4::glass::textDim);
                g.setFont (trelo4::brandFont (22.0f, false));
                g.drawText (row[i], x, y + h - captionH + 8, cellW, 32, juce::Justification::centred);
            }
            y += h;
        }
    }
    return sheet;
}

juce::Point<int> onDial (float centre, float radius, float angle)
{
    return { (int) std::floor (kSheetScale * (centre + radius * std::sin (angle))),
             (int) std::floor (kSheetScale * (centre - radius * std::cos (angle))) };
}

class GlassSheet : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;

    // Takes widget coordinates and converts them to snapshot pixels. Checks that call getPixelAt
    // directly are already in pixels.
    static juce::Colour at (const juce::Image& image, float x, float y)
    {
        return image.getPixelAt ((int) (kSheetScale * x), (int) (kSheetScale * y));
    }
};
} // namespace

TEST_F (GlassSheet, EveryWidgetAndStateInBothAccents)
{
    GlassLookAndFeel glass;
    VelkorAudioProcessor processor;
    VelkorAudioProcessorEditor editor (processor);

    const auto glassShots = shootWidgets (glass);
    const auto copperShots = shootWidgets (editor.getLookAndFeel());
    // Checked before anything else, since without the focus the ring checks would fail for a
    // reason that has nothing to do with drawing.
    ASSERT_TRUE (glassShots.focused && copperShots.focused) << "a widget did not take the keyboard focus";

    const auto file = vlk::test::pictureFile ("glass-contact-sheet.png");
    // Written before the pixel checks, so the picture is there to look at when one of them fails.
    ASSERT_TRUE (vlk::test::writePng (
        composeSheet ({ { "Glass accent", &glassShots }, { "Copper accent (the editor's look)", &copperShots } }),
        file));
    std::cout << "contact sheet: " << file.getFullPathName() << "\n";

    for (const auto* shots : { &glassShots, &copperShots })
    {
        const auto& s = shots->byName;
        // A 110 x 30 button: the plate's body at (16, 15), its text in (30..80, 8..22).
        const juce::Rectangle<int> text (60, 16, 100, 28);
        EXPECT_LT (std::abs (at (s.at ("off"), 16, 15).getRed() - at (s.at ("off"), 16, 15).getBlue()), 20)
            << "a grey chip when off";
        EXPECT_TRUE (vlk::test::warm (at (s.at ("on"), 16, 15))) << "an accent pill when on";
        EXPECT_TRUE (vlk::test::warm (at (s.at ("on, down"), 16, 15)));

        // Mid grey text, bright when hovered, dark on the pill.
        const float offText = vlk::test::brightest (s.at ("off"), text);
        EXPECT_NEAR (offText, vlk::test::luma (trelo4::glass::textMid), 12.0f);
        EXPECT_GT (vlk::test::brightest (s.at ("hovered"), text), offText + 15.0f);
        float darkest = 255.0f;
        // The darkest pixel in the text area belongs to the lettering, as the pill around it is
        // bright.
        for (int y = text.getY(); y < text.getBottom(); ++y)
            for (int x = text.getX(); x < text.getRight(); ++x)
                darkest = std::min (darkest, vlk::test::luma (s.at ("on").getPixelAt (x, y)));
        EXPECT_LT (darkest, 40.0f);

        // The focus ring just outside the plate, in the accent.
        EXPECT_EQ (s.at ("off").getPixelAt (1, 30).getAlpha(), 0);
        // Pixel (1, 30) lies on the left edge at half height, where the unfocused button above is
        // fully transparent.
        EXPECT_TRUE (vlk::test::warm (s.at ("focused").getPixelAt (1, 30)));
        EXPECT_GT (s.at ("focused").getPixelAt (1, 30).getAlpha(), 100);

        // Disabled: the whole button at 38 %.
        EXPECT_EQ (at (s.at ("off"), 16, 15).getAlpha(), 255);
        // 38 % of 255 is 96.9, hence 97.
        EXPECT_NEAR (at (s.at ("disabled"), 16, 15).getAlpha(), 97, 3);
        EXPECT_NEAR (at (s.at ("disabled, on"), 16, 15).getAlpha(), 97, 3);

        // A 40-high slider's cap: opaque, and at 38 % when disabled. The framework indents the
        // slider's range by the thumb radius, 12: the value 0.35 sits at 12 + 0.35 * 116.
        const float capX = 12.0f + 0.35f * 116.0f;
        // The cap's centre is at 52.6 and its radius is 10, so a point 5 to the right is still
        // well inside it.
        EXPECT_EQ (at (s.at ("slider 40 high"), capX + 5.0f, 20.0f).getAlpha(), 255);
        EXPECT_NEAR (at (s.at ("slider, disabled"), capX + 5.0f, 20.0f).getAlpha(), 97, 3);
    }

    // Rotary dials (default angles 1.2 pi to 2.8 pi). The 110 one: centre 55, ring radius 44.5,
    // cap radius 29.37, ticks from 31.87 to 35.17. The 60 one: centre 30, ring 19.5, cap 12.87,
    // too small for ticks.
    const auto& s = glassShots.byName;
    const float start = 1.2f * juce::MathConstants<float>::pi, range = 1.6f * juce::MathConstants<float>::pi;
    for (const auto& [size, centre, ring, cap] :
         { std::tuple (110, 55.0f, 44.5f, 29.37f), std::tuple (60, 30.0f, 19.5f, 12.87f) })
    {
        const auto& zero = s.at ("rotary " + juce::String (size) + " at 0.0");
        const auto& lit = s.at ("rotary " + juce::String (size) + " at 0.6");
        // 0.3 is halfway along the arc lit at 0.6, far from both of its ends, and unlit when the
        // value is 0.
        const auto onArc = onDial (centre, ring, start + 0.3f * range);
        EXPECT_TRUE (vlk::test::warm (lit.getPixelAt (onArc.x, onArc.y))) << size << ": the value arc at 0.6";
        EXPECT_FALSE (vlk::test::warm (zero.getPixelAt (onArc.x, onArc.y), 20)) << size << ": no arc at 0";

        const auto dot = onDial (centre, ring, start), pointer = onDial (centre, 0.66f * cap, start);
        EXPECT_TRUE (vlk::test::warm (zero.getPixelAt (dot.x, dot.y))) << size << ": the end dot at 0";
        EXPECT_GT (vlk::test::luma (zero.getPixelAt (pointer.x, pointer.y)), 150.0f) << size << ": the pointer at 0";

        // The middle of the tick band: 29.37 + 4.15 is 33.52, halfway between 31.87 and 35.17.
        const float tickRadius = cap + 4.15f;
        const auto tick = onDial (centre, tickRadius, start + 0.5f * range);
        const auto between = onDial (centre, tickRadius, start + 0.475f * range);
        // Compares a tick with a gap beside it at the same radius, so the shading of the dial
        // itself largely cancels out. Only the difference tells whether ticks were drawn.
        const float contrast = vlk::test::luma (zero.getPixelAt (tick.x, tick.y)) -
                               vlk::test::luma (zero.getPixelAt (between.x, between.y));
        if (size == 110)
        {
            EXPECT_GT (contrast, 8.0f) << "ticks on the large dial";
        }
        else
        {
            EXPECT_NEAR (contrast, 0.0f, 3.0f) << "no ticks on the small dial";
        }
    }

    // Both linear caps asked for at the sheet's scale.
    EXPECT_GE (slotOf (glass, 12), 0);
    EXPECT_GE (slotOf (glass, 20), 0);
    // Shows that the scale of the snapshots reached the cache through the painting context.
    EXPECT_FLOAT_EQ (glass.capSpriteSlots()[(size_t) slotOf (glass, 20)].scale, kSheetScale);
}

TEST_F (GlassSheet, ValueBoxesUseTheValueTypeAndHideWhileEdited)
{
    GlassLookAndFeel look;
    for (bool tightValue : { false, true })
    {
        juce::Slider slider;
        slider.setLookAndFeel (&look);
        if (tightValue)
            slider.getProperties().set ("t4TightValue", true);
        // Called once the look is in place, so the value box is set up under it.
        withValueBox (slider);
        slider.setSize (140, 50);
        auto* box = valueBoxOf (slider);
        // Has to stop the test here, because the box is dereferenced from the next line on.
        ASSERT_NE (box, nullptr);

        const auto font = look.getLabelFont (*box);
        EXPECT_FLOAT_EQ (font.getHeight(), tightValue ? 10.5f : 13.5f);
        EXPECT_EQ (font.getTypefaceStyle(), "Bold");
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);

        // Calls the look's drawing directly, so the open editor, a child of the label, is not in
        // the picture. The image starts out transparent, so a brightness of 0 means that drawLabel
        // painted nothing.
        auto drawn = [&]
        {
            juce::Image image (juce::Image::ARGB, box->getWidth(), box->getHeight(), true);
            juce::Graphics g (image);
            look.drawLabel (g, *box);
            return vlk::test::brightest (image, image.getBounds());
        };
        EXPECT_GT (drawn(), 200.0f) << "the value in bright text";
        box->showEditor();
        ASSERT_TRUE (box->isBeingEdited());
        EXPECT_EQ (drawn(), 0.0f) << "nothing under the open editor";
        // True discards the edit, so the slider keeps its value.
        box->hideEditor (true);
        slider.setLookAndFeel (nullptr);
    }
    // A label of no slider keeps its own font.
    juce::Label plain;
    // A height that neither value type uses, so a match can only come from the label's own font.
    plain.setFont (juce::Font (17.0f));
    EXPECT_FLOAT_EQ (look.getLabelFont (plain).getHeight(), 17.0f);
}
