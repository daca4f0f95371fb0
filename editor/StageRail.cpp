/*
 * Draws the row of stage tiles and turns clicks and keys into selecting a stage or switching its
 * units. The constructor looks up the units' atomics once; masks built from them decide whether a
 * tile looks active and what toggleStage() writes. On each frame stepLamps() eases `level` toward
 * the feed's activity and, after enough movement, copies it to `shown`, which is what paint()
 * draws. A click is a press held in `pressed` until the release lands on the same tile.
 */
#include "StageRail.h"

#include "PanelPalette.h"
#include "WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"

#include <cmath>
#include <utility>

namespace vlk::hw
{
// Rows are indexed by station number and columns by mask bit, so reordering either changes what a
// tile switches. Column 0 also matters on its own: a null there marks a station without units, and
// it is the unit switched on when nothing is remembered.
const std::array<std::array<const char*, kMaxStageUnits>, kNumStations> kStageUnits { {
    {},
    { "tuneOn" },
    { "dhOn", "deOn", "eq1On", "eq2On", "eq3On", "eq4On", "eq5On" },
    { "c1On", "c2On" },
    { "satOn", "airOn" },
    { "dblOn" },
    { "revOn", "dlyOn" },
    { "riderOn", "limOn" },
} };

namespace
{
    constexpr float kGap = 6.0f;            // the empty end of each tile's slot
    constexpr float kLampSmoothing = 0.25f; // share of the way to the target per frame
    constexpr float kLampThreshold = 0.02f; // lamp movement that earns a repaint

    float clampedActivity (float a) noexcept
    {
        // Clamping alone would let a NaN through, and once eased into `level` it would stay there,
        // since every later step adds to the old value.
        return std::isfinite (a) ? juce::jlimit (0.0f, 1.0f, a) : 0.0f;
    }

    // How hard each station works right now, 0..1, from the feed's latest readouts.
    std::array<float, kNumStations> lampTargets (const vlk::ui::TraceFeed& feed) noexcept
    {
        const bool voiced = feed.voiced.load (std::memory_order_relaxed) != 0;
        // The order must follow the station numbers. The divisors set what counts as full work: 30
        // cents of correction, 6 dB of compression or 3 dB of rider movement each give 0.5.
        const float targets[kNumStations] = {
            1.0f - std::min (feed.gateGain.load(), feed.breathGain.load()),
            voiced ? std::min (1.0f, std::abs (feed.cents.load()) / 60.0f) : 0.0f,
            (-feed.deHarshMinDb.load() - feed.deEssDb.load()) / 12.0f,
            feed.compGrDb.load() / -12.0f,
            feed.colour.load(),
            3.0f * feed.doubleWet.load(),
            3.0f * feed.spaceWet.load(),
            std::min (1.0f, std::abs (feed.riderDb.load()) / 6.0f),
        };
        std::array<float, kNumStations> out {};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = clampedActivity (targets[i]);
        return out;
    }
} // namespace

StageRail::StageRail (juce::AudioProcessorValueTreeState& stateToUse, vlk::ui::TraceFeed& feedToUse)
    : state (stateToUse)
    , feed (feedToUse)
{
    // Starts at 1 because IN's row is empty. Slots without a unit keep the null from the member's
    // initialiser, which unitMask() skips.
    for (size_t s = 1; s < units.size(); ++s)
        for (size_t k = 0; k < kMaxStageUnits; ++k)
            if (const char* id = kStageUnits[s][k])
                units[s][k] = state.getRawParameterValue (id);
    // Seeded with the present state so that the first stepLamps() repaints for a real change and
    // not for the initial false.
    for (int s = 0; s < kNumStations; ++s)
        shownActive[(size_t) s] = isStationActive (s);

    setTooltip (juce::String::fromUTF8 ("STAGES \xE2\x80\x94 each tile lights with that stage's work right now; in "
                                        "Design, click or Left/Right selects; double-click or Enter switches the "
                                        "whole stage off, and back to the units it had"));
}

StageRail::~StageRail() = default;

void StageRail::setDesignMode (bool design)
{
    // Keys select and switch only in DESIGN, so only there does the rail take focus.
    setWantsKeyboardFocus (design);
    if (design == designMode)
        return;
    designMode = design;
    // Drops a press begun in DESIGN, so its release cannot select after the view has changed.
    if (! designMode)
        pressed = -1;
    repaint();
}

void StageRail::setSelected (int station)
{
    if (station == selected)
        return;
    selected = station;
    repaint();
}

void StageRail::setTextSize (float height)
{
    textSize = height;
    repaint();
}

void StageRail::choose (int station)
{
    // Stored before the callback, so a listener that calls setSelected() with the same station
    // returns early there.
    selected = station;
    // The callback may destroy the rail; the safe pointer then turns null and the repaint is
    // skipped.
    juce::Component::SafePointer<StageRail> alive (this);
    if (onChoose)
        onChoose (station);
    if (alive != nullptr)
        repaint();
}

int StageRail::unitMask (int station) const noexcept
{
    int mask = 0;
    // For the compressor, c1On is bit 0 and c2On bit 1: the second alone gives 2, both give 3.
    for (size_t k = 0; k < kMaxStageUnits; ++k)
        if (auto* value = units[(size_t) station][k]; value != nullptr && value->load() > 0.5f)
            mask |= 1 << k;
    return mask;
}

bool StageRail::isStationActive (int station) const noexcept
{
    return kStageUnits[(size_t) station][0] == nullptr || unitMask (station) != 0;
}

void StageRail::toggleStage (int station)
{
    const auto& row = kStageUnits[(size_t) station];
    if (row[0] == nullptr)
        return;

    // The mask is taken once, before any write changes it. With deOn and eq1On on, it is 2 + 4 =
    // 6: this call remembers 6 and writes 0 to those two, and the next call finds 0 and writes 1
    // to the same two.
    const int current = unitMask (station);
    int toWrite = current;
    float value = 0.0f;
    if (current != 0)
    {
        remembered[(size_t) station] = current;
    }
    else
    {
        toWrite = remembered[(size_t) station] != 0 ? remembered[(size_t) station] : 1;
        value = 1.0f;
    }

    for (size_t k = 0; k < kMaxStageUnits; ++k)
    {
        if ((toWrite & (1 << k)) == 0 || row[k] == nullptr)
            continue;
        // When the write answers false, leave at once without touching the rail again, not even to
        // repaint it.
        if (auto* parameter = state.getParameter (row[k]);
            parameter != nullptr && ! writeAsGesture (*parameter, value, this))
            return;
    }
    repaint();
}

bool StageRail::stepLamps()
{
    // A station switched on or off elsewhere (a latch, the host) changes its tile's look.
    bool repainted = false;
    for (int i = 0; i < kNumStations; ++i)
        if (const bool active = isStationActive (i); active != shownActive[(size_t) i])
        {
            // paint() works out the active look itself; this copy serves to notice the change once
            // and ask for one repaint.
            shownActive[(size_t) i] = active;
            repaint (tileArea (i).getSmallestIntegerContainer());
            repainted = true;
        }

    const auto targets = lampTargets (feed);
    float largest = 0.0f;
    for (size_t i = 0; i < level.size(); ++i)
    {
        // Closes a quarter of the remaining distance per frame: from 0 toward 1 the level goes
        // 0.25, 0.4375, 0.578.
        level[i] += (targets[i] - level[i]) * kLampSmoothing;
        // Measured against what was last shown, not the previous frame, so a slow drift adds up
        // until it passes the threshold.
        largest = std::max (largest, std::abs (level[i] - shown[i]));
    }
    if (largest <= kLampThreshold)
        return repainted;

    // A lamp that moved repaints its track; one that lit or went out repaints its tile, whose
    // label brightens with it.
    for (size_t i = 0; i < level.size(); ++i)
        if (level[i] != shown[i])
            repaint (
                ((level[i] > kLampThreshold) != (shown[i] > kLampThreshold) ? tileArea ((int) i) : lampArea ((int) i))
                    .getSmallestIntegerContainer());
    // Has to follow the loop, which compares the old `shown` with the new levels. The repaints
    // requested there are drawn later, so they already use these values.
    shown = level;
    return true;
}

juce::Rectangle<float> StageRail::tileArea (int station) const noexcept
{
    // One eighth of the width per station. At 800 wide the slot is 100, the tile covers 94 of it,
    // and tile 2 runs from 200 to 294.
    const float slot = (float) getWidth() * 0.125f;
    return { (float) station * slot, 0.0f, slot - kGap, (float) getHeight() };
}

juce::Rectangle<float> StageRail::lampArea (int station) const noexcept
{
    const auto tile = tileArea (station);
    return { tile.getX() + 6.0f, tile.getHeight() - 4.5f, tile.getWidth() - 12.0f, 2.0f };
}

int StageRail::tileAt (juce::Point<float> position) const noexcept
{
    const auto w = (float) getWidth();
    // Points left of the rail must be refused here, because the cast below truncates toward zero
    // and would put x = -5 in tile 0.
    if (w <= 0.0f || position.x < 0.0f || position.x >= w || position.y < 0.0f || position.y >= (float) getHeight())
        return -1;
    const float slot = w * 0.125f;
    const int c = (int) (position.x / slot);
    return position.x < (float) (c + 1) * slot - kGap ? c : -1;
}

void StageRail::mouseExit (const juce::MouseEvent&)
{
    pressed = -1;
}

void StageRail::mouseDown (const juce::MouseEvent& event)
{
    // Cleared first, so a press that is then refused leaves nothing armed.
    pressed = -1;
    if (! designMode || ! isPlainPrimaryPress (event))
        return;
    pressed = tileAt (event.position);
    if (pressed >= 0)
        grabKeyboardFocus();
}

void StageRail::mouseDrag (const juce::MouseEvent& event)
{
    // Leaving the tile cancels the click for good; dragging back does not arm it again.
    if (tileAt (event.position) != pressed)
        pressed = -1;
}

void StageRail::mouseUp (const juce::MouseEvent& event)
{
    // Cleared before choose(), whose callback may destroy the rail.
    const int tile = std::exchange (pressed, -1);
    if (tile >= 0 && designMode && tileAt (event.position) == tile)
        choose (tile);
}

void StageRail::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! designMode || ! isPlainPrimaryPress (event))
        return;
    // The single clicks of the pair also pass through mouseUp(), so the tile is selected as well
    // as switched.
    if (const int tile = tileAt (event.position); tile >= 0)
        toggleStage (tile);
}

bool StageRail::keyPressed (const juce::KeyPress& key)
{
    if (! designMode || key.getModifiers().isAnyModifierKeyDown())
        return false;
    // Selection wraps at both ends: right from 7 gives 0, and left from 0 gives (0 + 7) % 8 = 7.
    // Adding the count first keeps the remainder from going negative.
    if (key == juce::KeyPress::returnKey)
        toggleStage (selected);
    else if (key == juce::KeyPress::rightKey)
        choose ((selected + 1) % kNumStations);
    else if (key == juce::KeyPress::leftKey)
        choose ((selected + kNumStations - 1) % kNumStations);
    else
        return false;
    return true;
}

void StageRail::focusGained (FocusChangeType)
{
    repaint();
}

void StageRail::focusLost (FocusChangeType)
{
    pressed = -1;
    repaint();
}

void StageRail::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const float slot = w * 0.125f;
    const float t = slot - kGap;
    const bool focused = hasKeyboardFocus (false);
    const auto font = trelo4::brandFont (textSize, true).withExtraKerningFactor (0.08f);

    for (int i = 0; i < kNumStations; ++i)
    {
        const float x = (float) i * slot;
        const bool highlighted = designMode && i == selected;
        const bool active = isStationActive (i);
        const float lamp = shown[(size_t) i];
        const auto hue = stageHues[(size_t) i];
        const auto tile = tileArea (i);
        // stepLamps() often invalidates a single tile or lamp, so tiles outside the clip are
        // skipped.
        if (! g.clipRegionIntersects (tile.getSmallestIntegerContainer()))
            continue;

        g.setColour (highlighted ? keyFace.brighter (0.22f) : keyFace);
        g.fillRoundedRectangle (tile, 3.0f);
        if (highlighted)
        {
            g.setGradientFill (juce::ColourGradient (glow (hue, 0.16f), x + t / 2.0f, h,
                                                     juce::Colours::transparentBlack, x + t / 2.0f, 4.0f, false));
            g.fillRoundedRectangle (tile, 3.0f);
        }

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (highlighted ? 0x1C : 0x0D)));
        g.fillRect (x + 3.0f, 1.0f, t - 6.0f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
        g.fillRect (x + 3.0f, h - 1.0f, t - 6.0f, 1.0f);

        const auto track = lampArea (i);
        g.setColour (glow (hue, highlighted ? 0.5f : (active ? 0.28f : 0.1f)));
        g.fillRect (track);
        // A station that is off draws no lamp, even while its level is still easing down.
        if (active && lamp > kLampThreshold)
        {
            g.setColour (glow (hue, 0.95f));
            g.fillRect (track.withWidth (std::max (lamp * track.getWidth(), 0.0f)));
        }

        const juce::Rectangle<float> labelArea (x, 0.0f, t, std::max (h - 5.0f, 0.0f));
        // A lamp-only repaint lies below the label area, so the text is not laid out again. The
        // focused, selected tile goes on because its outline reaches further down than the label.
        if (! g.clipRegionIntersects (labelArea.getSmallestIntegerContainer()) && ! (highlighted && focused))
            continue;
        juce::Colour label = techFaint.withAlpha ((juce::uint8) 0xB2);
        if (active)
            label = highlighted ? techHi : (lamp > kLampThreshold ? techMid : techDim);
        else if (highlighted)
            label = techDim;
        g.setColour (label);
        g.setFont (font);
        g.drawText (kStations[(size_t) i].name, labelArea, juce::Justification::centred, true);

        if (highlighted && focused)
        {
            g.setColour (hue);
            g.drawRoundedRectangle (x + 1.0f, 1.0f, std::max (t - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 2.0f, 1.0f);
        }
    }
}
} // namespace vlk::hw
