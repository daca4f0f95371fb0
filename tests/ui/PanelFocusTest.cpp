// Where the keyboard focus goes when the panel is clicked, in the editor as a host shows it: a
// click on a part that takes no focus (the plate, the screen's glass) leaves an open value box as
// leaving it would and gives no control the focus or its outline; Tab then does.
#include "editor/CanvasLayout.h"
#include "editor/LatchPair.h"
#include "editor/PluginEditor.h"
#include "editor/ScreenView.h"
#include "editor/ValueWell.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/SettingsHome.h"
#include "ui/ParameterHost.h"
#include "ui/Pixels.h"
#include "ui/PrivateKeyboardFocus.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
// The first component of type T under `root`, depth first, that `accept` takes.
template <typename T, typename Accept> T* findIn (juce::Component& root, Accept&& accept)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child); found != nullptr && accept (*found))
            return found;
        if (auto* deeper = findIn<T> (*child, accept))
            return deeper;
    }
    return nullptr;
}

class PanelFocus : public ::testing::Test
{
protected:
    PanelFocus()
    {
        // Inside a window of the host's, where Tab finds the editor's controls.
        host.setSize (1180, 720);
        host.addAndMakeVisible (*editor);
        host.setTopLeftPosition (40, 40);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        host.toFront (true);
        vlk::test::pumpUntil ([this] { return editor->isShowing(); }, 3000);
    }
    ~PanelFocus() override { host.removeFromDesktop(); }

    juce::Component& content()
    {
        return *findIn<VelkorAudioProcessorEditor::Content> (*editor, [] (auto&) { return true; });
    }
    vlk::hw::ScreenView& screen()
    {
        return *findIn<vlk::hw::ScreenView> (*editor, [] (auto&) { return true; });
    }

    // The canvas is at scale 1 at the host's top left: canvas points are window points.
    void click (juce::Point<float> at) { widgets::click (host, at); }
    void press (const juce::KeyPress& key) { host.getPeer()->handleKeyPress (key); }

    static inline const juce::Point<float> kPlate { 20.0f, 300.0f };        // the plate left of the bezel
    static inline const juce::Point<float> kScreenGlass { 590.0f, 300.0f }; // the screen's bare glass

    juce::ScopedJuceInitialiser_GUI gui;
    widgets::PrivateKeyboardFocus privateFocus;
    vlk::test::TemporarySettingsHome home;
    VelkorAudioProcessor processor;
    vlk::test::HostLog log { processor };
    std::unique_ptr<VelkorAudioProcessorEditor> editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
    juce::Component host;
};
} // namespace

// A click where nothing takes the focus ends the edit of a deck well as leaving it would: a valid
// text is written as one gesture, an invalid one is dropped.
TEST_F (PanelFocus, AClickOnBarePanelEndsAValueBoxsEdit)
{
    ASSERT_EQ (content().getComponentAt (kPlate.toInt()), &content());
    ASSERT_EQ (content().getComponentAt (kScreenGlass.toInt()), &screen());

    // The first deck knob's well.
    auto* well = findIn<vlk::hw::ValueWell> (content(), [] (auto& w)
                                             { return w.getBounds() == vlk::ui::canvasLayout().valueWells[0]; });
    ASSERT_NE (well, nullptr);
    auto& parameter = well->getParameter();
    const auto& range = parameter.getNormalisableRange();
    const auto valid = well->textForValue (range.start + 0.25f * (range.end - range.start));

    struct Case
    {
        const char* where;
        juce::Point<float> at;
        bool valid;
    };
    const Case cases[] = {
        { "plate, valid", kPlate, true },
        { "plate, invalid", kPlate, false },
        { "screen glass, valid", kScreenGlass, true },
        { "screen glass, invalid", kScreenGlass, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        parameter.setValueNotifyingHost (parameter.getDefaultValue());
        const auto before = parameter.getValue();
        log.events.clear();

        well->beginEdit();
        ASSERT_TRUE (well->isEditing());
        ASSERT_TRUE (well->getEditor().hasKeyboardFocus (false));
        well->getEditor().setText (c.valid ? valid : juce::String ("99999"), true);
        click (c.at);
        // The text box hears of its focus loss through the message loop.
        vlk::test::pumpUntil ([well] { return ! well->isEditing(); }, 1000);

        EXPECT_FALSE (well->isEditing());
        EXPECT_FALSE (well->isShowingError());
        EXPECT_FALSE (well->hasKeyboardFocus (true)) << "the box is left";
        if (c.valid)
        {
            EXPECT_EQ (well->textForValue (parameter.convertFrom0to1 (parameter.getValue())), valid);
            EXPECT_EQ (log.total ('b'), 1);
            EXPECT_EQ (log.total ('e'), 1);
        }
        else
        {
            EXPECT_EQ (parameter.getValue(), before);
            EXPECT_TRUE (log.events.empty());
        }
    }
}

// A mouse click on bare panel gives no control the focus, so none shows its outline; Tab hands
// the focus to the first control, TRACK / MIX, which outlines its lit cell.
TEST_F (PanelFocus, AClickLeavesNoFocusOutlineAndTabShowsOne)
{
    auto* latch = findIn<vlk::hw::LatchPair> (content(), [] (auto& l) { return l.getName() == "TRACK / MIX"; });
    ASSERT_NE (latch, nullptr);
    // The outline's top edge runs along the second pixel row of the latch.
    auto outlined = [&]
    {
        const auto row = latch->getBounds().withY (latch->getY() + 1).withHeight (1);
        return vlk::test::brightest (editor->createComponentSnapshot (row, true, 1.0f), row.withZeroOrigin()) > 150.0f;
    };
    EXPECT_FALSE (outlined());

    for (const auto at : { kPlate, kScreenGlass })
    {
        click (at);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), editor.get()) << at.toString();
        EXPECT_FALSE (outlined()) << at.toString();
    }

    press (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_TRUE (latch->hasKeyboardFocus (false));
    EXPECT_TRUE (outlined());

    click (kPlate);
    EXPECT_FALSE (latch->hasKeyboardFocus (false));
    EXPECT_FALSE (outlined()) << "the plate takes the focus back to the window";
}
