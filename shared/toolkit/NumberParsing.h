#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace trelo4::ui
{
// The strict reader behind every typed value. Trims the text, drops `suffix` from its end when
// it ends with it (ignoring case) and reads the rest as one complete C number: '.' is the
// decimal point in every locale, hexadecimal and exponents are read. Nothing for an empty
// text, any leftover character, or a value that is not finite or beyond the float range.
// Any thread.
std::optional<float> parseNumberWithSuffix (const juce::String& text, const juce::String& suffix);
} // namespace trelo4::ui
