#pragma once

#include "GlassTooltipWindow.h"
#include "SharedSettingsFile.h"

#include <functional>
#include <memory>

namespace trelo4::ui
{
// Owns the glass tooltip window of one editor and adds the toolkit's interface-preference items
// to a pop-up menu. Message thread only. The window exists exactly while tooltips are on; a
// missing settings file counts as on.
class TooltipHost
{
public:
    // `owner` is the component the tooltips serve and outlives nothing here: every menu action
    // checks that it still exists.
    TooltipHost (juce::Component* owner, int delayMs);
    ~TooltipHost();

    // "Show tooltips" (ticked while the window exists) and, when `includeUpdateCheck`, "Check for
    // updates" (ticked by "checkForUpdates", default on).
    void addOptionsSection (juce::PopupMenu& menu, bool includeUpdateCheck);

    // "Reduce visual effects", ticked by "reduceVisualEffects" (default off); picking it stores
    // the negated tick and passes the new value to `onChange`.
    void addReduceEffectsOption (juce::PopupMenu& menu, std::function<void (bool)> onChange);

    // "Keyboard shortcuts…", never ticked; picking it calls `onShow`.
    void addShortcutsItem (juce::PopupMenu& menu, std::function<void()> onShow);

    // The stored "reduceVisualEffects": false when missing or without a settings file. Owners
    // apply it once when they open, so a new window starts in the mode the user chose last.
    bool storedReduceVisualEffects() const;

    GlassTooltipWindow* getWindow() const noexcept { return window.get(); }

private:
    void toggleTooltips();

    juce::Component* owner;
    int delayMs;
    detail::SharedSettings settings;
    std::unique_ptr<GlassTooltipWindow> window;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TooltipHost)
    JUCE_DECLARE_NON_COPYABLE (TooltipHost)
};
} // namespace trelo4::ui
