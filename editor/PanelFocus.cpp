#include "PanelFocus.h"

namespace vlk::ui
{
namespace
{
    struct NoDefaultControl : juce::KeyboardFocusTraverser
    {
        juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    };

    // What the framework does with the focus when `c` is pressed: gives it to `c`, or, for a part
    // that does not grab it on a click, leaves it where it was.
    bool decidesFocusOnPress (const juce::Component& c)
    {
        return ! c.getMouseClickGrabsKeyboardFocus() || (c.getWantsKeyboardFocus() && c.isEnabled());
    }
} // namespace

PanelFocus::PanelFocus (juce::Component& w)
    : window (w)
{
    window.addMouseListener (this, true);
}

PanelFocus::~PanelFocus()
{
    window.removeMouseListener (this);
}

std::unique_ptr<juce::ComponentTraverser> PanelFocus::makeTraverser()
{
    return std::make_unique<NoDefaultControl>();
}

void PanelFocus::mouseDown (const juce::MouseEvent& e)
{
    for (auto* c = e.originalComponent; c != nullptr && c != &window; c = c->getParentComponent())
        if (decidesFocusOnPress (*c))
            return;
    if (window.isShowing() && ! window.hasKeyboardFocus (false))
        window.grabKeyboardFocus();
}
} // namespace vlk::ui
