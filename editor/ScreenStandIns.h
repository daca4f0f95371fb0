#pragma once

#include "plugin/TraceFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Plain stand-ins for the screen's stage rail, station scope, note keyboard and soft cells,
// carrying only what the screen and the frame loop touch, until the real widgets take their
// places. They draw a labelled face so the screen's layout can be seen.
namespace vlk::hw
{
// The strip of eight station tiles: a click or Left/Right in the DESIGN view chooses one.
class StandInRail : public juce::Component
{
public:
    StandInRail (juce::AudioProcessorValueTreeState& state, vlk::ui::TraceFeed& feed);

    std::function<void (int)> onChoose;

    void setDesignMode (bool design);
    bool isDesignMode() const noexcept { return designMode; }
    void setSelected (int station);
    int getSelected() const noexcept { return selected; }
    void setTextSize (float height);
    float getTextSize() const noexcept { return textSize; }

    // Stores the station, tells onChoose, repaints when the rail survived the callback.
    void choose (int station);
    // The lamps have nothing to follow yet: never repaints.
    bool stepLamps() noexcept { return false; }
    int tileAt (juce::Point<float> position) const noexcept;

    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;

private:
    bool designMode = false;
    int selected = 1;
    float textSize = 9.5f;
};

// The selected station's instrument panel: it knows its station and how many samples it took
// since its last station change.
class StandInScope : public juce::Component
{
public:
    StandInScope (juce::AudioProcessorValueTreeState& state, vlk::ui::TraceFeed& feed);

    // Another station starts a fresh history and repaints; the station shown keeps it.
    void setStation (int station);
    int getStation() const noexcept { return station; }
    // One sample a frame; never asks for a repaint.
    bool pushSample() noexcept;
    int samplesTaken() const noexcept { return samples; }

    void paint (juce::Graphics&) override;

private:
    int station = 1;
    int samples = 0;
};

// The TUNE page's one-octave keyboard, drawn without state.
class StandInKeyboard : public juce::Component
{
public:
    explicit StandInKeyboard (juce::AudioProcessorValueTreeState& state);

    void setTextSize (float height);
    float getTextSize() const noexcept { return textSize; }

    void paint (juce::Graphics&) override;

private:
    float textSize = 9.5f;
};

// One secondary control of a station page: its label on an engraved face.
class PlaceholderCell : public juce::Component, public juce::SettableTooltipClient
{
public:
    PlaceholderCell (juce::RangedAudioParameter& parameter, const juce::String& label, juce::Colour accent);

    std::function<void (const juce::String&, juce::Component*)> onBeforeGesture;

    const juce::String& getParameterId() const noexcept { return parameterId; }
    // Closes the cell's host gestures except those of `except`; it opens none yet.
    void endGestures (juce::Component* except, bool now);
    // The cell's ghost of a control outside the panel; none yet.
    void refreshGhost() {}
    void setTip (const juce::String& tip) { setTooltip (tip); }
    void setTextFloor (float height);
    float getTextFloor() const noexcept { return textFloor; }

    void paint (juce::Graphics&) override;

private:
    juce::String parameterId, label;
    juce::Colour accent;
    float textFloor = 9.5f;
};
} // namespace vlk::hw
