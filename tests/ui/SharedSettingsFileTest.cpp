/*
 * Checks where the settings file lies, what it looks like on disk, and how long one settings
 * object lives. Each test runs in its own temporary settings home, so paths and contents depend on
 * the environment variables and files the test sets up. SharedSettings objects alive at the same
 * time share one object. It reads the file once, and only after the last holder has gone does a
 * new one read the disk again.
 */
#include "shared/toolkit/SharedSettingsFile.h"
#include "support/SettingsHome.h"

#include <gtest/gtest.h>

using trelo4::ui::detail::SharedSettings;
using trelo4::ui::detail::SharedSettingsFile;

namespace
{
struct SharedSettingsFileTest : ::testing::Test
{
    // Declared before home, so JUCE is initialised before the temporary home is made and shut down
    // after it is removed.
    juce::ScopedJuceInitialiser_GUI gui;
    vlk::test::TemporarySettingsHome home;
};
} // namespace

TEST_F (SharedSettingsFileTest, LiesUnderTheAbsoluteConfigFolderElseUnderDotConfig)
{
    const auto underHome = home.homeFolder().getChildFile (".config/Ostrel Audio/OstrelUI.settings");
    const struct
    {
        const char* what;
        std::optional<std::string> xdgConfigHome;
        juce::File expected;
    } cases[] = {
        { "absolute", home.configFolder().getFullPathName().toStdString(), home.settingsFile() },
        { "unset", std::nullopt, underHome },
        { "empty", std::string(), underHome },
        { "relative", std::string ("relative/config"), underHome },
    };
    for (const auto& c : cases)
    {
        // Scoped to one turn of the loop, so each case sets the variable afresh before locateFile
        // reads it.
        vlk::test::ScopedEnv xdg ("XDG_CONFIG_HOME", c.xdgConfigHome);
        const auto file = SharedSettingsFile::locateFile();
        ASSERT_TRUE (file.has_value()) << c.what;
        EXPECT_EQ (file->getFullPathName(), c.expected.getFullPathName()) << c.what;
    }
}

TEST_F (SharedSettingsFileTest, StoresXmlAtOnceWithoutAProcessLock)
{
    const auto options = SharedSettingsFile::storageOptions();
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.processLock, nullptr);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);

    SharedSettings settings;
    EXPECT_TRUE (settings->getBool ("checkForUpdates", true));
    EXPECT_FALSE (home.settingsFile().exists()) << "reading alone writes nothing";

    settings->setAndSave ("checkForUpdates", false);
    settings->setAndSave ("updates.Vlk1.latest", "1.3.0");
    // Read back long before the framework's delayed save would run.
    const auto xml = juce::parseXML (home.settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    const auto text = home.settingsFile().loadFileAsString();
    // A bool is stored as a digit: false becomes "0".
    EXPECT_TRUE (text.contains (R"(<VALUE name="checkForUpdates" val="0"/>)")) << text;
    EXPECT_TRUE (text.contains (R"(<VALUE name="updates.Vlk1.latest" val="1.3.0"/>)")) << text;
}

TEST_F (SharedSettingsFileTest, OneObjectPerProcessReadOnceThenAgainAfterTheLastHolder)
{
    // ASSERT_TRUE returns from this lambda only; after a failed write the test itself goes on.
    auto writeOnDisk = [this] (const char* value)
    {
        home.settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (home.settingsFile().replaceWithText (
            juce::String (
                R"(<?xml version="1.0" encoding="UTF-8"?><PROPERTIES><VALUE name="reduceVisualEffects" val=")") +
            value + R"("/></PROPERTIES>)"));
    };
    writeOnDisk ("1");
    {
        SharedSettings first;
        SharedSettings second;
        EXPECT_EQ (&first.get(), &second.get());
        // The default passed is the opposite of the stored value, so true can only have come from
        // the file.
        EXPECT_TRUE (first->getBool ("reduceVisualEffects", false));

        // Another process changes the file: this one keeps what it read, and releasing the object
        // does not write the file back, since nothing changed here.
        writeOnDisk ("0");
        EXPECT_TRUE (second->getBool ("reduceVisualEffects", false));
    }
    // Both holders are gone by now, so this one reads the file again and finds the "0".
    SharedSettings fresh;
    EXPECT_FALSE (fresh->getBool ("reduceVisualEffects", true));
}

TEST_F (SharedSettingsFileTest, UnreadableFileGivesDefaultsAndNoFolderMeansNoFile)
{
    home.settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (home.settingsFile().replaceWithText ("not a settings file <"));
    {
        // The scope drops this holder before the environment changes; otherwise the later
        // SharedSettings would share its object.
        SharedSettings settings;
        EXPECT_TRUE (settings->getBool ("showTooltips", true));
        EXPECT_EQ (settings->getText ("updates.Vlk1.checkedAt", "0"), "0");
    }

    vlk::test::ScopedEnv noHome ("HOME", std::string());
    vlk::test::ScopedEnv noConfig ("XDG_CONFIG_HOME", std::nullopt);
    SharedSettings settings;
    EXPECT_EQ (settings->getUserSettings(), nullptr);
    settings->setAndSave ("showTooltips", false);
    // The false set above is not kept without a file, so the default comes back.
    EXPECT_TRUE (settings->getBool ("showTooltips", true));
}
