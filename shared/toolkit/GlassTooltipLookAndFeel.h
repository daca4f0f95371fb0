#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelo4::ui
{
namespace detail
{
    // The tooltip text as one layout: a title before the first " — " (at most 47 characters) in
    // bold bright text, the separator and the rest in regular mid text; otherwise all regular.
    // A number and its unit stay on one line (keepUnitsWithNumbers). Used both to measure the box
    // and to draw it, so the two always agree.
    juce::TextLayout makeTooltipLayout (const juce::String& text, float maxWidth);
} // namespace detail

// The dark glass tooltip box. Stateless: one instance per tooltip window.
class GlassTooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
};
} // namespace trelo4::ui
