#pragma once

#include "ProcessState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlk::test
{
// HOME and XDG_CONFIG_HOME in a fresh temporary folder, removed afterwards, so the per-user
// settings file of a test starts missing and is the test's own.
class TemporarySettingsHome
{
public:
    TemporarySettingsHome()
        : root (juce::File::createTempFile ("settings-home"))
        , home ("HOME", root.getChildFile ("home").getFullPathName().toStdString())
        , config ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toStdString())
    {
        root.getChildFile ("home").createDirectory();
    }
    ~TemporarySettingsHome() { root.deleteRecursively(); }

    juce::File configFolder() const { return root.getChildFile ("config"); }
    juce::File homeFolder() const { return root.getChildFile ("home"); }
    juce::File settingsFile() const { return configFolder().getChildFile ("Ostrel Audio/OstrelUI.settings"); }

    // Writes the settings file as an earlier run would have left it; false when it cannot.
    bool write (const std::vector<std::pair<const char*, juce::String>>& values) const
    {
        juce::XmlElement xml ("PROPERTIES");
        for (const auto& [name, value] : values)
        {
            auto* e = xml.createNewChildElement ("VALUE");
            e->setAttribute ("name", name);
            e->setAttribute ("val", value);
        }
        settingsFile().getParentDirectory().createDirectory();
        return xml.writeTo (settingsFile());
    }

    // The value of a key on disk, or "(missing)".
    juce::String onDisk (const juce::String& key) const
    {
        if (const auto xml = juce::parseXML (settingsFile()))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (e->getStringAttribute ("name") == key)
                    return e->getStringAttribute ("val");
        return "(missing)";
    }

private:
    juce::File root;
    ScopedEnv home, config;
};
} // namespace vlk::test
