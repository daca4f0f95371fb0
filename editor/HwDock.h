#pragma once

#include "editor/FilmStripKnob.h"
#include "editor/LatchButton.h"
#include "editor/ReferenceJewel.h"
#include "editor/ValueWell.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace vlk::hw
{
// The panel's bay for matching: a drop well that takes a reference file (an acapella or a full
// mix) by drag and drop or through a file dialog, the reference analysis's status, the LEARN
// capture's line and latch, the reference jewel, and the MATCH knob with its value well. It
// knows nothing of the processor: it hands files to onReference and learns everything it shows
// by polling its providers, whose defaults say "nothing yet". Message thread only.
class HwDock : public juce::Component, public juce::FileDragAndDropTarget, public juce::SettableTooltipClient
{
public:
    // Builds the MATCH knob (bound to "matchAmount"), its well when the state has that
    // parameter, the jewel and the LEARN latch.
    explicit HwDock (juce::AudioProcessorValueTreeState& state);
    ~HwDock() override;

    // Hands a dropped or browsed reference to the analysis; while empty, drops and browsing do
    // nothing.
    std::function<void (const juce::File&, bool isMix)> onReference;
    // A usable reference or target profile exists.
    std::function<bool()> hasProfile = [] { return false; };
    // The current reference was measured from a full mix.
    std::function<bool()> profileIsMix = [] { return false; };
    // Changes whenever a reference request is answered or superseded.
    std::function<int()> resultCount = [] { return 0; };
    // The failure of the last answered request; empty when none.
    std::function<juce::String()> failureText = [] { return juce::String(); };
    // The profile is a factory preset's own built-in target.
    std::function<bool()> isPresetTarget = [] { return false; };
    // LEARN pressed.
    std::function<void()> onLearn;
    // LEARN's capture: 0 idle, 1 listening, 2 measuring, 3 done, 4 not enough voice.
    std::function<int()> voiceState = [] { return 0; };
    // Seconds of voice the running capture has gathered.
    std::function<float()> voiceSeconds = [] { return 0.0f; };
    // A usable learned voice exists.
    std::function<bool()> hasVoice = [] { return false; };

    // Runs before the MATCH knob or well opens a host gesture, with "matchAmount" and the
    // control, after the dock has closed its other control's gesture; may delete the dock.
    std::function<void (const juce::String& parameterId, juce::Component* source)> onBeforeGesture;
    // The millisecond counter a failure's time on show is measured on; empty = the framework's.
    std::function<juce::uint32()> millisecondCounter;

    // Polls the providers: takes an answer, retires a failure after 5 s, lights the jewel, and
    // brings the status, the LEARN latch and the voice line up to date, repainting on change.
    void refresh();

    // Closes the open gestures of the knob and the well, sparing `spare`. May reach the host.
    void endGestures (juce::Component* spare = nullptr);

    // Opens the file dialog for one reference; nothing while onReference is empty.
    void browseForReference();
    // The dialog's answer: an existing file that is not a folder is handed over, after the
    // open gestures end; anything else changes nothing.
    void takeChosenFile (const juce::File& file);

    // The extensions a reference may have, lower case, without the dot.
    static juce::StringArray referenceExtensions();
    // Whether a path ends in one of referenceExtensions(), ignoring case.
    static bool hasReferenceExtension (const juce::String& path);
    // Whether the file name says acapella, rivud, vox or stem (any case): else a full mix.
    static bool looksLikeAcapella (const juce::File& file);
    // The second line under a failure.
    static juce::String failureHint (const juce::String& failure);

    juce::String statusText() const;
    juce::String voiceLine() const;

    FilmStripKnob& getMatchKnob() noexcept { return matchKnob; }
    ValueWell* getMatchWell() const noexcept { return matchWell.get(); }
    ReferenceJewel& getJewel() noexcept { return jewel; }
    LatchButton& getLearnButton() noexcept { return learnButton; }
    juce::FileChooser* getChooser() const noexcept { return chooser.get(); }
    juce::Rectangle<float> getDropArea() const noexcept { return dropArea; }
    bool isDragHovering() const noexcept { return dragHover; }
    bool isAwaitingResult() const noexcept { return awaitingResult; }
    const juce::String& getFailureLine() const noexcept { return failureLine; }

    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    FilmStripKnob matchKnob { false };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> matchAttachment;
    std::unique_ptr<ValueWell> matchWell; // absent without a "matchAmount" parameter
    ReferenceJewel jewel;
    LatchButton learnButton;
    juce::String shownVoiceLine;
    std::unique_ptr<juce::FileChooser> chooser; // the open dialog, replaced by the next browse
    juce::Rectangle<float> dropArea;
    bool dragHover = false;
    bool awaitingResult = false;
    int lastResultCount = 0;
    juce::String failureLine;
    juce::String shownStatus;
    juce::uint32 failureSinceMs = 0;

    juce::uint32 now() const;
    // A file goes to the analysis: the status waits for its answer.
    void handOver (const juce::File& file);
    // Ends the well's key and wheel gesture and leaves its editing; false when the dock is gone.
    bool cancelWellEdit();
    // Runs onBeforeGesture for a control about to open a gesture.
    void announceGesture (juce::Component* source);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HwDock)
};
} // namespace vlk::hw
