/*
 * Writes a voice profile as a flat element of attributes and reads it back, tolerating damaged
 * values. Writing turns non-finite figures into texts. Reading passes numbers through conversions
 * that saturate instead of overflowing, and uses defaults for absent attributes. Apart from
 * clamped whole numbers and a filtered preset name nothing is corrected: a NaN or infinity reaches
 * the Profile, so a later check can still refuse it.
 */
#include "Profile.h"

#include <cmath>
#include <limits>

namespace vlk::analysis
{
namespace
{
    const juce::Identifier profileType ("PROFILE");

    // The texts the framework's number parser reads back as NaN and infinity, so that a
    // profile holding them is refused on reading instead of written through an undefined cast.
    juce::String nonFiniteText (double value)
    {
        if (std::isnan (value))
            return "nan";
        return value > 0 ? "inf" : "-inf";
    }

    juce::var doubleValue (float value)
    {
        if (std::isfinite (value))
            return (double) value;
        return nonFiniteText (value);
    }

    juce::String tonalText (const std::array<float, kToneBands>& bands)
    {
        juce::StringArray items;
        // Two decimals are kept, so a band survives storing to within about 0.01 dB: -12.346 is
        // written as -12.35.
        for (float band : bands)
            items.add (std::isfinite (band) ? juce::String (band, 2) : nonFiniteText (band));
        return items.joinIntoString (" ");
    }

    // Narrowing a double outside the float range is undefined; keep its sign as infinity.
    float narrow (double value) noexcept
    {
        constexpr double largest = std::numeric_limits<float>::max();
        // NaN fails both comparisons and passes through the final cast as NaN.
        if (value > largest)
            return std::numeric_limits<float>::infinity();
        if (value < -largest)
            return -std::numeric_limits<float>::infinity();
        return (float) value;
    }

    // The framework's parser builds the exponent in an int; five significant digits already
    // take any double to zero or infinity.
    double numberOfText (const juce::String& text)
    {
        // Steps over sign, digits and fraction only to find out whether an exponent follows; the
        // value itself still comes from the framework's parser.
        auto p = text.getCharPointer().findEndOfWhitespace();
        if (*p == '-' || *p == '+')
            ++p;
        while (p.isDigit())
            ++p;
        if (*p == '.')
        {
            ++p;
            while (p.isDigit())
                ++p;
        }
        if (*p != 'e' && *p != 'E')
            return text.getDoubleValue();

        auto digits = p + 1;
        if (*digits == '-' || *digits == '+')
            ++digits;
        // Leading zeros do not count toward the length, so "1e0000005" has a one-digit exponent
        // and is parsed as it stands.
        while (*digits == '0')
            ++digits;
        auto end = digits;
        int count = 0;
        for (; end.isDigit(); ++end)
            ++count;
        if (count <= 5)
            return text.getDoubleValue();
        // The sign of the exponent lies in the kept front part: "1e1234567" becomes "1e99999" and
        // reads as infinity, "1e-1234567" becomes "1e-99999" and reads as zero.
        return (juce::String (text.getCharPointer(), digits) + "99999" + juce::String (end)).getDoubleValue();
    }

    float readFloat (const juce::ValueTree& tree, const juce::Identifier& id, double fallback)
    {
        const auto* property = tree.getPropertyPointer (id);
        // The fallback applies only to an absent attribute. A present text without a number gives
        // 0, even where the fallback is -23.
        return narrow (property != nullptr ? numberOf (*property) : fallback);
    }

    // The leading whole number of a text as the framework reads it (white space, an optional
    // minus sign, digits), saturating instead of wrapping around on long digit runs.
    juce::int64 leadingWholeNumber (const juce::String& text) noexcept
    {
        constexpr juce::int64 saturation = 1000000000000LL;
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';
        if (negative)
            ++p;

        juce::int64 value = 0;
        // Capping at each digit keeps value * 10 far inside 64 bits, and the cap lies well above
        // the limits the callers of readWhole pass, so long numbers end at their highest value.
        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            value = std::min (saturation, value * 10 + (c - '0'));
        return negative ? -value : value;
    }

    // Converts according to the stored type, then clamps: the text "7.9" gives 7, the double 2.9
    // gives 2, and a type not handled here counts as 0 before the clamp.
    int readWhole (const juce::ValueTree& tree, const juce::Identifier& id, int fallback, int lowest, int highest)
    {
        const auto* property = tree.getPropertyPointer (id);
        juce::int64 value = 0;
        if (property == nullptr)
            value = fallback;
        else if (property->isString())
            value = leadingWholeNumber (property->toString());
        else if (property->isDouble())
        {
            const double d = (double) *property;
            // The clamp comes before the cast because casting a double outside the integer range
            // is undefined; NaN would pass the clamp and is caught first.
            value = std::isnan (d) ? 0 : (juce::int64) juce::jlimit ((double) lowest, (double) highest, d);
        }
        else if (property->isInt() || property->isInt64() || property->isBool())
            value = (juce::int64) *property;
        return (int) juce::jlimit ((juce::int64) lowest, (juce::int64) highest, value);
    }

    bool isBandSeparator (juce::juce_wchar c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // Items end at every separator, so two separators in a row hold an empty item (read as
    // 0). Only the first 40 items are looked at, however long the text is.
    void readBands (const juce::String& text, std::array<float, kToneBands>& bands)
    {
        auto p = text.getCharPointer();
        // "1 2  3" fills four bands with 1, 2, 0 and 3. Bands the text does not reach keep the
        // value they came with.
        for (size_t band = 0; band < bands.size() && ! p.isEmpty(); ++band)
        {
            auto end = p;
            while (! end.isEmpty() && ! isBandSeparator (*end))
                ++end;
            bands[band] = narrow (numberOfText (juce::String (p, end)));
            // Stepping past the end of the text would read beyond its terminator.
            if (end.isEmpty())
                break;
            p = end + 1;
        }
    }

    // Letters, digits, spaces and hyphens of plain ASCII, at most 64 of them.
    juce::String filteredPresetTarget (const juce::String& text)
    {
        constexpr int maxLength = 64;
        juce::String kept;
        kept.preallocateBytes (maxLength);
        // Other characters are dropped, not replaced: "Pop/Rap 2" becomes "PopRap 2". The limit
        // counts kept characters.
        for (auto p = text.getCharPointer(); ! p.isEmpty() && kept.length() < maxLength; ++p)
        {
            const auto c = *p;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-')
                kept += c;
        }
        return kept;
    }
} // namespace

double numberOf (const juce::var& property)
{
    return property.isString() ? numberOfText (property.toString()) : (double) property;
}

juce::ValueTree Profile::toValueTree() const
{
    juce::ValueTree tree (profileType);
    tree.setProperty ("version", version, nullptr);
    tree.setProperty ("source", source, nullptr);
    tree.setProperty ("confidence", doubleValue (confidence), nullptr);
    tree.setProperty ("tonalDb", tonalText (tonalDb), nullptr);
    tree.setProperty ("stVarianceLu", doubleValue (stVarianceLu), nullptr);
    tree.setProperty ("crestDb", doubleValue (crestDb), nullptr);
    tree.setProperty ("density", doubleValue (density), nullptr);
    tree.setProperty ("sibilanceRatioDb", doubleValue (sibilanceRatioDb), nullptr);
    tree.setProperty ("sibTransientRate", doubleValue (sibTransientRate), nullptr);
    tree.setProperty ("wetRatio", doubleValue (wetRatio), nullptr);
    tree.setProperty ("decayEstimateS", doubleValue (decayEstimateS), nullptr);
    tree.setProperty ("preDelayHintMs", doubleValue (preDelayHintMs), nullptr);
    tree.setProperty ("spaceConfidence", doubleValue (spaceConfidence), nullptr);
    tree.setProperty ("tuneStyle", tuneStyle, nullptr);
    tree.setProperty ("refLoudnessLufs", doubleValue (refLoudnessLufs), nullptr);
    // A version 1 profile is written back without the voiced group, so its zeros do not look like
    // measurements.
    if (version >= 2)
    {
        tree.setProperty ("voicedFraction", doubleValue (voicedFraction), nullptr);
        tree.setProperty ("voicedSeconds", doubleValue (voicedSeconds), nullptr);
        tree.setProperty ("noteSeconds", doubleValue (noteSeconds), nullptr);
        tree.setProperty ("activeSeconds", doubleValue (activeSeconds), nullptr);
        tree.setProperty ("bandBreadth", bandBreadth, nullptr);
    }
    if (presetTarget.isNotEmpty())
        tree.setProperty ("presetTarget", presetTarget, nullptr);
    return tree;
}

Profile Profile::fromValueTree (const juce::ValueTree& tree)
{
    Profile p;
    // Anything but a "PROFILE" element gives the default profile, whose confidence of 0 marks it
    // as unusable.
    if (! tree.isValid() || ! tree.hasType (profileType))
        return p;

    // An element without a version reads as version 1, although a new Profile starts at 2.
    p.version = readWhole (tree, "version", 1, 1, 1000);
    // The range of the two enumerations is judged by profileTreeEnumsInRange, not here.
    p.source = readWhole (tree, "source", 0, -1000, 1000);
    p.tuneStyle = readWhole (tree, "tuneStyle", 0, -1000, 1000);

    p.confidence = readFloat (tree, "confidence", 0.0);
    p.stVarianceLu = readFloat (tree, "stVarianceLu", 0.0);
    p.crestDb = readFloat (tree, "crestDb", 0.0);
    p.density = readFloat (tree, "density", 0.0);
    p.sibilanceRatioDb = readFloat (tree, "sibilanceRatioDb", 0.0);
    p.sibTransientRate = readFloat (tree, "sibTransientRate", 0.0);
    p.wetRatio = readFloat (tree, "wetRatio", 0.0);
    p.decayEstimateS = readFloat (tree, "decayEstimateS", 0.0);
    p.preDelayHintMs = readFloat (tree, "preDelayHintMs", 0.0);
    p.spaceConfidence = readFloat (tree, "spaceConfidence", 0.0);
    p.refLoudnessLufs = readFloat (tree, "refLoudnessLufs", -23.0);
    // The second group is read whatever the version says.
    p.voicedFraction = readFloat (tree, "voicedFraction", 0.0);
    p.voicedSeconds = readFloat (tree, "voicedSeconds", 0.0);
    p.noteSeconds = readFloat (tree, "noteSeconds", 0.0);
    p.activeSeconds = readFloat (tree, "activeSeconds", 0.0);

    // An absent attribute gives an empty text, which leaves the 40 bands at 0.
    readBands (tree.getProperty ("tonalDb").toString(), p.tonalDb);
    p.bandBreadth = readWhole (tree, "bandBreadth", 0, 0, kToneBands);
    p.presetTarget = filteredPresetTarget (tree.getProperty ("presetTarget").toString());
    return p;
}
} // namespace vlk::analysis
