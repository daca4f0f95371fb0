#include "ValueTextEditor.h"

namespace trelo4::ui
{
namespace
{
    // A press or release of a multiple click, which selects the whole value.
    bool selectsWholeValue (const juce::MouseEvent& e) noexcept
    {
        return e.getNumberOfClicks() > 1 && ! e.mods.isPopupMenu();
    }
} // namespace

void ValueTextEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! selectsWholeValue (e))
    {
        juce::TextEditor::mouseDown (e);
        return;
    }
    // Not the framework's press: it would drop the selection to place the caret under the pointer.
    selectAll();
}

void ValueTextEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! selectsWholeValue (e))
        juce::TextEditor::mouseDrag (e);
}

void ValueTextEditor::mouseUp (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseUp (e); // also moves the caret under the pointer
    if (selectsWholeValue (e))
        selectAll();
}

void ValueTextEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (selectsWholeValue (e))
        selectAll();
    else
        juce::TextEditor::mouseDoubleClick (e);
}
} // namespace trelo4::ui
