#pragma once

#include "common/PanelTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

namespace vlk::hw
{
// The one-octave keyboard of the TUNE page: which pitch classes the corrector may target. A
// key is lit when it is in the key and scale and allowed, plain when in the scale but not
// allowed, and dark and hatched outside the scale. A click, or Return on the cursor's key,
// toggles the note; the last allowed note of the scale stays on.
// Message thread only: input, painting and the attachments' repaints run there; parameter
// values are read through their getters without locks.
class NoteKeyboard : public NoteKeyboardTables, public juce::Component, public juce::SettableTooltipClient
{
public:
    // The pitch classes of the white keys left to right, the black keys, and the white-key
    // boundary each black key is centred on (in white-key widths).
    static constexpr std::array<int, 7> naturals { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr std::array<int, 5> sharps { 1, 3, 6, 8, 10 };
    static constexpr std::array<int, 5> sharpPos { 1, 2, 4, 5, 6 };

    explicit NoteKeyboard (juce::AudioProcessorValueTreeState& state);
    ~NoteKeyboard() override;

    // Label font height: the screen's text floor.
    void setTextSize (float height);

    // The pitch class under a point of the keyboard, -1 off the keys. Black keys are tested
    // first, in the upper 52 % of the key area.
    int keyAt (juce::Point<float> position) const noexcept;

    // Toggles a note (0..11) with one host gesture, unless it is the only allowed note of the
    // scale; repaints either way.
    void toggleNote (int pitchClass);

    // Scale membership for the current key and scale, and whether a note is lit (in the scale
    // and allowed).
    bool inScale (int pitchClass) const noexcept;
    bool isNoteOn (int pitchClass) const noexcept;
    bool isLit (int pitchClass) const noexcept { return inScale (pitchClass) && isNoteOn (pitchClass); }

    int getFocusKey() const noexcept { return focusKey; }

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

private:
    juce::RangedAudioParameter* keyParam = nullptr;
    juce::RangedAudioParameter* scaleParam = nullptr;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
    int focusKey = 0;
    int pressed = -1;
    float textSize = 9.5f;
    std::array<juce::RangedAudioParameter*, 12> notes {};
    std::array<const char*, 12> keyNames {};

    // Hatching over a key outside the scale, with a faint line when the note is on anyway.
    void paintUnavailable (juce::Graphics&, juce::Rectangle<float> key, int pitchClass, juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteKeyboard)
};
} // namespace vlk::hw
