#pragma once

#include "ui/ParameterHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What the screen widgets' tests share: synthetic mouse events, a repaint counter and pictures of
// a widget on the screen's glass; the host's side is vlk::test::HostLog.
namespace widgets
{
// Station numbers as the panel counts them.
namespace stations
{
    enum Station
    {
        IN,
        TUNE,
        SHAPE,
        COMP,
        COLOR,
        DOUBLE,
        SPACE,
        LEVEL
    };
} // namespace stations

// A mouse event on a component at a position, as the framework would deliver it.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                          int clicks = 1);
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };

// A left click sent through the window's peer, as the platform would: the window's own hit
// testing picks the component. The window must be on the desktop.
void click (juce::Component& window, juce::Point<float> where);

// Counts a component's repaint requests without a window: the framework hands every repaint
// of a visible component to its cached image first. Makes the component visible.
struct RepaintCounter : juce::CachedComponentImage
{
    static RepaintCounter& attach (juce::Component& component);
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>&) override;
    void releaseResources() override {}
    int count = 0;
};

// The widget painted over the screen's dark glass at a pixel scale.
juce::Image paintOnGlass (juce::Component& component, float scale);
// The widget painted over a plain background (transparent by default) at a pixel scale.
juce::Image paintOver (juce::Component& component, float scale, juce::Colour background = {});
// Writes a picture into the tests' picture folder, named for a person to look at.
void writePng (const juce::Image& image, const juce::String& name);

// A processor whose state knows no parameter: every lookup of the widgets fails.
struct BareProcessor : vlk::test::QuietProcessor
{
    BareProcessor();

    juce::AudioProcessorValueTreeState apvts;
};

// Gives a widget in a window on the display the keyboard focus: the window manager hands the
// window the focus a little after it maps, so this asks until it holds (3 s at most).
bool takeFocus (juce::Component& widget);

// Sets a parameter by id to a plain value, as the host would.
void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value);
} // namespace widgets
