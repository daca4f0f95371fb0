#pragma once

#include "GlassTooltipLookAndFeel.h"

namespace trelo4::ui
{
// The framework's tooltip window, drawn as glass. With a parent the box is the parent's child and
// is placed in the parent's coordinates; showing, hiding and the hover delay are the framework's.
class GlassTooltipWindow : public juce::TooltipWindow
{
public:
    GlassTooltipWindow (juce::Component* parent, int delayMs);
    ~GlassTooltipWindow() override;

private:
    GlassTooltipLookAndFeel look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlassTooltipWindow)
};
} // namespace trelo4::ui
