#include "UpdateNotice.h"

#include "ServiceAddress.h"
#include "platform/DesktopOpener.h"

namespace ostrel::updates
{
namespace
{
    constexpr int kPollMs = 333;
    const juce::Colour kVeil { 0x8C000000 }; // black at 0x8C over the panel while the card is open
} // namespace

UpdateNotice::UpdateNotice (juce::Colour accentColour, const Release& release)
    : accent (accentColour)
    , productName (release.name)
    , card (std::make_unique<UpdateCard> (accentColour))
{
    checker->configure (release.product, release.version, release.endpoint);
    checker->addChangeListener (this);

    setInterceptsMouseClicks (false, true);
    card->onClose = [this] { closeCard(); };
    card->onDownload = [this] { openReleasePage(); };
    card->onLater = [this] { dismissUpdate(); };
    addChildComponent (*card);

    startTimer (kPollMs);
    synchronise();
}

UpdateNotice::~UpdateNotice()
{
    stopTimer();
    checker->removeChangeListener (this);
}

juce::Rectangle<int> UpdateNotice::cardBoundsIn (juce::Rectangle<int> host, bool updateVisible)
{
    const int w = host.getWidth(), h = host.getHeight();
    const int width = w < 400 ? 320 : w < 540 ? w - 80 : 460;
    const int height = juce::jmin (h < 345 ? 320 : h - 24, updateVisible ? 478 : 400);
    return juce::Rectangle<int> (width, height).withCentre (host.getCentre());
}

void UpdateNotice::synchronise()
{
    const bool available = checker->updateAvailable();
    const bool dismissed = available && checker->dismissed();
    const auto snapshot = checker->snapshot();

    // The check time is part of what is shown: the card names it.
    const auto signature =
        snapshot.info.latest + (dismissed ? "|dismissed|" : "|shown|") + juce::String (snapshot.lastCheckMs);
    if (signature == lastSignature)
        return;
    lastSignature = signature;

    card->setState ({ productName, snapshot.info.latest, snapshot.info.current, snapshot.lastCheckMs,
                      available && ! dismissed && snapshot.info.latest.isNotEmpty() });
    resized();
    repaint();
}

void UpdateNotice::openCard()
{
    lastSignature = {};
    synchronise();
    card->setVisible (true);
    cardOpen = true;
    // The dimming lies over the whole panel, siblings added above the notice (its chip) included.
    toFront (false);
    setInterceptsMouseClicks (true, true);
    resized();
    repaint();
}

void UpdateNotice::closeCard()
{
    card->setVisible (false);
    cardOpen = false;
    setInterceptsMouseClicks (false, true);
    repaint();
}

void UpdateNotice::openReleasePage()
{
    // The page comes from the service or the settings file: only an address the checker would
    // accept is handed to the desktop, and never through a shell. A failure shows nothing.
    const auto page = checker->releasePage();
    if (detail::isServiceAddress (page))
        vlk::platform::openWithDesktop (page.toStdString());
}

void UpdateNotice::dismissUpdate()
{
    checker->dismiss();
    lastSignature = {};
    synchronise();
}

void UpdateNotice::resized()
{
    card->setBounds (cardBoundsIn (getLocalBounds(), card->isUpdateVisible()));
}

void UpdateNotice::paint (juce::Graphics& g)
{
    if (! cardOpen)
        return;

    g.fillAll (kVeil);
    // The card's glow reaches 2 px beyond its body, outside the card's own bounds.
    g.setColour (accent.withAlpha ((juce::uint8) 0x1A));
    g.fillRoundedRectangle (card->getBounds().toFloat().expanded (2.0f), 20.0f);
}

void UpdateNotice::mouseDown (const juce::MouseEvent& e)
{
    if (cardOpen && ! card->getBounds().contains (e.getPosition()))
        closeCard();
}

void UpdateNotice::timerCallback()
{
    if (isShowing())
        checker->requestCheck();
    // A dismissal in another window of the process reaches this card too.
    synchronise();
}

void UpdateNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    synchronise();
}
} // namespace ostrel::updates
