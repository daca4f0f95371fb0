// The editor's rows of the shortcut sheet: their order, groups and labels in this host and in
// the one whose modifiers differ, and what the keyed rows do to the processor.
#include "editor/EditorShortcuts.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "ui/WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
struct RowCase
{
    const char* group;
    const char* label;
    const char* description;
    bool keyed; // a key triggers it and it has an action
};

const RowCase kEditorRows[] = {
    { "CONTROLS", "Drag", "Adjust", false },
    { "CONTROLS", "SHIFT + drag", "Fine adjust, 10x finer", false },
    { "CONTROLS", "Wheel", "Step on the parameter grid", false },
    { "CONTROLS", "SHIFT + wheel", "Fine steps", false },
    { "CONTROLS", "Double-click", "Reset to default; value box: type an exact value", false },
    { "CONTROLS", "CTRL + click", "Reset to default", false },
    { "CONTROLS", "ARROWS", "Nudge one grid step; SHIFT = fine", false },
    { "VELKOR", "V", "Switch PLAY / DESIGN", true },
    { "VELKOR", "B", "Toggle BYPASS", true },
    { "VELKOR", "M", "Toggle MATCH A/B", true },
    { "VELKOR", "T", "Switch TRACK / MIX", true },
    { "VELKOR", "1 to 8", "Select a station; from Play it opens Design", false },
    { "VELKOR", "?", "Open this shortcut sheet", false },
    { "VELKOR", "ESC", "Close the sheet", false },
    { "VELKOR GESTURES", "Click a stage tile", "Select that station (Design view)", false },
    { "VELKOR GESTURES", "Double-click a stage tile", "Bypass that stage (Design view)", false },
    { "VELKOR GESTURES", "Wheel over a soft cell", "Step its value; SHIFT = fine", false },
    { "VELKOR GESTURES", "Click a note key", "Allow or remove that target note (TUNE)", false },
    { "VELKOR GESTURES", "Drop a file on the dock", "Load it as the reference", false },
    { "VELKOR GESTURES", "Click the REF card", "Collapse or expand the reasoning", false },
};

class EditorShortcuts : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;

    const trelo4::ui::ShortcutSet::Row& rowWithLabel (const VelkorAudioProcessorEditor& editor, const char* label)
    {
        for (const auto& row : editor.getShortcuts().rows)
            if (row.keyLabel == label)
                return row;
        throw std::runtime_error (std::string ("no row ") + label);
    }
};
} // namespace

TEST_F (EditorShortcuts, TheRowsInTheirOrderAndGroups)
{
    VelkorAudioProcessorEditor editor (processor);
    const auto& rows = editor.getShortcuts().rows;
    ASSERT_EQ (rows.size(), std::size (kEditorRows));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& expected = kEditorRows[i];
        EXPECT_EQ (rows[i].group, expected.group) << i;
        EXPECT_EQ (rows[i].keyLabel, expected.label) << i;
        EXPECT_EQ (rows[i].description, expected.description) << i;
        EXPECT_EQ (rows[i].action != nullptr, expected.keyed) << expected.label;
        if (expected.keyed)
        {
            // One key without modifiers: the sheet's label is built from it.
            ASSERT_EQ (rows[i].keys.size(), 1) << expected.label;
            EXPECT_EQ (rows[i].keys[0].getModifiers(), juce::ModifierKeys());
        }
        else
        {
            EXPECT_TRUE (rows[i].keys.isEmpty()) << expected.label;
        }
    }
}

TEST (EditorShortcutRows, TheControlRowsNameTheHostsModifiers)
{
    const struct
    {
        bool proTools;
        const char *fine, *reset;
    } cases[] = { { false, "SHIFT + drag", "CTRL + click" }, { true, "CTRL + drag", "ALT + click" } };
    for (const auto& c : cases)
    {
        trelo4::ui::ShortcutSet set;
        vlk::ui::addControlRows (set, trelo4::ui::modifiersForHost (c.proTools));
        ASSERT_EQ (set.rows.size(), 7u);
        EXPECT_EQ (set.rows[1].keyLabel, c.fine) << c.proTools;
        EXPECT_EQ (set.rows[5].keyLabel, c.reset) << c.proTools;
    }
}

TEST_F (EditorShortcuts, EachKeyedRowActsInOneGesture)
{
    VelkorAudioProcessorEditor editor (processor);
    widgets::HostLog log (processor);

    const struct
    {
        const char* label;
        const char* id;
    } switches[] = { { "B", "bypass" }, { "M", "gmBypass" }, { "T", "mode" } };
    for (const auto& s : switches)
    {
        auto* parameter = processor.apvts.getParameter (s.id);
        const float before = parameter->getValue();
        rowWithLabel (editor, s.label).action();
        EXPECT_EQ (parameter->getValue(), before > 0.5f ? 0.0f : 1.0f) << s.id;
        rowWithLabel (editor, s.label).action();
        EXPECT_EQ (parameter->getValue(), before) << s.id;
        EXPECT_EQ (log.count (s.id, 'b'), 2) << s.id;
        EXPECT_EQ (log.count (s.id, 'e'), 2) << s.id;
    }
    EXPECT_EQ (log.total ('b'), 6) << "nothing else moved";

    rowWithLabel (editor, "V").action();
    EXPECT_TRUE (editor.isDesignView());
    rowWithLabel (editor, "V").action();
    EXPECT_FALSE (editor.isDesignView());
}
