#pragma once

#include "shared/toolkit/ParameterValueEntry.h"

#include <functional>

namespace vlk::hw
{
// The engraved box under a knob that shows the exact value and takes typing: the toolkit's
// value entry with the panel's look. The deck and the dock draw a recessed well with the value
// centred; the screen's soft cells draw it flat and left-aligned (cell style). It has no caption
// row. Message thread only.
class ValueWell : public trelo4::ui::ParameterValueEntry
{
public:
    // The entry for the parameter with that name and tooltip (an undo manager, when given, makes
    // each typed value one undo step).
    ValueWell (juce::RangedAudioParameter& param, juce::String labelText, juce::String tooltip, bool flatCellStyle,
               juce::UndoManager* undo = nullptr);
    ~ValueWell() override;

    // The text shown while not typing, from the value in the parameter's units; the value with two
    // decimals when empty. Typing and range messages use the entry's own value texts.
    std::function<juce::String (float)> displayText;

    // The well's face, value text and focus outline, and the same three for the inline editor
    // (its background, text, and selection at alpha 0x4C).
    void setWellColours (juce::Colour face, juce::Colour text, juce::Colour accent);

    bool isCellStyle() const noexcept { return cellStyle; }

    void paint (juce::Graphics& g) override;

private:
    const bool cellStyle;
    juce::Colour wellFace { 0xFF14161A };
    juce::Colour wellText { 0xFFE0E3E8 };
    juce::Colour wellAccent { 0xFFFF684E };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueWell)
};
} // namespace vlk::hw
