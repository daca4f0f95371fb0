// Where the window's wrapped texts break their lines: a number keeps its unit, the card's fitted
// lines break only at ordinary spaces, where the framework's own fitting would have parted "+1.1"
// from "dB" or a minus sign from its number, and elsewhere break exactly where it does. No display.
#include "shared/toolkit/LineBreaking.h"
#include "shared/toolkit/BrandFont.h"

#include <gtest/gtest.h>

#include <map>

using trelo4::ui::fitLines;
using trelo4::ui::keepUnitsWithNumbers;

namespace
{
constexpr juce::juce_wchar kNoBreak = 0x00a0;

// A table's text with "~" for a no-break space.
juce::String spelt (const char* text)
{
    return juce::String::fromUTF8 (text).replaceCharacter ('~', kNoBreak);
}

juce::String plain (const juce::String& text)
{
    return text.replaceCharacter (kNoBreak, ' ');
}

// The card's reasoning font and box: brand 10, two lines, squeezed to 0.9 at most.
const auto cardFont = [] { return trelo4::brandFont (10.0f, false); };

// The lines the framework's own fitting lays a text out in, read back from its glyphs' rows.
juce::StringArray frameworkLines (const juce::String& text, float width)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (cardFont(), text, 0.0f, 0.0f, width, 26.0f, juce::Justification::centredLeft, 2, 0.9f);
    std::map<float, juce::String> rows;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        rows[glyphs.getGlyph (i).getBaselineY()] << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    juce::StringArray lines;
    for (const auto& [baseline, row] : rows)
        lines.add (row.trim());
    return lines;
}

bool isNumber (const juce::String& word)
{
    return word.containsAnyOf ("0123456789") && word.trimCharactersAtStart ("(").containsOnly ("0123456789.,+-/");
}

bool isUnit (const juce::String& word)
{
    return juce::StringArray { "db", "hz", "khz", "s", "ms", "lu", "percent", "%" }.contains (
        word.trimCharactersAtEnd (".,;:)").toLowerCase());
}

// Whether consecutive lines part a number from its unit, or a sign from its number.
bool partsANumber (const juce::StringArray& lines)
{
    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        const auto before = juce::StringArray::fromTokens (plain (lines[i]), " ", "");
        const auto after = juce::StringArray::fromTokens (plain (lines[i + 1]), " ", "");
        if (lines[i].endsWithChar ('-') || lines[i].endsWithChar ('+') ||
            (isNumber (before[before.size() - 1]) && isUnit (after[0])))
            return true;
    }
    return false;
}
} // namespace

TEST (LineBreaking, ANumberKeepsItsUnitAndNothingElseChanges)
{
    struct Case
    {
        const char* text;
        const char* expected; // "~" for a no-break space
    };
    const Case cases[] {
        { "presence band +1.1 dB", "presence band +1.1~dB" },
        { "Predicted tonal distance 3.1 to 1.4 dB.", "Predicted tonal distance 3.1 to 1.4~dB." },
        { "compression eased (spread 1.3 against 1.0 LU).", "compression eased (spread 1.3 against 1.0~LU)." },
        { "about 3.8 s of space at a 18 percent wet feel", "about 3.8~s of space at a 18~percent wet feel" },
        { "EQ 1 sits outside 60-250 Hz: skipped", "EQ 1 sits outside 60-250~Hz: skipped" },
        { "HP FREQ \xe2\x80\x94 where the low cut sits; 20\xe2\x80\x93"
          "400 Hz",
          "HP FREQ \xe2\x80\x94 where the low cut sits; 20\xe2\x80\x93"
          "400~Hz" },
        { "THROAT \xe2\x80\x94 +/-100 % is +/-6 st", "THROAT \xe2\x80\x94 +/-100~% is +/-6~st" },
        { "Classic at 0.1 ms; a 10 ms crossfade", "Classic at 0.1~ms; a 10~ms crossfade" },
        { "-1.50 DB", "-1.50~DB" },
        { "(0.9 kHz)", "(0.9~kHz)" },
        { "EQ 2 and 3 moved", "EQ 2 and 3 moved" },
        { "Fine adjust, 10x finer", "Fine adjust, 10x finer" },
        { "A4 dB and dB 4", "A4 dB and dB 4" },
        { "MIX  MATCHED", "MIX  MATCHED" },
        { " 12 dB ", " 12~dB " },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keepUnitsWithNumbers (juce::String::fromUTF8 (c.text)), spelt (c.expected)) << c.text;
}

// The card's reasoning at every width from 150 to 420 units: at most two lines that hold the whole
// text; never a number parted from its unit or a sign from its number, as the framework's fitting
// parts them at some of these widths; and wherever the framework breaks at an ordinary space,
// the very same lines.
TEST (LineBreaking, CardLinesKeepNumbersWholeAndOtherwiseBreakAsTheFrameworkDoes)
{
    const char* const texts[] {
        "Fit to the take: low shelf +0.8 dB, presence band +1.1 dB, air +2.4 dB. Predicted tonal distance "
        "3.1 to 1.4 dB.",
        "Fit to the take: body band -0.3 dB, presence band +1.1 dB, air +2.4 dB. Predicted tonal distance 3.1 to "
        "1.4 dB.",
        "Reference reads about 3.8 s of space at a 18 percent wet feel, but that reading is not reliable on real "
        "vocals yet: space left as set. Set the reverb by ear.",
        "Reference sits looser than the take: compression eased (spread 1.3 against 1.0 LU).",
        "Tone sits 4.2 dB from the reference. EQ 1 sits outside 60-250 Hz: the low move is skipped.",
    };
    int partedByTheFramework = 0, sameAsTheFramework = 0;
    for (const auto* text : texts)
        for (int width = 150; width <= 420; ++width)
        {
            const juce::String where = juce::String (text) + " at " + juce::String (width);
            const auto bound = keepUnitsWithNumbers (text);
            const auto lines = fitLines (bound, cardFont(), (float) width, 2, 0.9f);
            ASSERT_GE (lines.size(), 1) << where;
            EXPECT_LE (lines.size(), 2) << where;
            EXPECT_EQ (plain (lines.joinIntoString (" ")), text) << where;
            EXPECT_FALSE (partsANumber (lines)) << where << ": " << lines.joinIntoString (" | ");

            partedByTheFramework += partsANumber (frameworkLines (text, (float) width)) ? 1 : 0;
            const auto framework = frameworkLines (bound, (float) width);
            if (framework.joinIntoString (" ") == bound && ! partsANumber (framework))
            {
                EXPECT_EQ (lines, framework) << where;
                ++sameAsTheFramework;
            }
        }
    EXPECT_GT (partedByTheFramework, 0) << "the widths reach the fault";
    EXPECT_GT (sameAsTheFramework, 0);
}

TEST (LineBreaking, FittingEdges)
{
    struct Case
    {
        const char* what;
        const char* text;
        float width;
        juce::StringArray expected;
    };
    const Case cases[] {
        { "a text that fits squeezed is one line", "Tune as authored.", 70.0f, { "Tune as authored." } },
        { "spaces at the ends are dropped", "  Tune as authored.  ", 372.0f, { "Tune as authored." } },
        { "a word longer than a line stays whole",
          "Unbreakablewordthatgoesonandon and more",
          60.0f,
          { "Unbreakablewordthatgoesonandon", "and more" } },
        { "no space, no break", "-1.50~DB", 20.0f, { spelt ("-1.50~DB") } },
        { "nothing", "   ", 100.0f, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitLines (spelt (c.text), cardFont(), c.width, 2, 0.9f), c.expected) << c.what;
}
