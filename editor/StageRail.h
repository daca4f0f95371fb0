#pragma once

#include "StationTable.h"
#include "plugin/TraceFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace vlk::hw
{
// The on/off units of each station, column 0 onward without gaps; unit k is bit k of a unit
// mask. IN has none, so it is always active and never switched.
inline constexpr int kMaxStageUnits = 8;
extern const std::array<std::array<const char*, kMaxStageUnits>, kNumStations> kStageUnits;

// The strip of eight station tiles along the bottom of the screen. Each tile shows whether its
// station does anything and lights a lamp with the station's work; in the DESIGN view a click
// or Left/Right selects the station and a double-click or Return switches the whole station
// off and back on to the units it had.
// Message thread only: input, painting and the frame loop's lamp step all run there; unit
// values and the feed's readouts are read without locks.
class StageRail : public juce::Component, public juce::SettableTooltipClient
{
public:
    StageRail (juce::AudioProcessorValueTreeState& state, vlk::ui::TraceFeed& feed);
    ~StageRail() override;

    // Called by choose() with the station index; the screen points it at its selectStation.
    std::function<void (int)> onChoose;

    // Mouse and keys act only in the DESIGN view, where the rail also wants keyboard focus;
    // lamps and the active look update in both.
    void setDesignMode (bool design);
    bool isDesignMode() const noexcept { return designMode; }

    // The highlighted tile; the screen writes it whenever it selects a station.
    void setSelected (int station);
    int getSelected() const noexcept { return selected; }

    // Label font height: the editor's text floor.
    void setTextSize (float height);

    // Selects a station (0..7, not clamped): stores it, tells onChoose, repaints when the rail
    // survived the callback.
    void choose (int station);

    // Switches every unit of a station off, remembering which were on, or back on to the
    // remembered units (unit 0 alone when nothing is remembered). One gesture per unit.
    void toggleStage (int station);

    // The lamp rule, once per frame: eases each station's level toward its activity on the
    // feed and, when a lamp moved more than 0.02 since the last paint, shows every level,
    // repainting the lamps that moved (with their tiles when they light or go out). A tile whose
    // station was switched on or off since repaints too. Returns whether it repainted.
    bool stepLamps();

    // The tile under a point of the rail, -1 in a gap or outside.
    int tileAt (juce::Point<float> position) const noexcept;

    // IN always; any other station while one of its units is on.
    bool isStationActive (int station) const noexcept;

    // The unit mask remembered by the last switch-off of a station.
    int rememberedUnits (int station) const noexcept { return remembered[(size_t) station]; }
    float shownLevel (int station) const noexcept { return shown[(size_t) station]; }

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    bool designMode = false;
    int selected = kDefaultStation;
    int pressed = -1;
    float textSize = 9.5f;
    juce::AudioProcessorValueTreeState& state;
    vlk::ui::TraceFeed& feed;
    std::array<std::array<const std::atomic<float>*, kMaxStageUnits>, kNumStations> units {};
    std::array<int, kNumStations> remembered {};
    std::array<float, kNumStations> level {};
    std::array<float, kNumStations> shown {};
    std::array<bool, kNumStations> shownActive {}; // whether each tile was last asked to look active

    int unitMask (int station) const noexcept;
    // A station's tile, and the track its lamp lights, in the rail's units.
    juce::Rectangle<float> tileArea (int station) const noexcept;
    juce::Rectangle<float> lampArea (int station) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageRail)
};
} // namespace vlk::hw
