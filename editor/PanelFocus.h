#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vlk::ui
{
// Where the keyboard focus goes when the user clicks the panel. A press on a part that takes no
// focus of its own (the plate, the screen's glass, the dock's face) gives the focus to the window
// itself: an open value box is left as Tab would leave it, and no control is handed the focus (and
// its outline) that the click did not touch. Controls that take the focus keep doing so, and parts
// that keep the focus where it is when clicked (menus, the update chip) are left alone. Message
// thread.
class PanelFocus : private juce::MouseListener
{
public:
    // Listens to every press inside `window`, which must want the keyboard focus and outlive this.
    explicit PanelFocus (juce::Component& window);
    ~PanelFocus() override;

    // The window's keyboard traverser: the framework's Tab order, but no control to fall back on
    // when a part that takes no focus is clicked or hidden, so the focus climbs to the window.
    static std::unique_ptr<juce::ComponentTraverser> makeTraverser();

private:
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component& window;

    JUCE_DECLARE_NON_COPYABLE (PanelFocus)
};
} // namespace vlk::ui
