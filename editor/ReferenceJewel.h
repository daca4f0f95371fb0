#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vlk::hw
{
// The dock's lamp: a copper jewel in a silver ring, glowing while a loaded reference drives the
// match. Drawn as a circle on the smaller side of its bounds, centred.
class ReferenceJewel : public juce::Component, public juce::SettableTooltipClient
{
public:
    ReferenceJewel();
    ~ReferenceJewel() override;

    // Lights or darkens the lamp; repaints only on a change.
    void setLit (bool shouldBeLit);
    bool isLit() const noexcept { return lit; }

    void paint (juce::Graphics&) override;

private:
    bool lit = false;
    juce::Image dark, glowing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceJewel)
};
} // namespace vlk::hw
