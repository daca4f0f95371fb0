/*
 * Finds, opens and serves one per-user settings file. The readers and the writer all go through
 * getUserSettings, which on its first call asks locateFile for the path and builds the property
 * set there; without a path the readers give their fallback and the writer does nothing.
 * storageOptions feeds both steps, so the file name and the storage format come from one place.
 */
#include "SharedSettingsFile.h"

#include <cstdlib>

namespace trelo4::ui::detail
{
namespace
{
    // An environment folder counts only when it is absolute: a relative one would follow the
    // host's working folder.
    std::optional<juce::File> absoluteFolder (const char* text)
    {
        if (text == nullptr || ! juce::File::isAbsolutePath (juce::String::fromUTF8 (text)))
            return std::nullopt;
        return juce::File (juce::String::fromUTF8 (text));
    }
} // namespace

std::optional<juce::File> SharedSettingsFile::locateFile()
{
    auto config = absoluteFolder (std::getenv ("XDG_CONFIG_HOME"));
    if (! config)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
        if (! juce::File::isAbsolutePath (home))
            return std::nullopt;
        config = juce::File (home).getChildFile (".config");
    }
    const auto options = storageOptions();
    // The suffix is appended as it stands, so it has to bring its own dot: "OstrelUI" +
    // ".settings".
    return config->getChildFile (options.folderName).getChildFile (options.applicationName + options.filenameSuffix);
}

juce::PropertiesFile::Options SharedSettingsFile::storageOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "OstrelUI";
    o.filenameSuffix = ".settings";
    o.folderName = "Ostrel Audio";
    o.osxLibrarySubFolder = "Application Support";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // The delay applies to changes made directly on the property set; setAndSave does not wait for
    // it.
    o.millisecondsBeforeSaving = 3000;
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.processLock = nullptr;
    return o;
}

juce::PropertiesFile* SharedSettingsFile::getUserSettings()
{
    // Concurrent first callers wait here until the set is built. Finding no path also uses up the
    // flag, so a null result stays for this object's life.
    std::call_once (opened,
                    [this]
                    {
                        if (const auto file = locateFile())
                            user = std::make_unique<juce::PropertiesFile> (*file, storageOptions());
                    });
    return user.get();
}

bool SharedSettingsFile::getBool (juce::StringRef key, bool fallback)
{
    auto* props = getUserSettings();
    return props != nullptr ? props->getBoolValue (key, fallback) : fallback;
}

juce::String SharedSettingsFile::getText (juce::StringRef key, const juce::String& fallback)
{
    auto* props = getUserSettings();
    return props != nullptr ? props->getValue (key, fallback) : fallback;
}

void SharedSettingsFile::setAndSave (juce::StringRef key, const juce::var& value)
{
    if (auto* props = getUserSettings())
    {
        props->setValue (key, value);
        props->saveIfNeeded();
    }
}
} // namespace trelo4::ui::detail
