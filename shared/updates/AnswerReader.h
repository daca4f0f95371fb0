#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace ostrel::updates::detail
{
// The update service's answer is outside input: everything here refuses rather than guesses.

// The largest answer read: 16383 bytes plus one last read of up to 1024.
inline constexpr size_t kMaxAnswerBytes = 17407;
// Refused before parsing, since the framework's JSON reader recurses without a limit and reads
// integers into 64 bits and exponents into 32 without an overflow check: deeper nesting, and
// longer runs of digits outside strings.
inline constexpr int kMaxAnswerNesting = 32;
inline constexpr int kMaxNumberDigits = 18;
inline constexpr int kMaxExponentDigits = 9;

struct Answer
{
    juce::String latest, page, download;
};

// Reads the service's raw answer: UTF-8 JSON text of at most kMaxAnswerBytes, an object naming a
// version in "latest", else "linuxVersion", else "version". "page" and "download" (the "linux"
// member of a "download" object) are kept only when they are acceptable web addresses. None when
// the answer is refused.
std::optional<Answer> readAnswer (const void* data, size_t size);

// Whether, outside strings, brackets nest no deeper than kMaxAnswerNesting, no run of digits is
// longer than kMaxNumberDigits (kMaxExponentDigits after an "e"), every minus is followed by a
// digit and there is no single quote.
bool withinParserLimits (const juce::String& json);

// A version text: 1 to 32 characters from digits, ASCII letters, ".", "-" and "+".
bool isVersionText (const juce::String& text);

// At most 2048 characters, all from RFC 3986's set except the single quote.
bool isAddressText (const juce::String& text);

// An https address with a host, made of address text. The same check holds for cached addresses,
// since the settings file is outside input too.
bool isWebAddress (const juce::String& text);
} // namespace ostrel::updates::detail
