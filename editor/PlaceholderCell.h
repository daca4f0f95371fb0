#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// A plain stand-in for a soft cell: the label of one secondary control of a station page,
// carrying what the screen and the frame loop touch until the real soft cell takes its place.
namespace vlk::hw
{
// One secondary control of a station page: its label on an engraved face.
class PlaceholderCell : public juce::Component, public juce::SettableTooltipClient
{
public:
    PlaceholderCell (juce::RangedAudioParameter& parameter, const juce::String& label, juce::Colour accent);

    std::function<void (const juce::String&, juce::Component*)> onBeforeGesture;

    const juce::String& getParameterId() const noexcept { return parameterId; }
    // Closes the cell's host gestures except those of `except`; it opens none yet, so it only
    // counts the requests.
    void endGestures (juce::Component* except, bool now);
    int endRequests() const noexcept { return endCount; }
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
    int endCount = 0;
};
} // namespace vlk::hw
