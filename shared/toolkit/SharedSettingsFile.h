#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <mutex>
#include <optional>

namespace trelo4::ui::detail
{
// The toolkit's per-user interface preferences, one file shared by every product of the maker:
// "showTooltips", "reduceVisualEffects", "checkForUpdates" and the update checker's keys.
// One object per process, reached only through SharedSettings; the last holder's release destroys
// it (writing any unsaved change) and the next holder reads the file again. Any thread may use
// it: opening is guarded here, keys go through the property set's own lock. There is no lock
// between processes.
class SharedSettingsFile
{
public:
    SharedSettingsFile() = default;

    // The user settings, read from disk on the first call and not again while this object lives;
    // a missing or unreadable file gives an empty set. Null when there is no folder to keep it in.
    juce::PropertiesFile* getUserSettings();

    // A key's value, or `fallback` when the key or the whole file is missing.
    bool getBool (juce::StringRef key, bool fallback);
    juce::String getText (juce::StringRef key, const juce::String& fallback = {});

    // Stores a value and writes the file at once. Without a user file nothing is stored.
    void setAndSave (juce::StringRef key, const juce::var& value);

    // $XDG_CONFIG_HOME/Ostrel Audio/OstrelUI.settings (XDG_CONFIG_HOME only when it is an absolute
    // path), else ~/.config/Ostrel Audio/OstrelUI.settings; none when neither folder is known.
    static std::optional<juce::File> locateFile();
    static juce::PropertiesFile::Options storageOptions();

private:
    std::once_flag opened;
    std::unique_ptr<juce::PropertiesFile> user;

    JUCE_DECLARE_NON_COPYABLE (SharedSettingsFile)
};

// A holder of the process's one settings object.
using SharedSettings = juce::SharedResourcePointer<SharedSettingsFile>;
} // namespace trelo4::ui::detail
