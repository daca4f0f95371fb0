#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace trelo4::ui
{
// Shows a pop-up menu, asynchronously, in the look-and-feel of the component it opens from: the
// options' target component, else their parent component. The framework chooses a menu window's
// look when it makes the window, before the window joins its parent, so a menu without a look of
// its own draws in the framework's default one; its submenus take the look of the window they
// open from. `onResult`, when set, receives the picked id (0 when dismissed); items with an
// action run it as usual. Message thread.
void showMenuInOpenersLook (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                            std::function<void (int)> onResult = {});
} // namespace trelo4::ui
