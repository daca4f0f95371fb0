// The host-visible parameter table, checked row by row against an independent transcription.
#include "plugin/ParameterLayout.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Picks the type-specific checks and the tally for a row. F rows also have their interval and
// curve compared; for B and C rows only the parameter's class is checked beyond what is common to
// all rows, so their interval and centre columns are not compared.
enum Kind
{
    F,
    B,
    C
};

// What the host should see of one parameter. Rows carry no index: row i is compared with parameter
// i, so the order of kRows is itself part of the expectation and a new row belongs exactly where
// the processor adds its parameter.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // All in plain units, not 0..1. An interval of 0 means a continuous range. Centre 0 can serve
    // as the mark for linear because no skewed range here is centred on 0; the linear -15..15
    // gains carry it too, although 0 is their true middle.
    float start, end, centre, interval, def; // centre 0: linear. B: def 0/1. C: def index, end = last index
};

// clang-format off
const Row kRows[] {
    { "mode", "Mode", C, 0, 1, 0, 1, 1 },
    { "inGain", "Input Gain", F, -24, 24, 0, 0.01f, 0 },
    { "outGain", "Output Gain", F, -24, 24, 0, 0.01f, 0 },
    { "bypass", "Bypass", B, 0, 1, 0, 1, 0 },
    { "gmBypass", "Gain-Matched Bypass", B, 0, 1, 0, 1, 0 },
    { "matchAmount", "Match Amount", F, 0, 150, 0, 0.1f, 100 },
    { "macroTune", "Tune", F, 0, 1, 0, 0.001f, 0.5f },
    { "macroClean", "Clean", F, 0, 1, 0, 0.001f, 0.5f },
    { "macroTone", "Tone", F, 0, 1, 0, 0.001f, 0.5f },
    { "macroBody", "Body", F, 0, 1, 0, 0.001f, 0.5f },
    { "macroSpace", "Space", F, 0, 1, 0, 0.001f, 0.5f },
    { "macroLevel", "Level", F, 0, 1, 0, 0.001f, 0.5f },
    { "inHpOn", "HP Filter", B, 0, 1, 0, 1, 1 },
    { "inHpFreq", "HP Frequency", F, 20, 400, 90, 0, 80 },
    { "gateOn", "Gate", B, 0, 1, 0, 1, 0 },
    { "gateThresh", "Gate Threshold", F, -80, 0, 0, 0.1f, -55 },
    { "gateRange", "Gate Range", F, 0, 40, 0, 0.1f, 18 },
    { "gateRelease", "Gate Release", F, 20, 500, 100, 0, 120 },
    { "breathOn", "Breath Control", B, 0, 1, 0, 1, 1 },
    { "breathAmt", "Breath Amount", F, 0, 1, 0, 0.001f, 0.4f },
    { "breathSens", "Breath Sensitivity", F, 0, 1, 0, 0.001f, 0.5f },
    { "cleanOn", "Cleanup", B, 0, 1, 0, 1, 0 },
    { "cleanAmt", "Cleanup Amount", F, 0, 1, 0, 0.001f, 0.3f },
    { "tuneOn", "Tune", B, 0, 1, 0, 1, 1 },
    { "tunePath", "Tune Path", C, 0, 1, 0, 1, 1 },
    { "tuneKey", "Key", C, 0, 11, 0, 1, 0 },
    { "tuneScale", "Scale", C, 0, 7, 0, 1, 0 },
    { "tuneAmount", "Correction", F, 0, 1, 0, 0.001f, 1 },
    { "tuneSpeed", "Retune Speed", F, 0, 1, 0, 0.001f, 0.5f },
    { "tuneHumanize", "Humanize", F, 0, 1, 0, 0.001f, 0.3f },
    { "tuneThroat", "Throat", F, -1, 1, 0, 0.001f, 0 },
    { "tuneNote0", "Note C", B, 0, 1, 0, 1, 1 }, { "tuneNote1", "Note C#", B, 0, 1, 0, 1, 1 },
    { "tuneNote2", "Note D", B, 0, 1, 0, 1, 1 }, { "tuneNote3", "Note D#", B, 0, 1, 0, 1, 1 },
    { "tuneNote4", "Note E", B, 0, 1, 0, 1, 1 }, { "tuneNote5", "Note F", B, 0, 1, 0, 1, 1 },
    { "tuneNote6", "Note F#", B, 0, 1, 0, 1, 1 }, { "tuneNote7", "Note G", B, 0, 1, 0, 1, 1 },
    { "tuneNote8", "Note G#", B, 0, 1, 0, 1, 1 }, { "tuneNote9", "Note A", B, 0, 1, 0, 1, 1 },
    { "tuneNote10", "Note A#", B, 0, 1, 0, 1, 1 }, { "tuneNote11", "Note B", B, 0, 1, 0, 1, 1 },
    { "eq1On", "EQ 1", B, 0, 1, 0, 1, 0 }, { "eq1Freq", "EQ 1 Frequency", F, 20, 20000, 632, 0, 120 },
    { "eq1Gain", "EQ 1 Gain", F, -15, 15, 0, 0.01f, 0 }, { "eq1Q", "EQ 1 Q", F, 0.3f, 10, 1.73f, 0, 0.9f },
    { "eq2On", "EQ 2", B, 0, 1, 0, 1, 0 }, { "eq2Freq", "EQ 2 Frequency", F, 20, 20000, 632, 0, 350 },
    { "eq2Gain", "EQ 2 Gain", F, -15, 15, 0, 0.01f, 0 }, { "eq2Q", "EQ 2 Q", F, 0.3f, 10, 1.73f, 0, 0.9f },
    { "eq3On", "EQ 3", B, 0, 1, 0, 1, 0 }, { "eq3Freq", "EQ 3 Frequency", F, 20, 20000, 632, 0, 1200 },
    { "eq3Gain", "EQ 3 Gain", F, -15, 15, 0, 0.01f, 0 }, { "eq3Q", "EQ 3 Q", F, 0.3f, 10, 1.73f, 0, 0.9f },
    { "eq4On", "EQ 4", B, 0, 1, 0, 1, 0 }, { "eq4Freq", "EQ 4 Frequency", F, 20, 20000, 632, 0, 4000 },
    { "eq4Gain", "EQ 4 Gain", F, -15, 15, 0, 0.01f, 0 }, { "eq4Q", "EQ 4 Q", F, 0.3f, 10, 1.73f, 0, 0.9f },
    { "eq5On", "EQ 5", B, 0, 1, 0, 1, 0 }, { "eq5Freq", "EQ 5 Frequency", F, 20, 20000, 632, 0, 10000 },
    { "eq5Gain", "EQ 5 Gain", F, -15, 15, 0, 0.01f, 0 }, { "eq5Q", "EQ 5 Q", F, 0.3f, 10, 1.73f, 0, 0.9f },
    { "eq1Type", "EQ 1 Type", C, 0, 2, 0, 1, 0 },
    { "eq5Type", "EQ 5 Type", C, 0, 2, 0, 1, 0 },
    { "dhOn", "De-Harsh", B, 0, 1, 0, 1, 1 },
    { "dhAmt", "De-Harsh Amount", F, 0, 1, 0, 0.001f, 0.35f },
    { "dhSpeed", "De-Harsh Speed", F, 0, 1, 0, 0.001f, 0.5f },
    { "deOn", "De-Ess", B, 0, 1, 0, 1, 1 },
    { "deAmt", "De-Ess Amount", F, 0, 1, 0, 0.001f, 0.4f },
    { "deFreq", "De-Ess Frequency", F, 3000, 12000, 6000, 0, 6500 },
    { "deListen", "De-Ess Listen", B, 0, 1, 0, 1, 0 },
    { "c1On", "FET", B, 0, 1, 0, 1, 1 },
    { "c1Amount", "FET Amount", F, 0, 1, 0, 0.001f, 0.35f },
    { "c1Speed", "FET Speed", F, 0, 1, 0, 0.001f, 0.7f },
    { "c1Blend", "FET Blend", F, 0, 1, 0, 0.001f, 1 },
    { "c1Manual", "FET Manual", B, 0, 1, 0, 1, 0 },
    { "c1Thresh", "FET Threshold", F, -60, 0, 0, 0.1f, -24 },
    { "c1Ratio", "FET Ratio", F, 1.5f, 20, 4, 0, 4 },
    { "c1Knee", "FET Knee", F, 0, 24, 0, 0.1f, 6 },
    { "c1Attack", "FET Attack", F, 0.1f, 100, 5, 0, 1 },
    { "c1Release", "FET Release", F, 20, 2000, 250, 0, 120 },
    { "c1ScHp", "FET SC High-Pass", F, 20, 500, 100, 0, 100 },
    { "c2On", "Opto", B, 0, 1, 0, 1, 1 },
    { "c2Amount", "Opto Amount", F, 0, 1, 0, 0.001f, 0.3f },
    { "c2Speed", "Opto Speed", F, 0, 1, 0, 0.001f, 0.3f },
    { "c2Blend", "Opto Blend", F, 0, 1, 0, 0.001f, 1 },
    { "c2Manual", "Opto Manual", B, 0, 1, 0, 1, 0 },
    { "c2Thresh", "Opto Threshold", F, -60, 0, 0, 0.1f, -24 },
    { "c2Ratio", "Opto Ratio", F, 1.5f, 20, 4, 0, 2.5f },
    { "c2Knee", "Opto Knee", F, 0, 24, 0, 0.1f, 6 },
    { "c2Attack", "Opto Attack", F, 0.1f, 100, 5, 0, 10 },
    { "c2Release", "Opto Release", F, 20, 2000, 250, 0, 400 },
    { "c2ScHp", "Opto SC High-Pass", F, 20, 500, 100, 0, 100 },
    { "satOn", "Saturation", B, 0, 1, 0, 1, 1 },
    { "satType", "Saturation Type", C, 0, 2, 0, 1, 1 },
    { "satDrive", "Drive", F, 0, 1, 0, 0.001f, 0.25f },
    { "satTone", "Saturation Tone", F, -1, 1, 0, 0.001f, 0 },
    { "satMix", "Saturation Mix", F, 0, 1, 0, 0.001f, 1 },
    { "airOn", "Air", B, 0, 1, 0, 1, 1 },
    { "airAmt", "Air Amount", F, 0, 1, 0, 0.001f, 0.3f },
    { "airFreq", "Air Frequency", F, 8000, 16000, 11300, 0, 12000 },
    { "dblOn", "Double", B, 0, 1, 0, 1, 0 },
    { "dblVoices", "Double Voices", C, 0, 1, 0, 1, 0 },
    { "dblDetune", "Double Detune", F, 0, 50, 0, 0.1f, 12 },
    { "dblTime", "Double Time Spread", F, 0, 40, 0, 0.1f, 15 },
    { "dblFormant", "Double Formant Spread", F, 0, 1, 0, 0.001f, 0.2f },
    { "dblWidth", "Double Width", F, 0, 1, 0, 0.001f, 0.8f },
    { "dblLevel", "Double Level", F, 0, 1, 0, 0.001f, 0.5f },
    { "dlyOn", "Delay", B, 0, 1, 0, 1, 0 },
    { "dlySync", "Delay Sync", C, 0, 6, 0, 1, 4 },
    { "dlyTimeMs", "Delay Time", F, 30, 1200, 250, 0, 250 },
    { "dlyFeedback", "Delay Feedback", F, 0, 0.9f, 0, 0.001f, 0.35f },
    { "dlyTone", "Delay Tone", F, -1, 1, 0, 0.001f, -0.2f },
    { "dlyPingPong", "Ping-Pong", B, 0, 1, 0, 1, 0 },
    { "dlyMix", "Delay Mix", F, 0, 1, 0, 0.001f, 0.18f },
    { "dlyDuck", "Delay Duck", F, 0, 1, 0, 0.001f, 0.6f },
    { "revOn", "Reverb", B, 0, 1, 0, 1, 1 },
    { "revSpace", "Space", C, 0, 5, 0, 1, 1 },
    { "revDecay", "Reverb Decay", F, 0.3f, 8, 1.6f, 0, 1.6f },
    { "revPreDelay", "Pre-Delay", F, 0, 200, 0, 0.1f, 40 },
    { "revTone", "Reverb Tone", F, -1, 1, 0, 0.001f, 0 },
    { "revWidth", "Reverb Width", F, 0, 1, 0, 0.001f, 0.9f },
    { "revMix", "Reverb Mix", F, 0, 1, 0, 0.001f, 0.15f },
    { "revDuck", "Reverb Duck", F, 0, 1, 0, 0.001f, 0.5f },
    { "riderOn", "Rider", B, 0, 1, 0, 1, 1 },
    { "riderTarget", "Rider Target", F, -30, -12, 0, 0.1f, -18 },
    { "riderSpeed", "Rider Speed", F, 0, 1, 0, 0.001f, 0.5f },
    { "riderRange", "Rider Range", F, 0, 12, 0, 0.1f, 6 },
    { "limOn", "Limiter", B, 0, 1, 0, 1, 1 },
    { "limCeiling", "Limiter Ceiling", F, -6, 0, 0, 0.01f, -1 },
};
// clang-format on

struct SkewRow
{
    // Keyed by the two ends, which no two rows of kSkews share. One row can stand for several
    // parameters: 20..500 covers gateRelease, c1ScHp and c2ScHp.
    float start, end, centre, skew;
};
// The skew puts the centre at normalised 0.5: skew = ln 0.5 / ln ((centre - start) / (end -
// start)). For 20..400 around 90 that is ln 0.5 / ln (70 / 380) = -0.6931 / -1.6917 = 0.4097. The
// results are written out as literals so that the test does not derive them with the same formula
// as the code it checks.
const SkewRow kSkews[] { { 20, 400, 90, 0.4097399f },        { 20, 500, 100, 0.3868528f },
                         { 20, 20000, 632, 0.1988514f },     { 0.3f, 10, 1.73f, 0.3620605f },
                         { 3000, 12000, 6000, 0.6309298f },  { 1.5f, 20, 4, 0.3463173f },
                         { 0.1f, 100, 5, 0.2299045f },       { 20, 2000, 250, 0.3219788f },
                         { 8000, 16000, 11300, 0.7827581f }, { 30, 1200, 250, 0.4147772f },
                         { 0.3f, 8, 1.6f, 0.3896590f } };

// The names a choice parameter offers, where the position in the list is the value the parameter
// takes.
struct Choices
{
    const char* id;
    std::vector<const char*> names;
};
// One entry for each C row of kRows, with one name more than the row's end: dlySync ends at 6 and
// has seven names. The def column indexes these lists, so dlySync's 4 is "1/4" and satType's 1 is
// "Tube". Reordering names changes what a stored index means.
const Choices kChoices[] {
    { "mode", { "Track", "Mix" } },
    { "tunePath", { "Classic", "Natural" } },
    { "tuneKey", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
    { "tuneScale",
      { "Chromatic", "Major", "Minor", "Harmonic Minor", "Dorian", "Mixolydian", "Major Pentatonic",
        "Minor Pentatonic" } },
    { "eq1Type", { "Shelf", "Bell", "Cut" } },
    { "eq5Type", { "Shelf", "Bell", "Cut" } },
    { "satType", { "Tape", "Tube", "Present" } },
    { "dblVoices", { "2", "4" } },
    { "dlySync", { "Slap 80", "Slap 120", "1/8", "1/8 Dot", "1/4", "1/2", "Free" } },
    { "revSpace", { "Booth", "Plate", "Room", "Hall", "Chamber", "Air" } },
};

// GoogleTest builds a new fixture for every test, so each one starts from a processor at its
// defaults and the values set in one test cannot reach another.
class ParameterLayout : public ::testing::Test
{
protected:
    VelkorAudioProcessor processor;
    // Refers to the processor's own array rather than a copy. It has to stay below processor,
    // since members are initialised in declaration order and this one calls into it.
    const juce::Array<juce::AudioProcessorParameter*>& params = processor.getParameters();
};
} // namespace

// Position, identity, range and default are compared for every row, then the details that depend
// on its kind. Most checks are EXPECTs, so one run reports every differing row; the ASSERTs guard
// what later lines dereference or index.
TEST_F (ParameterLayout, HostSeesEveryParameterInTableOrder)
{
    // Both sizes must be settled before the loop, which uses the parameter index to read kRows;
    // with more parameters than rows it would run past the end of the table.
    ASSERT_EQ (params.size(), 131);
    ASSERT_EQ (std::size (kRows), 131u);

    // Tallied from the table's kind column. The expected totals, 82 + 39 + 10, add up to the 131
    // rows, so a row whose kind is changed shows up here as well as in its cast.
    int floats = 0, bools = 0, choices = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        // The checks below print only values; the trace adds the id of the row they failed on.
        SCOPED_TRACE (kRows[i].id);
        const auto& row = kRows[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        // 100 is the longest text the caller accepts, well above the longest name in the table, so
        // names are compared uncut.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        // The default is held normalised and goes back through the range before the comparison.
        // For revSpace, 0.2 of 0..5 gives index 1; for a skewed range this also runs the curve, so
        // a wrong skew can fail here too.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), row.def);

        switch (row.kind)
        {
            case F:
                ++floats;
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                EXPECT_FLOAT_EQ (range.interval, row.interval);
                // A skewed range is tested by its effect, the centre landing halfway along the
                // control. A linear one must have a skew of exactly 1, the value at which the
                // curve drops out, so no tolerance is needed.
                if (row.centre != 0)
                    EXPECT_NEAR (range.convertTo0to1 (row.centre), 0.5f, 1e-6f);
                else
                    EXPECT_EQ (range.skew, 1.0f);
                break;
            case B:
                ++bools;
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr);
                break;
            case C:
                ++choices;
                EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr);
                break;
        }
    }
    EXPECT_EQ (floats, 82);
    EXPECT_EQ (bools, 39);
    EXPECT_EQ (choices, 10);
}

// The table test shows only that each centre maps to 0.5; this one pins the stored exponent
// itself. It shapes the whole travel between normalised and plain values, so a different skew
// would make a host's recorded 0..1 automation play back other values.
TEST_F (ParameterLayout, SkewedRangesStoreTheSkewOfTheirCentre)
{
    for (const auto& s : kSkews)
    {
        // Without this flag a range whose ends had changed would match nothing, and its row would
        // pass without a single comparison.
        bool found = false;
        for (auto* param : params)
        {
            const auto& range = dynamic_cast<juce::RangedAudioParameter*> (param)->getNormalisableRange();
            // Exact comparison works because both sides come from the same short literals. The
            // skew condition keeps out a linear range that happens to have the same ends. There is
            // no break after a match, so every parameter sharing the range is checked.
            if (range.start == s.start && range.end == s.end && range.skew != 1.0f)
            {
                found = true;
                EXPECT_NEAR (range.skew, s.skew, 1e-6f) << s.start << ".." << s.end;
                EXPECT_EQ (range.interval, 0.0f);
            }
        }
        EXPECT_TRUE (found) << s.start << ".." << s.end;
    }
}

TEST_F (ParameterLayout, ChoiceNamesAreInIndexOrder)
{
    for (const auto& c : kChoices)
    {
        // An unknown id and a parameter of another type both end up as null here, so the one
        // assertion below covers both.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (choice, nullptr) << c.id;
        // The loop below runs over the expected names only, so a name appended to the parameter's
        // list would go unnoticed without this size check.
        ASSERT_EQ (choice->choices.size(), (int) c.names.size()) << c.id;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ (choice->choices[(int) i], c.names[i]) << c.id;
    }
}

// Each value takes the host's route: plain to 0..1, into the parameter, and back to plain in the
// atomic that getRawParameterValue exposes. Snapping counts steps from the range's start: inGain
// 1.234 is 2523.4 steps of 0.01 above -24, rounds to 2523 and reads 1.23.
TEST_F (ParameterLayout, LinearRangesSnapAndSkewedRangesStayContinuous)
{
    struct Case
    {
        const char* id;
        float set, expected;
    };
    // (1000.3737 lies off any 0.01 grid: a snapping skewed range would show.)
    const Case cases[] { { "matchAmount", 100.04f, 100.0f },
                         { "inGain", 1.234f, 1.23f },
                         { "eq3Freq", 1000.37f, 1000.37f },
                         { "eq3Freq", 1000.3737f, 1000.3737f } };
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        p->setValueNotifyingHost (p->convertTo0to1 (c.set));
        // The tolerance has to sit between two errors. It leaves room for float rounding on the
        // way through the skew curve, yet stays below the 0.0037 by which 1000.3737 would miss if
        // it were snapped to 1000.37.
        EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.expected, 1e-3f) << c.id;
    }
}

// The same kind of default as in kRows, but in the form a host stores: index / (number of choices
// - 1).
TEST_F (ParameterLayout, ChoiceDefaultsByNormalisedValue)
{
    // dlySync is index 4 of 0..6, revSpace 1 of 0..5, satType 1 of 0..2. Adding a choice moves
    // these even when the default index stays: with a seventh space, revSpace's default would drop
    // from 0.2 to 1/6.
    const std::pair<const char*, float> cases[] { { "mode", 1.0f },           { "tunePath", 1.0f },
                                                  { "dlySync", 4.0f / 6.0f }, { "revSpace", 0.2f },
                                                  { "satType", 0.5f },        { "dblVoices", 0.0f } };
    for (const auto& [id, normalised] : cases)
        EXPECT_NEAR (processor.apvts.getParameter (id)->getDefaultValue(), normalised, 1e-6f) << id;
}
