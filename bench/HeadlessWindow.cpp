/*
 * Gives a component tree a desktop window that exists only in memory. Repaint requests reach the
 * peer, which clips them to the window and stores them; nothing is drawn until paintPending takes
 * the stored areas, clears them in the image and has the peer paint the hierarchy through a
 * software renderer. The caller therefore sets the pace of the frames. The content is borrowed: it
 * must outlive the window, which only detaches it.
 */
#include "HeadlessWindow.h"

namespace vlk::bench
{
// The peer: no native window, just the bounds and the areas asked for, in its own pixels.
class HeadlessWindow::Peer : public juce::ComponentPeer
{
public:
    Peer (juce::Component& owner, int windowStyle)
        : ComponentPeer (owner, windowStyle)
        , bounds (owner.getBounds())
    {
    }

    juce::RectangleList<int> pending;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override
    {
        // Stored first, because handleMovedOrResized reads the new position back through
        // getBounds.
        bounds = newBounds;
        handleMovedOrResized();
    }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using ComponentPeer::globalToLocal;
    using ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override
    {
        // In a window 1180 wide, a request from x = 1100 for 200 pixels is kept as 80.
        pending.add (area.getIntersection (bounds.withZeroOrigin()));
    }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    juce::Rectangle<int> bounds;
};

HeadlessWindow::HeadlessWindow (juce::Component& c, int width, int height)
    : content (c)
    , pixels (juce::Image::ARGB, width, height, true)
{
    setOpaque (true);
    // The size must be set before addToDesktop, as the peer copies the bounds when it is created.
    setSize (width, height);
    content.setBounds (0, 0, width, height);
    addAndMakeVisible (content);
    setVisible (true);
    addToDesktop (0);
    // Flushes what the set-up asked for, so the caller's first count holds only later repaints.
    paintPending();
}

HeadlessWindow::~HeadlessWindow()
{
    removeFromDesktop();
    removeChildComponent (&content);
}

juce::ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
{
    return new Peer (*this, styleFlags);
}

juce::int64 HeadlessWindow::paintPending()
{
    auto* peer = dynamic_cast<Peer*> (getPeer());
    if (peer == nullptr || peer->pending.isEmpty())
        return 0;

    // Taken out before painting, so an area asked for while painting lands in the emptied list and
    // waits for the next call.
    const auto region = std::exchange (peer->pending, {});
    juce::int64 painted = 0;
    for (const auto& area : region)
    {
        // The image has alpha, so old pixels would show through translucent drawing if they
        // stayed.
        pixels.clear (area);
        painted += (juce::int64) area.getWidth() * area.getHeight();
    }
    juce::LowLevelGraphicsSoftwareRenderer context (pixels, {}, region);
    peer->handlePaint (context);
    return painted;
}
} // namespace vlk::bench
