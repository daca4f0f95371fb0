#include "GlassTooltipWindow.h"

namespace trelo4::ui
{
GlassTooltipWindow::GlassTooltipWindow (juce::Component* parent, int delayMs)
    : juce::TooltipWindow (parent, delayMs)
{
    setOpaque (false);
    setLookAndFeel (&look);
}

GlassTooltipWindow::~GlassTooltipWindow()
{
    // The look is a member: detach it before it goes, so the base never sees a dead one.
    setLookAndFeel (nullptr);
}
} // namespace trelo4::ui
