// The editor's OPTIONS menu on a settings file of the test's own: what a first editor shows, each
// pick on disk at once, reduced effects shared by every editor of the process, the shortcut sheet
// opened from the menu, and the menu and the OPTIONS tooltip placed in the editor.
#include "editor/CanvasLayout.h"
#include "editor/ComponentIds.h"
#include "editor/PanelPalette.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/GlassTooltipLookAndFeel.h"
#include "shared/toolkit/Palette.h"
#include "support/MessagePump.h"
#include "support/SettingsHome.h"
#include "ui/ComponentLookup.h"
#include "ui/MenuPick.h"
#include "ui/MenuWindows.h"
#include "ui/Pixels.h"

#include <gtest/gtest.h>

namespace ids = vlk::ui::ids;
using Canvas = VelkorAudioProcessorEditor::Content;

using vlk::test::pick;

namespace
{
const auto kShortcutsItem = juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6");

struct Shown
{
    std::string text; // UTF-8, compared byte for byte
    bool header, ticked;
};

// Every entry as the user sees it; fails on separators and disabled entries.
std::vector<Shown> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<Shown> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_FALSE (item.isSeparator) << item.text;
        EXPECT_TRUE (item.isEnabled) << item.text;
        entries.push_back ({ item.text.toStdString(), item.isSectionHeader, item.isTicked });
    }
    return entries;
}

bool tickOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().isTicked;
    ADD_FAILURE() << "no item " << text;
    return false;
}

// The editor's tooltip window, a child of the editor while tooltips show; null while they do not.
trelo4::ui::GlassTooltipWindow* tooltipWindowOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* window = dynamic_cast<trelo4::ui::GlassTooltipWindow*> (child))
            return window;
    return nullptr;
}

juce::String value (const char* key, const char* val)
{
    return juce::String ("<VALUE name=\"") + key + "\" val=\"" + val + "\"/>";
}

class OptionsMenu : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    vlk::test::TemporarySettingsHome home;
    VelkorAudioProcessor processor;

    // The effects level is the process's: every test leaves it as a new process finds it.
    void TearDown() override { vlk::hw::effectsLevelStore() = 1.0f; }

    juce::String onDisk() const { return home.settingsFile().loadFileAsString(); }

    // Another process's settings, written while no editor of this one holds the file.
    void writeOnDisk (bool showTooltips, bool reduce) const
    {
        home.settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (home.settingsFile().replaceWithText (
            juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>") +
            value ("showTooltips", showTooltips ? "1" : "0") + value ("reduceVisualEffects", reduce ? "1" : "0") +
            "</PROPERTIES>\n"));
    }
};
} // namespace

TEST_F (OptionsMenu, AFirstEditorShowsTooltipsTicksUpdatesNotReduceAndWritesNothing)
{
    VelkorAudioProcessorEditor editor (processor);
    auto* tipWindow = tooltipWindowOf (editor);
    ASSERT_NE (tipWindow, nullptr);
    EXPECT_EQ (tipWindow->getParentComponent(), &editor);
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 1.0f);
    EXPECT_DOUBLE_EQ (editor.getMinFrameInterval(), 0.0125);

    const auto entries = entriesOf (editor.makeOptionsMenu());
    const Shown expected[] = { { "OPTIONS", true, false },
                               { "Show tooltips", false, true },
                               { "Check for updates", false, true },
                               { "Reduce visual effects", false, false },
                               { "Keyboard shortcuts\xe2\x80\xa6", false, false } };
    ASSERT_EQ (entries.size(), std::size (expected));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].text, expected[i].text);
        EXPECT_EQ (entries[i].header, expected[i].header) << expected[i].text;
        EXPECT_EQ (entries[i].ticked, expected[i].ticked) << expected[i].text;
    }
    EXPECT_FALSE (home.settingsFile().exists()) << "nothing is written until something changes";
}

TEST_F (OptionsMenu, EveryPickIsOnDiskAtOnceAndASecondPickRestores)
{
    VelkorAudioProcessorEditor editor (processor);

    // Read back at once: long before the framework's delayed save of 3 s.
    pick (editor.makeOptionsMenu(), "Show tooltips");
    EXPECT_EQ (tooltipWindowOf (editor), nullptr);
    EXPECT_TRUE (onDisk().contains (value ("showTooltips", "0"))) << onDisk();
    EXPECT_FALSE (tickOf (editor.makeOptionsMenu(), "Show tooltips"));
    pick (editor.makeOptionsMenu(), "Show tooltips");
    EXPECT_NE (tooltipWindowOf (editor), nullptr);
    EXPECT_TRUE (onDisk().contains (value ("showTooltips", "1"))) << onDisk();

    // A menu opened before another one changed the key writes the negation of what it showed.
    const auto older = editor.makeOptionsMenu();
    pick (editor.makeOptionsMenu(), "Check for updates");
    EXPECT_TRUE (onDisk().contains (value ("checkForUpdates", "0"))) << onDisk();
    pick (older, "Check for updates");
    EXPECT_TRUE (onDisk().contains (value ("checkForUpdates", "0"))) << "not a toggle of the value now";
    EXPECT_FALSE (tickOf (editor.makeOptionsMenu(), "Check for updates"));
}

TEST_F (OptionsMenu, APickAfterItsEditorClosedChangesNothing)
{
    auto editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
    const auto menu = editor->makeOptionsMenu();
    editor.reset();

    for (const auto& text : { juce::String ("Show tooltips"), juce::String ("Check for updates"),
                              juce::String ("Reduce visual effects"), kShortcutsItem })
        pick (menu, text);
    EXPECT_FALSE (home.settingsFile().exists());
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 1.0f);
}

TEST_F (OptionsMenu, ReducingSetsTheSharedLevelAndOnlyTheUsedEditorsFrameInterval)
{
    VelkorAudioProcessorEditor first (processor), second (processor);

    pick (first.makeOptionsMenu(), "Reduce visual effects");
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 0.0f) << "one level for every editor of the process";
    EXPECT_DOUBLE_EQ (first.getMinFrameInterval(), 0.03);
    EXPECT_DOUBLE_EQ (second.getMinFrameInterval(), 0.0125) << "kept until it is reopened";
    EXPECT_TRUE (onDisk().contains (value ("reduceVisualEffects", "1"))) << onDisk();
    EXPECT_TRUE (tickOf (second.makeOptionsMenu(), "Reduce visual effects"));

    {
        VelkorAudioProcessorEditor third (processor);
        EXPECT_DOUBLE_EQ (third.getMinFrameInterval(), 0.03) << "a new editor opens in the stored mode";
    }

    pick (first.makeOptionsMenu(), "Reduce visual effects");
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 1.0f);
    EXPECT_DOUBLE_EQ (first.getMinFrameInterval(), 0.0125);
    EXPECT_TRUE (onDisk().contains (value ("reduceVisualEffects", "0"))) << onDisk();
    EXPECT_FALSE (tickOf (first.makeOptionsMenu(), "Reduce visual effects"));
}

TEST_F (OptionsMenu, OnceTheLastEditorClosedTheNextReadsTheFileAgain)
{
    {
        VelkorAudioProcessorEditor editor (processor);
        pick (editor.makeOptionsMenu(), "Show tooltips");
        EXPECT_TRUE (onDisk().contains (value ("showTooltips", "0")));
    }
    writeOnDisk (true, true);

    VelkorAudioProcessorEditor editor (processor);
    EXPECT_NE (tooltipWindowOf (editor), nullptr);
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 0.0f);
    EXPECT_DOUBLE_EQ (editor.getMinFrameInterval(), 0.03);
}

TEST_F (OptionsMenu, WithoutXdgConfigHomeTheFileLiesUnderDotConfig)
{
    vlk::test::ScopedEnv noConfig ("XDG_CONFIG_HOME", std::nullopt);
    VelkorAudioProcessorEditor editor (processor);
    pick (editor.makeOptionsMenu(), "Reduce visual effects");

    const auto file = home.homeFolder().getChildFile (".config/Ostrel Audio/OstrelUI.settings");
    EXPECT_TRUE (file.loadFileAsString().contains (value ("reduceVisualEffects", "1"))) << file.getFullPathName();
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST_F (OptionsMenu, KeyboardShortcutsOpensTheSheetOverTheWholeEditor)
{
    VelkorAudioProcessorEditor editor (processor);
    editor.setSize (1000, 610);
    EXPECT_EQ (vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet), nullptr)
        << "made when first shown";

    pick (editor.makeOptionsMenu(), kShortcutsItem);
    auto* sheet = vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet);
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (sheet->getParentComponent(), &editor);
    EXPECT_TRUE (sheet->isVisible());
    EXPECT_EQ (sheet->getBounds(), editor.getLocalBounds());
    EXPECT_FALSE (sheet->list.rows.empty()) << "the editor's rows";
    EXPECT_GT (editor.getIndexOfChildComponent (sheet),
               editor.getIndexOfChildComponent (&vlk::test::byId<Canvas> (editor, ids::kCanvas)))
        << "in front of the canvas";

    sheet->close();
    pick (editor.makeOptionsMenu(), kShortcutsItem);
    EXPECT_EQ (vlk::test::findById<trelo4::ui::ShortcutSheet> (editor, ids::kShortcutSheet), sheet)
        << "kept, hidden, for the next opening";
    EXPECT_TRUE (sheet->isVisible());
}

// Drawn in the editor's glass look: the chip behind the items, the highlighted row in the copper
// accent; a picture of it with its first item highlighted is left in the pictures folder.
TEST_F (OptionsMenu, TheMenuOpensInsideTheEditorUnderTheButtonInTheEditorsLook)
{
    VelkorAudioProcessorEditor editor (processor);
    editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor.setVisible (true);
    ASSERT_TRUE (vlk::test::pumpUntil ([&] { return editor.isShowing(); }, 3000));

    editor.showOptionsMenu();
    auto* menu = vlk::test::menuWindowIn (editor);
    ASSERT_NE (menu, nullptr) << "the menu is a child of the editor";

    const auto button = vlk::ui::canvasLayout().optionsButton;
    EXPECT_GE (menu->getWidth(), 160);
    EXPECT_GE (menu->getY(), button.getBottom() - 2) << "below the button";
    EXPECT_LT (menu->getX(), button.getRight());
    EXPECT_GT (menu->getRight(), button.getX());
    EXPECT_LE (menu->getRight(), editor.getWidth());

    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (vlk::test::writePng (image, vlk::test::pictureFile ("editor-options-menu.png")));
    const auto shares =
        vlk::test::menuShares (image, trelo4::glass::chip, vlk::theme::light.withAlpha ((juce::uint8) 0xE6));
    EXPECT_GT (shares.chip, 0.4);
    EXPECT_GT (shares.highlight, 0.03) << "one row highlighted in the accent";
    EXPECT_EQ (shares.frameworkDefault, 0.0);

    juce::PopupMenu::dismissAllActiveMenus();
    vlk::test::pumpFor (50);
}

// The editor's tooltip window showing the OPTIONS button's text with the pointer on the button,
// photographed at the box's bounds and left in the pictures folder.
TEST_F (OptionsMenu, TheOptionsTooltipSitsBelowLeftOfTheButton)
{
    const auto text =
        juce::String::fromUTF8 ("OPTIONS \xe2\x80\x94 UI settings; tooltips, reduced effects, keyboard shortcuts");
    VelkorAudioProcessorEditor editor (processor);
    auto* tip = tooltipWindowOf (editor);
    ASSERT_NE (tip, nullptr);

    const auto pointer = vlk::ui::canvasLayout().optionsButton.getCentre();
    tip->displayTip (pointer, text);
    const auto box = tip->getBounds();
    EXPECT_EQ (box, trelo4::ui::GlassTooltipLookAndFeel().getTooltipBounds (text, pointer, editor.getLocalBounds()));
    // The pointer is in the upper right quarter: the box opens to its left and below it.
    EXPECT_EQ (box.getRight(), pointer.x - 12);
    EXPECT_EQ (box.getY(), pointer.y + 22);

    const auto image = editor.createComponentSnapshot (box, true, 1.0f);
    ASSERT_TRUE (vlk::test::writePng (image, vlk::test::pictureFile ("editor-options-tooltip.png")));
    // The glass body over the plate, the bold bright title at the left of the first line.
    const auto body = image.getPixelAt (box.getWidth() - 6, box.getHeight() / 2);
    EXPECT_TRUE (vlk::test::near (body, trelo4::glass::glassBg.interpolatedWith (juce::Colour (31, 33, 38), 0.5f), 8))
        << body.toDisplayString (true);
    EXPECT_GT (vlk::test::brightest (image, { 12, 9, 40, 16 }), 180.0f) << "the title";
    EXPECT_LT (vlk::test::brightest (image, { 12, box.getHeight() - 8, box.getWidth() - 24, 6 }), 80.0f);
}
