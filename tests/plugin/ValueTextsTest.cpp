// The texts hosts show for parameter values and the reading of typed values, in any locale.
#include "plugin/ValueTexts.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>
#include <string>

using namespace vlk::params;

namespace
{
struct Shown
{
    const char* id;
    float value;
    const char* text;
};

// clang-format off
const Shown kShown[] {
    { "eq1Gain", -0.04f, "0.0 dB" },        { "tuneThroat", -0.004f, "0 %" },   { "dlyTone", -0.2f, "-20 %" },
    { "c1Attack", 0.1f, "0.1 ms" },         { "c1Release", 2000.0f, "2000 ms" }, { "eq3Freq", 1200.0f, "1.2 kHz" },
    { "eq5Freq", 20000.0f, "20.0 kHz" },    { "matchAmount", 100.5f, "101 %" }, { "eq1Q", 0.3f, "0.30" },
    { "eq1Q", 10.0f, "10.00" },             { "c1Ratio", 1.5f, "1.5:1" },       { "riderSpeed", 0.0f, "1.0 dB/s" },
    { "riderSpeed", 1.0f, "8.0 dB/s" },     { "c1Ratio", 4.0f, "4.0:1" },       { "riderTarget", -18.0f, "-18.0 LUFS" },
    { "riderSpeed", 0.5f, "4.5 dB/s" },     { "gateThresh", -55.0f, "-55.0 dB" }, { "gateRelease", 9.94f, "9.9 ms" },
    { "gateRelease", 9.96f, "10 ms" },      { "dblTime", 1.0f, "1.0 ms" },      { "revPreDelay", 120.0f, "120 ms" },
    { "inHpFreq", 80.0f, "80 Hz" },         { "eq2Freq", 999.4f, "999 Hz" },    { "eq2Freq", 999.6f, "1.0 kHz" },
    { "deFreq", 6500.0f, "6.5 kHz" },       { "revDecay", 1.6f, "1.6 s" },      { "dblDetune", 12.5f, "13 ct" },
    { "matchAmount", 100.0f, "100 %" },     { "eq1Q", 0.9f, "0.90" },           { "revMix", 0.35f, "35 %" },
    { "limCeiling", -0.001f, "0.0 dB" },    { "riderRange", 6.0f, "6.0 dB" },   { "c2ScHp", 100.0f, "100 Hz" },
};

// One row of the reading table. The expected value is what the parser returns, before any
// parameter limits it to its range.
struct Typed
{
    const char* id;
    const char* text;
    float value;
};

// A unit is converted to the parameter's own: "0.25 s" gives 250 for a time in milliseconds.
// Fractions are typed as percent, so "0.5" means 0.005. The rider speed maps 0..1 to 1..8 dB/s, so
// 4.5 gives (4.5 - 1) / 7 = 0.5. "5000 Hz" comes back as 5000 although that parameter ends at 400.
const Typed kTyped[] {
    { "eq3Freq", "1.5 kHz", 1500.0f },   { "eq3Freq", "1,5k", 1500.0f },       { "eq3Freq", "1500hz", 1500.0f },
    { "dlyTimeMs", "0.25 s", 250.0f },   { "dlyTimeMs", "250 MS", 250.0f },    { "revDecay", "800ms", 0.8f },
    { "c1Ratio", "4 : 1", 4.0f },        { "c1Ratio", "4 to 1", 4.0f },        { "riderTarget", "-18 LU", -18.0f },
    { "riderTarget", "-18 dB", -18.0f }, { "dblDetune", "12 cents", 12.0f },   { "riderSpeed", "8 dB/s", 1.0f },
    { "macroTone", "50", 0.5f },         { "macroTone", "0.5", 0.005f },       { "eq1Gain", "+3 dB", 3.0f },
    { "eq1Gain", "-.5 dB", -0.5f },      { "inHpFreq", "5000 Hz", 5000.0f },   { "eq1Gain", "6 d b", 6.0f },
    { "eq1Gain", "5.", 5.0f },           { "eq1Gain", "  -2,25  ", -2.25f },   { "c1Attack", "0.002 sec", 2.0f },
    { "revDecay", "2 SEC", 2.0f },       { "dblDetune", "7c", 7.0f },          { "matchAmount", "120 %", 120.0f },
    { "eq2Q", "1.4 q", 1.4f },           { "riderSpeed", "4.5", 0.5f },        { "revMix", "35 %", 0.35f },
    { "riderSpeed", "1 db/sec", 0.0f },  { "c1Ratio", "3", 3.0f },             { "eq4Freq", "2K", 2000.0f },
};

// A text that must give no value at all, as opposed to zero or a partly read number.
struct Unreadable
{
    const char* id;
    const char* text;
};

// Outlives the table that points into it.
const std::string kFourHundredNines (400, '9');

// Refused are missing or repeated signs and separators, exponents, text before the number, a ratio
// to anything but 1, and units that do not belong to the parameter. The 400 nines have a valid
// form but exceed the range of a double, so an overflow must not come back as infinity.
const Unreadable kUnreadable[] {
    { "eq1Gain", "" },      { "eq1Gain", "-" },      { "eq1Gain", "+-3" },     { "eq1Gain", "abc" },
    { "eq1Q", "Q 0.7" },    { "eq1Gain", "1.2.3" },  { "eq1Gain", "1,2,3" },   { "eq1Gain", "1e3" },
    { "eq1Gain", "6 dBu" }, { "eq1Gain", "12 %" },   { "eq3Freq", "1500 Hz." }, { "eq1Gain", "." },
    { "revMix", "35 dB" },  { "eq1Gain", "   " },    { "c1Ratio", "4:2" },     { "eq1Gain", kFourHundredNines.c_str() },
};
// clang-format on

// Switches the C and C++ locales to German number punctuation for the life of the object,
// so decimal commas would appear wherever a locale-dependent call slipped in.
class GermanLocale
{
public:
    GermanLocale()
        : previousCpp (std::locale::global (makeGerman()))
        , previousC (std::setlocale (LC_ALL, nullptr))
    {
        // Systems spell the locale name differently, so both forms are tried. A failed setlocale
        // changes nothing and leaves the flag false, and the test then skips its C probe.
        hasCLocale =
            std::setlocale (LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale (LC_ALL, "de_DE.utf8") != nullptr;
    }
    ~GermanLocale()
    {
        // The C++ locale is restored last. Setting a global locale that has a name, such as the
        // classic one, also sets the C locale, so this order gives that call the final word on
        // both.
        std::setlocale (LC_ALL, previousC.c_str());
        std::locale::global (previousCpp);
    }

    bool hasCLocale = false;

private:
    // Stands in where the system has no German locale. The grouping string holds the number 3, not
    // the digit: groups of three.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    static std::locale makeGerman()
    {
        // The constructor throws when the named locale is not installed. The fallback changes only
        // the number punctuation of the classic locale, and the new locale takes ownership of the
        // facet.
        try
        {
            return std::locale ("de_DE.UTF-8");
        }
        catch (const std::runtime_error&)
        {
            return std::locale (std::locale::classic(), new Comma);
        }
    }

    std::locale previousCpp;
    // A copy, because a later setlocale call may overwrite the text its returned pointer refers
    // to.
    std::string previousC;
};

class ValueTexts : public ::testing::Test
{
protected:
    VelkorAudioProcessor processor;
    // Dereferences without a check, so the id must exist in the processor.
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }

    // Shared by the tests with and without the German locale, so both must give the same texts and
    // values.
    void checkTables()
    {
        // A length of 0 means no limit here; a positive one cuts the text, as a later test shows
        // with 8.
        for (const auto& s : kShown)
            EXPECT_EQ (text::valueText (textFormatFor (s.id), s.value, 0), s.text) << s.id << " " << s.value;

        for (const auto& t : kTyped)
        {
            const auto value = text::parseValue (textFormatFor (t.id), t.text);
            // Stops before an empty optional is dereferenced, which also skips the remaining rows.
            ASSERT_TRUE (value.has_value()) << t.id << " '" << t.text << "'";
            EXPECT_FLOAT_EQ (*value, t.value) << t.id << " '" << t.text << "'";
        }

        for (const auto& u : kUnreadable)
            EXPECT_FALSE (text::parseValue (textFormatFor (u.id), u.text).has_value()) << u.id << " '" << u.text << "'";
    }
};
} // namespace

TEST_F (ValueTexts, FormatsFollowTheIds)
{
    std::map<TextFormat, int> counts;
    // Only float parameters are counted; choices and switches fail the cast. A new float parameter
    // therefore breaks this test until its format is added to the expected counts.
    for (auto* p : processor.getParameters())
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
            ++counts[textFormatFor (f->getParameterID())];

    const std::map<TextFormat, int> expected { { TextFormat::ratio, 2 },        { TextFormat::lufs, 1 },
                                               { TextFormat::dbPerSecond, 1 },  { TextFormat::decibels, 15 },
                                               { TextFormat::milliseconds, 8 }, { TextFormat::hertz, 10 },
                                               { TextFormat::seconds, 1 },      { TextFormat::cents, 1 },
                                               { TextFormat::percent, 1 },      { TextFormat::q, 5 },
                                               { TextFormat::fraction, 37 } };
    EXPECT_EQ (counts, expected);
    EXPECT_EQ (textFormatFor ("gateRange"), TextFormat::decibels);
    EXPECT_EQ (textFormatFor ("eq3Q"), TextFormat::q);
}

TEST_F (ValueTexts, ShownTypedAndUnreadableTexts)
{
    checkTables();
}

TEST_F (ValueTexts, SameTextsUnderAGermanLocale)
{
    // Must live until the end of the test, as its destructor restores both locales.
    GermanLocale german;
    // A stream takes the global locale when it is constructed, so the probe has to come after the
    // switch.
    std::ostringstream probe;
    probe << 1.5;
    ASSERT_EQ (probe.str(), "1,5"); // the locale really is in force
    if (german.hasCLocale)
    {
        char buffer[16];
        std::snprintf (buffer, sizeof (buffer), "%.1f", 1.5);
        EXPECT_STREQ (buffer, "1,5");
    }

    checkTables();
    EXPECT_EQ (param ("eq3Freq").getText (param ("eq3Freq").convertTo0to1 (1500.0f), 0), "1.5 kHz");
    EXPECT_EQ (param ("tunePath").getValueForText ("NATURAL"), 1.0f);
}

TEST_F (ValueTexts, ParametersCarryTheTextsAndKeepTheirValueOnUnreadableText)
{
    auto& freq = param ("eq3Freq");
    EXPECT_EQ (freq.getText (freq.convertTo0to1 (1200.0f), 0), "1.2 kHz");
    // The full text "-18.0 LUFS" has ten characters and is cut to the eight allowed.
    EXPECT_EQ (param ("riderTarget").getText (param ("riderTarget").convertTo0to1 (-18.0f), 8), "-18.0 LU");
    // The unit is already in the text. With a label as well, a host that appends labels would show
    // it twice.
    EXPECT_TRUE (param ("eq3Freq").getLabel().isEmpty());

    auto& hp = param ("inHpFreq");
    // The parser returns 5000, and the parameter then limits it to the end of its range, 400.
    EXPECT_FLOAT_EQ (hp.convertFrom0to1 (hp.getValueForText ("5000 Hz")), 400.0f);

    for (const char* id : { "eq1Gain", "eq1Q", "revMix", "riderSpeed", "dlyTimeMs" })
    {
        auto& p = param (id);
        p.setValueNotifyingHost (0.37f);
        // Read back instead of assuming 0.37, since a range with steps may snap the value.
        // Unreadable text must return this current value, not the default.
        const float current = p.getValue();
        for (const char* typed : { "", "abc", "1e3", "+-" })
            EXPECT_FLOAT_EQ (p.getValueForText (typed), current) << id << " '" << typed << "'";
    }
}

TEST_F (ValueTexts, ChoicesAndSwitches)
{
    EXPECT_EQ (param ("tunePath").getValueForText ("  natural  "), 1.0f);
    EXPECT_FLOAT_EQ (param ("dlySync").getValueForText ("1/8 dot"), 0.5f);
    EXPECT_FLOAT_EQ (param ("revSpace").getValueForText ("HALL"), 0.6f);
    // "4" is the name of a choice here and not its index.
    EXPECT_EQ (param ("dblVoices").getValueForText ("4"), 1.0f);
    EXPECT_EQ (param ("tuneScale").getText (param ("tuneScale").convertTo0to1 (3.0f), 0), "Harmonic Minor");

    // A choice is read by its whole name only; anything else keeps the current choice.
    auto& mode = param ("mode");
    // Both states are tried, because with one alone a fixed fallback could pass for keeping the
    // current choice. "1" is not taken as an index, nor "Mixing" as "Mix".
    for (float state : { 0.0f, 1.0f })
    {
        mode.setValueNotifyingHost (state);
        for (const char* other : { "1", "Studio", "Mixing" })
            EXPECT_EQ (mode.getValueForText (other), state) << other;
    }
    EXPECT_EQ (mode.getValueForText ("track"), 0.0f);
    // The loop left the mode at 1, where "MIX" would give 1 even if it were not understood, so it
    // is set to 0 first.
    mode.setValueNotifyingHost (0.0f);
    EXPECT_EQ (mode.getValueForText ("MIX"), 1.0f);

    auto& gate = param ("gateOn");
    for (const char* on : { "YES", " on ", "1", "True" })
        EXPECT_EQ (gate.getValueForText (on), 1.0f) << on;
    for (const char* off : { "False", "0", "OFF", "no" })
        EXPECT_EQ (gate.getValueForText (off), 0.0f) << off;
    // Switches accept 0 and 1 but no other number, so "2" keeps the current state in both
    // positions.
    for (float state : { 0.0f, 1.0f })
    {
        gate.setValueNotifyingHost (state);
        for (const char* other : { "maybe", "2", "" })
            EXPECT_EQ (gate.getValueForText (other), state) << other;
    }
    EXPECT_EQ (gate.getText (1.0f, 0), "On");
}

TEST (ValueTextNumbers, NeverANegativeZero)
{
    EXPECT_EQ (text::number (-0.0, 1), "0.0");
    EXPECT_EQ (text::number (-0.04, 1), "0.0");
    EXPECT_EQ (text::number (-0.4, 0), "0");
    EXPECT_EQ (text::number (-0.5, 0), "-1");
    EXPECT_EQ (text::number (2.5, 0), "3");
    EXPECT_EQ (text::number (4.0, 1), "4.0");
    EXPECT_EQ (text::number (-1.25, 3), "-1.250");
}
