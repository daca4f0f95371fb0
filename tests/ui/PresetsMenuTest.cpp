// The PRESETS menu: what it holds, walked as built, and what each kind of id does when picked,
// through the same handler the window's menu calls back.
#include "PresetUiSupport.h"

#include "editor/PanelPalette.h"
#include "editor/PluginEditor.h"
#include "plugin/FactoryPresets.h"
#include "shared/presets/PresetOperations.h"
#include "shared/presets/ProcessorPresets.h"
#include "shared/toolkit/Palette.h"
#include "support/OpenerStub.h"
#include "support/ProcessState.h"
#include "support/RandomParameters.h"
#include "support/SettingsHome.h"
#include "ui/MenuWindows.h"
#include "ui/ParameterHost.h"

#include <cstring>
#include <random>
#include <set>

namespace vlk::test
{
namespace
{
    namespace op = ostrel::presets;
    namespace fs = std::filesystem;

    // A menu item copied into plain values, so a test can index, count and compare rows after the
    // iterator has moved on.
    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked, header, separator;
        int subItems; // -1: no submenu
    };

    // Items come in the menu's order, separators and section headers included, so the size of the
    // result counts those too. With `recursive` the items of the submenus are in the list as well.
    std::vector<Item> itemsOf (const juce::PopupMenu& menu, bool recursive = false)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu, recursive); it.next();)
        {
            const auto& item = it.getItem();
            // A submenu without items gives 0 and an item without a submenu gives -1. The tests
            // need the difference for Rename and Delete, which keep their submenu when there is
            // nothing to list.
            items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader,
                               item.isSeparator, item.subMenu != nullptr ? item.subMenu->getNumItems() : -1 });
        }
        return items;
    }

    // Looks at the top level only, and passes over an item of that name that has no submenu. The
    // result points into `menu` and is valid while that menu lives; null means not found.
    const juce::PopupMenu* submenuNamed (const juce::PopupMenu& menu, const juce::String& name)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == name && it.getItem().subMenu != nullptr)
                return it.getItem().subMenu.get();
        return nullptr;
    }

    // Comparing bits is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
    // differ here. The copy through memcpy reads the bits without breaking the aliasing rules.
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // The normalised values, in the processor's own order, so two snapshots of one processor can
    // be compared element by element.
    std::vector<float> valuesOf (const VelkorAudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    class PresetsMenu : public ::testing::Test
    {
    protected:
        // Saves through the preset operation with an adapter for one folder, so a test can put
        // files in place before there is any menu window.
        op::Result save (VelkorAudioProcessor& p, const fs::path& folder, const std::string& name)
        {
            std::string saved;
            return op::savePreset (adapterFor (p, { folder.string() }), name, false, saved);
        }

        // Destroyed from the bottom up: the processor goes first, then the temporary folder, and
        // JUCE's message manager last.
        juce::ScopedJuceInitialiser_GUI gui;
        ostrel::presets::test::TempFolder temp;
        VelkorAudioProcessor processor;
    };
} // namespace

TEST_F (PresetsMenu, FactorySubmenusByStyleAndAnEmptyUserSection)
{
    // The folder is not created, so there is no user preset to list and the user section shows its
    // empty form.
    PresetMenuWindow editor (processor, adapterFor (processor, { (temp.root / "none").string() }));
    const auto menu = vlk::ui::buildPresetsMenu (editor.presetMenu);
    const auto top = itemsOf (menu);

    // The counts add up to the size of the factory bank: 14 + 8 + 7 + 8 + 7 + 5 + 5 + 12 = 66.
    const std::pair<const char*, int> styles[] = { { "Pop", 14 }, { "RnB", 8 },     { "Rap", 7 },   { "Drill", 8 },
                                                   { "Rock", 7 }, { "Country", 5 }, { "Voice", 5 }, { "Learn", 12 } };
    // Eight style submenus, then eight rows of the user section, separators included. Later lines
    // index up to the last row, so another size has to stop the test.
    ASSERT_EQ (top.size(), 8u + 8u);
    const auto& rows = vlk::presets::all();
    std::set<int> factoryIds;
    for (size_t s = 0; s < 8; ++s)
    {
        EXPECT_EQ (top[s].text, styles[s].first);
        EXPECT_TRUE (top[s].enabled);
        EXPECT_EQ (top[s].subItems, styles[s].second) << styles[s].first;

        // Starts below row 0, so the first row of the table passes the order check.
        int previousRow = -1;
        for (const auto& item : itemsOf (*submenuNamed (menu, styles[s].first)))
        {
            // A factory id is the table row plus one, because a JUCE menu reports 0 when it closes
            // without a pick. Id 1 is row 0 and id 66 is row 65.
            const int row = item.id - 1;
            ASSERT_TRUE (row >= 0 && row < (int) rows.size()) << item.id;
            EXPECT_STREQ (rows[(size_t) row].category, styles[s].first);
            EXPECT_EQ (item.text, juce::String::fromUTF8 (rows[(size_t) row].name));
            EXPECT_GT (row, previousRow) << "table order within " << styles[s].first;
            EXPECT_TRUE (item.enabled);
            EXPECT_FALSE (item.ticked);
            // The set refuses an id it already holds, so a preset listed under two styles would
            // show here.
            EXPECT_TRUE (factoryIds.insert (item.id).second) << "id " << item.id << " twice";
            previousRow = row;
        }
    }
    // 66 different ids with 1 as the smallest and 66 as the largest leave no gap: every factory
    // row is in the menu once.
    EXPECT_EQ (factoryIds.size(), 66u);
    EXPECT_EQ (*factoryIds.begin(), 1);
    EXPECT_EQ (*factoryIds.rbegin(), 66);

    // The user section, in order: separator, "User", the placeholder, separator, the commands.
    const Item* user = &top[8];
    EXPECT_TRUE (user[0].separator);
    EXPECT_TRUE (user[1].header);
    EXPECT_EQ (user[1].text, "User");
    // The placeholder has an id of its own, apart from the loads, which start at 10100, and it is
    // disabled, so it cannot be picked.
    EXPECT_EQ (user[2].id, 10000);
    EXPECT_EQ (user[2].text, "No saved presets yet");
    EXPECT_FALSE (user[2].enabled);
    EXPECT_TRUE (user[3].separator);
    EXPECT_EQ (user[4].id, 10001);
    EXPECT_EQ (user[4].text, "Save preset...");
    EXPECT_TRUE (user[4].enabled);
    for (int k : { 5, 6 })
    {
        EXPECT_EQ (user[k].text, k == 5 ? "Rename preset" : "Delete preset");
        // Zero and not -1: the submenu is there but empty, and its row is disabled.
        EXPECT_EQ (user[k].subItems, 0);
        EXPECT_FALSE (user[k].enabled);
    }
    EXPECT_EQ (user[7].id, 10002);
    EXPECT_EQ (user[7].text, "Show preset folder");
    EXPECT_TRUE (user[7].enabled);
    EXPECT_TRUE (editor.presetMenu.getEntries().empty());
}

TEST_F (PresetsMenu, UserPresetsOfTwoFoldersInNameOrderWithAnExactTick)
{
    // The presets are saved out of order and over two folders, so the menu has to merge the
    // folders and sort by name. Case is ignored: a plain byte order would give Alpha, Gamma, beta.
    const auto first = temp.root / "first", second = temp.root / "second";
    ASSERT_TRUE (save (processor, first, "beta").ok());
    ASSERT_TRUE (save (processor, second, "Gamma").ok());
    ASSERT_TRUE (save (processor, first, "Alpha").ok());
    const juce::String names[] = { "Alpha", "beta", "Gamma" };
    // Walks the submenus too, so a stray tick in a style, in Rename or in Delete would be found as
    // well.
    const auto ticks = [] (const juce::PopupMenu& menu)
    {
        std::vector<int> ticked;
        for (const auto& item : itemsOf (menu, true))
            if (item.ticked)
                ticked.push_back (item.id);
        return ticked;
    };

    // The current name as the adapter's slot hands it over: only the exact spelling ticks.
    for (const char* current : { "beta", "Beta" })
    {
        SCOPED_TRACE (current);
        // The adapter keeps the slot's address, so the slot is declared before the window and
        // outlives it.
        op::NameSlot slot;
        slot.set (current);
        auto adapter = adapterFor (processor, { first.string(), second.string() });
        adapter.currentNameSlot = &slot;
        PresetMenuWindow editor (processor, std::move (adapter));
        const auto menu = vlk::ui::buildPresetsMenu (editor.presetMenu);
        const auto top = itemsOf (menu);

        std::vector<Item> loads;
        // Loads have the ids from 10100 up to 10499; at 10500 those of Rename begin.
        for (const auto& item : top)
            if (item.id >= 10100 && item.id < 10500)
                loads.push_back (item);
        ASSERT_EQ (loads.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (loads[(size_t) i].id, 10100 + i);
            EXPECT_EQ (loads[(size_t) i].text, names[i]);
            EXPECT_TRUE (loads[(size_t) i].enabled);
        }
        // "beta" is the second name in order, index 1, so its id is 10101. "Beta" differs in case
        // alone and ticks nothing.
        EXPECT_EQ (ticks (menu), juce::String (current) == "beta" ? std::vector<int> { 10101 } : std::vector<int> {});
        // The placeholder row is gone once there are presets to list.
        EXPECT_EQ (std::count_if (top.begin(), top.end(), [] (const Item& item) { return item.id == 10000; }), 0);

        // The three commands share one index and differ in their base: Gamma, index 2, is loaded
        // by 10102, renamed by 10502 and deleted by 10902.
        for (const auto& [submenu, base] : { std::pair ("Rename preset", 10500), std::pair ("Delete preset", 10900) })
        {
            const auto* sub = submenuNamed (menu, submenu);
            ASSERT_NE (sub, nullptr);
            const auto items = itemsOf (*sub);
            ASSERT_EQ (items.size(), 3u) << submenu;
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ (items[(size_t) i].id, base + i);
                EXPECT_EQ (items[(size_t) i].text, names[i]);
                EXPECT_TRUE (items[(size_t) i].enabled);
            }
        }
    }

    // Loading ticks the preset; a factory pick then leaves none ticked.
    PresetMenuWindow editor (processor, adapterFor (processor, { first.string(), second.string() }));
    // Called for its effect on the menu's entries: the user ids passed to handleResult are
    // positions in that list, so a build has to come before a pick.
    vlk::ui::buildPresetsMenu (editor.presetMenu);
    editor.handleResult (10102);
    EXPECT_EQ (editor.presetMenu.getCurrentName(), "Gamma");
    EXPECT_EQ (ticks (vlk::ui::buildPresetsMenu (editor.presetMenu)), std::vector<int> { 10102 });
    // Id 5 is a factory preset, row 4. Picking it clears the user preset's name, and with it the
    // tick.
    editor.handleResult (5);
    EXPECT_EQ (editor.presetMenu.getCurrentName(), "");
    EXPECT_EQ (ticks (vlk::ui::buildPresetsMenu (editor.presetMenu)), std::vector<int> {});
}

TEST_F (PresetsMenu, PickingAUserPresetSetsItsValuesExactly)
{
    // A preset of random values, in a file whose name is not the preset's.
    VelkorAudioProcessor source;
    // A fixed seed, so each run tests the same values and a failure can be repeated.
    std::mt19937 rng (7);
    setRandomValues (source, rng);
    ASSERT_TRUE (save (source, temp.root, "Lead Vocal").ok());
    // From here on the name can come from the file's contents alone; the checks at the end expect
    // "Lead Vocal", not "take 3".
    fs::rename (temp.root / "Lead Vocal.olpreset", temp.root / "take 3.olpreset");
    op::Preset stored;
    // Reads the file through the store, past the menu, so the expected values are those on disk
    // and not those of the source processor.
    ASSERT_TRUE (adapterFor (processor, { temp.root.string() })
                     .makeStore()
                     .load ((temp.root / "take 3.olpreset").string(), stored)
                     .ok());

    auto& bypass = *processor.getBypassParameter();
    auto& gmBypass = *processor.apvts.getParameter ("gmBypass");
    auto& mode = *processor.apvts.getParameter ("mode");
    // These three are given known values before the pick, so the checks below can tell whether
    // loading the preset touched them.
    bypass.setValueNotifyingHost (1.0f);
    gmBypass.setValueNotifyingHost (1.0f);
    mode.setValueNotifyingHost (0.0f);

    PresetMenuWindow editor (processor, adapterFor (processor, { temp.root.string() }));
    vlk::ui::buildPresetsMenu (editor.presetMenu);
    ASSERT_EQ (editor.presetMenu.getEntries().size(), 1u);
    editor.handleResult (10100);
    // A failed load would have opened a notice.
    EXPECT_TRUE (noDialogOpen());

    for (const auto& [id, value] : stored.params)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Compared bit for bit: a value that was rounded on its way from the file to the parameter
        // would fail.
        EXPECT_EQ (bitsOf (parameter->getValue()), bitsOf (value)) << id;
    }
    // The file holds every parameter but three; the two bypasses and the mode are the ones checked
    // next.
    EXPECT_EQ (stored.params.size(), processor.getParameters().size() - 3);
    EXPECT_EQ (bypass.getValue(), 1.0f);
    EXPECT_EQ (gmBypass.getValue(), 1.0f);
    EXPECT_EQ (mode.getValue(), 0.0f);
    // The load also records the preset's name and its source in the state, which the host saves
    // with the project.
    EXPECT_EQ (processor.apvts.state.getProperty ("presetName").toString(), "Lead Vocal");
    EXPECT_EQ (processor.apvts.state.getProperty ("presetSource").toString(), "user");
    EXPECT_EQ (editor.presetMenu.getCurrentName(), "Lead Vocal");
}

// A preset whose file was removed after the menu was built: loading, renaming and deleting it
// each say that the file is missing, in one notice, and change nothing.
TEST_F (PresetsMenu, APresetRemovedAfterTheMenuWasBuiltIsMissingForEveryCommand)
{
    const struct
    {
        int id;
        const char* dialog; // the command's own window before the notice; none for a load
        const char* button;
        const char* title;
    } commands[] = {
        { 10100, nullptr, nullptr, "Could not load preset" },
        { 10500, "Rename preset", "Rename", "Could not rename preset" },
        { 10900, "Delete preset?", "Delete", "Could not delete preset" },
    };
    for (const auto& c : commands)
    {
        SCOPED_TRACE (c.title);
        // Each command starts from an empty folder, since the round before left its "Verse" there.
        fs::remove_all (temp.root);
        fs::create_directories (temp.root);
        ASSERT_TRUE (save (processor, temp.root, "Lead").ok());
        // Moved after "Lead" was saved, so loading that preset by mistake would show as a changed
        // value.
        processor.getParameters()[5]->setValueNotifyingHost (0.9f);
        PresetMenuWindow editor (processor, adapterFor (processor, { temp.root.string() }));
        editor.show();
        // "Verse" becomes the current preset, so the preset that goes missing is not the current
        // one. In name order "Lead" has index 0, which is why the three ids end at their base.
        ASSERT_TRUE (editor.presetMenu.saveAs ("Verse", false).ok());
        vlk::ui::buildPresetsMenu (editor.presetMenu);
        ASSERT_EQ (editor.presetMenu.getEntries().size(), 2u);

        // Removed behind the built menu, whose entries still hold the preset.
        fs::remove (temp.root / "Lead.olpreset");
        // The snapshots are taken after the removal, so that any later difference comes from the
        // command.
        const auto files = filesIn (temp.root);
        const auto values = valuesOf (processor);
        const auto name = processor.apvts.state.getProperty ("presetName");
        const auto source = processor.apvts.state.getProperty ("presetSource");
        editor.handleResult (c.id);

        if (c.dialog != nullptr)
        {
            auto* dialog = waitForDialog();
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getName(), c.dialog);
            // The rename window has the field and the delete question has not, so a new name is
            // typed for the rename alone.
            if (dialog->getTextEditor ("name") != nullptr)
                typeInto (*dialog, "Chorus");
            clickAndWait (*dialog, c.button);
        }
        auto* notice = waitForDialog();
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->getName(), c.title);
        // The same text for the three commands; the title tells which one failed.
        EXPECT_EQ (messageOf (*notice), "The preset file is missing.");
        clickAndWait (*notice, "OK");
        EXPECT_TRUE (noDialogOpen()) << "one notice";

        EXPECT_EQ (filesIn (temp.root), files);
        EXPECT_EQ (valuesOf (processor), values);
        EXPECT_EQ (processor.apvts.state.getProperty ("presetName"), name);
        EXPECT_EQ (processor.apvts.state.getProperty ("presetSource"), source);
        // The failed command leaves the current preset as it was, and no part of "Lead" or
        // "Chorus" becomes current.
        EXPECT_EQ (editor.presetMenu.getCurrentName(), "Verse");
    }
}

TEST_F (PresetsMenu, AFactoryPickEndsTheOpenGestureFirst)
{
    const auto& rows = vlk::presets::all();
    auto& knob = *processor.apvts.getParameter ("satDrive");
    HostLog host (knob);
    juce::String presetAtEnd; // the preset the host hears of when the gesture ends
    // Called while the gesture ends, so it records the preset in force at that moment. That is how
    // the order of the two steps can be checked afterwards.
    host.onEnd = [&] (const juce::String&) { presetAtEnd = processor.currentPresetName(); };
    PresetMenuWindow editor (processor, adapterFor (processor, { temp.root.string() }));
    editor.show();
    bool gestureOpen = false;
    editor.endControlGestures = [&]
    {
        // The exchange clears the flag as it reads it, so a second call does not end the gesture
        // again. JUCE expects each begin to have one end.
        if (std::exchange (gestureOpen, false))
            knob.endChangeGesture();
    };
    ASSERT_TRUE (editor.presetMenu.saveAs ("Lead", false).ok());

    // Shown and dismissed: no gesture ends, nothing changes.
    knob.beginChangeGesture();
    gestureOpen = true;
    editor.showPresetsMenu();
    pumpFor (100);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (100);
    // Zero is what a menu reports when it closes without a pick. The handler has to return on it
    // before it ends any gesture.
    editor.handleResult (0);
    EXPECT_EQ (host.total ('e'), 0);
    EXPECT_EQ (editor.presetMenu.getCurrentName(), "Lead");

    // Id 5 is row 4 of the table, whose name is expected below. The gesture that stayed open
    // through the dismissed menu ends here, once.
    editor.handleResult (5);
    EXPECT_EQ (host.total ('e'), 1);
    EXPECT_EQ (presetAtEnd, "Default") << "the gesture ended only after the preset changed";
    EXPECT_EQ (editor.presetMenu.getCurrentName(), "");
    EXPECT_EQ (processor.currentPresetName(), juce::String::fromUTF8 (rows[4].name));
    EXPECT_FALSE (processor.currentPresetIsUser());

    // Closing the gestures closed the window: nothing is applied.
    auto closing = std::make_unique<PresetMenuWindow> (processor, adapterFor (processor, { temp.root.string() }));
    // Ending the gestures destroys the window in the middle of its own handleResult. The handler
    // has to notice that and stop, because the window, its menu and this very function are gone.
    closing->endControlGestures = [&closing] { closing.reset(); };
    // Id 7 would be row 6; the name checked below is still that of row 4, from the pick before.
    closing->handleResult (7);
    EXPECT_EQ (closing, nullptr);
    EXPECT_EQ (processor.currentPresetName(), juce::String::fromUTF8 (rows[4].name));
}

// The editor's own menu and a style's submenu, opened from the keyboard with their first rows
// highlighted: drawn in the editor's glass look, the chip behind the items and the copper accent
// on the highlighted row. Pictures of both are left in the pictures folder.
TEST_F (PresetsMenu, TheMenuAndItsSubmenusDrawInTheEditorsLook)
{
    const TemporarySettingsHome home;
    // The editor builds its own adapter, so its preset folder can be moved into the temporary one
    // through the environment alone. It has to be set before the editor is made.
    const ScopedEnv dataHome ("XDG_DATA_HOME", temp.root.string());
    VelkorAudioProcessorEditor editor (processor);
    ASSERT_TRUE (editor.getPresetMenu().saveAs ("Lead", false).ok());
    showAsWindow (editor);
    ASSERT_TRUE (pumpUntil ([&] { return editor.isShowing(); }, 3000));

    editor.showPresetsMenu();
    auto* menu = menuWindowIn (editor);
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    // Index 1 is the second menu window in the editor, the submenu next to its parent menu.
    auto* submenu = menuWindowIn (editor, 1);
    ASSERT_NE (submenu, nullptr) << "the first style's submenu";

    // 230 of 255, about 90 percent. The cast picks the overload of withAlpha that takes 0..255;
    // the other takes a float from 0 to 1.
    const auto highlight = vlk::theme::light.withAlpha ((juce::uint8) 0xE6);
    for (const auto& [window, name] :
         { std::pair (menu, "editor-presets-menu"), std::pair (submenu, "editor-presets-submenu") })
    {
        SCOPED_TRACE (name);
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        // Written before the shares are checked, so a failing run leaves its picture too.
        ASSERT_TRUE (writePng (image, pictureFile (juce::String (name) + ".png")));
        const auto shares = menuShares (image, trelo4::glass::chip, highlight);
        // The chip has to fill over two fifths of the window, as text and the highlight take the
        // rest. One highlighted row is a small part of a long menu, hence the low limit for it.
        EXPECT_GT (shares.chip, 0.4);
        EXPECT_GT (shares.highlight, 0.01) << "a row highlighted in the accent";
        EXPECT_EQ (shares.frameworkDefault, 0.0);
    }
    // The menus are closed and the loop runs before the editor leaves the desktop.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (100);
    editor.removeFromDesktop();
}

TEST_F (PresetsMenu, ShowPresetFolderCreatesItAndHandsItToTheOpenerAlone)
{
    // A fresh working directory, so a file that a shell created there by running the folder's name
    // would be counted at the end.
    const ScratchWorkingDirectory scratch;
    // A valid folder name that a shell would expand: unless the path is handed over as a plain
    // argument, `touch` would create a file M.
    const auto dataHome = temp.root / "a$(touch M)b";
    const ScopedEnv xdgData ("XDG_DATA_HOME", dataHome.string());
    OpenerStub opener;

    // The processor's own adapter, with its folders as they are, because the test is about where
    // they lie under the data home.
    PresetMenuWindow editor (processor, processor.makeUserPresetAdapter());
    editor.show();
    const auto folders = editor.presetMenu.getAdapter().makeStore().directories;
    ASSERT_FALSE (folders.empty());
    EXPECT_EQ (folders[0], dataHome.string() + "/Ostrel Audio/Presets/Velkor Rivud Dezer");
    // A preset folder that already exists in the account's home comes before a missing one.
    auto expected = folders[0];
    // Takes the first folder that exists. If none does, `expected` stays the first of the list,
    // which the command then has to create.
    for (const auto& f : folders)
        if (fs::is_directory (f))
        {
            expected = f;
            break;
        }

    vlk::ui::buildPresetsMenu (editor.presetMenu);
    editor.handleResult (10002);
    EXPECT_TRUE (fs::is_directory (expected));
    // One argument holding the whole path: split at its spaces it would arrive as several.
    EXPECT_EQ (opener.waitForArguments(), std::vector<std::string> { expected });
    // The opener has ended and been collected, so showing the folder leaves no process behind.
    EXPECT_TRUE (hasNoChildProcess());
    EXPECT_TRUE (noDialogOpen());

    // The working directory is where a relative M would land; the next check covers the folder
    // that holds the data home.
    EXPECT_EQ (scratch.entries(), 0) << "a shell ran the folder's name";
    EXPECT_FALSE (fs::exists (temp.root / "M"));
}
} // namespace vlk::test

namespace vlk::test
{
namespace
{
    // The whole screen as the X server shows it, written to `file` and read back.
    juce::Image screenshot (const fs::path& file)
    {
        // Runs ImageMagick's import through the shell. The quotes keep a path with spaces in one
        // piece.
        const auto command = "import -window root '" + file.string() + "'";
        // A missing tool fails here as well, and the invalid image is what the callers test for.
        if (std::system (command.c_str()) != 0)
            return {};
        return juce::ImageFileFormat::loadFrom (juce::File (file.string()));
    }

    // Share of the pixels of `area` (screen coordinates) that differ from `colour`, and whether
    // some are bright, as text is.
    std::pair<double, bool> coverage (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        // Clipped to the picture, so a window partly off the screen is judged by the part that
        // shows.
        area = area.getIntersection (image.getBounds());
        int differing = 0;
        bool bright = false;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // The comparison adds 1 or 0. With 4600 of 5000 pixels differing the share is
                // 0.92.
                differing += pixel.getARGB() != colour.getARGB();
                bright = bright || pixel.getPerceivedBrightness() > 0.6f;
            }
        // An area wholly off the screen gives 0 instead of a division by zero, and so fails the
        // limit of 0.9.
        return { area.isEmpty() ? 0.0 : (double) differing / (double) area.getWidth() / (double) area.getHeight(),
                 bright };
    }
} // namespace

// Not a pixel comparison, which fonts and themes would break: the screenshots are for people
// to look at, and the checks only say that the menu, its submenu and the question are on screen,
// the menus on the glass look's chip.
TEST_F (PresetsMenu, ScreenshotsOfTheOpenMenuAndTheReplaceQuestion)
{
    const fs::path out = VLK_SCREENSHOT_DIR;
    fs::create_directories (out);
    ASSERT_TRUE (save (processor, temp.root, "Lead").ok());
    ASSERT_TRUE (save (processor, temp.root, "Verse").ok());

    PresetMenuWindow editor (processor, adapterFor (processor, { temp.root.string() }));
    editor.show();
    ASSERT_TRUE (pumpUntil ([&] { return editor.isShowing(); }, 3000));
    // A menu closes when its process loses the keyboard focus.
    editor.toFront (true);
    // Checked first, because without the focus the menu would close again and the failure would
    // look like a missing menu.
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 3000)) << "the window has no focus";
    pumpFor (300);

    editor.showPresetsMenu();
    // The menu opens as a child of the window. The PRESETS button is child 0, so a count of 2
    // means the menu is there as child 1, and 3 means its submenu is there as child 2.
    ASSERT_TRUE (pumpUntil ([&] { return editor.getNumChildComponents() == 2; }, 3000)) << "no menu";
    auto* menu = editor.getChildComponent (1);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    ASSERT_TRUE (pumpUntil ([&] { return editor.getNumChildComponents() == 3; }, 3000)) << "no submenu";
    auto* submenu = editor.getChildComponent (2);
    // Leaves time for both menus to be drawn on the display before the screen is captured.
    pumpFor (500);

    const auto shot = screenshot (out / "presets-menu.png");
    ASSERT_TRUE (shot.isValid()) << "import -window root failed";
    // A child's bounds are relative to the window, while the picture covers the whole screen.
    const auto origin = editor.getScreenPosition();
    for (auto* window : { menu, submenu })
    {
        const auto area = window->getBounds() + origin;
        const auto [share, text] = coverage (shot, area, PresetMenuWindow::kBackground);
        // Without the menu the area would show the window's plain background, and the share would
        // be near 0.
        EXPECT_GT (share, 0.9) << "a menu window is not on screen";
        EXPECT_TRUE (text);
        // In the window's glass look, not the framework's default.
        const auto shares = menuShares (shot.getClippedImage (area), trelo4::glass::chip,
                                        editor.lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        EXPECT_GT (shares.chip, 0.4);
        EXPECT_EQ (shares.frameworkDefault, 0.0);
    }
    EXPECT_GE (menu->getWidth(), 180);
    // The menus have to be gone before the save window opens, as waitForDialog looks at the front
    // modal component.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (200);

    editor.presetMenu.promptSave();
    // From here on this local hides the fixture's `save`.
    auto* save = waitForDialog();
    ASSERT_NE (save, nullptr);
    // The name of a preset that exists, so that Save leads to the question instead of writing the
    // file.
    typeInto (*save, "Lead");
    clickAndWait (*save, "Save");
    auto* question = waitForDialog();
    ASSERT_NE (question, nullptr);
    ASSERT_EQ (question->getName(), "Replace preset?");
    pumpFor (500);

    const auto replace = screenshot (out / "replace-preset.png");
    ASSERT_TRUE (replace.isValid());
    // These bounds are in screen coordinates already, so no origin is added.
    const auto [share, text] = coverage (replace, question->getScreenBounds(), PresetMenuWindow::kBackground);
    EXPECT_GT (share, 0.9) << "the question is not on screen";
    EXPECT_TRUE (text);
    // Closes the question without replacing "Lead", so no dialog is open when the window goes.
    clickAndWait (*question, "Cancel");
}
} // namespace vlk::test
