/*
 * Takes a reference recording by drop or file dialog, hands it to the owner through onReference,
 * and shows how the analysis went beside the MATCH knob and its typed value. Both input paths end
 * in handOver, which sets awaitingResult; refresh, which has to be called regularly, sees
 * resultCount change and turns the wait into a result or a timed failure line. Profile and voice
 * state are asked from the providers at each refresh and paint. Knob and value well edit one
 * parameter, so each ends the other's gesture before its own starts. Callbacks may delete the
 * dock, hence the SafePointer checks.
 */
#include "HwDock.h"

#include "Engraving.h"
#include "PanelPalette.h"
#include "PanelValueText.h"
#include "ParameterFeel.h"
#include "shared/toolkit/BrandFont.h"

#include <algorithm>
#include <cmath>

namespace vlk::hw
{
namespace
{
    const juce::String kMatchId { "matchAmount" };
    constexpr juce::uint32 kFailureShowMs = 5001;
    const juce::Colour kWellFloor { 0xFF08090B };
    const juce::Colour kQuietText { 0xFF6E6355 };
    const juce::Colour kHintText { 0xFF8A7E6E };

    // A provider's answer, or the fallback when the owner has cleared it.
    template <typename Result> Result ask (const std::function<Result()>& provider, Result fallback)
    {
        return provider != nullptr ? provider() : fallback;
    }

    juce::Font textFont (float height, float kerning)
    {
        return trelo4::brandFont (height, false).withExtraKerningFactor (kerning);
    }
} // namespace

HwDock::HwDock (juce::AudioProcessorValueTreeState& state)
{
    matchKnob.setComponentID (kMatchId);
    matchKnob.setTooltip (juce::String::fromUTF8 ("MATCH \xE2\x80\x94 how hard the chain chases the reference; "
                                                  "0\xE2\x80\x93"
                                                  "150 %. Shift-drag fine, wheel steps 5 %, double-click resets"));
    addAndMakeVisible (matchKnob);

    // Without this parameter the knob stays unattached and matchWell stays null, which is why
    // later uses test it. The value text function captures the parameter's address, so the state
    // must outlive the dock.
    if (auto* param = state.getParameter (kMatchId))
    {
        matchAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, kMatchId, matchKnob);
        const auto feel = feelFor (*param);
        matchKnob.setFeel (feel);

        matchWell = std::make_unique<ValueWell> (
            *param, "Match Amount", "Reference match amount, 0 to 150 percent. Click to type; Escape cancels.", false);
        matchWell->setComponentID (kMatchId);
        matchWell->setShowLabel (false);
        matchWell->setFeel (feel);
        matchWell->setWellColours (keyFaceLo, techHi, vlk::theme::light);
        matchWell->setValueTextFunctions ([param] (float v) { return formatExact (*param, v); },
                                          [] (const juce::String& text) { return parseExact (kMatchId, text); });
        matchWell->displayText = [] (float v) { return formatDenorm (kMatchId, v); };

        // Typing closes a drag of the knob, and turning the knob closes the typing.
        matchWell->onBeforeGesture = [this]
        {
            const SafePointer<HwDock> self (this);
            matchKnob.endInteraction();
            if (self != nullptr)
                announceGesture (matchWell.get());
        };
        matchKnob.onBeforeGesture = [this]
        {
            // False means the dock is gone, and the captured pointer with it, so nothing more may
            // run here.
            if (cancelWellEdit())
                announceGesture (&matchKnob);
        };
        addAndMakeVisible (*matchWell);
    }

    jewel.setTooltip (juce::String::fromUTF8 (
        "REFERENCE \xE2\x80\x94 lit while a reference you loaded drives the match; a factory chain's built-in "
        "target leaves it dark"));
    addAndMakeVisible (jewel);

    // The latch shows the capture's state, set by refresh; a click only asks.
    learnButton.setButtonText ("LEARN");
    learnButton.setClickingTogglesState (false);
    learnButton.setComponentID ("learnVoice");
    learnButton.setTooltip ("LEARN: play your take and Velkor measures the voice (about 10 s of singing), so MATCH "
                            "fits tone, dynamics and de-ess to it. Press again to cancel");
    learnButton.onClick = [this]
    {
        if (onLearn != nullptr)
        {
            const auto learn = onLearn; // the owner may replace it while it runs
            learn();
        }
    };
    addAndMakeVisible (learnButton);

    setTooltip (juce::String::fromUTF8 ("REFERENCE \xE2\x80\x94 drop an acapella or a full mix, or press O to browse; "
                                        "the chain sets itself and shows its reasoning on the screen"));
}

HwDock::~HwDock()
{
    // Runs while the knob, the well and the attachment still exist, so open gestures can end
    // before those members are destroyed.
    endGestures();
}

juce::uint32 HwDock::now() const
{
    return millisecondCounter != nullptr ? millisecondCounter() : juce::Time::getMillisecondCounter();
}

juce::StringArray HwDock::referenceExtensions()
{
    return { "wav", "aif", "aiff", "flac", "mp3", "m4a", "aac", "caf" };
}

bool HwDock::hasReferenceExtension (const juce::String& path)
{
    // Folders are cut off first, so a dot in a folder name is not taken for an extension. Take.WAV
    // passes because case is ignored; a name without a dot, or ending in one, fails.
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    const int dot = name.lastIndexOfChar ('.');
    if (dot < 0)
        return false;
    auto extension = name.substring (dot);
    while (extension.startsWithChar ('.'))
        extension = extension.substring (1);
    return extension.isNotEmpty() && referenceExtensions().contains (extension, true);
}

bool HwDock::looksLikeAcapella (const juce::File& file)
{
    const auto name = file.getFileName().toLowerCase();
    // A guess from the name alone: Lead_VOX.wav counts as an acapella because vox is found
    // anywhere in the lowercased name. handOver passes the negated answer to onReference.
    for (const auto* word : { "acap", "rivud", "vox", "stem" })
        if (name.contains (word))
            return true;
    return false;
}

juce::String HwDock::failureHint (const juce::String& failure)
{
    if (failure == "NO VOICE FOUND")
        return "USE A RIVUD OR A MIX";
    if (failure == "COULD NOT READ")
        return "TRY WAV, AIFF OR FLAC";
    return "NEEDS 3 S OF SOUND";
}

juce::String HwDock::statusText() const
{
    // The order decides: a running analysis hides the text of an older profile, and a failure line
    // hides it until refresh clears the line. Only then do the profile's own answers count.
    if (awaitingResult)
        return "ANALYZING";
    if (failureLine.isNotEmpty())
        return failureLine;
    if (! ask (hasProfile, false))
        return "DROP OR CLICK";
    if (ask (isPresetTarget, false))
        return "PRESET TARGET";
    return ask (profileIsMix, false) ? "MIX  MATCHED" : "ACAPELLA  MATCHED";
}

juce::String HwDock::voiceLine() const
{
    // The numbered states come before hasVoice, so a new take shows its progress even when an
    // earlier voice is already known. Any other state falls through to what is known.
    const int state = ask (voiceState, 0);
    if (state == 4)
        return "NOT ENOUGH VOICE";
    if (state == 2)
        return "MEASURING";
    if (state == 1)
    {
        const float seconds = ask (voiceSeconds, 0.0f);
        // Whole seconds are cut, not rounded, and held within 0 to 10: 7.9 shows 7 and 12.3 shows
        // 10. A value that is not finite shows 0, since converting NaN to int is undefined.
        const int whole = std::isfinite (seconds) ? (int) std::clamp (seconds, 0.0f, 10.0f) : 0;
        return "LISTENING  " + juce::String (whole) + " OF 10 S";
    }
    if (ask (hasVoice, false))
        return "VOICE  LEARNED";
    if (ask (hasProfile, false))
        return "NO TAKE MEASURED";
    return {};
}

void HwDock::refresh()
{
    const int count = ask (resultCount, 0);
    // The count is stored even when nothing is awaited, so a result seen earlier is not taken
    // later for the answer to a new file. When one is awaited, an empty failureText means success.
    if (count != lastResultCount)
    {
        lastResultCount = count;
        if (awaitingResult)
        {
            awaitingResult = false;
            failureLine = ask (failureText, juce::String());
            failureSinceMs = now();
        }
    }

    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 10
    // is 16. Clearing comes before the status is built below, so the same refresh notices the
    // change and repaints.
    if (failureLine.isNotEmpty() && now() - failureSinceMs >= kFailureShowMs)
        failureLine.clear();

    jewel.setLit (ask (hasProfile, false) && ! ask (isPresetTarget, false));

    const auto status = statusText();
    if (status != shownStatus)
    {
        shownStatus = status;
        repaint();
    }

    const int state = ask (voiceState, 0);
    // Set without notification, so showing the capture's state does not act like a click and call
    // onLearn again.
    learnButton.setToggleState (state == 1 || state == 2, juce::dontSendNotification);

    const auto line = voiceLine();
    if (line != shownVoiceLine)
    {
        shownVoiceLine = line;
        repaint();
    }
}

bool HwDock::cancelWellEdit()
{
    if (matchWell == nullptr)
        return true;
    const SafePointer<HwDock> self (this);
    // Ending the coalescer's gesture can run code that deletes the dock. The false result below
    // tells callers to touch no member.
    matchWell->getCoalescer().endNow();
    if (self == nullptr)
        return false;
    if (matchWell != nullptr)
        matchWell->cancelEdit();
    return true;
}

void HwDock::announceGesture (juce::Component* source)
{
    if (onBeforeGesture != nullptr)
    {
        const auto hook = onBeforeGesture;
        hook (kMatchId, source);
    }
}

void HwDock::endGestures (juce::Component* spare)
{
    const SafePointer<HwDock> self (this);
    // The spared control keeps its gesture; with null, both are ended. The well's turn comes only
    // if ending the knob's gesture left the dock alive.
    if (spare != &matchKnob)
        matchKnob.endInteraction();
    if (self != nullptr && (matchWell == nullptr || spare != matchWell.get()))
        cancelWellEdit();
}

void HwDock::browseForReference()
{
    if (onReference == nullptr)
        return;

    const auto patterns = "*." + referenceExtensions().joinIntoString (";*.");
    // The member keeps the chooser alive while the dialog is open, as launchAsync returns at once.
    // The dialog can outlast the dock, so the callback holds a SafePointer.
    chooser = std::make_unique<juce::FileChooser> ("Choose a reference (acapella or full mix)", juce::File(), patterns);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = SafePointer<HwDock> (this)] (const juce::FileChooser& dialog)
                          {
                              if (safe != nullptr)
                                  safe->takeChosenFile (dialog.getResult());
                          });
}

void HwDock::takeChosenFile (const juce::File& file)
{
    // A cancelled dialog gives an empty file and ends here. onReference is tested again because
    // the owner may have cleared it while the dialog was open.
    if (file.getFullPathName().isEmpty() || ! file.exists() || file.isDirectory() || onReference == nullptr)
        return;

    // The knob or the well may hold a gesture that the new fit would fight.
    const SafePointer<HwDock> self (this);
    endGestures();
    if (self != nullptr)
        handOver (file);
}

void HwDock::handOver (const juce::File& file)
{
    // The wait is set up before the call, so a result that a refresh sees during it still counts.
    // An old failure line goes too, which keeps it from showing again once the wait is over.
    awaitingResult = true;
    failureLine.clear();
    const SafePointer<HwDock> self (this);
    const auto handOff = onReference;
    handOff (file, ! looksLikeAcapella (file));
    if (self != nullptr)
        repaint();
}

void HwDock::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The right and bottom edges are outside, so an area of no size is never hit. The position of
    // the release decides, not that of the press.
    if (e.mods.isLeftButtonDown() && p.x >= dropArea.getX() && p.y >= dropArea.getY() && p.x < dropArea.getRight() &&
        p.y < dropArea.getBottom())
        browseForReference();
}

void HwDock::visibilityChanged()
{
    if (! isShowing())
        endGestures();
}

bool HwDock::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& path) { return hasReferenceExtension (path); });
}

void HwDock::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void HwDock::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void HwDock::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    // The drag was taken for its audio file: a note dropped with it is not the reference.
    const auto* reference = std::find_if (files.begin(), files.end(),
                                          [] (const juce::String& path) { return hasReferenceExtension (path); });
    // This exit has to repaint to remove the hover outline; the other path leaves that to
    // handOver.
    if (onReference == nullptr || reference == files.end())
    {
        repaint();
        return;
    }
    handOver (juce::File (*reference));
}

void HwDock::resized()
{
    // For a dock of 300 by 120 the right column is 78 wide: the jewel lands at (243, 4), the knob
    // at (232, 53), and the drop area spans x 12 to 210 and y 24 to 112. The max calls keep a very
    // small dock from giving the drop area a negative size.
    const int w = getWidth(), h = getHeight();
    const int m = std::min (w, 78); // the right column
    const int k = std::min (h, 44); // the jewel's row
    jewel.setBounds ((w - m) + (m - 36) / 2, (k - 36) / 2, 36, 36);
    matchKnob.setBounds ((w - m) + (m - 58) / 2, k + ((h - k) - 58) / 2, 58, 58);
    dropArea = { 12.0f, 24.0f, (float) std::max (w - m - 24, 0), (float) std::max (h - 32, 0) };
    learnButton.setBounds ((int) (12.0f + dropArea.getWidth()) - 50, 3, 50, 18);
    if (matchWell != nullptr)
        matchWell->setBounds (juce::Rectangle<float> (dropArea.getX() + 4.0f, dropArea.getBottom() - 24.0f,
                                                      std::max (dropArea.getWidth() - 8.0f, 0.0f), 22.0f)
                                  .toNearestInt());
}

void HwDock::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    // The bay's plate, lit from the top left.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, 1.0f));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 1.0f, h));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    g.fillRect (juce::Rectangle<float> (0.0f, h - 1.0f, w, 1.0f));
    g.fillRect (juce::Rectangle<float> (w - 1.0f, 0.0f, 1.0f, h));

    engraveText (g, "REFERENCE", { 12.0f, 4.0f, std::max (w - 24.0f, 0.0f), 14.0f }, 9.5f, 0.22f,
                 juce::Justification::centredLeft, false, 0.62f);
    engraveText (g, "MATCH", { w - 78.0f, h - 14.0f, 68.0f, 11.0f }, 8.0f, 0.16f, juce::Justification::centred, false,
                 0.62f);

    // The well, its lower lip catching the light, outlined while a file of interest hovers.
    const auto& well = dropArea;
    g.setColour (kWellFloor);
    g.fillRoundedRectangle (well, 4.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    g.fillRect (juce::Rectangle<float> (well.getX() + 3.0f, well.getBottom() - 1.0f,
                                        std::max (well.getWidth() - 6.0f, 0.0f), 1.0f));
    if (dragHover)
    {
        g.setColour (vlk::theme::light.withAlpha ((juce::uint8) 0x8C));
        g.drawRoundedRectangle ({ well.getX() + 1.0f, well.getY() + 1.0f, std::max (well.getWidth() - 2.0f, 0.0f),
                                  std::max (well.getHeight() - 2.0f, 0.0f) },
                                4.0f, 1.2f);
    }

    // The texts take the well above the MATCH value strip.
    const float t = std::max (well.getHeight() - 28.0f, 0.0f);
    const float x = well.getX(), y = well.getY(), width = well.getWidth();
    const bool failing = failureLine.isNotEmpty();
    const bool matched = ask (hasProfile, false) && ! failing && ! awaitingResult;
    g.setFont (textFont (9.0f, 0.1f));
    g.setColour (failing   ? vlk::theme::light.withAlpha ((juce::uint8) 0xF2)
                 : matched ? vlk::theme::light.withAlpha ((juce::uint8) 0xD9)
                           : kQuietText);

    if (failing)
    {
        // A drop area 88 high leaves t = 60, so the failure line sits at the bottom of the top
        // 34.8 units and its hint starts at 37.2. The return below keeps the voice line from being
        // drawn over the hint.
        g.drawText (failureLine, juce::Rectangle<float> (x, y, width, 0.58f * t), juce::Justification::centredBottom,
                    true);
        g.setFont (textFont (8.5f, 0.06f));
        g.setColour (kHintText);
        g.drawText (failureHint (failureLine), juce::Rectangle<float> (x, y + 0.62f * t, width, 0.38f * t),
                    juce::Justification::centredTop, true);
        return;
    }

    const auto line = voiceLine();
    // With t = 60 and a voice line, v is 25.2: the status is centred in the top 34.8 units, and
    // the box of the voice line starts 4 units higher, at 30.8. Without a voice line the status is
    // centred in all 60.
    const float v = line.isNotEmpty() ? 0.42f * t : 0.0f;
    g.drawText (statusText(), juce::Rectangle<float> (x, y, width, t - v), juce::Justification::centred, true);
    if (line.isEmpty())
        return;

    const int state = ask (voiceState, 0);
    const bool active = state == 1 || state == 2 || ask (hasVoice, false);
    g.setFont (textFont (7.5f, 0.1f));
    g.setColour (active ? vlk::theme::light.withAlpha ((juce::uint8) 0xCC) : kQuietText);
    g.drawText (line, juce::Rectangle<float> (x, y + t - v - 4.0f, width, v + 4.0f), juce::Justification::centredTop,
                true);
}
} // namespace vlk::hw
