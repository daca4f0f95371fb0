#pragma once

#include "shared/toolkit/GlassLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel::updates
{
// The card the update notice opens over the panel: what is installed and what the service last
// named, and while an update is to be shown, the new and the running version with a button that
// opens the release page and one that dismisses this version. Drawn in the toolkit's glass look;
// its glow around the body belongs to the host, which paints outside the card's bounds.
// Message thread only.
class UpdateCard : public juce::Component
{
public:
    // What the card shows, copied from the checker's snapshot by the host.
    struct State
    {
        juce::String productName;
        juce::String latest, current;
        juce::int64 lastCheckMs = 0; // wall clock; 0 = never
        bool updateVisible = false;  // an update is available, not dismissed, and named
    };

    explicit UpdateCard (juce::Colour accent);
    ~UpdateCard() override;

    void setState (const State& newState);
    const State& getState() const noexcept { return state; }
    bool isUpdateVisible() const noexcept { return state.updateVisible; }

    std::function<void()> onClose, onDownload, onLater;

    juce::TextButton& closeButton() noexcept { return close; }
    juce::TextButton& downloadButton() noexcept { return download; }
    juce::TextButton& laterButton() noexcept { return later; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The content area: the card inset on every side.
    static constexpr int kInset = 26;
    // The update block at the foot of the content area: heading, sentence and buttons.
    static constexpr int kUpdateBlockHeight = 78;

private:
    juce::Rectangle<int> contentArea() const { return getLocalBounds().reduced (kInset); }
    juce::Rectangle<int> updateBlock() const;

    trelo4::glass::GlassLookAndFeel look; // before the buttons, so it outlives them
    juce::Colour accent;
    State state;
    juce::TextButton close { "Close" }, download, later { "Later" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCard)
};
} // namespace ostrel::updates
