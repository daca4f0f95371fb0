/*
 * Paints the standard widgets from the component's size and state, with plates and caps from
 * GlassPrimitives and colours from Palette. Button, combo box and slider callbacks first open a
 * DisabledLayer, then paint back to front, so later shapes cover earlier ones. Both slider
 * painters reach their cap through drawCap, which picks the pixel scale, gets a sprite from
 * capSpriteFor and draws it centred. The accents are read at each paint, so a reassigned one shows
 * at the next repaint, but colour ids set in the constructor or on a value box keep what they were
 * given.
 */
#include "GlassLookAndFeel.h"

#include "BrandFont.h"
#include "GlassPrimitives.h"
#include "Palette.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace trelo4::glass
{
namespace
{
    // Replaces the alpha, with byte running from 0 to 255: 0xA6 is 166 / 255, about 65 %. The cast
    // selects the overload taking a byte; the float overload expects 0 to 1.
    juce::Colour alpha (juce::Colour c, int byte)
    {
        return c.withAlpha ((juce::uint8) byte);
    }

    // Stops a component smaller than its margins from giving a negative size: a button 3 px wide
    // gives 3 - 4 = -1, hence 0.
    float max0 (float v)
    {
        return std::max (0.0f, v);
    }

    // Draws everything of a disabled widget (it or an ancestor disabled) at 38 % opacity.
    class DisabledLayer
    {
    public:
        // Must be declared before the first drawing call, so that it is destroyed after the last
        // one. Fading the finished group once keeps overlapping shapes from showing through each
        // other, as they would if each had its own reduced alpha.
        DisabledLayer (juce::Graphics& graphics, const juce::Component& c)
            : g (graphics)
            , active (! c.isEnabled())
        {
            if (active)
                g.beginTransparencyLayer (0.38f);
        }
        ~DisabledLayer()
        {
            if (active)
                g.endTransparencyLayer();
        }

    private:
        juce::Graphics& g;
        // Fixed at construction so that begin and end of the layer stay paired.
        bool active;
    };

    // Null for a label without a parent or with another kind of parent; a slider's value box is a
    // direct child of the slider.
    juce::Slider* sliderOwning (const juce::Label& label)
    {
        return dynamic_cast<juce::Slider*> (label.getParentComponent());
    }

    // Same scale when within the smallest normal float or within float epsilon of the larger.
    bool sameScale (float a, float b)
    {
        // The relative test allows about 2.4e-7 at scale 2. An empty slot's scale of 0 never
        // matches a real scale of 1 or more.
        const float difference = std::abs (a - b);
        return difference <= FLT_MIN || difference <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
    }

    // A point on a dial: angles clockwise from twelve o'clock.
    juce::Point<float> onDial (juce::Point<float> centre, float radius, float angle)
    {
        // Screen y grows downwards, hence the negated cosine: angle 0 gives (0, -radius) and a
        // quarter turn gives (radius, 0). dialArc measures angles the same way, so these points
        // fall on its arcs.
        return centre + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
    }

    juce::Path dialArc (juce::Point<float> centre, float radius, float from, float to)
    {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        return path;
    }

    juce::PathStrokeType roundStroke (float thickness)
    {
        // Rounded ends reach half the thickness past the path, so a 9 px stroke overshoots its arc
        // by 4.5 px at each end.
        return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }
} // namespace

GlassLookAndFeel::GlassLookAndFeel()
{
    const auto clear = juce::Colours::transparentBlack;
    setColour (juce::ResizableWindow::backgroundColourId, field);
    setColour (juce::Label::textColourId, textMid);
    setColour (juce::Label::textWhenEditingColourId, textHi);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxTextColourId, textHi);
    setColour (juce::TextEditor::backgroundColourId, chip);
    setColour (juce::TextEditor::outlineColourId, clear);
    setColour (juce::TextEditor::focusedOutlineColourId, clear);
    setColour (juce::TextEditor::textColourId, textHi);
    setColour (juce::ComboBox::backgroundColourId, chip);
    setColour (juce::ComboBox::outlineColourId, clear);
    setColour (juce::ComboBox::textColourId, textMid);
    setColour (juce::ComboBox::arrowColourId, textDim);
    setColour (juce::PopupMenu::backgroundColourId, chip);
    setColour (juce::PopupMenu::textColourId, textMid);
    // The default accent's RGB at about 90 % alpha. This and the two literals below are stored
    // values, so a subclass that reassigns accent has to set these ids as well.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xE6FF4A2B));
    setColour (juce::PopupMenu::highlightedTextColourId, textOnLight);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x59FF4A2B));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFFFF4A2B));
}

GlassLookAndFeel::~GlassLookAndFeel() = default;

void GlassLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                             bool highlighted, bool down)
{
    // The framework paints background and text in separate callbacks, so drawButtonText needs a
    // layer of its own.
    DisabledLayer layer (g, button);
    // The 2 px margin on each side leaves room for the halo and the focus ring.
    const float w = max0 ((float) button.getWidth() - 4.0f), h = max0 ((float) button.getHeight() - 4.0f);

    // The pill sits 0.6 px further in than the chip, which keeps its 1.8 px halo inside the
    // component. Its corner size of h / 2 is slightly more than half its height and is reduced by
    // the plate: a 28 px button gives h = 24, a pill 22.8 high and a radius of 11.4 instead of 12.
    if (button.getToggleState())
        drawWetPill (g, { 2.6f, 2.6f, max0 (w - 1.2f), max0 (h - 1.2f) }, accent, accentSoft, h / 2.0f, down);
    else
        drawGlassChip (g, { 2.0f, 2.0f, w, h }, h / 2.0f, highlighted, down);

    if (button.hasKeyboardFocus (false))
    {
        // The stroke fills the margin exactly: for a button 80 px wide w is 76, the outline runs
        // from 0.6 to 79.4, and half of the 1.2 px stroke takes it to 0 and 80.
        g.setColour (alpha (accent, 0xA6));
        g.drawRoundedRectangle ({ 0.6f, 0.6f, w + 2.8f, h + 2.8f }, h / 2.0f + 1.4f, 1.2f);
    }
}

juce::Font GlassLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return brandFont (10.5f, true).withExtraKerningFactor (0.08f);
}

void GlassLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    DisabledLayer layer (g, button);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const juce::Rectangle<int> area (4, 0, std::max (0, button.getWidth() - 8), std::max (0, button.getHeight()));
    const auto text = button.getButtonText();

    if (button.getToggleState())
    {
        // A darkened copy one pixel lower goes down first, so the light text painted over it keeps
        // a shadow edge against the accent pill.
        g.setColour (alpha (accent.darker (0.55f), 0x8C));
        g.drawFittedText (text, area.translated (0, 1), juce::Justification::centred, 1);
        g.setColour (textOnLight);
    }
    else
    {
        g.setColour (highlighted ? textHi : textMid);
    }
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}

juce::Font GlassLookAndFeel::getPopupMenuFont()
{
    return brandFont (13.0f, false);
}

void GlassLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    DisabledLayer layer (g, box);
    // The 0.8 px inset keeps the 1 px focus outline, which is centred on this edge, from being cut
    // off by the component's bounds.
    const juce::Rectangle<float> rect (0.8f, 0.8f, max0 ((float) width - 1.6f), max0 ((float) height - 1.6f));
    drawGlassChip (g, rect, 8.0f, box.isMouseOver (false), isButtonDown);

    // Focus in a child counts too, because an editable box gives the focus to its inner label.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (alpha (accent, 0xA6));
        g.drawRoundedRectangle (rect, 8.0f, 1.0f);
    }

    // Placed from the right edge, not from the button rectangle passed in, which is ignored. A box
    // 100 px wide has its right edge at 99.2, so the chevron spans 81.2 to 89.2.
    const float cx = rect.getRight() - 14.0f, cy = rect.getCentreY() + 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.5f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (textDim);
    g.strokePath (chevron, roundStroke (1.6f));
}

juce::Font GlassLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return brandFont (10.5f, true).withExtraKerningFactor (0.06f);
}

void GlassLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    auto* slider = sliderOwning (label);
    if (slider == nullptr)
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }
    // The inline editor shows the text during editing; painting it here as well would double it.
    if (label.isBeingEdited())
        return;

    // A single run of text has nothing overlapping, so a lower alpha (0x66, 40 %) does the work of
    // a layer.
    g.setColour (label.isEnabled() ? textHi : alpha (textHi, 0x66));
    g.setFont (brandFont (valueTypeFor (*slider), true));
    g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
}

juce::Font GlassLookAndFeel::getLabelFont (juce::Label& label)
{
    // Has to agree with the font in drawLabel: the inline editor takes its font from here, and the
    // text would change size when editing starts.
    if (auto* slider = sliderOwning (label))
        return brandFont (valueTypeFor (*slider), true);
    return label.getFont();
}

void GlassLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Bar, two-value and three-value styles keep the base class's drawing, the only user of
    // minSliderPos and maxSliderPos.
    if (! horizontal && style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    DisabledLayer layer (g, slider);
    const auto fx = (float) x, fy = (float) y, w = (float) width, h = (float) height;

    // The groove.
    const float length = std::max (8.0f, (horizontal ? w : h) - 8.0f);
    // The groove is 5 px thick, centred across the slider, and stops 4 px short of each end: a
    // width of 100 gives a length of 92, from x + 4 to x + 96. Below 16 px the length stays at 8.
    const auto track = horizontal
                           ? juce::Rectangle<float> (fx + (w - length) / 2.0f, fy + (h - 5.0f) / 2.0f, length, 5.0f)
                           : juce::Rectangle<float> (fx + (w - 5.0f) / 2.0f, fy + (h - length) / 2.0f, 5.0f, length);
    g.setColour (meterTrack);
    g.fillRoundedRectangle (track, 2.5f);

    // A dark line inside the top or left edge and a faint light one beyond the opposite edge make
    // the groove look sunken. Both stop 1.5 px short to stay off the rounded ends.
    g.setColour (alpha (juce::Colours::black, 0x73));
    if (horizontal)
        g.fillRect (track.getX() + 1.5f, track.getY(), track.getWidth() - 3.0f, 1.2f);
    else
        g.fillRect (track.getX(), track.getY() + 1.5f, 1.2f, track.getHeight() - 3.0f);
    g.setColour (alpha (juce::Colours::white, 0x0F));
    if (horizontal)
        g.fillRect (track.getX() + 1.5f, track.getBottom() + 0.4f, track.getWidth() - 3.0f, 1.0f);
    else
        g.fillRect (track.getRight() + 0.4f, track.getY() + 1.5f, 1.0f, track.getHeight() - 3.0f);

    // The value fill, from the low end to the position.
    const float pos = horizontal ? juce::jlimit (track.getX(), track.getRight(), sliderPos)
                                 : juce::jlimit (track.getY(), track.getBottom(), sliderPos);
    // A vertical slider has its low end at the bottom, so the top edge moves and the bottom stays:
    // a groove from 4 to 96 with pos at 30 is filled from 30 to 96.
    const auto fill = horizontal ? track.withRight (pos) : track.withTop (pos);
    // Without this test the glow, expanded by 2 px, would leave a 4 px smear at the minimum.
    if ((horizontal ? fill.getWidth() : fill.getHeight()) > 1.0f)
    {
        g.setColour (alpha (accent, 0x33));
        g.fillRoundedRectangle (fill.expanded (2.0f), 4.5f);
        // Bottom left to top right puts accent at the low end in both orientations. The gradient
        // spans the fill, so accentSoft is reached at the current position.
        g.setGradientFill (juce::ColourGradient (accent, fill.getBottomLeft(), accentSoft, fill.getTopRight(), false));
        g.fillRoundedRectangle (fill, 2.5f);
    }

    // The cap, its focus ring and its grip.
    const int across = horizontal ? height : width;
    // Yields 12 to 20: 30 px across gives 24 - 4 = 20, and 16 px or less gives 12. The narrow
    // range limits how many cache slots linear sliders can occupy.
    const int capSize = across >= 16 ? std::min (across, 24) - 4 : 12;
    const auto centre =
        horizontal ? juce::Point<float> (pos, track.getCentreY()) : juce::Point<float> (track.getCentreX(), pos);
    drawCap (g, capSize, centre);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (alpha (textHi, 0xA6));
        g.drawRoundedRectangle ({ fx + 1.0f, fy + 1.0f, max0 (w - 2.0f), max0 (h - 2.0f) }, 4.0f, 1.2f);
    }

    const float grip = 0.21f * (float) capSize;
    g.setColour (alpha (textHi, 0xEB));
    if (horizontal)
        g.drawLine (centre.x, centre.y - grip, centre.x, centre.y + grip, 1.6f);
    else
        g.drawLine (centre.x - grip, centre.y, centre.x + grip, centre.y, 1.6f);
}

void GlassLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    DisabledLayer layer (g, slider);
    // A 60 px square gives a diameter of 48, a radius of 24, a ringRadius of 19.5 and a capRadius
    // of about 12.9, hence a cap of 26.
    const float w = max0 ((float) width - 12.0f), h = max0 ((float) height - 12.0f);
    const float diameter = std::min (w, h), radius = diameter / 2.0f;
    const juce::Rectangle<float> dial ((float) x + 6.0f + (w - diameter) / 2.0f,
                                       (float) y + 6.0f + (h - diameter) / 2.0f, diameter, diameter);
    const auto centre = dial.getCentre();
    // The 4.5 px are half the width of the 9 px glow and of the 9 px dot, so both end exactly at
    // the dial's edge.
    const float ringRadius = radius - 4.5f, capRadius = 0.66f * ringRadius;
    const float valueAngle = startAngle + position * (endAngle - startAngle);

    drawCap (g, std::max (10, juce::roundToInt (2.0f * capRadius)), centre);

    if (slider.hasKeyboardFocus (true))
    {
        g.setColour (alpha (textHi, 0xA6));
        g.drawEllipse (dial.expanded (1.0f), 1.3f);
    }
    else if (slider.isMouseOverOrDragging())
    {
        g.setColour (alpha (textHi, 0x40));
        g.drawEllipse (dial.expanded (1.0f), 0.8f);
    }

    // The gap is 34 % of ringRadius, so ticks appear from a square of about 83 px upwards; smaller
    // dials have no room for them.
    if (ringRadius - capRadius >= 10.5f)
    {
        // At the smallest gap of 10.5 the outer limit is ringRadius - 5, giving ticks 3 px long;
        // from 10.8 on they stay at 3.3 px.
        const float inner = capRadius + 2.5f, outer = std::min (ringRadius - 5.0f, capRadius + 5.8f);
        for (int i = 0; i <= 20; ++i)
        {
            const float angle = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
            // Twenty divisions make 21 ticks, with the stronger ones at both ends and at each
            // quarter.
            g.setColour (alpha (textFaint, i % 5 == 0 ? 0x8C : 0x52));
            g.drawLine ({ onDial (centre, inner, angle), onDial (centre, outer, angle) }, 1.0f);
        }
    }

    g.setColour (alpha (line, 0xE6));
    g.strokePath (dialArc (centre, ringRadius, startAngle, endAngle), roundStroke (1.6f));

    // Near zero the rounded ends of the 9 px glow would show as a blob at the start; the dot below
    // still marks the position.
    if (position > 0.004f)
    {
        const auto value = dialArc (centre, ringRadius, startAngle, valueAngle);
        g.setColour (alpha (accent, 0x29));
        g.strokePath (value, roundStroke (9.0f));
        // Spans the whole ring, unlike the linear fill, so a given point of the ring keeps its
        // colour while the value changes.
        g.setGradientFill (juce::ColourGradient (accent, centre.x - ringRadius, centre.y + ringRadius, accentSoft,
                                                 centre.x + ringRadius, centre.y - ringRadius, false));
        g.strokePath (value, roundStroke (3.0f));
    }

    g.setColour (alpha (textHi, 0xEB));
    g.drawLine ({ onDial (centre, 0.45f * capRadius, valueAngle), onDial (centre, 0.88f * capRadius, valueAngle) },
                2.0f);

    const auto dot = onDial (centre, ringRadius, valueAngle);
    g.setColour (alpha (accentSoft, 0x59));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot));
    g.setColour (accentSoft);
    g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (dot));
}

juce::Label* GlassLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class allocates the label and the requesting slider takes ownership, so nothing
    // here may keep or delete it.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, textHi);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundWhenEditingColourId, chip);
    label->setColour (juce::Label::outlineWhenEditingColourId, alpha (accent, 0x99));
    return label;
}

float GlassLookAndFeel::valueTypeFor (const juce::Component& slider)
{
    return (bool) slider.getProperties().getWithDefault ("t4TightValue", false) ? 10.5f : 13.5f;
}

const juce::Image& GlassLookAndFeel::capSpriteFor (int size, float scale)
{
    // The sprite is rendered from this rounded key, not from accent itself, so accents that round
    // alike share one image.
    const auto key = capColourKey (accent);

    auto slot = std::find_if (capSprites.begin(), capSprites.end(), [size] (auto& s) { return s.size == size; });
    // Empty slots have lastUse 0 and used ones at least 1, so free slots are taken before any
    // sprite is evicted.
    if (slot == capSprites.end())
        slot = std::min_element (capSprites.begin(), capSprites.end(),
                                 [] (auto& a, auto& b) { return a.lastUse < b.lastUse; });

    // A slot taken over for a new size fails the first test; one found by size is rendered again
    // only for a changed key or scale.
    if (slot->size != size || slot->colourKey != key || ! sameScale (slot->scale, scale))
    {
        slot->size = size;
        slot->colourKey = key;
        slot->scale = scale;
        slot->image = renderTactileCap (size, key, scale);
    }
    slot->lastUse = ++capUseCounter;
    return slot->image;
}

void GlassLookAndFeel::drawCap (juce::Graphics& g, int size, juce::Point<float> centre)
{
    // Rendering at the physical scale keeps the cap sharp on dense displays. Below 1 the sprite is
    // still rendered at full size and shrunk when drawn.
    const float scale = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    drawCapSprite (g, capSpriteFor (size, scale), scale, centre);
}
} // namespace trelo4::glass
