#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace trelo4::glass
{
// The toolkit's dark glass style for the framework's standard widgets. A disabled widget is
// drawn complete inside a 38 % transparency layer. Message thread only; one instance may serve
// any number of components. Slider caps are rendered once per size into a small sprite cache.
class GlassLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // One cached cap sprite; size 0 marks an empty slot.
    struct CapSprite
    {
        int size = 0;           // requested diameter, logical pixels
        juce::Colour colourKey; // quantised accent it was rendered for
        juce::Image image;
        float scale = 0.0f; // physical pixels per logical pixel
        juce::uint64 lastUse = 0;
    };
    static constexpr int kCapSlots = 24;

    GlassLookAndFeel();
    ~GlassLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // Value-text height of a slider: 10.5 when it carries the property "t4TightValue" = true,
    // else 13.5.
    static float valueTypeFor (const juce::Component& slider);

    // The cap sprite for this size, the current accent and this pixel scale, rendered first
    // when the cache holds none. At most one sprite per size: another accent or scale
    // re-renders that size in its slot; a new size takes the least recently used slot. The
    // reference stays valid until a later request reuses the slot.
    const juce::Image& capSpriteFor (int size, float scale);
    const std::array<CapSprite, kCapSlots>& capSpriteSlots() const noexcept { return capSprites; }

    // Switched-on buttons, focus rings and value fills; subclasses may reassign them.
    juce::Colour accent { 0xFFFF4A2B };
    juce::Colour accentSoft { 0xFFFF7861 };

private:
    juce::uint64 capUseCounter = 0;
    std::array<CapSprite, kCapSlots> capSprites {};

    // The cap drawn centred on `centre`, at the context's pixel scale (at least 1).
    void drawCap (juce::Graphics&, int size, juce::Point<float> centre);
};
} // namespace trelo4::glass
