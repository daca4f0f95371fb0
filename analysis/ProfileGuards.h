#pragma once

#include "Profile.h"

#include <string_view>

// The gate every stored profile passes before the fit may see it: the saved state, the
// user preset extra "profile" and the tests all come through here. Message thread.
namespace vlk::analysis
{
// "source" and "tuneStyle" (0 when absent) are finite whole numbers from 0 to 2.
bool profileTreeEnumsInRange (const juce::ValueTree& tree);

// Every figure lies in its sane range and the confidence is above 0 and at most 1.
bool profileIsSane (const Profile& profile);

// The profile of an acceptable "PROFILE" element, else the default profile.
Profile profileFromTree (const juce::ValueTree& tree);

// On an acceptable element overwrites `profile` and gives true; otherwise leaves it alone.
bool acceptedProfile (const juce::ValueTree& tree, Profile& profile);

// True when a one-line text is a single empty "PROFILE" element of printable ASCII with no
// entity, comment, declaration, processing instruction or second element: the only form
// the user preset extra "profile" may take, checked before saving and before parsing.
bool profileTextIsPlain (std::string_view text) noexcept;

// The element as one line of XML text without a declaration, trimmed.
juce::String profileToLine (const Profile& profile);

// profileTextIsPlain, then the XML parse, then acceptedProfile.
bool acceptedProfileLine (std::string_view text, Profile& profile);
} // namespace vlk::analysis
