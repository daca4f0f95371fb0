/*
 * Pins down how parameter values become the panel's text and how typed text becomes a value again.
 * The expected unit group of each id is restated here independently and compared with
 * textFormatFor, so a change to the id rules has to be made in both places. Formatting is then
 * checked in an exact and a compact form, and parsing against both accepted and refused input. A
 * round trip ties the two directions together through a live processor's parameter ranges. The
 * last test covers the sign clean-up on plain strings and needs no processor.
 */
#include "editor/PanelValueText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

using vlk::params::TextFormat;

namespace
{
// Throws on an unknown id, so a misspelt table entry fails the test with that id in the message
// instead of dereferencing null. The returned reference belongs to the processor and must not
// outlive it.
const juce::RangedAudioParameter& parameterOf (VelkorAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *parameter;
}
} // namespace

// The panel sorts ids into unit groups with the host texts' test, which tries them in another
// order; that is sound only while no id falls in two groups.
TEST (PanelValueText, EveryLayoutIdFallsInExactlyOneGroup)
{
    auto endsWithAny = [] (const juce::String& id, std::initializer_list<const char*> suffixes)
    {
        for (auto* s : suffixes)
            if (id.endsWith (s))
                return true;
        return false;
    };
    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers need one
    // Declared after the initialiser so that it is destroyed first, while JUCE's message manager
    // still exists.
    VelkorAudioProcessor processor;
    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
        // Every rule is evaluated for every id, with no early exit, because the order of the rows
        // must not matter. For example, "c1Ratio" sets only the first row and "eq1Q" only the
        // second.
        const std::pair<bool, TextFormat> groups[] {
            { id.endsWith ("Ratio"), TextFormat::ratio },
            { id.startsWith ("eq") && id.endsWith ("Q"), TextFormat::q },
            { id == "riderTarget", TextFormat::lufs },
            { id == "riderSpeed", TextFormat::dbPerSecond },
            { endsWithAny (id, { "Thresh", "Gain", "Ceiling", "Knee" }) || id == "gateRange" || id == "riderRange",
              TextFormat::decibels },
            { endsWithAny (id, { "Freq", "ScHp" }), TextFormat::hertz },
            { endsWithAny (id, { "Attack", "Release" }) || id == "dblTime" || id == "dlyTimeMs" || id == "revPreDelay",
              TextFormat::milliseconds },
            { id == "revDecay", TextFormat::seconds },
            { id == "dblDetune", TextFormat::cents },
            { id == "matchAmount", TextFormat::percent },
        };
        int matches = 0;
        // An id that matches no row, such as "breathAmt", is expected to be a fraction, which is
        // why zero matches also passes below.
        TextFormat expected = TextFormat::fraction;
        for (const auto& [matched, format] : groups)
            if (matched)
            {
                ++matches;
                expected = format;
            }
        EXPECT_LE (matches, 1) << id;
        EXPECT_EQ (vlk::params::textFormatFor (id), expected) << id;
    }
}

TEST (PanelValueText, ExactAndCompactTexts)
{
    // The value is in the parameter's own range, not normalised, and can differ from the number
    // shown: riderSpeed 0.5 reads 7 * 0.5 + 1 = 4.50, and breathAmt 0.35 reads 35.
    struct Case
    {
        const char* id;
        float value;
        const char* exact;
        const char* compact;
    };
    const float riderSpeedZero = -0.1428572f; // 7 v + 1 lands a hair below zero in single precision
    // Many rows sit on a boundary. The unit and the number of decimals follow the value before
    // rounding: 999.96 stays in HZ although it prints as 1000.0, and 9.96 keeps its compact
    // decimal as "10.0 MS" while 10 gives "10 MS". Tiny negatives must round to a zero without a
    // minus sign.
    const Case cases[] {
        { "eq2Gain", -0.004f, "0.00 DB", "0.0 DB" },
        { "eq2Gain", 3.456f, "3.46 DB", "3.5 DB" },
        { "eq3Freq", 999.96f, "1000.0 HZ", "1000 HZ" },
        { "eq3Freq", 1000.0f, "1.000 KHZ", "1.0 KHZ" },
        { "eq3Freq", 440.0f, "440.0 HZ", "440 HZ" },
        { "eq3Freq", -0.01f, "0.0 HZ", "0 HZ" },
        { "c1Attack", 9.96f, "9.96 MS", "10.0 MS" },
        { "c1Attack", 10.0f, "10.00 MS", "10 MS" },
        { "c1Attack", -0.001f, "0.00 MS", "0.0 MS" },
        { "riderSpeed", 0.5f, "4.50 DB/S", "4.5 DB/S" },
        { "riderSpeed", riderSpeedZero, "0.00 DB/S", "0.0 DB/S" },
        { "c1Ratio", 4.0f, "4.00 : 1", "4.0 : 1" },
        { "c1Ratio", -0.001f, "0.00 : 1", "0.0 : 1" },
        { "eq1Q", 0.9f, "0.900", "0.90" },
        { "eq1Q", -0.0001f, "0.000", "0.00" },
        { "matchAmount", 100.0f, "100.0 %", "100 %" },
        { "matchAmount", -0.04f, "0.0 %", "0 %" },
        { "breathAmt", 0.35f, "35.0 %", "35 %" },
        { "breathAmt", 0.345f, "34.5 %", "35 %" }, // the host's text, rounded in double, reads 34 %
        { "breathAmt", -0.0004f, "0.0 %", "0 %" },
        { "tuneThroat", -0.5f, "-50.0 %", "-50 %" },
        { "riderTarget", -18.0f, "-18.00 LUFS", "-18.0 LUFS" },
        { "riderTarget", -0.001f, "0.00 LUFS", "0.0 LUFS" },
        { "revDecay", 1.6f, "1.60 S", "1.6 S" },
        { "revDecay", -0.001f, "0.00 S", "0.0 S" },
        { "dblDetune", 12.5f, "12.5 CT", "13 CT" },
        { "dblDetune", -0.04f, "0.0 CT", "0 CT" },
    };
    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers need one
    VelkorAudioProcessor processor;
    for (const auto& c : cases)
    {
        EXPECT_EQ (vlk::hw::formatExact (parameterOf (processor, c.id), c.value).toStdString(), c.exact)
            << c.id << " at " << c.value;
        EXPECT_EQ (vlk::hw::formatDenorm (c.id, c.value).toStdString(), c.compact) << c.id << " at " << c.value;
    }
}

TEST (PanelValueText, ParsesTypedValuesWithOptionalUnits)
{
    // An empty expected value means the text must be refused as a whole, not read up to the first
    // bad character.
    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> expected;
    };
    // A bare number is taken in the displayed unit, so riderSpeed "8" gives (8 - 1) / 7 = 1 and
    // breathAmt "35" gives 0.35. Unit case and surrounding spaces don't matter, but a unit from
    // elsewhere is refused rather than converted, as with "1500 ms" for revDecay. A ratio may omit
    // its right side entirely, but if a colon is present it must be followed by 1.
    const Case cases[] {
        { "riderSpeed", "4.5 db/s", 0.5f },
        { "riderSpeed", "8", 1.0f },
        { "c1Ratio", "4:1", 4.0f },
        { "c1Ratio", " 4 : 1 ", 4.0f },
        { "c1Ratio", "4", 4.0f },
        { "c1Ratio", "4:2", std::nullopt },
        { "c1Ratio", ":1", std::nullopt },
        { "c1Ratio", "4:", std::nullopt },
        { "eq1Q", "0.9 q", 0.9f },
        { "matchAmount", "100", 100.0f },
        { "matchAmount", "100 %", 100.0f },
        { "breathAmt", "35", 0.35f },
        { "breathAmt", "35 %", 0.35f },
        { "eq3Freq", "1.2khz", 1200.0f },
        { "eq3Freq", "1.2 KHz ", 1200.0f },
        { "eq3Freq", "1200 hz", 1200.0f },
        { "eq3Freq", "440", 440.0f },
        { "eq3Freq", "1.2k", std::nullopt },
        { "eq3Freq", "1e38 khz", std::nullopt }, // beyond the float range once scaled
        { "eq2Gain", "-3.5 dB", -3.5f },
        { "eq2Gain", "12,5 dB", std::nullopt },
        { "eq2Gain", "-3.5 dbx", std::nullopt },
        { "riderTarget", "-18 lufs", -18.0f },
        { "c1Attack", "10 ms", 10.0f },
        { "revDecay", "1.5 s", 1.5f },
        { "revDecay", "1500 ms", std::nullopt },
        { "dblDetune", "12 ct", 12.0f },
        { "gateRange", "", std::nullopt },
    };
    // The optionals are compared without tolerance, so a parsed value must equal the float literal
    // exactly, and an empty result equals only an empty expectation.
    for (const auto& c : cases)
        EXPECT_EQ (vlk::hw::parseExact (c.id, c.text), c.expected) << c.id << ": '" << c.text << "'";

    // What the panel writes, it reads back.
    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers need one
    VelkorAudioProcessor processor;
    for (auto* id : { "eq3Freq", "c1Ratio", "riderSpeed", "breathAmt", "matchAmount", "eq1Q", "riderTarget" })
    {
        const auto& parameter = parameterOf (processor, id);
        // The normalised position 0.37 goes through each parameter's own range, so the value
        // tested follows the layout if a range changes.
        const float value = parameter.convertFrom0to1 (0.37f);
        const auto read = vlk::hw::parseExact (id, vlk::hw::formatExact (parameter, value));
        // This must be an ASSERT, since the next line dereferences the optional; a failure ends
        // the test and skips the remaining ids.
        ASSERT_TRUE (read.has_value()) << id;
        // The fixed 0.005 covers rounding to two decimals, and the relative part covers larger
        // steps: a frequency of 1200 Hz printed in kHz with three decimals can be off by 0.5 Hz,
        // against an allowance of about 6.
        EXPECT_NEAR (*read, value, std::abs (value) * 5e-3f + 5e-3f) << id; // within the printed decimals
    }
}

TEST (PanelValueText, ScrubsOnlyANegativeZero)
{
    // The minus goes only when the number after it is entirely zero, with or without a unit behind
    // it. "-10" contains a zero but keeps its sign, and a lone "-" or an empty string comes back
    // unchanged.
    const std::pair<const char*, const char*> cases[] {
        { "-0.00", "0.00" }, { "-0", "0" },    { "-0.01", "-0.01" },    { "-", "-" },
        { "5", "5" },        { "-10", "-10" }, { "-0.0 DB", "0.0 DB" }, { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (vlk::ui::scrubNegativeZero (in).toStdString(), out) << in;
}
