/*
 * Turns measured values into short readout strings and decides which ruler labels are drawn;
 * nothing here keeps state. Unvoiced or non-finite measurements become "--" before any rounding. A
 * pitch passes through roundHalfAway to a note number and then through noteName.
 */
#include "ScreenTexts.h"

#include "analysis/Profile.h"
#include "common/PanelTables.h"
#include "editor/PanelValueText.h"

#include <cmath>

namespace vlk::hw
{
namespace
{
    // Far beyond any pitch or level a readout shows, and safe to round to an int.
    constexpr double kReadoutLimit = 1.0e6;

    juce::String oneDecimal (float value)
    {
        return vlk::ui::scrubNegativeZero (juce::String (value, 1));
    }
} // namespace

// A NaN passes through the clamp unchanged and has no defined int value, so callers must rule it
// out first.
int roundHalfAway (double value) noexcept
{
    return (int) std::round (juce::jlimit (-kReadoutLimit, kReadoutLimit, value));
}

juce::String noteName (int midiNote)
{
    // Floor division and a class in 0..11, so a note below 0 is named and never indexes
    // outside the table.
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    // Taking the class off first makes the division exact below zero too: 60 gives octave 4, and
    // -1 has class 11 and gives octave -2.
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return juce::String (NoteKeyboardTables::names[(size_t) pitchClass]) + juce::String (octave);
}

juce::String pitchText (int voiced, float pitchHz)
{
    if (voiced == 0 || ! (pitchHz > 0.0f) || ! std::isfinite (pitchHz))
        return "--";
    // 440 Hz is note 69, and each doubling adds 12.
    return noteName (roundHalfAway (12.0 * std::log2 ((double) pitchHz / 440.0) + 69.0));
}

juce::String centsText (int voiced, float cents)
{
    if (voiced == 0 || ! std::isfinite (cents))
        return "-- CT";
    return juce::String (roundHalfAway (cents)) + " CT";
}

juce::String gainReductionText (float compGrDb)
{
    return "GR " + (std::isfinite (compGrDb) ? oneDecimal (compGrDb) : juce::String ("--")) + " DB";
}

juce::String loudnessText (float lufsShort)
{
    const bool shown = std::isfinite (lufsShort) && lufsShort > -99.0f;
    return (shown ? oneDecimal (lufsShort) : juce::String ("--")) + " LUFS S";
}

juce::String cardTitle (bool presetTarget, const vlk::analysis::Profile* profile)
{
    if (presetTarget)
        return "PRESET TARGET";
    juce::String title ("REFERENCE");
    if (profile != nullptr)
    {
        title << (profile->source == vlk::analysis::Profile::Source::mixIsolated ? "  MIX ISOLATED" : "  ACAPELLA");
        title << "  CONFIDENCE " << roundHalfAway (100.0 * profile->confidence) << " PERCENT";
    }
    return title;
}

bool rulerLabelShown (int offset, float semitone, juce::Rectangle<float> box, float width)
{
    // On a tight ruler only even offsets keep a label; comparing with 0 also catches negative odd
    // offsets, whose remainder is -1.
    if (semitone < 11.0f && offset % 2 != 0)
        return false;
    return ! box.intersects (juce::Rectangle<float> (width - 216.0f, 8.0f, 202.0f, 21.0f));
}
} // namespace vlk::hw
