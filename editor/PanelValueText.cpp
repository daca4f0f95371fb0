/*
 * Turns parameter values into capital-unit text and typed text back into values. Both formatters
 * and the parser choose their case through groupOf, so a parameter id gets the same unit in each.
 * Rider speed and fractions are shown on another scale than the one they are stored in, and the
 * parser has to undo that. Formatted numbers go through fixed or whole, which drop the sign of a
 * zero; rescaled parsed numbers go through finite.
 */
#include "PanelValueText.h"

#include "plugin/ValueTexts.h"
#include "shared/toolkit/NumberParsing.h"

#include <cfloat>
#include <cmath>

namespace vlk::hw
{
namespace
{
    using vlk::params::TextFormat;

    // The host's texts and the panel's sort ids into the same groups (their tests are disjoint,
    // so the order in which they are tried does not matter); only the texts differ.
    TextFormat groupOf (const juce::String& parameterId)
    {
        return vlk::params::textFormatFor (parameterId);
    }

    // Exactly `decimals` digits after the point.
    juce::String fixed (double value, int decimals)
    {
        return vlk::ui::scrubNegativeZero (vlk::params::text::number (value, decimals));
    }

    // Rounded in single precision, halves away from zero: 0.345 of a fraction reads 35 %.
    juce::String whole (float value)
    {
        return vlk::ui::scrubNegativeZero (vlk::params::text::number (std::round (value), 0));
    }

    // The rider speed's 0..1 is shown as 1..8 dB per second, computed in single precision.
    float riderDbPerSecond (float value)
    {
        // 0 gives 1, 0.5 gives 4.5 and 1 gives 8. parseExact inverts this with offset -1 and
        // factor 1/7, so the two must change together.
        return value * 7.0f + 1.0f;
    }

    // A scaled number past the float range (1e38 KHZ) is as unreadable as a bad text.
    std::optional<float> finite (std::optional<double> value)
    {
        // The negated <= also rejects NaN, which fails the comparison. The check has to precede
        // the cast, because converting a double beyond the float range is undefined.
        if (! value || ! (std::abs (*value) <= FLT_MAX))
            return std::nullopt;
        return (float) *value;
    }

    // The offset is added before the factor is applied: 4.5 DB/S becomes (4.5 - 1) / 7 = 0.5. An
    // empty number stays empty.
    std::optional<double> scaled (std::optional<float> number, double offset, double factor)
    {
        if (! number)
            return std::nullopt;
        return ((double) *number + offset) * factor;
    }

    // "4:1", "4 : 1" or "4"; any other right-hand side than 1 is no ratio.
    std::optional<float> parseRatio (const juce::String& text)
    {
        const int colon = text.indexOfChar (':');
        if (colon < 0)
            return trelo4::ui::parseNumberWithSuffix (text, {});
        // Compared as text, so "4:1.0" and "4:1:1" are refused, while spaces around the 1 are
        // allowed.
        if (text.substring (colon + 1).trim() != "1")
            return std::nullopt;
        return trelo4::ui::parseNumberWithSuffix (text.substring (0, colon), {});
    }
} // namespace

juce::String formatExact (const juce::RangedAudioParameter& parameter, float value)
{
    const double v = value;
    switch (groupOf (parameter.paramID))
    {
        case TextFormat::ratio:
            return fixed (v, 2) + " : 1";
        case TextFormat::q:
            return fixed (v, 3);
        case TextFormat::lufs:
            return fixed (v, 2) + " LUFS";
        case TextFormat::dbPerSecond:
            return fixed (riderDbPerSecond (value), 2) + " DB/S";
        case TextFormat::decibels:
            return fixed (v, 2) + " DB";
        case TextFormat::hertz:
            // The unit follows the value before rounding: 999.96 reads "1000.0 HZ", 1000 reads
            // "1.000 KHZ".
            return value >= 1000.0f ? fixed (v / 1000.0, 3) + " KHZ" : fixed (v, 1) + " HZ";
        case TextFormat::milliseconds:
            return fixed (v, 2) + " MS";
        case TextFormat::seconds:
            return fixed (v, 2) + " S";
        case TextFormat::cents:
            return fixed (v, 1) + " CT";
        case TextFormat::percent:
            return fixed (v, 1) + " %";
        case TextFormat::fraction:
            break;
    }
    return fixed (v * 100.0, 1) + " %";
}

juce::String formatDenorm (const juce::String& parameterId, float value)
{
    const double v = value;
    switch (groupOf (parameterId))
    {
        case TextFormat::ratio:
            return fixed (v, 1) + " : 1";
        case TextFormat::lufs:
            return fixed (v, 1) + " LUFS";
        case TextFormat::decibels:
            return fixed (v, 1) + " DB";
        case TextFormat::milliseconds:
            // The digits also depend on the unrounded value: 9.96 reads "10.0 MS", 10.4 reads "10
            // MS".
            return (value < 10.0f ? fixed (v, 1) : whole (value)) + " MS";
        case TextFormat::hertz:
            return value >= 1000.0f ? fixed (v / 1000.0, 1) + " KHZ" : whole (value) + " HZ";
        case TextFormat::seconds:
            return fixed (v, 1) + " S";
        case TextFormat::cents:
            return whole (value) + " CT";
        case TextFormat::dbPerSecond:
            return fixed (riderDbPerSecond (value), 1) + " DB/S";
        case TextFormat::percent:
            return whole (value) + " %";
        case TextFormat::q:
            return fixed (v, 2);
        case TextFormat::fraction:
            break;
    }
    // The product must stay in float. The float nearest 0.345 lies just below it; times 100 in
    // single precision it rounds to exactly 34.5 and reads 35, while in double it would stay under
    // 34.5 and read 34.
    return whole (value * 100.0f) + " %";
}

std::optional<float> parseExact (const juce::String& parameterId, juce::String text)
{
    using trelo4::ui::parseNumberWithSuffix;
    switch (groupOf (parameterId))
    {
        case TextFormat::ratio:
            return parseRatio (text);
        case TextFormat::q:
            return parseNumberWithSuffix (text, "Q");
        case TextFormat::lufs:
            return parseNumberWithSuffix (text, "LUFS");
        case TextFormat::dbPerSecond:
            return finite (scaled (parseNumberWithSuffix (text, "DB/S"), -1.0, 1.0 / 7.0));
        case TextFormat::decibels:
            return parseNumberWithSuffix (text, "DB");
        case TextFormat::hertz:
            // Tested before HZ because a text ending in "KHZ" also ends in "HZ". A number without
            // a unit is taken as hertz, even where the panel shows kilohertz.
            if (text.trim().endsWithIgnoreCase ("KHZ"))
                return finite (scaled (parseNumberWithSuffix (text, "KHZ"), 0.0, 1000.0));
            return parseNumberWithSuffix (text, "HZ");
        case TextFormat::milliseconds:
            return parseNumberWithSuffix (text, "MS");
        case TextFormat::seconds:
            return parseNumberWithSuffix (text, "S");
        case TextFormat::cents:
            return parseNumberWithSuffix (text, "CT");
        case TextFormat::percent:
            return parseNumberWithSuffix (text, "%");
        case TextFormat::fraction:
            break;
    }
    // Fractions are typed as percentages, with or without the sign: "35" gives 0.35.
    return finite (scaled (parseNumberWithSuffix (text, "%"), 0.0, 0.01));
}
} // namespace vlk::hw

namespace vlk::ui
{
juce::String scrubNegativeZero (const juce::String& numberText)
{
    if (! numberText.startsWithChar ('-'))
        return numberText;

    bool sawZero = false;
    for (auto p = numberText.getCharPointer() + 1; ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // One nonzero digit proves the number is not zero, so "-0.04" keeps its sign.
        if (c >= '1' && c <= '9')
            return numberText;
        sawZero = sawZero || c == '0';
    }
    // The sign goes only if a 0 was seen, so a text without digits, such as "-" or "-inf", comes
    // back unchanged.
    return sawZero ? numberText.substring (1) : numberText;
}
} // namespace vlk::ui
