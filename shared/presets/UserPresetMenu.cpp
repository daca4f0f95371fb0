/*
 * Builds the user part of a preset menu, turns a picked id back into a preset, and runs load,
 * save, rename and delete through the adapter. addUserSection must run before handleResult,
 * because the ids index the list it stores. Commands that need a name or a confirmation open a
 * modal window and return at once; the work is done later, in that window's callback. The shared
 * alive flag ties the two together: code that may resume after this object is gone holds its own
 * copy and tests it before touching members.
 */
#include "UserPresetMenu.h"

#include "PathText.h"
#include "PresetOperations.h"
#include "ProcessorPresets.h"
#include "platform/DesktopOpener.h"

#include <algorithm>
#include <filesystem>

namespace ostrel::presets
{
namespace
{
    // Limits typing in the text dialog; a name passed straight to saveAs is not shortened here.
    constexpr int kMaxNameCharacters = 64;

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    // The entry at `id - base`, when the id falls in that block and the entry is still listed.
    const Entry* entryFor (const std::vector<Entry>& entries, int id, int base)
    {
        // Picking id 10502 with the load base 10100 gives 402, outside the block of 400, so the
        // load branch declines it; with the rename base 10500 it gives 2, the third entry. The
        // size check covers a list shorter than the block.
        const int index = id - base;
        if (index < 0 || index >= menuIds::perEntryBlock || index >= static_cast<int> (entries.size()))
            return nullptr;
        return &entries[static_cast<std::size_t> (index)];
    }

    // What a failed command on a listed preset tells the person. A file that has gone since the
    // menu was built is no longer owned by the store (it owns only files that exist), and the
    // person is better told that the file is missing.
    std::string failureMessage (const Entry& listed, const Result& failed)
    {
        // Only a notOwned failure is looked at again; other codes keep their own message.
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // present.
        std::filesystem::path file;
        std::error_code error;
        const bool gone = failed.code == code::notOwned && detail::toFsPath (listed.path, file) &&
                          ! std::filesystem::exists (std::filesystem::symlink_status (file, error));
        return gone ? message::missing : failed.message;
    }

    bool isDirectory (const std::filesystem::path& path)
    {
        // The error_code overload reports failure through its argument instead of throwing, so an
        // unreadable path simply counts as no directory.
        std::error_code error;
        return std::filesystem::is_directory (path, error) && ! error;
    }
} // namespace

UserPresetMenu::UserPresetMenu (Adapter a, juce::Component* p)
    : adapter (std::move (a))
    , parent (p)
    , alive (std::make_shared<bool> (true))
{
    // Starting from the shared slot lets a newly built menu tick the preset that was current
    // before it existed.
    if (adapter.currentNameSlot != nullptr)
        currentName = fromUtf8 (adapter.currentNameSlot->get());
}

UserPresetMenu::~UserPresetMenu()
{
    *alive = false;
    // The flag is cleared first because closing with 0 cannot recall a window whose button was
    // already pressed: its callback may still be pending, and then finds the flag false.
    closeWindows();
}

void UserPresetMenu::closeWindows()
{
    // The pointers turn null when a window is deleted, so windows that are already gone are
    // skipped.
    for (auto& window : openWindows)
    {
        if (auto* w = window.getComponent())
        {
            w->setLookAndFeel (nullptr);
            w->exitModalState (0);
        }
    }
}

//==============================================================================
void UserPresetMenu::addUserSection (juce::PopupMenu& menu)
{
    // The snapshot that ids refer to until the next call. Saving, renaming or deleting does not
    // refresh it, so indices stay stable while a menu is open.
    entries = adapter.makeStore().list();

    menu.addSeparator();
    menu.addSectionHeader ("User");
    if (entries.empty())
        menu.addItem (menuIds::noPresets, "No saved presets yet", false);

    juce::PopupMenu renameMenu, deleteMenu;
    // One index serves three ids: entry 3 loads as 10103, renames as 10503 and deletes as 10903.
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const auto name = fromUtf8 (entries[i].name);
        const int index = static_cast<int> (i);
        // The tick needs an exact match, case included, and an empty current name ticks nothing.
        menu.addItem (menuIds::loadBase + index, name, true, currentName.isNotEmpty() && currentName == name);
        renameMenu.addItem (menuIds::renameBase + index, name);
        deleteMenu.addItem (menuIds::deleteBase + index, name);
    }

    menu.addSeparator();
    menu.addItem (menuIds::save, "Save preset...");
    menu.addSubMenu ("Rename preset", renameMenu, ! entries.empty());
    menu.addSubMenu ("Delete preset", deleteMenu, ! entries.empty());
    menu.addItem (menuIds::showFolder, "Show preset folder");
}

void UserPresetMenu::handleResult (int result)
{
    if (result == menuIds::save)
    {
        promptSave();
    }
    else if (result == menuIds::showFolder)
    {
        showPresetFolder();
    }
    else if (const auto* load = entryFor (entries, result, menuIds::loadBase))
    {
        // Loading can reach the host, which may destroy this menu and its list. The flag and the
        // entry are therefore copied to locals, and the flag is tested before showNotice uses this
        // object.
        const auto stillHere = alive;
        const Entry entry = *load;
        const auto r = loadEntry (entry);
        if (*stillHere && ! r.ok())
            showNotice ("Could not load preset", failureMessage (entry, r));
    }
    else if (const auto* rename = entryFor (entries, result, menuIds::renameBase))
    {
        promptRename (*rename);
    }
    else if (const auto* remove = entryFor (entries, result, menuIds::deleteBase))
    {
        confirmDelete (*remove);
    }
}

Result UserPresetMenu::loadEntry (const Entry& entry)
{
    const auto stillHere = alive; // setting parameters reaches the host, which may close the window
    std::string loadedName;
    const auto result = loadPreset (adapter, entry.path, loadedName);
    if (! result.ok() || ! *stillHere)
        return result;

    // Set before the callback, so a listener that asks for the current name already sees the new
    // one.
    currentName = fromUtf8 (loadedName);
    if (onLoaded)
        onLoaded (currentName);
    return result;
}

void UserPresetMenu::showPresetFolder()
{
    const auto store = adapter.makeStore();
    std::vector<std::filesystem::path> folders;
    for (const auto& folder : store.directories)
    {
        std::filesystem::path path;
        // A folder whose text cannot be converted to a path is skipped rather than ending the
        // search.
        if (detail::toFsPath (folder, path))
            folders.push_back (std::move (path));
    }
    if (folders.empty())
        return;

    // With a missing first folder and an existing second one, the second is opened and the first
    // is not created. Only when none exists is the first one made.
    const auto existing = std::find_if (folders.begin(), folders.end(), isDirectory);
    const auto& folder = existing != folders.end() ? *existing : folders.front();

    std::error_code ignored;
    if (! isDirectory (folder))
        std::filesystem::create_directories (folder, ignored);
    // Checked again because creation errors are ignored above; if the folder still isn't there,
    // nothing opens.
    if (isDirectory (folder))
        vlk::platform::openWithDesktop (detail::fromFsPath (folder));
}

//==============================================================================
void UserPresetMenu::promptSave()
{
    showTextDialog ("Save preset", "Name this preset:", currentName, "Save",
                    [this] (const juce::String& typed)
                    {
                        // The first attempt never overwrites, so a taken name comes back as
                        // nameTaken and leads to the question; other failures go straight to a
                        // notice.
                        const auto first = saveAs (typed, false);
                        if (first.code == code::nameTaken)
                        {
                            showConfirm ("Replace preset?",
                                         fromUtf8 (first.message) + " Replace it with the current settings?", "Replace",
                                         [this, typed]
                                         {
                                             // The typed text was captured by value, since the
                                             // first dialog is finished by now. This attempt can
                                             // still fail for another reason, hence the second
                                             // notice.
                                             const auto again = saveAs (typed, true);
                                             if (! again.ok())
                                                 showNotice ("Could not save preset", again.message);
                                         });
                        }
                        else if (! first.ok())
                        {
                            showNotice ("Could not save preset", first.message);
                        }
                    });
}

Result UserPresetMenu::saveAs (const juce::String& name, bool overwrite)
{
    std::string savedName;
    const auto result = savePreset (adapter, name.toStdString(), overwrite, savedName);
    if (result.ok())
    {
        // Takes the name savePreset hands back, which may differ from the typed text.
        currentName = fromUtf8 (savedName);
        if (onSaved)
            onSaved();
    }
    return result;
}

void UserPresetMenu::promptRename (Entry entry)
{
    // Copied out before the call, because the lambda moves the entry and argument evaluation order
    // is unspecified.
    const auto oldName = fromUtf8 (entry.name);
    showTextDialog ("Rename preset", "New name:", oldName, "Rename",
                    [this, entry = std::move (entry)] (const juce::String& typed) { renameTo (entry, typed); });
}

void UserPresetMenu::renameTo (const Entry& entry, const juce::String& typed)
{
    std::string cleaned;
    const auto result = renamePreset (adapter, entry, typed.toStdString(), cleaned);
    if (! result.ok())
    {
        showNotice ("Could not rename preset", failureMessage (entry, result));
        return;
    }
    // The current name follows only if the renamed preset was the current one; renaming another
    // leaves it alone.
    if (currentName.isNotEmpty() && currentName == fromUtf8 (entry.name))
        currentName = fromUtf8 (cleaned);
    if (onSaved)
        onSaved();
}

void UserPresetMenu::confirmDelete (Entry entry)
{
    // Built before the entry is moved into the lambda, which keeps its own copy however the list
    // changes while the question is open.
    const auto message = "Delete \"" + fromUtf8 (entry.name) + "\"? This cannot be undone.";
    showConfirm ("Delete preset?", message, "Delete", [this, entry = std::move (entry)] { deleteFile (entry); });
}

void UserPresetMenu::deleteFile (const Entry& entry)
{
    const auto result = deletePreset (adapter, entry);
    if (! result.ok())
    {
        showNotice ("Could not delete preset", failureMessage (entry, result));
        return;
    }
    // Deleting the current preset leaves no current name, so the next menu ticks nothing.
    if (currentName.isNotEmpty() && currentName == fromUtf8 (entry.name))
        currentName.clear();
    if (onSaved)
        onSaved();
}

void UserPresetMenu::clearCurrentName()
{
    currentName.clear();
    if (adapter.currentNameSlot != nullptr)
        adapter.currentNameSlot->set ({});
}

//==============================================================================
juce::AlertWindow* UserPresetMenu::makeWindow (const juce::String& title, const juce::String& message)
{
    // Nothing here owns the raw pointer. The caller must pass it to enterModalState with deletion
    // on dismissal, as the three show methods do, or the window leaks.
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, parent);
    if (parent != nullptr)
        window->setLookAndFeel (&parent->getLookAndFeel());

    // Pointers to deleted windows are dropped on each new window, so the list does not grow over a
    // long session.
    openWindows.erase (std::remove_if (openWindows.begin(), openWindows.end(),
                                       [] (const auto& w) { return w.getComponent() == nullptr; }),
                       openWindows.end());
    openWindows.emplace_back (window);
    return window;
}

void UserPresetMenu::showNotice (const juce::String& title, const std::string& message)
{
    auto* window = makeWindow (title, fromUtf8 (message));
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    // No callback is needed, as dismissing a notice triggers nothing; the last argument makes the
    // framework delete the window.
    window->enterModalState (true, nullptr, true);
}

void UserPresetMenu::showTextDialog (const juce::String& title, const juce::String& message,
                                     const juce::String& initialText, const juce::String& buttonText,
                                     std::function<void (const juce::String&)> onText)
{
    auto* window = makeWindow (title, message);
    window->addTextEditor ("name", initialText, {}, false);
    auto* editor = window->getTextEditor ("name");
    if (editor != nullptr)
    {
        editor->setInputRestrictions (kMaxNameCharacters);
        editor->setExplicitFocusOrder (1); // before the buttons, whenever the window gets the focus
    }
    window->addButton (buttonText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The callback reads the text from the window itself, so it needs a pointer that shows whether
    // the window still exists.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [flag = alive, safeWindow, onText = std::move (onText)] (int result)
                                 {
                                     // Only the action button ends with 1; Cancel and closeWindows
                                     // give 0. The flag is tested before onText, whose captures
                                     // may refer to this menu.
                                     if (result != 1 || ! *flag || safeWindow == nullptr)
                                         return;
                                     auto* field = safeWindow->getTextEditor ("name");
                                     onText (field != nullptr ? field->getText() : juce::String());
                                 }),
                             true);
    // Typing goes to the name, replacing the proposed text, not to the first button.
    if (editor != nullptr)
        editor->grabKeyboardFocus();
}

void UserPresetMenu::showConfirm (const juce::String& title, const juce::String& message,
                                  const juce::String& confirmText, std::function<void()> onConfirm)
{
    auto* window = makeWindow (title, message);
    window->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [flag = alive, onConfirm = std::move (onConfirm)] (int result)
                                 {
                                     // The flag matters even after a confirmed press, because the
                                     // menu may be destroyed between the click and this callback.
                                     if (result == 1 && *flag)
                                         onConfirm();
                                 }),
                             true);
}
} // namespace ostrel::presets
