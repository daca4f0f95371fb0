#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelo4::ui
{
// The inline editor of a typed value box. To the user a value is one token: the second and third
// clicks of a multiple click select the whole text, as the click that opened the box did, so what
// is typed next replaces the value. The framework's editor would select the word under the
// pointer ("0" of "50.0", "50" of "-1.50 DB") and the typing would replace only that. A single
// click still places the caret. Message thread only.
class ValueTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
};
} // namespace trelo4::ui
