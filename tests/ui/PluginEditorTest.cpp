// The editor window: how it builds itself, scales its canvas to any window, lets the host resize
// it within its limits, and keeps the PLAY / DESIGN view in the processor's state.
#include "editor/PluginEditor.h"
#include "editor/ComponentIds.h"
#include "editor/EditorFactory.h"
#include "editor/PanelPalette.h"
#include "plugin/PluginProcessor.h"
#include "shared/toolkit/Palette.h"
#include "support/MessagePump.h"
#include "support/SettingsHome.h"
#include "ui/ComponentLookup.h"
#include "ui/Pixels.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace ids = vlk::ui::ids;
using Canvas = VelkorAudioProcessorEditor::Content;

namespace
{
// The members' order matters: the JUCE initialiser is built before the processor and destroyed
// after it, so the message manager outlives the processor. The editors are locals of the tests, so
// they go before both.
class Editor : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
};

// Reads the value tree itself, not the editor, so a test sees what was really stored. A missing
// property reads as false here, which is why the view's test asks hasProperty separately.
bool storedDesignView (const VelkorAudioProcessor& p)
{
    return (bool) p.apvts.state.getProperty ("designView", false);
}

// An editor inside a host's top-level window on the display; the host closes the editor by
// resetting it.
struct HostedEditor
{
    // The editor is built in the initialiser list, so its size is known when the host takes it
    // over. The host is on the desktop before it turns visible.
    explicit HostedEditor (VelkorAudioProcessor& p)
        : editor (std::make_unique<VelkorAudioProcessorEditor> (p))
    {
        host.setSize (editor->getWidth(), editor->getHeight());
        host.addAndMakeVisible (*editor);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
    }
    // The editor goes while its host is still on the desktop. A test may have reset it already,
    // and then this reset does nothing.
    ~HostedEditor()
    {
        editor.reset();
        host.removeFromDesktop();
    }

    // Declared before the editor so that it is destroyed after it: the parent has to outlive its
    // child.
    juce::Component host;
    std::unique_ptr<VelkorAudioProcessorEditor> editor;
};
} // namespace

TEST_F (Editor, BuildsOnTheCanvasInTheCopperLook)
{
    VelkorAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1180);
    EXPECT_EQ (editor.getHeight(), 720);
    auto& content = vlk::test::byId<Canvas> (editor, ids::kCanvas);
    EXPECT_EQ (content.getParentComponent(), &editor);
    // The canvas keeps its bounds in its own units. At this window size the scale is 1, so they
    // also match the editor's.
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1180, 720));

    EXPECT_TRUE (editor.isTimerRunning());
    // In milliseconds: about three ticks a second.
    EXPECT_EQ (editor.getTimerInterval(), 333);
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
    EXPECT_EQ (editor.getTitle(), "Velkor");
    EXPECT_EQ (editor.getDescription(), "Rivud chain");
    EXPECT_EQ (vlk::hw::effectsLevelStore(), 1.0f) << "no settings file: full effects";

    // The checks below dereference the look, so a failed cast has to end the test here.
    auto* look = dynamic_cast<vlk::ui::VelkorLnf*> (&editor.getLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (look->accent, vlk::theme::light);
    EXPECT_EQ (look->accentSoft, vlk::theme::lightSoft);
    // Written as ARGB: one copper, D97E45, at three strengths. E6 is 230 of 255, about 90 percent,
    // 59 is 89 of 255, about 35 percent, and FF is opaque.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::PopupMenu::highlightedBackgroundColourId, 0xE6D97E45 },
        { juce::PopupMenu::highlightedTextColourId, trelo4::glass::textOnLight.getARGB() },
        { juce::TextEditor::highlightColourId, 0x59D97E45 },
        { juce::CaretComponent::caretColourId, 0xFFD97E45 },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (look->findColour (id).getARGB(), argb) << std::hex << id;
}

TEST_F (Editor, ScalesTheWholeCanvasByTheSmallerRatio)
{
    struct Case
    {
        int width, height;
        float scale;
    };
    // Worked for 1000 x 610: 1000 / 1180 is 0.84746 and 610 / 720 is 0.84722, so the height
    // decides. At 1400 x 720 the ratios are 1.186 and 1, at 1180 x 900 they are 1 and 1.25; both
    // stay at 1 and leave a free strip, at the right and at the bottom.
    for (const auto& c : { Case { 1000, 610, 0.84722f }, Case { 1180, 720, 1.0f }, Case { 1770, 1080, 1.5f },
                           Case { 1400, 720, 1.0f }, Case { 1180, 900, 1.0f } })
    {
        const juce::String size = juce::String (c.width) + "x" + juce::String (c.height);
        VelkorAudioProcessorEditor editor (processor);
        editor.setSize (c.width, c.height);

        auto& content = vlk::test::byId<Canvas> (editor, ids::kCanvas);
        // The scale lives in the transform alone, with no shear or rotation, and the bounds stay
        // at 1180 x 720. The canvas can therefore be laid out in fixed units whatever the window's
        // size.
        const auto t = content.getTransform();
        EXPECT_NEAR (t.mat00, c.scale, 1e-4f) << size;
        EXPECT_NEAR (t.mat11, c.scale, 1e-4f) << size;
        EXPECT_EQ (t.mat01, 0.0f);
        EXPECT_EQ (t.mat10, 0.0f);
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 1180, 720)) << size;

        // The plate fills the scaled canvas, its rails at both ends, the screen's glass in the
        // bezel; the rest of a window of another ratio stays empty.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        // Takes canvas units and gives the window's pixel: at 1.5, (590, 66) is read at (885, 99).
        auto px = [&] (float x, float y) { return image.getPixelAt ((int) (x * c.scale), (int) (y * c.scale)); };
        EXPECT_TRUE (vlk::test::near (px (590.0f, 66.0f), vlk::hw::screenGlass, 4)) << size;
        EXPECT_TRUE (vlk::test::near (px (13.0f, 276.0f), vlk::hw::plateRail, 1)) << size;
        // The mirror of the left rail's point: 1180 - 13 = 1167.
        EXPECT_TRUE (vlk::test::near (px (1167.0f, 276.0f), vlk::hw::plateRail, 1)) << size;
        // Rounded up, so a pixel the canvas covers in part still counts as canvas: 1180 * 0.84722
        // is 999.7 and gives 1000.
        const int canvasRight = (int) std::ceil (1180.0f * c.scale), canvasBottom = (int) std::ceil (720.0f * c.scale);
        // The sample sits 30 pixels from the window's edge, so a strip wider than 40 puts it at
        // least 10 pixels clear of the canvas. Of the cases, 1400 x 720 gets here and reads x =
        // 1370.
        if (c.width > canvasRight + 40)
        {
            EXPECT_EQ (image.getPixelAt (c.width - 30, c.height / 2).getAlpha(), 0) << size;
        }
        // The same for the strip below, which 1180 x 900 has; it reads y = 870.
        if (c.height > canvasBottom + 40)
        {
            EXPECT_EQ (image.getPixelAt (c.width / 2, c.height - 30).getAlpha(), 0) << size;
        }
    }
}

TEST_F (Editor, TheHostResizesWithinTheLimitsAtTheCanvasRatio)
{
    VelkorAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_NE (editor.resizableCorner, nullptr);

    struct Case
    {
        juce::Rectangle<int> asked, given;
    };
    // The first two cases run into the largest and the smallest size. In the other two one side
    // follows the other: 1300 * 720 / 1180 is 793.2, so 793, and 900 * 1180 / 720 is 1475.
    for (const auto& c : { Case { { 2000, 1300 }, { 1770, 1080 } }, Case { { 900, 500 }, { 1000, 610 } },
                           Case { { 1300, 720 }, { 1300, 793 } }, Case { { 1180, 900 }, { 1475, 900 } } })
    {
        // JUCE's constrainer compares the asked ratio with the current one to choose the side that
        // follows, so each case has to start from the same size. setSize does not go through the
        // constrainer, setBoundsConstrained does.
        editor.setSize (1180, 720);
        editor.setBoundsConstrained (c.asked);
        EXPECT_EQ (editor.getLocalBounds(), c.given) << c.asked.toString();
    }
}

TEST_F (Editor, TheViewLivesInTheStateWithoutAnUndoStep)
{
    // Without this the PLAY check below could pass on a stored false instead of on a missing
    // property.
    ASSERT_FALSE (processor.apvts.state.hasProperty ("designView"));
    {
        VelkorAudioProcessorEditor editor (processor);
        EXPECT_FALSE (editor.isDesignView()) << "a missing property opens PLAY";
        editor.showDesignView (true);
        EXPECT_TRUE (editor.isDesignView());
        EXPECT_TRUE (storedDesignView (processor));
    }
    // Passes without an undo manager too; if there is one, switching the view must have left
    // nothing to undo.
    EXPECT_TRUE (processor.apvts.undoManager == nullptr || ! processor.apvts.undoManager->canUndo());

    // Reopening the window, and reloading the project, open in DESIGN.
    EXPECT_TRUE (VelkorAudioProcessorEditor (processor).isDesignView());
    juce::MemoryBlock project;
    // The way a host saves a project. The block goes into a second processor with a state of its
    // own, so DESIGN can reach it through the saved data alone.
    processor.getStateInformation (project);
    VelkorAudioProcessor reloaded;
    reloaded.setStateInformation (project.getData(), (int) project.getSize());
    {
        VelkorAudioProcessorEditor editor (reloaded);
        EXPECT_TRUE (editor.isDesignView());
        editor.showDesignView (false);
        EXPECT_FALSE (storedDesignView (reloaded));
    }
    // A temporary editor, gone at the end of the statement. It shows that going back to PLAY is
    // kept as well, not just the switch to DESIGN.
    EXPECT_FALSE (VelkorAudioProcessorEditor (reloaded).isDesignView());
}

TEST_F (Editor, TheViewAndTheTextFloorReachTheScreen)
{
    VelkorAudioProcessorEditor editor (processor);
    auto& screen = vlk::test::byId<vlk::hw::ScreenView> (editor, ids::kScreen);
    EXPECT_EQ (screen.getParentComponent(), &vlk::test::byId<Canvas> (editor, ids::kCanvas));
    EXPECT_EQ (screen.getBounds(), vlk::ui::canvasLayout().screen);
    EXPECT_FALSE (screen.getScope().isVisible());
    EXPECT_FALSE (screen.getStageRail().isDesignMode());

    // DESIGN: the panel slides open from where it is, the scope shows, the rail selects, and the
    // soft rail of the current station (TUNE, with its keyboard) is built.
    editor.showDesignView (true);
    // The target changes at once, while the mix is still at its start because no message loop runs
    // between the switch and these checks.
    EXPECT_FLOAT_EQ (screen.getMixTarget(), 1.0f);
    EXPECT_FLOAT_EQ (screen.getMix(), 0.0f);
    EXPECT_TRUE (screen.getScope().isVisible());
    EXPECT_TRUE (screen.getStageRail().isDesignMode());
    EXPECT_TRUE (screen.getStageRail().getWantsKeyboardFocus());
    EXPECT_EQ (screen.getSoftCells().size(), 4);
    EXPECT_NE (screen.getNoteKeyboard(), nullptr);

    editor.showDesignView (false);
    EXPECT_FLOAT_EQ (screen.getMixTarget(), 0.0f);
    EXPECT_FALSE (screen.getScope().isVisible());
    EXPECT_FALSE (screen.getStageRail().getWantsKeyboardFocus());

    // Reduced effects: the panel jumps instead of sliding.
    editor.setReducedVisualEffects (true);
    editor.showDesignView (true);
    EXPECT_FLOAT_EQ (screen.getMix(), 1.0f);
    // The place of the fully open panel, reached at mix 1.
    EXPECT_EQ (screen.getPanelArea(), juce::Rectangle<float> (16, 285, 1052, 118));
    editor.showDesignView (false);
    EXPECT_FLOAT_EQ (screen.getMix(), 0.0f);
    // Effects go back on before the text floor is checked.
    editor.setReducedVisualEffects (false);

    // The smallest window raises the text floor of the screen's parts to about 11.2 units.
    editor.showDesignView (true);
    editor.setSize (1000, 610);
    // The floor is 9.5 units divided by the canvas scale: 9.5 / 0.84722 = 11.21, so the smallest
    // text keeps its size in window pixels when the canvas shrinks.
    EXPECT_NEAR (screen.getTextFloor(), 11.21f, 0.01f);
    EXPECT_NEAR (screen.getPageLookAndFeel().textSize, 11.21f, 0.01f);
    for (auto* cell : screen.getSoftCells())
        EXPECT_NEAR (cell->getTextFloor(), 11.21f, 0.01f);
    editor.setSize (1770, 1080);
    // The division would give 9.5 / 1.5 = 6.33 here, but the floor does not sink below 9.5 on an
    // enlarged canvas.
    EXPECT_FLOAT_EQ (screen.getTextFloor(), 9.5f);

    // The message line writer: a value text on the screen until the frame loop clears it.
    editor.showScreenMessage ("3.5 DB");
    EXPECT_EQ (screen.getMessage(), "3.5 DB");
}

TEST (EditorFactory, GivesTheProcessorItsWindow)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The processor gets the factory as a function pointer and makes its window through it.
    VelkorAudioProcessor processor (&vlk::ui::createEditor);
    EXPECT_TRUE (processor.hasEditor());
    // The caller owns the editor. Declared after the processor, it is destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* window = dynamic_cast<VelkorAudioProcessorEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getAudioProcessor(), &processor);
}

// A pop-up menu still open when the host closes the window goes with the window, without a pick,
// and leaves nothing drawing in the window's look (the look goes with the window): the OPTIONS
// menu, PRESETS with a style's submenu open, and a soft cell's choices, which open in the host's
// own top-level window. Another instance's window, with the same menu open, keeps its menus.
TEST_F (Editor, AMenuOpenWhenTheWindowClosesGoesWithIt)
{
    // PRESETS lists files found under the data home. Pointing that into a temporary home keeps the
    // account's own presets out of the menu.
    const vlk::test::TemporarySettingsHome home;
    const vlk::test::ScopedEnv data ("XDG_DATA_HOME",
                                     home.homeFolder().getChildFile ("data").getFullPathName().toStdString());
    using Open = std::function<void (VelkorAudioProcessorEditor&)>;
    struct Case
    {
        const char* what;
        Open open;
        // How many modal windows the opening leaves; a submenu is a window of its own and counts
        // as one.
        size_t windows;
    };
    const Case cases[] = {
        { "OPTIONS", [] (VelkorAudioProcessorEditor& e) { e.showOptionsMenu(); }, 1 },
        { "PRESETS and a style's submenu",
          [] (VelkorAudioProcessorEditor& e)
          {
              e.showPresetsMenu();
              auto* menu = juce::Component::getCurrentlyModalComponent();
              // Returns from the lambda alone, not from the test. The count of windows further
              // down is what stops the case if the menu did not open.
              ASSERT_NE (menu, nullptr);
              // Down highlights the first row, a style, and right opens its submenu.
              menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
              menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
          },
          2 },
        { "a soft cell's choices",
          [] (VelkorAudioProcessorEditor& e)
          {
              e.showDesignView (true);
              // Opens the panel at once instead of waiting for the slide. The station is selected
              // next, because the cell looked for is on the soft rail of SPACE; if none matched,
              // no menu would open and the count below would fail.
              e.getScreen().setMix (1.0f);
              e.getScreen().selectStation (widgets::stations::SPACE);
              for (auto* cell : e.getScreen().getSoftCells())
                  if (cell->getParameterId() == "dlySync")
                      cell->showChoices();
          },
          1 },
    };
    auto& modal = *juce::ModalComponentManager::getInstance();
    using Menus = std::vector<juce::Component::SafePointer<juce::Component>>;
    // The modal components that opened since `before` of them were open, the newest first.
    auto menusSince = [&modal] (int before)
    {
        Menus menus;
        // The modal manager numbers from the front, so the newest come first: with 2 open before
        // and 4 now, indexes 0 and 1 are the new ones. The safe pointers turn null when a menu is
        // deleted, which the checks rely on.
        for (int i = 0; i < modal.getNumModalComponents() - before; ++i)
            menus.emplace_back (modal.getModalComponent (i));
        return menus;
    };
    VelkorAudioProcessor otherProcessor; // another instance of the plug-in
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostedEditor other (otherProcessor), closing (processor);
        ASSERT_TRUE (
            vlk::test::pumpUntil ([&] { return other.editor->isShowing() && closing.editor->isShowing(); }, 3000));

        // The other window's menus open first. Those of the closing window are then the newest,
        // and menusSince can tell them apart by the count alone.
        c.open (*other.editor);
        const auto otherMenus = menusSince (0);
        c.open (*closing.editor);
        const auto menus = menusSince ((int) otherMenus.size());
        ASSERT_EQ (otherMenus.size(), c.windows);
        ASSERT_EQ (menus.size(), c.windows);
        for (const auto& menu : otherMenus)
            ASSERT_EQ (&menu->getLookAndFeel(), &other.editor->getLookAndFeel());
        // Kept for its address: once the editor is reset the pointer dangles, so it may be
        // compared but not dereferenced.
        const auto* look = &closing.editor->getLookAndFeel();
        for (const auto& menu : menus)
            ASSERT_EQ (&menu->getLookAndFeel(), look);

        // The host closes the window with its menus still open, and no message loop runs before
        // the next checks.
        closing.editor.reset();
        EXPECT_EQ (modal.getNumModalComponents(), (int) c.windows)
            << "the closed window's menus closed, the other's open";
        // A menu may be gone by now or still wait for its deletion. One that waits must be hidden
        // and already off the destroyed look.
        for (const auto& menu : menus)
            if (menu != nullptr)
            {
                EXPECT_FALSE (menu->isVisible());
                EXPECT_NE (&menu->getLookAndFeel(), look);
            }
        for (const auto& menu : otherMenus)
        {
            ASSERT_NE (menu.getComponent(), nullptr);
            // The argument false asks whether the menu is modal at all, not whether it is the
            // front one: the PRESETS menu lies behind its own submenu.
            EXPECT_TRUE (menu->isCurrentlyModal (false)) << "the other window's menus stay open";
            EXPECT_TRUE (menu->isVisible());
            EXPECT_EQ (&menu->getLookAndFeel(), &other.editor->getLookAndFeel());
        }
        // The rest of the deletion is left to the message loop, so it has to run before the
        // pointers can be expected null.
        vlk::test::pumpFor (100);
        for (const auto& menu : menus)
            EXPECT_EQ (menu.getComponent(), nullptr) << "deleted once the loop ran";

        other.editor.reset();
        EXPECT_EQ (modal.getNumModalComponents(), 0) << "the other window's menus go with it";
        vlk::test::pumpFor (100);
        for (const auto& menu : otherMenus)
            EXPECT_EQ (menu.getComponent(), nullptr);
    }
}
