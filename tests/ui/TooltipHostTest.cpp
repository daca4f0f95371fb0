/*
 * Checks the options a TooltipHost adds to a popup menu: which items appear, what a pick writes to
 * the settings file and which callbacks it runs. The tests build a menu with fullMenu, read it
 * through itemsOf or choose from it with pick, then look at the host's window, the callbacks and
 * the raw text on disk. A menu keeps the ticks it was built with, so a test that wants the current
 * state builds a new one after each pick.
 */
#include "shared/toolkit/TooltipHost.h"
#include "support/SettingsHome.h"
#include "ui/MenuPick.h"

#include <gtest/gtest.h>

using trelo4::ui::TooltipHost;
using vlk::test::pick;

namespace
{
struct Shown
{
    juce::String text;
    bool ticked;
};

// Every item as the user sees it; fails on separators, headers and disabled items.
std::vector<Shown> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Shown> items;
    // Given the menu alone, the iterator stays on the top level and does not enter submenus.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_FALSE (item.isSeparator || item.isSectionHeader) << item.text;
        EXPECT_TRUE (item.isEnabled) << item.text;
        items.push_back ({ item.text, item.isTicked });
    }
    return items;
}

// The order of the three calls is the order of the items, and tests index by it: 0 tooltips, 1
// updates, 2 effects, 3 shortcuts. Callbacks left out reach the host as empty std::functions.
juce::PopupMenu fullMenu (TooltipHost& host, std::function<void (bool)> onReduce = {},
                          std::function<void()> onShortcuts = {})
{
    juce::PopupMenu menu;
    host.addOptionsSection (menu, true);
    host.addReduceEffectsOption (menu, std::move (onReduce));
    host.addShortcutsItem (menu, std::move (onShortcuts));
    return menu;
}

struct TooltipHostTest : ::testing::Test
{
    // Declared first, so JUCE is up before the component below is built and goes down after it.
    juce::ScopedJuceInitialiser_GUI gui;
    vlk::test::TemporarySettingsHome home;
    juce::Component editor;

    juce::String onDisk() const { return home.settingsFile().loadFileAsString(); }
    // Matching is by text: showTooltips and 0 must appear with this exact attribute order and
    // spacing.
    static juce::String value (const char* key, const char* val)
    {
        return juce::String ("<VALUE name=\"") + key + "\" val=\"" + val + "\"/>";
    }
};
} // namespace

TEST_F (TooltipHostTest, FirstRunHasTooltipsTicksUpdatesNotReduceAndWritesNothing)
{
    TooltipHost host (&editor, 700);
    ASSERT_NE (host.getWindow(), nullptr);
    EXPECT_EQ (host.getWindow()->getParentComponent(), &editor);

    const auto items = itemsOf (fullMenu (host));
    const Shown expected[] = { { "Show tooltips", true },
                               { "Check for updates", true },
                               { "Reduce visual effects", false },
                               { juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"), false } };
    // Stops here on a mismatch, because the loop indexes expected by the size of items.
    ASSERT_EQ (items.size(), std::size (expected));
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text.toStdString(), expected[i].text.toStdString());
        EXPECT_EQ (items[i].ticked, expected[i].ticked) << items[i].text;
    }
    // Building the host and its menu must not save the defaults they show.
    EXPECT_FALSE (home.settingsFile().exists());

    juce::PopupMenu withoutUpdates;
    host.addOptionsSection (withoutUpdates, false);
    ASSERT_EQ (itemsOf (withoutUpdates).size(), 1u);
}

TEST_F (TooltipHostTest, EveryPickIsOnDiskAtOnceAndASecondPickRestores)
{
    TooltipHost host (&editor, 700);
    std::vector<bool> reduced;
    int sheets = 0;
    auto menu = [&]
    {
        return fullMenu (
            host, [&] (bool r) { reduced.push_back (r); }, [&] { ++sheets; });
    };

    pick (menu(), "Show tooltips");
    EXPECT_EQ (host.getWindow(), nullptr);
    EXPECT_TRUE (onDisk().contains (value ("showTooltips", "0"))) << onDisk();
    // The rebuilt menu shows the item unticked, so this pick writes 1.
    pick (menu(), "Show tooltips");
    EXPECT_NE (host.getWindow(), nullptr);
    EXPECT_TRUE (onDisk().contains (value ("showTooltips", "1"))) << onDisk();

    pick (menu(), "Reduce visual effects");
    EXPECT_TRUE (onDisk().contains (value ("reduceVisualEffects", "1"))) << onDisk();
    EXPECT_TRUE (itemsOf (menu())[2].ticked);
    pick (menu(), "Reduce visual effects");
    EXPECT_TRUE (onDisk().contains (value ("reduceVisualEffects", "0"))) << onDisk();
    // The callback gets the new state, not the one the menu showed.
    EXPECT_EQ (reduced, (std::vector<bool> { true, false }));

    pick (menu(), "Check for updates");
    EXPECT_TRUE (onDisk().contains (value ("checkForUpdates", "0"))) << onDisk();
    EXPECT_FALSE (itemsOf (menu())[1].ticked);

    pick (menu(), juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"));
    EXPECT_EQ (sheets, 1);
}

TEST_F (TooltipHostTest, AnOlderMenuWritesTheNegationOfWhatItShowed)
{
    TooltipHost host (&editor, 700);
    const auto older = fullMenu (host); // shows "Check for updates" ticked
    pick (fullMenu (host), "Check for updates");
    EXPECT_TRUE (onDisk().contains (value ("checkForUpdates", "0")));

    // The stored value is already 0, so a toggle would write 1. This menu still shows the tick,
    // and its negation is 0 again.
    pick (older, "Check for updates");
    EXPECT_TRUE (onDisk().contains (value ("checkForUpdates", "0"))) << "not a toggle of the current value";
}

TEST_F (TooltipHostTest, APickAfterItsEditorClosedDoesNothing)
{
    auto owner = std::make_unique<juce::Component>();
    auto host = std::make_unique<TooltipHost> (owner.get(), 700);
    int calls = 0;
    const auto menu = fullMenu (
        *host, [&] (bool) { ++calls; }, [&] { ++calls; });
    // The host goes before the component it points to, and the menu outlives both, so its actions
    // run with neither left.
    host.reset();
    owner.reset();

    for (auto* text : { "Show tooltips", "Check for updates", "Reduce visual effects" })
        pick (menu, text);
    pick (menu, juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6"));
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST_F (TooltipHostTest, EachEditorKeepsItsWindowAndNewEditorsFollowTheStoredValue)
{
    juce::Component otherEditor;
    TooltipHost first (&editor, 700);
    TooltipHost second (&otherEditor, 700);
    // Only the picking host drops its window at once. The third host reads the stored 0 when it is
    // built.
    pick (fullMenu (first), "Show tooltips");
    EXPECT_EQ (first.getWindow(), nullptr);
    EXPECT_NE (second.getWindow(), nullptr);

    juce::Component thirdEditor;
    TooltipHost third (&thirdEditor, 700);
    EXPECT_EQ (third.getWindow(), nullptr);
}

TEST_F (TooltipHostTest, WithoutASettingsFolderTooltipsAreOnAndPicksStillAct)
{
    // Both overrides are in force before the host is built, and they hide the fixture's home until
    // the test ends.
    vlk::test::ScopedEnv noHome ("HOME", std::string());
    vlk::test::ScopedEnv noConfig ("XDG_CONFIG_HOME", std::nullopt);
    TooltipHost host (&editor, 700);
    ASSERT_NE (host.getWindow(), nullptr);
    bool reduced = false;
    pick (fullMenu (host, [&] (bool r) { reduced = r; }), "Reduce visual effects");
    EXPECT_TRUE (reduced);
    pick (fullMenu (host), "Show tooltips");
    EXPECT_EQ (host.getWindow(), nullptr);
}
