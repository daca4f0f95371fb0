/*
 * Converts a preset to its complete file text and back, refusing anything that would not survive
 * the round trip. serialize checks and appends section by section, then seals the text with a
 * checksum. parsePreset walks the same sections with one shared position, `pos`, which the line
 * helpers advance, so the reads must follow the order of the writes. Both directions use the same
 * validators for products, names, ids and keys; a rule changed on one side only would produce
 * files that the other refuses. Failed reads end the parse, with no attempt to resume.
 */
#include "PresetFormat.h"

#include "Checksum.h"
#include "PresetName.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace ostrel::presets
{
namespace
{
    // The trailing space belongs to the tag, so what remains of the line is the version number
    // alone.
    constexpr std::string_view kMagic = "OSTREL-PRESET ";
    constexpr char kHexDigits[] = "0123456789abcdef";

    Result damaged()
    {
        return Result::failure (code::damaged, message::damaged);
    }

    bool startsWith (std::string_view s, std::string_view prefix) noexcept
    {
        return s.size() >= prefix.size() && s.compare (0, prefix.size(), prefix) == 0;
    }

    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }
    bool isLowerHex (char c) noexcept
    {
        return isDigit (c) || (c >= 'a' && c <= 'f');
    }
    int hexValue (char c) noexcept
    {
        // Valid only for characters that isLowerHex accepts: 'c' gives 2 + 10 = 12.
        return isDigit (c) ? c - '0' : c - 'a' + 10;
    }

    // 1 to 6 decimal digits; leading zeros allowed.
    bool readCount (std::string_view digits, std::size_t& value) noexcept
    {
        // Six digits cap the value at 999999, so the multiplication below cannot overflow. "007"
        // reads as 7.
        if (digits.empty() || digits.size() > 6)
            return false;
        value = 0;
        for (const char c : digits)
        {
            if (! isDigit (c))
                return false;
            value = value * 10 + static_cast<std::size_t> (c - '0');
        }
        return true;
    }

    bool isLetterOrDigit (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit (c);
    }

    // 1 to `maxBytes` bytes, each one that `allowed` accepts.
    template <typename Allowed> bool isShortWord (std::string_view word, std::size_t maxBytes, Allowed allowed) noexcept
    {
        return ! word.empty() && word.size() <= maxBytes && std::all_of (word.begin(), word.end(), allowed);
    }

    bool isValidKey (std::string_view key) noexcept
    {
        // Neither keys nor ids can contain a space, which is what lets splitEntry cut at the first
        // one.
        return isShortWord (key, kMaxKeyBytes,
                            [] (char c) { return isLetterOrDigit (c) || c == '.' || c == '_' || c == '-'; });
    }

    // Bytes that escapeText writes as "\x" and two hexadecimal digits.
    bool needsHexEscape (unsigned char b) noexcept
    {
        // Line feed and carriage return are left out because they have the short forms \n and \r.
        return (b < 0x20 && b != '\n' && b != '\r') || b == 0x7F;
    }

    template <typename Int> void appendHex (std::string& out, Int value, int digits)
    {
        // Writes the highest digit first and keeps leading zeros: 0x1B with two digits shifts by
        // 4, then 0, and gives "1b".
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            out += kHexDigits[(value >> shift) & 0xF];
    }

    template <typename Int> bool readHex (std::string_view digits, Int& value) noexcept
    {
        // Takes any length, even none, so callers check the digit count first; otherwise high bits
        // would be shifted out unnoticed. Capitals are refused to keep one spelling per value.
        value = 0;
        for (const char c : digits)
        {
            if (! isLowerHex (c))
                return false;
            value = static_cast<Int> ((value << 4) | static_cast<Int> (hexValue (c)));
        }
        return true;
    }

    // The next line when it begins with `word`; `rest` receives what follows the word.
    bool readTaggedLine (std::string_view text, std::size_t& pos, std::string_view word,
                         std::string_view& rest) noexcept
    {
        std::string_view line;
        // `pos` has already moved past the line when the word does not match, so a caller cannot
        // retry the same line with another word.
        if (! detail::nextLine (text, pos, line) || ! startsWith (line, word))
            return false;
        rest = line.substr (word.size());
        return true;
    }

    // "<word> " followed by a count of 1 to 6 digits, at most `limit`.
    bool readCountLine (std::string_view text, std::size_t& pos, std::string_view word, std::size_t limit,
                        std::size_t& count) noexcept
    {
        std::string_view digits;
        return readTaggedLine (text, pos, word, digits) && readCount (digits, count) && count <= limit;
    }

    // "<tag> <name> <rest>": splits at the first space after the tag.
    bool splitEntry (std::string_view line, char tag, std::string_view& name, std::string_view& rest) noexcept
    {
        if (line.size() < 2 || line[0] != tag || line[1] != ' ')
            return false;
        // "p gain 3f000000" gives the name "gain" and the rest "3f000000". Later spaces stay in
        // `rest`, as extras' texts need, and an empty text leaves `rest` empty.
        const auto space = line.find (' ', 2);
        if (space == std::string_view::npos)
            return false;
        name = line.substr (2, space - 2);
        rest = line.substr (space + 1);
        return true;
    }
} // namespace

namespace detail
{
    bool nextLine (std::string_view text, std::size_t& pos, std::string_view& line) noexcept
    {
        // On failure `pos` and `line` keep their values.
        if (pos >= text.size())
            return false;
        const auto end = text.find ('\n', pos);
        if (end == std::string_view::npos)
            return false;
        line = text.substr (pos, end - pos);
        pos = end + 1;
        return true;
    }

    bool isValidId (std::string_view id) noexcept
    {
        return isShortWord (
            id, kMaxIdBytes,
            [] (char c) { return static_cast<unsigned char> (c) >= 0x21 && static_cast<unsigned char> (c) <= 0x7E; });
    }

    bool isValidProduct (std::string_view product) noexcept
    {
        return isShortWord (product, 16, [] (char c) { return isLetterOrDigit (c) || c == '_' || c == '-'; });
    }

    Result parseHeaderLines (std::string_view text, std::size_t& pos, std::string& product, std::string& name)
    {
        std::string_view versionText, productText, nameText;
        std::size_t version = 0;
        if (! readTaggedLine (text, pos, kMagic, versionText) || ! readCount (versionText, version) || version == 0)
            return Result::failure (code::damaged, message::notOstrel);
        // Judged before the other header lines are read, so a file of version 2 is reported as
        // newer even if its following lines have a different form.
        if (version > static_cast<std::size_t> (kFormatVersion))
            return Result::failure (code::newerFormat, message::newerFormat);

        if (! readTaggedLine (text, pos, "product ", productText) || ! isValidProduct (productText) ||
            ! readTaggedLine (text, pos, "name ", nameText))
            return damaged();
        std::string cleaned;
        // A name that validateName would alter is refused, matching the check in serialize.
        if (! validateName (nameText, cleaned).ok() || cleaned != nameText)
            return damaged();

        // The outputs are written only once all three lines have passed, though `pos` may have
        // moved on a failure.
        product.assign (productText);
        name = std::move (cleaned);
        return Result::success();
    }

    std::string escapeText (std::string_view value)
    {
        std::string out;
        out.reserve (value.size() + value.size() / 8);
        for (const char c : value)
        {
            const auto b = static_cast<unsigned char> (c);
            // The backslash must be escaped too, or a text holding a literal \n would come back as
            // a line feed. A tab becomes \x09.
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\\')
                out += "\\\\";
            else if (needsHexEscape (b))
            {
                out += "\\x";
                appendHex (out, b, 2);
            }
            else
                out += c;
        }
        return out;
    }

    bool unescapeText (std::string_view escaped, std::string& value)
    {
        value.clear();
        for (std::size_t i = 0; i < escaped.size(); ++i)
        {
            // Each pass adds exactly one byte, so testing beforehand caps the result at the limit;
            // a value of exactly that size still ends the loop normally.
            if (value.size() >= kMaxExtraValueBytes)
                return false;

            const char c = escaped[i];
            if (c != '\\')
            {
                if (needsHexEscape (static_cast<unsigned char> (c)) || c == '\n' || c == '\r')
                    return false;
                value += c;
                continue;
            }

            if (++i >= escaped.size())
                return false;
            switch (escaped[i])
            {
                case '\\':
                    value += '\\';
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 'x':
                {
                    unsigned byte = 0;
                    // The remaining length counts the x and its two digits. \x41 is refused
                    // because "A" needs no escape, and \x0a because a line feed is written as \n,
                    // so each value has one escaped form.
                    if (escaped.size() - i < 3 || ! readHex (escaped.substr (i + 1, 2), byte) ||
                        ! needsHexEscape (static_cast<unsigned char> (byte)))
                        return false;
                    value += static_cast<char> (byte);
                    // Skips the two digits; the loop's own increment then steps to the next
                    // character.
                    i += 2;
                    break;
                }
                default:
                    return false;
            }
        }
        return true;
    }
} // namespace detail

Result serialize (const Preset& preset, std::string& text)
{
    text.clear();
    if (! detail::isValidProduct (preset.product))
        return Result::failure (code::damaged, message::badProduct);

    std::string cleaned;
    if (auto r = validateName (preset.name, cleaned); ! r.ok())
        return r;
    if (cleaned != preset.name)
        return Result::failure (code::nameRejected, message::untrimmed);

    // These limits also keep both counts within the six digits that readCount accepts.
    if (preset.params.size() > kMaxParams || preset.extras.size() > kMaxExtras)
        return Result::failure (code::tooLarge, message::tooManySettings);

    text += kMagic;
    text += std::to_string (kFormatVersion);
    text += "\nproduct ";
    text += preset.product;
    text += "\nname ";
    text += preset.name;
    text += "\nparams ";
    text += std::to_string (preset.params.size());
    text += '\n';

    // A file with a repeated id or key would be refused by the reader as damaged.
    std::unordered_set<std::string_view> seen;
    for (const auto& [id, value] : preset.params)
    {
        // insert reports false for an id already present. The views in `seen` point into the
        // preset's own strings, which stay unchanged during the call.
        if (! detail::isValidId (id) || ! std::isfinite (value) || ! seen.insert (id).second)
            return Result::failure (code::damaged, message::parameterNotSaved + id);

        // Copying the bits avoids decimal rounding: 0.5f is written as 3f000000 and reads back
        // identically.
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        text += "p ";
        text += id;
        text += ' ';
        appendHex (text, bits, 8);
        text += '\n';
    }

    text += "extras ";
    text += std::to_string (preset.extras.size());
    text += '\n';

    // Ids and keys are separate sets, so an extra may share its text with a parameter id.
    seen.clear();
    for (const auto& [key, value] : preset.extras)
    {
        // This limit counts unescaped bytes. Hexadecimal escapes take four characters per byte, so
        // the length of the finished text is tested separately below.
        if (! isValidKey (key) || value.size() > kMaxExtraValueBytes)
            return Result::failure (code::tooLarge, message::extraNotSaved + key);
        if (! seen.insert (key).second)
            return Result::failure (code::damaged, message::extraNotSaved + key);

        text += "x ";
        text += key;
        text += ' ';
        text += detail::escapeText (value);
        text += '\n';
    }

    if (text.size() > kMaxTextBeforeEnd)
        return Result::failure (code::tooLarge, message::presetTooLarge);

    // The sum has to be taken before "end " is appended, because the reader hashes only what
    // precedes that line.
    const auto sum = detail::checksum (text);
    text += "end ";
    appendHex (text, sum, 16);
    text += '\n';
    return Result::success();
}

Result parsePreset (std::string_view text, std::string_view product, Preset& preset)
{
    // Emptied first so that every failure leaves an empty preset. `text` and `product` must
    // therefore not be views into `preset` itself.
    preset = Preset {};
    // The writer escapes both bytes, so a raw one means the file was altered; conversion to CR LF
    // line endings is enough to have it refused.
    if (text.find ('\0') != std::string_view::npos || text.find ('\r') != std::string_view::npos)
        return damaged();

    Preset parsed;
    std::size_t pos = 0;
    if (auto r = detail::parseHeaderLines (text, pos, parsed.product, parsed.name); ! r.ok())
        return r;

    std::size_t count = 0;
    // The limit is applied before reserve, so a wrong count cannot request a huge allocation.
    if (! readCountLine (text, pos, "params ", kMaxParams, count))
        return damaged();

    // These views point into `text`, not into `parsed`, so they stay valid as the vectors fill.
    std::unordered_set<std::string_view> seen;
    parsed.params.reserve (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        std::string_view line, id, hex;
        std::uint32_t bits = 0;
        if (! detail::nextLine (text, pos, line) || ! splitEntry (line, 'p', id, hex) || ! detail::isValidId (id) ||
            hex.size() != 8 || ! readHex (hex, bits))
            return damaged();

        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        // Some bit patterns are not finite numbers, such as 7f800000 for infinity, and serialize
        // would not have written them.
        if (! std::isfinite (value) || ! seen.insert (id).second)
            return damaged();
        parsed.params.emplace_back (std::string (id), value);
    }

    if (! readCountLine (text, pos, "extras ", kMaxExtras, count))
        return damaged();

    seen.clear();
    for (std::size_t i = 0; i < count; ++i)
    {
        std::string_view line, key, escaped;
        std::string value;
        if (! detail::nextLine (text, pos, line) || ! splitEntry (line, 'x', key, escaped) || ! isValidKey (key) ||
            ! detail::unescapeText (escaped, value) || ! seen.insert (key).second)
            return damaged();
        parsed.extras.emplace_back (std::string (key), std::move (value));
    }

    // Remembers where the end line begins, since reading it moves `pos`. Afterwards `pos` must
    // equal the text's size, so even one extra byte after the final line feed is refused.
    const auto endStart = pos;
    std::string_view sumText;
    std::uint64_t stored = 0;
    if (endStart > kMaxTextBeforeEnd || ! readTaggedLine (text, pos, "end ", sumText) || sumText.size() != 16 ||
        ! readHex (sumText, stored) || pos != text.size())
        return damaged();

    if (detail::checksum (text.substr (0, endStart)) != stored)
        return damaged();

    // Judged only on an intact file, so a damaged one never passes for another product's.
    if (parsed.product != product)
        return Result::failure (code::otherProduct, message::otherProduct);

    // Handed over only after the last check, so the caller does not see a partly read preset.
    preset = std::move (parsed);
    return Result::success();
}
} // namespace ostrel::presets
