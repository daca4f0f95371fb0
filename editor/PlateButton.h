#pragma once

#include "Engraving.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vlk::hw
{
// The PRESETS plate: a wide keycap whose label, the button text, shrinks to fit the cap (a long
// factory name may also lose its "Learn " and " The "). The label is fitted again only when the
// text or the size changes.
class PlateButton : public juce::TextButton
{
public:
    explicit PlateButton (const juce::String& buttonText = {});
    ~PlateButton() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The label as last fitted by a paint.
    const PlateLabel& getFittedLabel() const noexcept { return fittedLabel; }

private:
    juce::String labelSource; // the text the label was fitted for
    float labelWidth = 0.0f;  // the width it was fitted for
    float labelHeight = 0.0f; // and the height
    PlateLabel fittedLabel;
    juce::Image up, pressed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlateButton)
};
} // namespace vlk::hw
