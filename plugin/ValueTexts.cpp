/*
 * Turns parameter values into display text and typed text back into values. textFormatFor picks a
 * format from the parameter id, and that format then selects both the layout in valueText and the
 * rows of kUnits that parseValue accepts. The two directions have to stay inverse: a scale changed
 * in valueText needs the same change in kUnits, or typing a shown text back would set another
 * value. Text that cannot be read yields an empty optional rather than a guess.
 */
#include "ValueTexts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace vlk::params
{
namespace
{
    juce::juce_wchar asciiLower (juce::juce_wchar c) noexcept
    {
        return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
    }

    // Letter case is folded for ASCII only: the same in every locale (a Turkish locale would
    // fold "I" to a dotless i), and every name and unit here is ASCII.
    juce::String asciiLowered (const juce::String& s)
    {
        juce::String out;
        out.preallocateBytes (s.getNumBytesAsUTF8());
        for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
            out += juce::String::charToString (asciiLower (*p));
        return out;
    }

    bool isDigit (juce::juce_wchar c) noexcept
    {
        return c >= '0' && c <= '9';
    }
    bool isSeparator (juce::juce_wchar c) noexcept
    {
        return c == '.' || c == ',';
    }

    struct UnitRule
    {
        TextFormat format;
        const char* unit;
        // For dB/s, 4.5 gives (4.5 - 1) * 1 / 7 = 0.5, which undoes the 7 * v + 1 of valueText.
        double offset, multiplier, divisor; // value = (n + offset) * multiplier / divisor
    };

    // The units each format accepts; the first row of a format also serves the empty unit.
    constexpr std::array<UnitRule, 24> kUnits { {
        { TextFormat::ratio, ":1", 0.0, 1.0, 1.0 },
        { TextFormat::ratio, "to1", 0.0, 1.0, 1.0 },
        { TextFormat::lufs, "lufs", 0.0, 1.0, 1.0 },
        { TextFormat::lufs, "lu", 0.0, 1.0, 1.0 },
        { TextFormat::lufs, "db", 0.0, 1.0, 1.0 },
        { TextFormat::dbPerSecond, "db/s", -1.0, 1.0, 7.0 },
        { TextFormat::dbPerSecond, "db/sec", -1.0, 1.0, 7.0 },
        { TextFormat::decibels, "db", 0.0, 1.0, 1.0 },
        { TextFormat::milliseconds, "ms", 0.0, 1.0, 1.0 },
        { TextFormat::milliseconds, "s", 0.0, 1000.0, 1.0 },
        { TextFormat::milliseconds, "sec", 0.0, 1000.0, 1.0 },
        { TextFormat::hertz, "hz", 0.0, 1.0, 1.0 },
        { TextFormat::hertz, "khz", 0.0, 1000.0, 1.0 },
        { TextFormat::hertz, "k", 0.0, 1000.0, 1.0 },
        { TextFormat::seconds, "s", 0.0, 1.0, 1.0 },
        { TextFormat::seconds, "sec", 0.0, 1.0, 1.0 },
        { TextFormat::seconds, "ms", 0.0, 1.0, 1000.0 },
        { TextFormat::cents, "ct", 0.0, 1.0, 1.0 },
        { TextFormat::cents, "c", 0.0, 1.0, 1.0 },
        { TextFormat::cents, "cent", 0.0, 1.0, 1.0 },
        { TextFormat::cents, "cents", 0.0, 1.0, 1.0 },
        { TextFormat::percent, "%", 0.0, 1.0, 1.0 },
        { TextFormat::q, "q", 0.0, 1.0, 1.0 },
        { TextFormat::fraction, "%", 0.0, 1.0, 100.0 },
    } };

    // Finds the row for a lowered unit without blanks. The first row of the format is remembered
    // on the way and answers for a missing unit, so row order matters: a bare 80 in hertz stays 80
    // because "hz" stands before "khz". An unknown unit gives null, even if another format has it.
    const UnitRule* ruleFor (TextFormat format, const juce::String& unit)
    {
        const UnitRule* first = nullptr;
        for (const auto& rule : kUnits)
        {
            if (rule.format != format)
                continue;
            if (first == nullptr)
                first = &rule;
            if (unit == rule.unit)
                return &rule;
        }
        return unit.isEmpty() ? first : nullptr;
    }

    bool endsWith (const juce::String& id, std::initializer_list<const char*> suffixes)
    {
        for (auto* suffix : suffixes)
            if (id.endsWith (suffix))
                return true;
        return false;
    }
} // namespace

// The first matching test wins, and suffixes are compared with their letter case. An id that no
// test knows falls through to fraction, so a new parameter with a range other than 0..1 needs a
// test here, or its plain value would be shown multiplied by 100.
TextFormat textFormatFor (const juce::String& id)
{
    if (id.endsWith ("Ratio"))
        return TextFormat::ratio;
    if (id == "riderTarget")
        return TextFormat::lufs;
    if (id == "riderSpeed")
        return TextFormat::dbPerSecond;
    if (endsWith (id, { "Thresh", "Gain", "Ceiling", "Knee" }) || id == "gateRange" || id == "riderRange")
        return TextFormat::decibels;
    if (endsWith (id, { "Attack", "Release" }) || id == "dblTime" || id == "dlyTimeMs" || id == "revPreDelay")
        return TextFormat::milliseconds;
    if (endsWith (id, { "Freq", "ScHp" }))
        return TextFormat::hertz;
    if (id == "revDecay")
        return TextFormat::seconds;
    if (id == "dblDetune")
        return TextFormat::cents;
    if (id == "matchAmount")
        return TextFormat::percent;
    // Both ends are tested, since a lone final "Q" is too weak a sign of this format.
    if (id.startsWith ("eq") && id.endsWith ("Q"))
        return TextFormat::q;
    return TextFormat::fraction;
}

namespace text
{
    juce::String number (double value, int decimals)
    {
        // NaN and infinity have no digits to show and would also break the integer conversion
        // below, so they are written as 0.
        if (! std::isfinite (value))
            value = 0.0;

        std::string digits;
        if (decimals <= 0)
        {
            // llround is undefined outside the 64-bit range; no parameter comes near it.
            const double limited = std::clamp (value, -9.0e18, 9.0e18);
            digits = std::to_string (std::llround (limited));
        }
        else
        {
            // to_chars ignores the locale: the point is always '.'.
            std::array<char, 400> buffer {};
            // The buffer holds the longest case: a sign, 309 digits before the point, the point
            // and 17 decimals make 328 characters.
            const auto result = std::to_chars (buffer.data(), buffer.data() + buffer.size(), value,
                                               std::chars_format::fixed, std::min (decimals, 17));
            digits.assign (buffer.data(), result.ec == std::errc() ? result.ptr : buffer.data());
        }

        // Rounding can leave a sign on nothing: -0.04 with one decimal gives "-0.0". The sign goes
        // only if nothing but zeros and the point follow it, so "-0.5" keeps its own.
        if (digits.size() > 1 && digits.front() == '-' && digits.find_first_not_of ("0.", 1) == std::string::npos)
            digits.erase (0, 1);
        return juce::String (digits);
    }

    juce::String valueText (TextFormat format, float plainValue, int maximumLength)
    {
        const double v = plainValue;
        juce::String text;
        switch (format)
        {
            case TextFormat::ratio:
                text = number (v, 1) + ":1";
                break;
            case TextFormat::lufs:
                text = number (v, 1) + " LUFS";
                break;
            case TextFormat::dbPerSecond:
                text = number (7.0 * v + 1.0, 1) + " dB/s";
                break;
            case TextFormat::decibels:
                text = number (v, 1) + " dB";
                break;
            case TextFormat::milliseconds:
                // The decimals are chosen from the value as rounded to one place: 9.94 shows "9.9
                // ms", while 9.96 would round to 10.0 and so shows "10 ms".
                text = number (v, std::round (10.0 * v) / 10.0 < 10.0 ? 1 : 0) + " ms";
                break;
            case TextFormat::hertz:
                // The rounded value decides here too: 999.4 shows "999 Hz", but 999.6 becomes "1.0
                // kHz" instead of "1000 Hz".
                text = std::round (v) >= 1000.0 ? number (v / 1000.0, 1) + " kHz" : number (v, 0) + " Hz";
                break;
            case TextFormat::seconds:
                text = number (v, 1) + " s";
                break;
            case TextFormat::cents:
                text = number (v, 0) + " ct";
                break;
            case TextFormat::percent:
                text = number (v, 0) + " %";
                break;
            case TextFormat::q:
                text = number (v, 2);
                break;
            case TextFormat::fraction:
                text = number (100.0 * v, 0) + " %";
                break;
        }

        if (maximumLength > 0 && text.length() > maximumLength)
            text = text.substring (0, maximumLength);
        return text;
    }

    // Scans sign, digits, one separator and more digits by hand, converts that part, and looks up
    // what remains as the unit. An exponent is not part of the number: "1e3" leaves the unit "e3"
    // and is refused.
    std::optional<float> parseValue (TextFormat format, const juce::String& typed)
    {
        const auto s = typed.trim();
        const int length = s.length();

        const int start = (length >= 1 && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
        if (start >= length)
            return std::nullopt;

        int i = start;
        while (i < length && isDigit (s[i]))
            ++i;
        int digits = i - start;
        int numberEnd = i;

        if (i < length && isSeparator (s[i]))
        {
            if (i == length - 1)
                numberEnd = length;
            else
            {
                int j = i + 1;
                while (j < length && isDigit (s[j]))
                    ++j;
                // Digits on both sides count together, so ".5" and "5." are numbers, but a lone
                // separator or a bare unit is not.
                digits += j - (i + 1);
                numberEnd = j;
            }
        }
        if (digits == 0)
            return std::nullopt;

        // from_chars takes neither a comma nor a leading plus, so both are dealt with first:
        // "+3,5" becomes "3.5". A comma is never a thousands mark, so "1,200" reads as 1.2.
        const auto numberText =
            s.substring (0, numberEnd).replaceCharacter (',', '.').removeCharacters ("+").toStdString();
        double n = 0.0;
        const auto* end = numberText.data() + numberText.size();
        const auto parsed = std::from_chars (numberText.data(), end, n);
        // The whole number part must be consumed, and a number too large for a double is refused.
        if (parsed.ec != std::errc() || parsed.ptr != end || ! std::isfinite (n))
            return std::nullopt;

        // Blanks inside the unit go as well, so "1.2 k Hz" finds "khz" and gives 1200. A second
        // separator ends up in the unit and matches no row.
        const auto unit = asciiLowered (s.substring (numberEnd).removeCharacters (" \t"));
        const auto* rule = ruleFor (format, unit);
        if (rule == nullptr)
            return std::nullopt;
        return static_cast<float> ((n + rule->offset) * rule->multiplier / rule->divisor);
    }

    // With names that differ only in letter case, the lowest index wins.
    std::optional<int> parseChoice (const juce::StringArray& names, const juce::String& typed)
    {
        const auto wanted = asciiLowered (typed.trim());
        for (int i = 0; i < names.size(); ++i)
            if (asciiLowered (names[i]) == wanted)
                return i;
        return std::nullopt;
    }

    std::optional<bool> parseSwitch (const juce::String& typed)
    {
        // Only whole words count: "1" is on, but "1.0" is unreadable.
        const auto word = asciiLowered (typed.trim());
        if (word == "on" || word == "yes" || word == "true" || word == "1")
            return true;
        if (word == "off" || word == "no" || word == "false" || word == "0")
            return false;
        return std::nullopt;
    }
} // namespace text
} // namespace vlk::params
