/*
 * Builds mouse events, counts repaints, paints widgets into images and drives focus and parameters
 * for the widget tests. Mouse input comes in two forms: an event made by hand for calling a
 * handler directly, or a click through the window's peer that goes through hit testing. The two
 * painting helpers work in component units under a scale transform, so a test looks up a pixel at
 * unit times scale.
 */
#include "WidgetHarness.h"

#include "Pixels.h"
#include "editor/PanelPalette.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace widgets
{
void click (juce::Component& window, juce::Point<float> where)
{
    auto* peer = window.getPeer();
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE (peer, nullptr);
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const auto t = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (mouse, where, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, t);
    // The empty modifiers make this the release. It comes 10 ms after the press at the same spot,
    // so the pair is a click and not a drag.
    peer->handleMouseEvent (mouse, where, {}, 0.0f, 0.0f, t + 10);
}

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // Position and time are given twice, as the current and the mouse-down values, so the event
    // carries no drag distance.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}

RepaintCounter& RepaintCounter::attach (juce::Component& component)
{
    auto* counter = new RepaintCounter();
    component.setCachedComponentImage (counter); // the component owns it
    // Showing a hidden component can itself ask for a repaint, so compare counts from a value read
    // after this call.
    component.setVisible (true);
    return *counter;
}

bool RepaintCounter::invalidateAll()
{
    ++count;
    // False ends the request here; it is not passed on to the parent or a window.
    return false;
}

bool RepaintCounter::invalidate (const juce::Rectangle<int>&)
{
    ++count;
    return false;
}

juce::Image paintOnGlass (juce::Component& component, float scale)
{
    const int w = juce::roundToInt ((float) component.getWidth() * scale);
    const int h = juce::roundToInt ((float) component.getHeight() * scale);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // Set after the transform, so the gradient spans the component's height in units, not pixels.
    g.setGradientFill (juce::ColourGradient (vlk::hw::screenGlass, 0.0f, 0.0f, vlk::hw::screenFloor, 0.0f,
                                             (float) component.getHeight(), false));
    g.fillAll();
    component.paintEntireComponent (g, true);
    return image;
}

juce::Image paintOver (juce::Component& component, float scale, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (background);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = vlk::test::pictureFile (name + ".png");
    if (! vlk::test::writePng (image, file))
        ADD_FAILURE() << "could not write " << file.getFullPathName();
}

BareProcessor::BareProcessor()
    : apvts (*this, nullptr, "PARAMETERS", {})
{
}

bool takeFocus (juce::Component& widget)
{
    return vlk::test::pumpUntil (
        [&widget]
        {
            // Asked again at each turn, since an early request can be lost while the window is not
            // yet active.
            widget.grabKeyboardFocus();
            return widget.hasKeyboardFocus (false);
        },
        3000);
}

void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float value)
{
    auto* parameter = state.getParameter (id);
    jassert (parameter != nullptr);
    // The host's side speaks in 0 to 1: on a linear range of 0 to 10, a plain 5 is sent as 0.5.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace widgets
