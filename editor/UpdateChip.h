#pragma once

#include "editor/PanelPalette.h"
#include "shared/updates/Checker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace vlk::ui
{
// The small plate under the left end of the deck that reads "UPDATE " and the new version while
// the update checker knows of one the user has not dismissed; hidden otherwise. A click, or
// Return or Space while it has the keyboard focus, runs onClick (the notice opens its card).
// Message thread only.
class UpdateChip : public juce::Component
{
public:
    UpdateChip();

    // The checker whose cache the chip shows; it holds the process's one checker while it lives.
    void setChecker (const ostrel::updates::SharedChecker& holder);

    // Reads the checker again: sets the text, shows the chip only while there is one, and
    // repaints only when the text changed.
    void refresh();
    const juce::String& getText() const noexcept { return text; }

    std::function<void()> onClick;
    float scale = 1.0f;                         // size factor of the lettering and the dot
    juce::Colour accent = vlk::theme::lightDim; // the notice's accent

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void click();

    std::optional<ostrel::updates::SharedChecker> checker;
    juce::String text;
    bool hovered = false, pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChip)
};
} // namespace vlk::ui
