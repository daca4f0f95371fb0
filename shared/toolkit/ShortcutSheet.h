#pragma once

#include "shared/toolkit/ShortcutSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace trelo4::ui
{
// The shortcut set shown as an overlay: a dimmed cover over the whole parent with a centred
// glass card listing the rows under their group headings, keys drawn as small caps.
// A press outside the card or Escape hides it; it stays, hidden, in the owner's slot.
// Message thread only.
class ShortcutSheet : public juce::Component, public juce::SettableTooltipClient
{
public:
    using Row = ShortcutSet::Row;

    // One word of a key label: a key cap, or plain text when it is empty, "+", or holds a
    // lower-case letter ("CTRL + click" is a cap and two texts). width in pixels.
    struct Token
    {
        juce::String text;
        bool cap = false;
        float width = 0.0f;
    };
    static std::vector<Token> tokensOf (const juce::String& keyLabel);

    // Where each row lies in the list, in list pixels from 0: the top of its group heading
    // (-1 when the row continues the previous row's group) and the row's own top.
    struct RowPlace
    {
        int headingTop = -1;
        int top = 0;
    };
    static std::vector<RowPlace> placeRows (const std::vector<Row>& rows);

    class ListComponent : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override;

        std::vector<Row> rows;
        int keyColumnWidth = 150; // pixels; set by the sheet's layout
    };

    ShortcutSheet();
    ~ShortcutSheet() override;

    // Creates the sheet in slot on first use, then fills it from set and shows it over the
    // whole of parent with keyboard focus.
    static void show (juce::Component& parent, std::unique_ptr<ShortcutSheet>& slot, const ShortcutSet& set);

    // Hides the sheet and calls onClose.
    void close();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void parentSizeChanged() override;

    std::function<void()> onClose; // called whenever the sheet hides itself
    juce::Rectangle<int> card;     // the card inside the sheet, set by resized
    juce::Viewport viewport;       // scrolls the list; does not own it
    ListComponent list;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutSheet)
};
} // namespace trelo4::ui
