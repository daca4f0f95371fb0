/*
 * Builds menu items that read and flip stored interface preferences, and creates or destroys the
 * tooltip window to match one of them. Each item goes through item(), whose guard hands the live
 * host to the action when it is picked, so the actions need not capture the host themselves.
 */
#include "TooltipHost.h"

namespace trelo4::ui
{
namespace
{
    const juce::String kShowTooltips { "showTooltips" };
    const juce::String kCheckForUpdates { "checkForUpdates" };
    const juce::String kReduceVisualEffects { "reduceVisualEffects" };

    // A menu item whose action runs only while both the owner and the host still exist: a menu
    // can outlive the editor that built it.
    juce::PopupMenu::Item item (const juce::String& text, bool ticked, juce::Component* owner, TooltipHost* host,
                                std::function<void (TooltipHost&)> act)
    {
        juce::PopupMenu::Item i (text);
        i.setTicked (ticked);
        i.setEnabled (true);
        i.setAction (
            [safeOwner = juce::Component::SafePointer<juce::Component> (owner),
             weakHost = juce::WeakReference<TooltipHost> (host), act = std::move (act)]
            {
                // Checked when the item is picked, not when the menu is built; if either has gone,
                // the pick does nothing.
                if (safeOwner != nullptr && weakHost != nullptr)
                    act (*weakHost);
            });
        return i;
    }
} // namespace

TooltipHost::TooltipHost (juce::Component* ownerToServe, int hoverDelayMs)
    : owner (ownerToServe)
    , delayMs (hoverDelayMs)
{
    if (settings->getBool (kShowTooltips, true) && window == nullptr)
        window = std::make_unique<GlassTooltipWindow> (owner, delayMs);
}

TooltipHost::~TooltipHost()
{
    window.reset();
}

void TooltipHost::toggleTooltips()
{
    // The window, not the stored key, decides the direction: if another writer has stored false
    // while this window still exists, the toggle stores false again and removes the window.
    const auto show = window == nullptr;
    settings->setAndSave (kShowTooltips, show);
    if (! show)
        window.reset();
    else if (window == nullptr)
        window = std::make_unique<GlassTooltipWindow> (owner, delayMs);
}

void TooltipHost::addOptionsSection (juce::PopupMenu& menu, bool includeUpdateCheck)
{
    // Captures no tick, unlike the items below: toggleTooltips() looks at the window at the moment
    // of the pick.
    menu.addItem (item ("Show tooltips", window != nullptr, owner, this, [] (TooltipHost& h) { h.toggleTooltips(); }));

    if (includeUpdateCheck)
    {
        // The action writes the negation of the tick this menu showed, even when another menu
        // changed the key since.
        const auto shown = settings->getBool (kCheckForUpdates, true);
        menu.addItem (item ("Check for updates", shown, owner, this,
                            [shown] (TooltipHost& h) { h.settings->setAndSave (kCheckForUpdates, ! shown); }));
    }
}

bool TooltipHost::storedReduceVisualEffects() const
{
    return settings->getBool (kReduceVisualEffects, false);
}

void TooltipHost::addReduceEffectsOption (juce::PopupMenu& menu, std::function<void (bool)> onChange)
{
    const auto shown = storedReduceVisualEffects();
    menu.addItem (item ("Reduce visual effects", shown, owner, this,
                        [shown, onChange = std::move (onChange)] (TooltipHost& h)
                        {
                            // Stored before onChange runs, so a callback that reads the setting
                            // back finds the new value. A menu shown unticked stores true and
                            // passes true.
                            h.settings->setAndSave (kReduceVisualEffects, ! shown);
                            if (onChange)
                                onChange (! shown);
                        }));
}

void TooltipHost::addShortcutsItem (juce::PopupMenu& menu, std::function<void()> onShow)
{
    // Takes no part in the settings, but still goes through item() so that onShow is not called
    // once the owner or the host is gone. The text holds a UTF-8 ellipsis, hence fromUTF8().
    menu.addItem (item (juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"), false, owner, this,
                        [onShow = std::move (onShow)] (TooltipHost&)
                        {
                            if (onShow)
                                onShow();
                        }));
}
} // namespace trelo4::ui
