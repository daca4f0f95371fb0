#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vlk::hw
{
// A two-position latch with an engraved word on each side: TRACK / MIX and PLAY / DESIGN in the
// header. It keeps no value of its own: it shows getChoice() at paint time and applies a position
// through setChoice, so its owner repaints it when the value behind it changes.
// Click a side, or press Left / Right, or Return to flip. Message thread only.
class LatchPair : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The component is named "left / right", for example "TRACK / MIX".
    LatchPair (juce::String leftLabel, juce::String rightLabel, std::function<int()> getChoice,
               std::function<void (int)> setChoice);
    ~LatchPair() override;

    // Applies a position (0 left, 1 right) through setChoice, then repaints if the latch survived.
    void choose (int index);

    // The position under a point: 0 or 1, or -1 outside and in the 3-unit gap left of the middle.
    int cellAt (juce::Point<float> position) const noexcept;
    // Cell 0 is (0, 0, w/2 - 3, h), cell 1 (w/2, 0, w/2, h).
    juce::Rectangle<float> cellBounds (int index) const noexcept;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    int pressedIndex = -1; // the cell armed by a mouse-down, -1 none
    juce::String leftLabel;
    juce::String rightLabel;
    std::function<int()> getChoice;
    std::function<void (int)> setChoice;

    int currentChoice() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatchPair)
};
} // namespace vlk::hw
