// The X window system's declarations are needed here to reach the framework's table of X calls.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "PrivateKeyboardFocus.h"

namespace widgets
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    struct Redirect
    {
        juce::X11Symbols* symbols = nullptr;
        juce::X11Symbols::XGetInputFocus realGet = nullptr;
        juce::X11Symbols::XSetInputFocus realSet = nullptr;
        ::Window focused = 0;
    };
    Redirect redirect; // the message thread's alone

    void getFocus (::Display*, ::Window* window, int* revert)
    {
        *window = redirect.focused;
        *revert = RevertToParent;
    }

    void setFocus (::Display*, ::Window window, int, ::Time)
    {
        redirect.focused = window;
    }
} // namespace

PrivateKeyboardFocus::PrivateKeyboardFocus()
{
    jassert (redirect.symbols == nullptr);
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return; // no display: nothing takes the focus anyway

    auto* symbols = juce::X11Symbols::getInstance();
    redirect = { symbols, symbols->xGetInputFocus, symbols->xSetInputFocus, 0 };
    ::Window current = 0;
    int revert = 0;
    redirect.realGet (juce::XWindowSystem::getInstance()->getDisplay(), &current, &revert);
    redirect.focused = current; // start where the display's focus is
    symbols->xGetInputFocus = getFocus;
    symbols->xSetInputFocus = setFocus;
}

PrivateKeyboardFocus::~PrivateKeyboardFocus()
{
    // The table goes with the window system; a new one holds the real calls again.
    if (redirect.symbols != nullptr && juce::X11Symbols::getInstanceWithoutCreating() == redirect.symbols)
    {
        redirect.symbols->xGetInputFocus = redirect.realGet;
        redirect.symbols->xSetInputFocus = redirect.realSet;
    }
    redirect = {};
}
#else
// Elsewhere a test's window keeps the focus the desktop gives it.
PrivateKeyboardFocus::PrivateKeyboardFocus() = default;
PrivateKeyboardFocus::~PrivateKeyboardFocus() = default;
#endif
} // namespace widgets
