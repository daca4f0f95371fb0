#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vlk::analysis
{
struct Profile;
}

// The screen's readout texts and the rules that place its ruler labels, apart from the drawing.
namespace vlk::hw
{
// Half away from zero, as every readout of the screen rounds.
int roundHalfAway (double value) noexcept;

// A MIDI note as a name and octave, C4 = 60 ("A4", "C#-1"); any whole note has a name.
juce::String noteName (int midiNote);

// The big note readout: "--" unless voiced with a finite pitch above 0 Hz.
juce::String pitchText (int voiced, float pitchHz);

// The correction beside it, e.g. "-13 CT"; "-- CT" while unvoiced.
juce::String centsText (int voiced, float cents);

// "GR -3.2 DB", never a negative zero.
juce::String gainReductionText (float compGrDb);

// "-14.2 LUFS S"; dashes at -99 and below.
juce::String loudnessText (float lufsShort);

// The expanded reference card's title: whose target it is, how it was measured and how sure.
juce::String cardTitle (bool presetTarget, const vlk::analysis::Profile* profile);

// Whether the ruler labels the line `offset` semitones from the centre: every line when a
// semitone is at least 11 units high, else the even ones; never over the readout zone
// (width - 216, 8, 202, 21) of a screen `width` wide.
bool rulerLabelShown (int offset, float semitone, juce::Rectangle<float> box, float width);
} // namespace vlk::hw
