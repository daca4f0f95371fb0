#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vlk::hw
{
// A latching push button drawn from the keycap photographs: up, pressed, and lit copper while
// its toggle state is on (BYPASS and MATCH A/B on the deck, LEARN in the dock). A click toggles
// it unless the owner turns that off; the owner binds the state to a parameter or sets it itself.
class LatchButton : public juce::ToggleButton
{
public:
    explicit LatchButton (const juce::String& buttonText = {});
    ~LatchButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Image up, pressed, lit; // held so the image cache keeps them and their halved copies

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatchButton)
};
} // namespace vlk::hw
