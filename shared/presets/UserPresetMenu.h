#pragma once

#include "Adapter.h"
#include "Preset.h"
#include "Store.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::presets
{
// Item ids of the user section of a product's preset menu. One id space with the product's own
// items: every id outside kFirstUserId..kLastUserId belongs to the product.
namespace menuIds
{
    inline constexpr int noPresets = 10000; // the disabled placeholder
    inline constexpr int save = 10001;
    inline constexpr int showFolder = 10002;
    inline constexpr int loadBase = 10100;   // + entry index
    inline constexpr int renameBase = 10500; // + entry index
    inline constexpr int deleteBase = 10900; // + entry index
    inline constexpr int perEntryBlock = 400;
    inline constexpr int firstUser = 10000;
    inline constexpr int lastUser = 11299;

    inline constexpr bool isUser (int id) noexcept
    {
        return id >= firstUser && id <= lastUser;
    }
} // namespace menuIds

// The user presets inside a product's window: the user section of its preset menu, the current
// user preset's name, and the save, rename and delete commands with their small modal windows.
// Every failure ends in one notice that quotes the result's message.
//
// Message thread only. The windows are modal top-level alert windows without a modal loop; each
// acts from its callback after it closed, and only while this menu still exists. Destroying the
// menu closes every window it opened, and their actions then never run.
class UserPresetMenu
{
public:
    // `parent`: the product's window; the windows are associated with it and take its look.
    UserPresetMenu (Adapter adapter, juce::Component* parent);
    ~UserPresetMenu();

    UserPresetMenu (const UserPresetMenu&) = delete;
    UserPresetMenu& operator= (const UserPresetMenu&) = delete;

    // The menu -----------------------------------------------------------------------------
    // Lists the store again and appends the user section to `menu`.
    void addUserSection (juce::PopupMenu& menu);
    // Acts on a picked id of the user range; ids whose entry is no longer listed do nothing.
    void handleResult (int result);
    // Reads the entry's file and applies it to the processor; nothing changes on failure.
    Result loadEntry (const Entry& entry);
    // Reveals the first existing preset folder, creating it when none exists. Silent.
    void showPresetFolder();

    // The operations and their windows -------------------------------------------------------
    void promptSave();
    // Saves the processor's settings under `name`; code 11 when the name is taken and
    // `overwrite` is clear.
    Result saveAs (const juce::String& name, bool overwrite);
    void promptRename (Entry entry);
    void confirmDelete (Entry entry);

    void showNotice (const juce::String& title, const std::string& message);
    // `onText` gets the typed text, untrimmed, when the action button closes the window.
    void showTextDialog (const juce::String& title, const juce::String& message, const juce::String& initialText,
                         const juce::String& buttonText, std::function<void (const juce::String&)> onText);
    void showConfirm (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                      std::function<void()> onConfirm);
    // A new alert window with the parent's look, not yet shown; closed with this menu.
    juce::AlertWindow* makeWindow (const juce::String& title, const juce::String& message);
    // Ends every open window with result 0, so its action never runs, and detaches it from the
    // parent's look-and-feel (the framework deletes a closed window only on its next message).
    // The destructor does this too; an owner whose look-and-feel goes before this menu calls it
    // before that.
    void closeWindows();

    // State --------------------------------------------------------------------------------
    // The user preset last loaded, saved or renamed; empty when none (after a factory preset).
    const juce::String& getCurrentName() const noexcept { return currentName; }
    // Forgets the current user preset, also in the adapter's shared name slot: a factory
    // preset is being applied.
    void clearCurrentName();
    // The presets the last menu listed; the section's ids index it.
    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    const Adapter& getAdapter() const noexcept { return adapter; }

    std::function<void (const juce::String&)> onLoaded; // after a successful load, with the new name
    std::function<void()> onSaved;                      // after a successful save, rename or delete

private:
    void renameTo (const Entry& entry, const juce::String& typed);
    void deleteFile (const Entry& entry);

    Adapter adapter;
    juce::Component* parent;
    std::vector<Entry> entries;
    juce::String currentName;
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> openWindows;
    std::shared_ptr<bool> alive;
};
} // namespace ostrel::presets
