/*
 * Paints simple faces for a row of station tiles, a scope, a keyboard and a labelled cell, with
 * just enough state for a caller to drive them. Only the rail takes input: clicks and arrow keys
 * both end in choose, which stores the station and reports it through onChoose. The scope is told
 * its station through setStation and counts samples until that changes. The text size setters only
 * store a value, so a new size shows at the next repaint.
 */
#include "ScreenStandIns.h"

#include "editor/PanelPalette.h"
#include "editor/StationTable.h"
#include "shared/toolkit/BrandFont.h"

namespace vlk::hw
{
namespace
{
    juce::Font caption (float height, float kerning)
    {
        return trelo4::brandFont (height, true).withExtraKerningFactor (kerning);
    }
} // namespace

// Both arguments go unused, so the rail follows neither the parameters nor the feed; its state
// changes through its setters and choose.
StandInRail::StandInRail (juce::AudioProcessorValueTreeState&, vlk::ui::TraceFeed&) {}

void StandInRail::setDesignMode (bool design)
{
    designMode = design;
    repaint();
}

// Moves the highlight without calling onChoose, so an owner can mirror a station here without
// being called back.
void StandInRail::setSelected (int station)
{
    selected = station;
    repaint();
}

void StandInRail::setTextSize (float height)
{
    textSize = height;
}

void StandInRail::choose (int station)
{
    // The callback may delete the rail, so it is watched from before the call. The station is
    // stored first, so a callback that asks getSelected already gets the new one.
    juce::Component::SafePointer<StandInRail> safe (this);
    selected = station;
    if (onChoose)
        onChoose (station);
    if (safe != nullptr)
        repaint();
}

int StandInRail::tileAt (juce::Point<float> p) const noexcept
{
    // Eight equal slots, each ending in a 6 unit gap that belongs to no tile. At width 800 a slot
    // is 100 wide: x 250 hits tile 2, while x 296 falls in the gap and gives -1.
    const float w = (float) getWidth(), slot = w * 0.125f;
    if (w <= 0.0f || p.x < 0.0f || p.x >= w || p.y < 0.0f || p.y >= (float) getHeight())
        return -1;
    const int c = (int) (p.x / slot);
    return p.x < (float) (c + 1) * slot - 6.0f ? c : -1;
}

void StandInRail::mouseUp (const juce::MouseEvent& e)
{
    // The release point decides, so a press dragged to another tile chooses that one, and a
    // release outside the rail chooses nothing.
    const int tile = tileAt (e.position);
    if (designMode && tile >= 0)
        choose (tile);
}

bool StandInRail::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to other handlers, so shortcuts with a modifier still get
    // through.
    if (! designMode || key.getModifiers().isAnyModifierKeyDown())
        return false;
    // The selection wraps at both ends; adding kNumStations - 1 steps left without going below
    // zero. After choose the rail may be gone, so no member may be touched from there on.
    if (key.getKeyCode() == juce::KeyPress::rightKey)
        choose ((selected + 1) % kNumStations);
    else if (key.getKeyCode() == juce::KeyPress::leftKey)
        choose ((selected + kNumStations - 1) % kNumStations);
    else
        return false;
    return true;
}

void StandInRail::paint (juce::Graphics& g)
{
    // The slot and gap sizes must match those in tileAt, or clicks would miss the tiles as drawn.
    const float h = (float) getHeight(), slot = (float) getWidth() * 0.125f, tile = slot - 6.0f;
    g.setFont (caption (textSize, 0.08f));
    for (int i = 0; i < kNumStations; ++i)
    {
        const bool lit = designMode && i == selected;
        const float x = (float) i * slot;
        g.setColour (lit ? keyFace.brighter (0.22f) : keyFace);
        g.fillRoundedRectangle (x, 0.0f, tile, h, 3.0f);
        g.setColour (stageHues[(size_t) i].withAlpha (lit ? 0.5f : 0.1f));
        g.fillRect (x + 6.0f, h - 4.5f, tile - 12.0f, 2.0f);
        g.setColour (lit ? techHi : techDim);
        g.drawText (kStations[(size_t) i].name, juce::Rectangle<float> (x, 0.0f, tile, std::max (h - 5.0f, 0.0f)),
                    juce::Justification::centred, true);
    }
}

StandInScope::StandInScope (juce::AudioProcessorValueTreeState&, vlk::ui::TraceFeed&)
{
    // Neither the scope nor its children take the mouse, so clicks reach whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

void StandInScope::setStation (int s)
{
    if (s == station)
        return;
    station = s;
    samples = 0;
    repaint();
}

bool StandInScope::pushSample() noexcept
{
    ++samples;
    return false;
}

void StandInScope::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (keyFaceLo.withAlpha ((juce::uint8) 0xE6));
    g.fillRoundedRectangle (bounds, 4.0f);
    // setStation stores a number unchecked, so it is clamped here before it indexes the tables.
    const auto hue = stageHues[(size_t) juce::jlimit (0, kNumStations - 1, station)];
    g.setColour (hue.interpolatedWith (techMid, 0.35f));
    g.setFont (caption (8.5f, 0.18f));
    g.drawText (juce::String (kStations[(size_t) juce::jlimit (0, kNumStations - 1, station)].name) + "  SCOPE",
                juce::Rectangle<float> (12.0f, 8.0f, std::max (bounds.getWidth() - 24.0f, 0.0f), 14.0f),
                juce::Justification::centredLeft, true);
}

StandInKeyboard::StandInKeyboard (juce::AudioProcessorValueTreeState&)
{
    setName ("Allowed tuning notes");
}

void StandInKeyboard::setTextSize (float height)
{
    textSize = height;
}

void StandInKeyboard::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The title takes up to 12 units and the gap up to 2, each only from height that is left. At
    // height 60 the keys start at 14 and are 46 high; at height 10 the title takes it all.
    const float title = std::min (h, 12.0f), top = title + std::min (h - title, 2.0f), keysH = h - top;
    g.setColour (techDim);
    g.setFont (caption (textSize, 0.08f));
    g.drawText ("NOTES", juce::Rectangle<float> (0.0f, 0.0f, w, title), juce::Justification::centredLeft, true);

    const float white = w / 7.0f;
    constexpr const char* naturals[] { "C", "D", "E", "F", "G", "A", "B" };
    for (int n = 0; n < 7; ++n)
    {
        const juce::Rectangle<float> key ((float) n * white + 1.0f, top + 1.0f, white - 2.0f, keysH - 2.0f);
        g.setColour (keyFace.brighter (0.25f));
        g.fillRoundedRectangle (key, 2.0f);
        g.setColour (techHi);
        g.drawText (naturals[n], key.withTrimmedBottom (4.0f), juce::Justification::centredBottom, true);
    }
    // Each number is the edge between two white keys; 3 is left out because E and F have no black
    // key between them. They are drawn last, to lie over the white keys. With white keys 20 wide,
    // the first spans 14 to 26.
    for (const float boundary : { 1.0f, 2.0f, 4.0f, 5.0f, 6.0f })
    {
        g.setColour (juce::Colour (0xFF10151C));
        g.fillRoundedRectangle ((boundary - 0.3f) * white, top + 1.0f, 0.6f * white, 0.52f * keysH, 2.0f);
    }
}

// Only the parameter's ID is copied; the cell keeps no reference to the parameter and does not
// follow its value.
PlaceholderCell::PlaceholderCell (juce::RangedAudioParameter& parameter, const juce::String& text, juce::Colour hue)
    : parameterId (parameter.getParameterID())
    , label (text)
    , accent (hue)
{
    setName (label);
}

void PlaceholderCell::endGestures (juce::Component*, bool) {}

void PlaceholderCell::setTextFloor (float height)
{
    textFloor = height;
}

void PlaceholderCell::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (keyFace);
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (accent.withAlpha (0.5f));
    g.fillRect (bounds.getX() + 1.0f, bounds.getY() + 4.0f, 2.0f, std::max (bounds.getHeight() - 8.0f, 0.0f));
    g.setColour (techMid);
    // The floor can raise the text above 9.5 but not shrink it: 12 gives 12, 8 still gives 9.5.
    g.setFont (caption (std::max (textFloor, 9.5f), 0.1f));
    g.drawText (label, bounds.reduced (10.0f, 0.0f), juce::Justification::centredLeft, true);
}
} // namespace vlk::hw
