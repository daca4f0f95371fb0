#pragma once

#include "Preset.h"

#include <cstddef>
#include <string>
#include <string_view>

// Preset names: the rules a name must meet, the file stem it is stored under, and the test
// for other texts that are shown to the user (readout extras).
namespace ostrel::presets
{
// Names are 1 to 64 code points after trimming U+0020 at both ends, strict UTF-8, without
// control or direction-control characters and not made only of full stops. `cleaned` is
// always cleared; on success it holds the trimmed name.
Result validateName (std::string_view name, std::string& cleaned);

// The file name without extension that a name is stored under: never empty, never "." or
// "..", without path separators or characters that Windows file systems refuse, not a
// reserved device name, and at most 96 bytes (long names end in "-" and a hash of the name).
std::string fileStemFor (std::string_view name);

// True for strict UTF-8 without control or direction-control characters (the characters
// that validateName refuses); the empty text passes.
bool isDisplayText (std::string_view text);

namespace detail
{
    // Decodes one strict UTF-8 sequence at `pos` (no overlong forms, no surrogates, nothing
    // above U+10FFFF). On success `codePoint` holds it and `pos` moves past it; on failure
    // `pos` is unchanged.
    bool decodeUtf8 (std::string_view text, std::size_t& pos, char32_t& codePoint) noexcept;

    // Control and direction-control characters that names and shown texts may not contain.
    bool isRefusedCodePoint (char32_t c) noexcept;
} // namespace detail
} // namespace ostrel::presets
