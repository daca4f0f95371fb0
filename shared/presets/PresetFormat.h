#pragma once

#include "Preset.h"

#include <cstddef>
#include <string>
#include <string_view>

// The ".olpreset" text format: a header of three lines (format version, product, name), the
// parameter values as IEEE 754 bit patterns, escaped extras, and an end line with a checksum
// over everything before it. The reader accepts exactly what the writer produces, apart from
// leading zeros in the version and the two counts.
namespace ostrel::presets
{
inline constexpr int kFormatVersion = 1;
inline constexpr std::size_t kMaxParams = 4096;
inline constexpr std::size_t kMaxExtras = 16;
inline constexpr std::size_t kMaxIdBytes = 128;
inline constexpr std::size_t kMaxKeyBytes = 64;
inline constexpr std::size_t kMaxExtraValueBytes = 524288;
inline constexpr std::size_t kMaxTextBeforeEnd = 1048544; // so a whole file is at most 1048565 bytes
inline constexpr std::size_t kMaxFileBytes = 1048576;

// The complete file content for `preset`. On failure `text` is empty or partial and must not
// be written.
Result serialize (const Preset& preset, std::string& text);

// Reads a whole file's bytes for the store of `product`. `preset` receives the parsed preset
// only on success and is left empty otherwise.
Result parsePreset (std::string_view text, std::string_view product, Preset& preset);

namespace detail
{
    // The line from `pos` up to the next line feed (without it); false at the end or when no
    // line feed follows, so a last line without its line feed is no line.
    bool nextLine (std::string_view text, std::size_t& pos, std::string_view& line) noexcept;

    // A parameter id the format can hold: 1 to 128 printable ASCII bytes (0x21 to 0x7E).
    bool isValidId (std::string_view id) noexcept;

    // 1 to 16 bytes, each an ASCII letter, digit, "_" or "-".
    bool isValidProduct (std::string_view product) noexcept;

    // Lines 1 to 3 from `pos`: version, product and name. Also run on the first 4096 bytes of
    // a file by the preset list.
    Result parseHeaderLines (std::string_view text, std::size_t& pos, std::string& product, std::string& name);

    // Line feed, carriage return, backslash, the other bytes below 0x20 and 0x7F are escaped;
    // every other byte, including all from 0x80 up, is kept.
    std::string escapeText (std::string_view value);

    // The inverse of escapeText. False on a malformed escape, on a byte that escapeText would
    // have escaped, and when the result would pass kMaxExtraValueBytes.
    bool unescapeText (std::string_view escaped, std::string& value);
} // namespace detail
} // namespace ostrel::presets
