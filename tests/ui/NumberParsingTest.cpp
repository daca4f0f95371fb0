/*
 * Checks that text with an optional unit suffix parses to a finite float or to nothing. One shared
 * table of cases runs twice, first under the locale the process already has and then under one
 * with a decimal comma, so both runs must give identical results.
 */
#include "shared/toolkit/NumberParsing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

using trelo4::ui::parseNumberWithSuffix;

namespace
{
void expectParserTable()
{
    struct Case
    {
        const char* suffix;
        const char* text;
        std::optional<float> expected;
    };
    // Out-of-range input gives no value rather than infinity or zero: 1e39 exceeds the largest
    // float, about 3.4028e38, and 1e-400 is too small even for a double.
    const Case cases[] {
        { " DB", "  12.5 dB  ", 12.5f },
        { " DB", "12.5 DB", 12.5f },
        { " DB", "-3 Db\t", -3.0f },
        { " DB", "12.5dB", std::nullopt }, // the suffix needs its space; "12.5dB" is no number
        { " DB", " dB", std::nullopt },
        { " DB", "12.5 DB DB", std::nullopt },
        { "DB", "12.5dB", 12.5f },
        { "%", "35 %", 35.0f },
        { "", "1e3", 1000.0f },
        { "", "+5", 5.0f },
        { "", "0x10", 16.0f },
        { "", "3.4028234663852886e38", 3.4028234663852886e38f },
        { "", "12,5", std::nullopt },
        { "", "12.5.1", std::nullopt },
        { "", "abc", std::nullopt },
        { "", "5 x", std::nullopt },
        { "", "x 5", std::nullopt },
        { "", "", std::nullopt },
        { "", "   ", std::nullopt },
        { "", "inf", std::nullopt },
        { "", "nan", std::nullopt },
        { "", "1e39", std::nullopt },
        { "", "-1e39", std::nullopt },
        { "", "1e-400", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseNumberWithSuffix (juce::String::fromUTF8 (c.text), c.suffix), c.expected)
            << "'" << c.text << "' with suffix '" << c.suffix << "'";

    // Kept out of the table because -0.0f == 0.0f holds, so only signbit shows that the sign
    // survived.
    const auto negativeZero = parseNumberWithSuffix ("-0", {});
    ASSERT_TRUE (negativeZero.has_value());
    EXPECT_EQ (*negativeZero, 0.0f);
    EXPECT_TRUE (std::signbit (*negativeZero));
}

// Switches the process to a locale with a decimal comma for one scope, as a host may.
struct ScopedLocale
{
    // The name is copied into a string because a later setlocale call may overwrite the buffer
    // behind the returned pointer.
    explicit ScopedLocale (const char* name)
        : previous (std::setlocale (LC_ALL, nullptr))
    {
        // A null return means the locale is not installed and the current one is unchanged.
        active = std::setlocale (LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }
    std::string previous;
    bool active = false;
};
} // namespace

TEST (ParseNumberWithSuffix, ReadsOnlyWholeFiniteNumbers)
{
    expectParserTable();
}

TEST (ParseNumberWithSuffix, ReadsAPointUnderADecimalCommaLocale)
{
    const ScopedLocale german ("de_DE.UTF-8");
    ASSERT_TRUE (german.active) << "de_DE.UTF-8 is missing: scripts/setup.sh generates it";
    // Proves the C library really reads commas now; otherwise the table would pass without testing
    // anything new.
    char* end = nullptr;
    const char* comma = "12,5";
    ASSERT_EQ (std::strtod (comma, &end), 12.5) << "the locale reads a decimal comma";
    expectParserTable();
}
