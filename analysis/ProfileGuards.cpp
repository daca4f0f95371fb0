/*
 * Takes a stored profile through checks that each narrow what the next one sees: the shape of the
 * text, the XML parse, the element type and its two enumerations, then the figures as read. A
 * failure at any stage gives false, and the caller's profile is written only after the last check.
 * The tree entry points share the later stages with the text one.
 */
#include "ProfileGuards.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    bool enumInRange (const juce::ValueTree& tree, const juce::Identifier& id)
    {
        const auto* property = tree.getPropertyPointer (id);
        // An absent property counts as 0 and passes; a value such as 1.5 fails the floor
        // comparison below.
        const double value = property != nullptr ? numberOf (*property) : 0.0;
        return std::isfinite (value) && value >= 0.0 && value <= 2.0 && value == std::floor (value);
    }

    bool within (float value, float bound) noexcept
    {
        return std::isfinite (value) && std::abs (value) <= bound;
    }

    bool between (float value, float lowest, float highest) noexcept
    {
        return std::isfinite (value) && value >= lowest && value <= highest;
    }

    // Excluding '&' rules out entities, '!' comments and declarations, and '?' processing
    // instructions. Bytes above 0x7e fail whether char is signed (they are negative) or unsigned.
    bool plainByte (char c) noexcept
    {
        return c >= 0x20 && c <= 0x7e && c != '!' && c != '&' && c != '?';
    }

    // A number the enumeration check passed can still read as another integer ("20e-1" is
    // the double 2 but the integer 20), so the read values are held to the same range.
    bool enumsRead (const Profile& p) noexcept
    {
        return p.source >= 0 && p.source <= 2 && p.tuneStyle >= 0 && p.tuneStyle <= 2;
    }
} // namespace

bool profileTreeEnumsInRange (const juce::ValueTree& tree)
{
    return enumInRange (tree, "source") && enumInRange (tree, "tuneStyle");
}

bool profileIsSane (const Profile& p)
{
    // Written as a negated range so that a NaN, for which both comparisons are false, is rejected
    // too.
    if (! (p.confidence > 0.0f && p.confidence <= 1.0f))
        return false;
    for (float band : p.tonalDb)
        if (! within (band, 200.0f))
            return false;

    for (float value : { p.stVarianceLu, p.crestDb, p.density, p.sibilanceRatioDb, p.wetRatio, p.decayEstimateS,
                         p.spaceConfidence, p.refLoudnessLufs })
        if (! within (value, 10000.0f))
            return false;
    for (float value : { p.sibTransientRate, p.preDelayHintMs })
        if (! within (value, 1.0e6f))
            return false;

    if (! between (p.voicedFraction, 0.0f, 1.0f))
        return false;
    // Durations may not be negative, unlike the figures above, which are bounded only in size.
    for (float value : { p.voicedSeconds, p.noteSeconds, p.activeSeconds })
        if (! between (value, 0.0f, 1.0e6f))
            return false;
    return true;
}

Profile profileFromTree (const juce::ValueTree& tree)
{
    Profile read;
    // The result can be ignored because a refused tree leaves `read` at its defaults.
    acceptedProfile (tree, read);
    return read;
}

bool acceptedProfile (const juce::ValueTree& tree, Profile& profile)
{
    if (! tree.isValid() || ! tree.hasType ("PROFILE") || ! profileTreeEnumsInRange (tree))
        return false;
    // Read into a local first, so that a refusal below cannot leave the caller with a half-checked
    // profile.
    const Profile read = Profile::fromValueTree (tree);
    if (! enumsRead (read) || ! profileIsSane (read))
        return false;
    profile = read;
    return true;
}

bool profileTextIsPlain (std::string_view text) noexcept
{
    constexpr std::string_view opening ("<PROFILE ");
    // The shortest text with both ends is 11 bytes: 9 for the opening and 2 for the closing.
    if (text.size() < 11 || text.size() > 16384)
        return false;
    if (text.substr (0, opening.size()) != opening || text.substr (text.size() - 2) != "/>")
        return false;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Allowing '<' only as the first byte and '>' only as the last leaves no room for a second
        // element.
        if (! plainByte (c) || (c == '<' && i > 0) || (c == '>' && i + 1 < text.size()))
            return false;
    }
    return true;
}

juce::String profileToLine (const Profile& profile)
{
    const auto xml = profile.toValueTree().createXml();
    // A header would bring in '?' and a line break, both of which profileTextIsPlain refuses.
    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).trim();
}

bool acceptedProfileLine (std::string_view text, Profile& profile)
{
    if (! profileTextIsPlain (text))
        return false;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    return xml != nullptr && acceptedProfile (juce::ValueTree::fromXml (*xml), profile);
}
} // namespace vlk::analysis
