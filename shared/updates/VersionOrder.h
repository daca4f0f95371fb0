#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::updates::detail
{
// Whether `latest` names a later version than `current`. Both are split at "." (empty parts
// count, a missing part is "0"); parts made only of digits compare as numbers of any length,
// others as text, code point by code point; the first difference decides. False when either is
// empty.
bool isNewerVersion (const juce::String& latest, const juce::String& current);
} // namespace ostrel::updates::detail
