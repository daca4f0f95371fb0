#include "Engraving.h"

#include "editor/PanelPalette.h"
#include "shared/toolkit/BrandFont.h"

namespace vlk::hw
{
namespace
{
    // Below this a label is no longer readable on the plate; 8.49 absorbs rounding of the steps.
    constexpr float kSmallestLabel = 8.5f;
    constexpr float kSmallestTried = 8.49f;
    constexpr float kLabelStep = 0.25f;
    constexpr float kLabelKerning = 0.1f;
    constexpr float kLabelMargin = 12.0f; // both sides together

    juce::Font labelFont (float height)
    {
        return trelo4::brandFont (height, false).withExtraKerningFactor (kLabelKerning);
    }

    // The text, then for a factory name "Learn NN The X" also "NN The X" and "NN X".
    juce::StringArray labelCandidates (const juce::String& text)
    {
        juce::StringArray candidates { text };
        const juce::String learn ("Learn ");
        if (text.startsWith (learn))
        {
            const auto rest = text.substring (learn.length());
            candidates.add (rest);
            if (rest.contains (" The "))
                candidates.add (rest.replace (" The ", " "));
        }
        return candidates;
    }

    PlateLabel measured (const juce::String& text, float height)
    {
        return { text, height, labelFont (height).getStringWidthFloat (text) };
    }
} // namespace

void engraveText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height, float kerning,
                  juce::Justification justification, bool lit, float strength)
{
    g.setFont (trelo4::brandFont (height, false).withExtraKerningFactor (kerning));

    // Large letters show the cut itself: its shadowed upper wall and its lit lower edge.
    if (height >= 15.0f)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
        g.drawText (text, area.translated (0.0f, -1.0f), justification, true);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0D));
        g.drawText (text, area.translated (0.0f, 1.0f), justification, true);
    }

    const auto alpha = (juce::uint8) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, strength));
    g.setColour (lit ? litEngrave.withAlpha ((juce::uint8) 0xF2) : engrave.withAlpha (alpha));
    g.drawText (text, area, justification, true);
}

void screwHead (juce::Graphics& g, float cx, float cy, float slotDegrees)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8C));
    g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);

    // Lit from the upper left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF5E6066), cx - 2.75f, cy - 2.75f,
                                             juce::Colour (0xFF17181A), cx + 4.4f, cy + 4.4f, true));
    g.fillEllipse (cx - 5.5f, cy - 5.5f, 11.0f, 11.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    g.drawEllipse (cx - 4.675f, cy - 4.675f, 9.35f, 9.35f, 0.6f);

    juce::Path slot;
    slot.addRectangle (-4.125f, -0.605f, 8.25f, 1.21f);
    slot.applyTransform (juce::AffineTransform::rotation (juce::degreesToRadians (slotDegrees)).translated (cx, cy));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xBF));
    g.fillPath (slot);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2E));
    g.fillEllipse (cx - 1.87f, cy - 2.86f, 1.65f, 0.99f);
}

PlateLabel fitPlateLabel (const juce::String& text, float boxWidth, float boxHeight)
{
    const auto candidates = labelCandidates (text);
    const float start = 0.38f * boxHeight;
    if (start >= kSmallestTried)
    {
        for (const auto& candidate : candidates)
        {
            // Each height from the start, not by repeated subtraction, so the steps stay exact.
            for (int step = 0;; ++step)
            {
                const float height = start - kLabelStep * (float) step;
                if (height < kSmallestTried)
                    break;
                auto label = measured (candidate, height);
                if (label.width <= boxWidth - kLabelMargin)
                    return label;
            }
        }
    }
    return measured (candidates[candidates.size() - 1], kSmallestLabel);
}
} // namespace vlk::hw
