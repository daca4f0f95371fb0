/*
 * Letters text onto the panel and fits labels to plate buttons, using the brand font and the
 * palette's engraving colours. fitPlateLabel only measures and gives back text, height and width,
 * while engraveText only draws, so a caller has to pass the fitted text and height on with the
 * same 0.1 kerning for the width to hold. screwHead draws nothing here.
 */
#include "EngravingStandIn.h"

#include "editor/PanelPalette.h"
#include "shared/toolkit/BrandFont.h"

namespace vlk::hw
{
void engraveText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height, float kerning,
                  juce::Justification justification, bool lit, float strength)
{
    g.setFont (trelo4::brandFont (height, false).withExtraKerningFactor (kerning));
    if (height >= 15.0f)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        g.drawText (text, area.translated (0.0f, -1.0f), justification, true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
        g.drawText (text, area.translated (0.0f, 1.0f), justification, true);
    }
    g.setColour (
        lit ? litEngrave.withAlpha ((juce::uint8) 0xF2)
            : engrave.withAlpha ((juce::uint8) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, strength))));
    g.drawText (text, area, justification, true);
}

void screwHead (juce::Graphics&, float, float, float) {}

PlateLabel fitPlateLabel (const juce::String& text, float boxWidth, float boxHeight)
{
    juce::StringArray candidates { text };
    if (text.startsWith ("Learn "))
    {
        const auto rest = text.fromFirstOccurrenceOf ("Learn ", false, false);
        candidates.add (rest);
        if (rest.contains (" The "))
            candidates.add (rest.replace (" The ", " "));
    }
    auto measure = [] (const juce::String& t, float h) -> PlateLabel {
        return { t, h, trelo4::brandFont (h, false).withExtraKerningFactor (0.1f).getStringWidthFloat (t) };
    };

    // Heights are the inner loop, so a longer wording at a small height wins over a shorter one at
    // a large height. A box 24 high starts at 9.12 and tries 9.12, 8.87 and 8.62 before the next
    // wording.
    const float start = 0.38f * boxHeight;
    if (start >= 8.49f)
        for (const auto& candidate : candidates)
            for (int step = 0; start - 0.25f * (float) step >= 8.49f; ++step)
                if (auto label = measure (candidate, start - 0.25f * (float) step); label.width <= boxWidth - 12.0f)
                    return label;
    return measure (candidates[candidates.size() - 1], 8.5f);
}
} // namespace vlk::hw
