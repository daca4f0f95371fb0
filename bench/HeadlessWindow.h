#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vlk::bench
{
// A desktop window without a display: a top-level component whose peer only collects the areas
// its components ask to repaint, and paints them into an image the way the Linux peer paints
// its window (each area cleared, then the whole hierarchy drawn clipped to the areas), so a
// window's frames can be timed and their repainted pixels counted without X.
class HeadlessWindow : public juce::Component
{
public:
    HeadlessWindow (juce::Component& content, int width, int height);
    ~HeadlessWindow() override;

    // Paints every area asked for since the last call and forgets them; returns how many pixels
    // that painted (what a peer would upload).
    juce::int64 paintPending();

    // The window as last painted.
    const juce::Image& image() const noexcept { return pixels; }

    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindow) override;

private:
    class Peer;
    juce::Component& content;
    juce::Image pixels;
};
} // namespace vlk::bench
