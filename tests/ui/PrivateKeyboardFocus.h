#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace widgets
{
// While one lives, only this process moves the keyboard focus between its windows. The window's
// tests share one X display and run side by side: another test's window taking the display's
// focus would pull it from under a test between two of its keys. Make one after the message
// manager is up and let it go before it is shut down.
class PrivateKeyboardFocus
{
public:
    PrivateKeyboardFocus();
    ~PrivateKeyboardFocus();

    PrivateKeyboardFocus (const PrivateKeyboardFocus&) = delete;
    PrivateKeyboardFocus& operator= (const PrivateKeyboardFocus&) = delete;
};
} // namespace widgets
