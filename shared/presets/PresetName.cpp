/*
 * Turns text typed by a user into two forms: a trimmed name fit for display and a file stem that
 * file systems accept. Both directions step through the text with decodeUtf8, which moves a
 * position on by one code point per call. validateName refuses what it does not like, while
 * fileStemFor refuses nothing and substitutes an underscore instead. No state is kept between
 * calls, so the same name gives the same stem each time.
 */
#include "PresetName.h"

#include "AsciiText.h"
#include "Checksum.h"

#include <cstdio>

namespace ostrel::presets
{
namespace detail
{
    // False means either the end of the text or a malformed sequence. A caller that must tell them
    // apart compares `pos` with the size, or checks the whole text beforehand as validateName
    // does.
    bool decodeUtf8 (std::string_view text, std::size_t& pos, char32_t& codePoint) noexcept
    {
        if (pos >= text.size())
            return false;

        const auto lead = static_cast<unsigned char> (text[pos]);
        if (lead < 0x80)
        {
            codePoint = lead;
            ++pos;
            return true;
        }

        // `smallest` is the lowest value that needs this many bytes. C0 80 would decode to 0,
        // which is below 0x80, so the overlong form is refused further down.
        int length = 0;
        char32_t value = 0, smallest = 0;
        if (lead >= 0xC0 && lead <= 0xDF)
        {
            length = 2;
            value = lead & 0x1Fu;
            smallest = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            value = lead & 0x0Fu;
            smallest = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF7)
        {
            length = 4;
            value = lead & 0x07u;
            smallest = 0x10000;
        }
        else
            return false;

        if (text.size() - pos < static_cast<std::size_t> (length))
            return false;

        for (int i = 1; i < length; ++i)
        {
            const auto next = static_cast<unsigned char> (text[pos + static_cast<std::size_t> (i)]);
            if (next < 0x80 || next > 0xBF)
                return false;
            // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82
            // to 0x20AC.
            value = (value << 6) | (next & 0x3Fu);
        }

        // The lead byte test lets F5 to F7 through, and F4 followed by 90 or more; the upper bound
        // catches both.
        if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;

        codePoint = value;
        pos += static_cast<std::size_t> (length);
        return true;
    }

    bool isRefusedCodePoint (char32_t c) noexcept
    {
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
               (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
    }
} // namespace detail

namespace
{
    bool isValidUtf8 (std::string_view text) noexcept
    {
        std::size_t pos = 0;
        char32_t c = 0;
        while (pos < text.size())
            if (! detail::decodeUtf8 (text, pos, c))
                return false;
        return true;
    }

    void trimTrailingSpacesAndStops (std::string& s)
    {
        // Popping single bytes cannot split a character, because bytes below 0x80 do not occur
        // inside a multi-byte sequence.
        while (! s.empty() && (s.back() == ' ' || s.back() == '.'))
            s.pop_back();
    }

    bool isFileNameUnsafe (char32_t c) noexcept
    {
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' ||
               c == '>' || c == '?' || c == '\\' || c == '|';
    }

    // con, prn, aux, nul, and com or lpt followed by one digit or superscript one, two or three,
    // judged on the part before the first full stop.
    bool isReservedDeviceName (std::string_view stem)
    {
        // Without a full stop, find gives npos and substr keeps the whole stem. "con.old" is
        // judged as "con".
        const auto base = stem.substr (0, stem.find ('.'));
        std::string lower;
        for (const char c : base.substr (0, 3))
            lower += detail::asciiLower (c);

        if (base.size() == 3)
            return lower == "con" || lower == "prn" || lower == "aux" || lower == "nul";

        // A base shorter than three bytes also leaves here, so the substr (3) below cannot throw.
        if (lower != "com" && lower != "lpt")
            return false;

        const auto rest = base.substr (3);
        if (rest.size() == 1)
            return rest[0] >= '0' && rest[0] <= '9';
        return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
    }
} // namespace

Result validateName (std::string_view name, std::string& cleaned)
{
    cleaned.clear();
    // Checking the whole text first lets the decoding loop below treat false as the end of the
    // name and nothing else.
    if (! isValidUtf8 (name))
        return Result::failure (code::nameRejected, message::notValidText);

    const auto first = name.find_first_not_of (' ');
    if (first == std::string_view::npos)
        return Result::failure (code::nameRejected, message::needsName);
    const auto trimmed = name.substr (first, name.find_last_not_of (' ') - first + 1);

    std::size_t pos = 0, count = 0;
    bool onlyStops = true;
    char32_t c = 0;
    while (detail::decodeUtf8 (trimmed, pos, c))
    {
        if (detail::isRefusedCodePoint (c))
            return Result::failure (code::nameRejected, message::controlCharacters);
        ++count;
        onlyStops = onlyStops && c == '.';
    }

    // The limit counts code points, not bytes: 64 four-byte characters are 256 bytes and still
    // pass. fileStemFor does the shortening for the file system.
    if (count > 64)
        return Result::failure (code::nameRejected, message::nameTooLong);
    if (onlyStops)
        return Result::failure (code::nameRejected, message::onlyFullStops);

    cleaned.assign (trimmed);
    return Result::success();
}

bool isDisplayText (std::string_view text)
{
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < text.size())
        if (! detail::decodeUtf8 (text, pos, c) || detail::isRefusedCodePoint (c))
            return false;
    return true;
}

std::string fileStemFor (std::string_view name)
{
    std::string stem;
    stem.reserve (name.size());

    for (std::size_t pos = 0; pos < name.size();)
    {
        const auto start = pos;
        char32_t c = 0;
        if (! detail::decodeUtf8 (name, pos, c))
        {
            // decodeUtf8 leaves `pos` alone on failure, so the loop must step over the bad byte
            // itself or it would never end.
            stem += '_';
            ++pos;
        }
        else if (isFileNameUnsafe (c))
            stem += '_';
        else
            stem.append (name.substr (start, pos - start));
    }

    // A leading full stop would hide the file on Unix-like systems. For ".." this gives "_.",
    // which the trim below reduces to "_".
    if (! stem.empty() && stem.front() == '.')
        stem.front() = '_';

    trimTrailingSpacesAndStops (stem);
    if (stem.empty())
        stem = "preset";

    // Must follow the trim: "con " only becomes the reserved "con" once its space is gone. It is
    // then stored as "_con".
    if (isReservedDeviceName (stem))
        stem.insert (stem.begin(), '_');

    if (stem.size() >= 97)
    {
        // 87 bytes plus the nine of the suffix make 96. The loop moves the cut back while it
        // points at a continuation byte, so no character is cut in half.
        std::size_t cut = 87;
        while (cut > 0 && (static_cast<unsigned char> (stem[cut]) & 0xC0u) == 0x80u)
            --cut;
        stem.resize (cut);
        trimTrailingSpacesAndStops (stem);

        char suffix[10];
        // The hash covers the full name, not the stem, so long names that share their first 87
        // bytes still normally get different files. The mask keeps 32 bits, hence exactly eight
        // digits, which with the dash and the terminator fill the ten bytes.
        std::snprintf (suffix, sizeof (suffix), "-%08x",
                       static_cast<unsigned> (detail::checksum (name) & 0xFFFFFFFFull));
        stem += suffix;
    }
    return stem;
}
} // namespace ostrel::presets
