/*
 * Tells whether one dotted version string is later than another, by cutting both into trimmed
 * parts and comparing the parts pair by pair until two differ.
 */
#include "VersionOrder.h"

namespace ostrel::updates::detail
{
namespace
{
    juce::StringArray partsOf (const juce::String& version)
    {
        juce::StringArray parts;
        auto rest = version.trim();
        for (;;)
        {
            const auto dot = rest.indexOfChar ('.');
            if (dot < 0)
                break;
            parts.add (rest.substring (0, dot).trim());
            rest = rest.substring (dot + 1);
        }
        // What follows the last dot is added even when empty, so there is at least one part: "1."
        // gives "1" and "".
        parts.add (rest.trim());
        return parts;
    }

    bool isNumber (const juce::String& part)
    {
        return part.isNotEmpty() && part.containsOnly ("0123456789");
    }

    // Decimal digit strings of any length: without leading zeros, the longer is larger, and
    // equal lengths compare digit by digit.
    int compareNumbers (const juce::String& a, const juce::String& b)
    {
        // All zeros trim to an empty string, so "0" and "000" are equal.
        const auto x = a.trimCharactersAtStart ("0");
        const auto y = b.trimCharactersAtStart ("0");
        if (x.length() != y.length())
            return x.length() < y.length() ? -1 : 1;
        return x.compare (y);
    }
} // namespace

bool isNewerVersion (const juce::String& latest, const juce::String& current)
{
    if (latest.trim().isEmpty() || current.trim().isEmpty())
        return false;

    const auto a = partsOf (latest);
    const auto b = partsOf (current);
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        const auto x = i < a.size() ? a[i] : juce::String ("0");
        const auto y = i < b.size() ? b[i] : juce::String ("0");
        // "1.10" is later than "1.9" since 10 exceeds 9 as a number, and "1.2" ties with "1.2.0"
        // through the filled-in "0".
        const auto order = isNumber (x) && isNumber (y) ? compareNumbers (x, y) : x.compare (y);
        if (order != 0)
            return order > 0;
    }
    return false;
}
} // namespace ostrel::updates::detail
