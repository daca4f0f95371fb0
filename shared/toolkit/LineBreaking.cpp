/*
 * Chooses line breaks from measured glyph positions and draws the lines. A text is first laid out
 * unwrapped; linesOf reads the glyph edges, decides where to cut and returns the lines as strings.
 * fitLines and drawFittedLines share that step, so with the same font, width and limits the lines
 * reported are the lines drawn. Joining numbers to units is a separate step that the caller
 * applies beforehand, and it works here because a no-break space does not count as a break.
 */
#include "LineBreaking.h"

#include <algorithm>

namespace trelo4::ui
{
namespace
{
    constexpr juce::juce_wchar kNoBreakSpace = 0x00a0;

    // Digits with a sign, decimal point and range marks, ending in a digit; opening brackets may
    // lead ("(4.2").
    bool isNumberWord (const juce::String& word)
    {
        // The last character must be a digit, so "5." at the end of a sentence and a lone "-" are
        // not numbers, while "(4.2" and "0.1–100" are.
        const auto number = word.trimCharactersAtStart ("([");
        if (number.isEmpty() || ! juce::CharacterFunctions::isDigit (number.getLastCharacter()))
            return false;
        for (auto c : number)
        {
            const bool mark = c == '.' || c == ',' || c == '+' || c == '-' || c == '/' || c == 0x2212 /* minus */
                              || c == 0x2013 /* en dash */ || c == 0x00b1 /* plus-minus */;
            if (! mark && ! juce::CharacterFunctions::isDigit (c))
                return false;
        }
        return true;
    }

    bool isUnitWord (const juce::String& word)
    {
        // Spelt in lower case because the word is lowered before the lookup; an entry with a
        // capital would never match.
        static const juce::StringArray units { "db",   "hz", "khz",     "s",  "ms", "lu",
                                               "lufs", "%",  "percent", "st", "ct", "cents" };
        return units.contains (word.trimCharactersAtEnd (".,;:!?)]").toLowerCase());
    }

    // Where a line may end: an ordinary space, never a no-break one.
    bool breaksAt (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t';
    }

    // The text of glyphs `start` up to but not including `end`. It is rebuilt from the glyphs
    // because the break search works in glyph positions.
    juce::String textOf (juce::GlyphArrangement& glyphs, int start, int end)
    {
        juce::String text;
        for (int i = start; i < end; ++i)
            text << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        return text.trim();
    }
} // namespace

juce::String keepUnitsWithNumbers (const juce::String& text)
{
    // Empty tokens are kept, so runs of spaces come back at full length: "1  dB" splits into "1",
    // "" and "dB", and neither pair is joined.
    const auto words = juce::StringArray::fromTokens (text, " ", "");
    juce::String joined;
    for (int i = 0; i < words.size(); ++i)
    {
        if (i > 0)
            joined << juce::String::charToString (isNumberWord (words[i - 1]) && isUnitWord (words[i]) ? kNoBreakSpace
                                                                                                       : ' ');
        joined << words[i];
    }
    return joined;
}

namespace
{
    // The lines of a text laid out on one line (see fitLines).
    juce::StringArray linesOf (juce::GlyphArrangement& glyphs, const juce::String& trimmed, float width,
                               int maximumLines, float minimumHorizontalScale)
    {
        const int count = glyphs.getNumGlyphs();
        if (count == 0)
            return { trimmed };
        const float wholeWidth = glyphs.getGlyph (count - 1).getRight() - glyphs.getGlyph (0).getLeft();
        const int most = std::min (maximumLines, trimmed.length());
        // With a width of 100 and a scale of 0.7, a text up to just under 142.9 wide stays on one
        // line.
        if (wholeWidth * minimumHorizontalScale < width || most <= 1 || width <= 0.0f)
            return { trimmed };

        // The framework's estimate of the lines the text needs.
        int lines = 1;
        // The count starts at 2 and stops at the first number above the estimate, or at `most`. A
        // text 250 wide in a width of 100 gives 330 / 100 = 3.3, so it stops at 4.
        while (lines < most)
            if (++lines > (wholeWidth + 80.0f) / width)
                break;

        // Each line aims at an equal share, and may run on to the narrowest squeeze for a break.
        const float share = std::min (width / minimumHorizontalScale, wholeWidth / (float) lines);
        juce::StringArray result;
        int start = 0;
        for (int line = 0; line < lines - 1; ++line)
        {
            const float left = glyphs.getGlyph (start).getLeft();
            int over = start;
            // Finds the first glyph that ends beyond the share, measured from this line's own left
            // edge.
            while (over < count && glyphs.getGlyph (over).getRight() - left <= share)
                ++over;
            if (over == count)
                break; // the rest fits in this line

            // Three searches in order of preference, each run only if the one before found
            // nothing. This one takes the first break past the share that the squeeze still
            // allows.
            int end = -1;
            for (int i = over; i < count && (glyphs.getGlyph (i).getRight() - left) * minimumHorizontalScale < width;
                 ++i)
                if (breaksAt (glyphs.getGlyph (i).getCharacter()))
                {
                    end = i;
                    break;
                }
            // Otherwise the nearest break before the share, which makes a shorter line. It stops
            // above `start`, so a line is never empty.
            for (int i = over - 1; end < 0 && i > start; --i)
                if (breaksAt (glyphs.getGlyph (i).getCharacter()))
                    end = i;
            for (int i = over; end < 0 && i < count; ++i) // a word longer than the line stays whole
                if (breaksAt (glyphs.getGlyph (i).getCharacter()))
                    end = i;
            // No break is left ahead, so everything from `start` becomes the last line, and there
            // may be fewer lines than planned.
            if (end < 0)
                break;

            result.add (textOf (glyphs, start, end));
            start = end;
            // Skips the whole run of spaces so that the next line is measured from a word. The
            // text must come in trimmed, so that a word always follows.
            while (start < count && breaksAt (glyphs.getGlyph (start).getCharacter()))
                ++start;
        }
        if (start < count)
            result.add (textOf (glyphs, start, count));
        return result;
    }
} // namespace

juce::StringArray fitLines (const juce::String& text, const juce::Font& font, float width, int maximumLines,
                            float minimumHorizontalScale)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};
    juce::GlyphArrangement glyphs;
    // The origin does not matter here, as linesOf uses differences between glyph edges.
    glyphs.addLineOfText (font, trimmed, 0.0f, 0.0f);
    return linesOf (glyphs, trimmed, width, maximumLines, minimumHorizontalScale);
}

void drawFittedLines (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
        return;

    const auto font = g.getCurrentFont();
    const auto box = area.toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, trimmed, box.getX(), box.getY());
    const auto lines = linesOf (glyphs, trimmed, box.getWidth(), maximumLines, minimumHorizontalScale);
    const int count = glyphs.getNumGlyphs();
    const float wholeWidth = count > 0 ? glyphs.getGlyph (count - 1).getRight() - glyphs.getGlyph (0).getLeft() : 0.0f;

    // The glyphs laid for measuring are reused when the text fits. A text 120 wide in a box of 100
    // is stretched by 0.83 first.
    if (lines.size() == 1 && wholeWidth > 0.0f && wholeWidth * minimumHorizontalScale < box.getWidth())
    {
        // As the framework fits one line, on the glyphs already laid.
        if (wholeWidth > box.getWidth())
            glyphs.stretchRangeOfGlyphs (0, count, box.getWidth() / wholeWidth);
        glyphs.justifyGlyphs (0, count, box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification);
    }
    else if (lines.size() <= 1)
    {
        // One line too wide even when squeezed: the framework squeezes it to the limit and
        // shortens it. The measured glyphs must go first, or both would be drawn.
        glyphs.clear();
        glyphs.addFittedText (font, trimmed, box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification, 1,
                              minimumHorizontalScale);
    }
    else
    {
        glyphs.clear();
        const float lineHeight = font.getHeight();
        // The vertical part of the justification is spent here, on the block: three lines of 14
        // centred in a height of 50 start 4 below the top. Each line then keeps just the
        // horizontal part.
        const auto block = justification.appliedToRectangle (
            juce::Rectangle<float> (box.getWidth(), lineHeight * (float) lines.size()), box);
        const auto along =
            juce::Justification (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
        for (int i = 0; i < lines.size(); ++i)
            glyphs.addFittedText (font, lines[i], box.getX(), block.getY() + lineHeight * (float) i, box.getWidth(),
                                  lineHeight, along, 1, minimumHorizontalScale);
    }
    glyphs.draw (g);
}
} // namespace trelo4::ui
