// The screen's readout texts and ruler label rule, without a window.
#include "editor/ScreenTexts.h"
#include "analysis/Profile.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST (ScreenTexts, NoteAndCents)
{
    struct Case
    {
        int voiced;
        float hz, cents;
        const char *note, *correction;
    };
    const Case cases[] = {
        { 1, 440.0f, -12.5f, "A4", "-13 CT" },      // halves round away from zero
        { 1, 440.0f, 12.5f, "A4", "13 CT" },        // no plus sign
        { 1, 261.6256f, 0.4f, "C4", "0 CT" },       // C4 is MIDI 60
        { 1, 452.8f, -0.49f, "A4", "0 CT" },        // 49.6 cents sharp still names A4
        { 1, 454.0f, 0.0f, "A#4", "0 CT" },         // past the half: the next note
        { 0, 440.0f, -12.5f, "--", "-- CT" },       // unvoiced
        { 1, 0.0f, 3.0f, "--", "3 CT" },            // voiced without a pitch
        { 1, 8.1758f, 0.0f, "C-1", "0 CT" },        // MIDI 0
        { 1, 7.7f, 0.0f, "B-2", "0 CT" },           // below MIDI 0: still a name from the table
        { 1, 0.001f, 0.0f, "C-14", "0 CT" },        // far below: class in 0..11, octave floored
        { 1, kInf, 0.0f, "--", "0 CT" },            // a non-finite pitch never indexes the table
        { 1, kNaN, kNaN, "--", "-- CT" },           // nor a NaN, and NaN cents show dashes
        { 1, 440.0f, 1.0e30f, "A4", "1000000 CT" }, // absurd corrections stay finite
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (vlk::hw::pitchText (c.voiced, c.hz), c.note) << c.hz;
        EXPECT_EQ (vlk::hw::centsText (c.voiced, c.cents), c.correction) << c.cents;
    }
}

TEST (ScreenTexts, GainReductionAndLoudness)
{
    struct Case
    {
        float value;
        const char *gr, *lufs;
    };
    const Case cases[] = {
        { -100.0f, "GR -100.0 DB", "-- LUFS S" },   { -99.0f, "GR -99.0 DB", "-- LUFS S" },
        { -98.96f, "GR -99.0 DB", "-99.0 LUFS S" }, // above -99: rounded, not dashed
        { -0.04f, "GR 0.0 DB", "0.0 LUFS S" },      // never a negative zero
        { -3.24f, "GR -3.2 DB", "-3.2 LUFS S" },    { 0.0f, "GR 0.0 DB", "0.0 LUFS S" },
        { kNaN, "GR -- DB", "-- LUFS S" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (vlk::hw::gainReductionText (c.value), c.gr) << c.value;
        EXPECT_EQ (vlk::hw::loudnessText (c.value), c.lufs) << c.value;
    }
}

TEST (ScreenTexts, CardTitle)
{
    vlk::analysis::Profile profile;
    profile.confidence = 0.846f;
    EXPECT_EQ (vlk::hw::cardTitle (false, &profile), "REFERENCE  ACAPELLA  CONFIDENCE 85 PERCENT");
    profile.confidence = 0.844f;
    profile.source = vlk::analysis::Profile::mixIsolated;
    EXPECT_EQ (vlk::hw::cardTitle (false, &profile), "REFERENCE  MIX ISOLATED  CONFIDENCE 84 PERCENT");
    profile.source = vlk::analysis::Profile::captured;
    EXPECT_EQ (vlk::hw::cardTitle (false, &profile), "REFERENCE  ACAPELLA  CONFIDENCE 84 PERCENT");
    EXPECT_EQ (vlk::hw::cardTitle (false, nullptr), "REFERENCE");
    EXPECT_EQ (vlk::hw::cardTitle (true, &profile), "PRESET TARGET");
}

TEST (ScreenTexts, RulerLabelsOnEveryLineFromElevenUnitsAndNeverOverTheReadouts)
{
    const float width = 1084.0f;
    auto box = [] (int offset, float semitone)
    {
        const float middle = 212.5f;
        return juce::Rectangle<float> (1045.0f, middle - (float) offset * semitone - 5.0f, 26.0f, 10.0f);
    };
    for (int i = -8; i <= 8; ++i)
    {
        EXPECT_TRUE (vlk::hw::rulerLabelShown (i, 11.0f, box (i, 11.0f), width)) << i;
        EXPECT_EQ (vlk::hw::rulerLabelShown (i, 10.0f, box (i, 10.0f), width), i % 2 == 0) << i;
    }

    // The readout zone is (868, 8, 202, 21): touching its edge is not overlapping it.
    const juce::Rectangle<float> zone (868.0f, 8.0f, 202.0f, 21.0f);
    EXPECT_FALSE (vlk::hw::rulerLabelShown (0, 20.0f, { 1045.0f, 20.0f, 26.0f, 10.0f }, width));
    EXPECT_TRUE (vlk::hw::rulerLabelShown (0, 20.0f, { 1045.0f, zone.getBottom(), 26.0f, 10.0f }, width));
    EXPECT_TRUE (vlk::hw::rulerLabelShown (0, 20.0f, { zone.getRight(), 20.0f, 26.0f, 10.0f }, width));
    EXPECT_TRUE (vlk::hw::rulerLabelShown (0, 20.0f, { 1045.0f, -2.0f, 26.0f, 10.0f }, width));
}
