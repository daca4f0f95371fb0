#pragma once

#include "Checker.h"
#include "UpdateCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ostrel::updates
{
// The update checker's visible side in a product's window: a layer over the whole panel that
// holds the update card, configures the process's one checker and polls it every 333 ms while
// it is showing. While the card is closed every click passes through to the panel underneath;
// while it is open the layer dims the panel and a press outside the card closes it.
// Message thread only; the checker's answers arrive here as change messages.
class UpdateNotice : public juce::Component, private juce::Timer, private juce::ChangeListener
{
public:
    // What the checker is configured with: the product code, the running version and the
    // service's endpoint (empty: no requests); the name is the card's title.
    struct Release
    {
        juce::String product, version, endpoint, name;
    };

    UpdateNotice (juce::Colour accent, const Release& release);
    ~UpdateNotice() override;

    // The chip's click: shows the card with the checker's current answer, and brings the notice
    // in front of its siblings, so the dimming covers them all.
    void openCard();
    // The card's Close button, or a press outside it.
    void closeCard();
    bool isCardOpen() const noexcept { return cardOpen; }

    const SharedChecker& getChecker() const noexcept { return checker; }
    UpdateCard& getCard() noexcept { return *card; }

    // Where the card sits in a host of this size: 460 wide, or less in a narrow host; as tall as
    // the host allows up to 478 while it shows an update, else up to 400; centred.
    static juce::Rectangle<int> cardBoundsIn (juce::Rectangle<int> host, bool updateVisible);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Copies the checker's state into the card when it differs from what is shown.
    void synchronise();
    void openReleasePage();
    void dismissUpdate();

    SharedChecker checker; // first, so it is released last
    juce::Colour accent;
    juce::String productName;
    std::unique_ptr<UpdateCard> card;
    bool cardOpen = false;
    juce::String lastSignature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
} // namespace ostrel::updates
