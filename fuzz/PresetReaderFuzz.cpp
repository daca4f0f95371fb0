// libFuzzer target for the preset reader. Each input is read as it is and once more with its
// end line recomputed, so mutations reach the body rules behind the checksum. Whatever the
// reader accepts must be written back to the same bytes (up to leading zeros in the version
// and the counts); whatever it refuses must leave the output preset empty.
#include "shared/presets/Checksum.h"
#include "shared/presets/PresetFormat.h"
#include "shared/presets/PresetName.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace ostrel::presets;

namespace
{
// Aborts rather than returning an error, since libFuzzer records a crash with the input that
// caused it. Code after a call may therefore rely on the condition.
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

std::vector<std::string_view> linesOf (std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    std::string_view line;
    while (detail::nextLine (text, pos, line))
        lines.push_back (line);
    return lines;
}

// Lines equal, or the same count written with leading zeros.
bool sameLine (std::string_view written, std::string_view read)
{
    // Exact equality covers the lines that carry no count. The loop below is reached only by lines
    // that differ.
    if (written == read)
        return true;
    for (std::string_view word : { "OSTREL-PRESET ", "params ", "extras " })
    {
        if (written.substr (0, word.size()) != word || read.substr (0, word.size()) != word)
            continue;
        auto digits = read.substr (word.size());
        // Zeros are stripped from the read side only, and the last digit stays: "params 007"
        // matches a written "params 7" and "params 000" matches "params 0", but a written "params
        // 007" would not match "params 7".
        while (digits.size() > 1 && digits.front() == '0')
            digits.remove_prefix (1);
        return digits == written.substr (word.size());
    }
    return false;
}

// Parameters must agree in order, and their values are compared as four raw bytes. For floats, ==
// would take -0 for 0 and call a NaN different from its own copy.
bool sameBits (const Preset& a, const Preset& b)
{
    if (a.product != b.product || a.name != b.name || a.extras != b.extras || a.params.size() != b.params.size())
        return false;
    for (std::size_t i = 0; i < a.params.size(); ++i)
        if (a.params[i].first != b.params[i].first || std::memcmp (&a.params[i].second, &b.params[i].second, 4) != 0)
            return false;
    return true;
}

void checkReader (std::string_view text)
{
    Preset preset;
    const auto result = parsePreset (text, "Vlk1", preset);
    if (! result.ok())
    {
        require (result.code == code::damaged || result.code == code::otherProduct || result.code == code::newerFormat,
                 "reader failure code");
        require (preset == Preset {}, "refused file left the preset empty");
        return;
    }

    std::string written;
    require (serialize (preset, written).ok(), "accepted preset serialises");
    Preset again;
    require (parsePreset (written, "Vlk1", again).ok() && sameBits (again, preset), "written preset reads back");

    const auto a = linesOf (written), b = linesOf (text);
    require (a.size() == b.size(), "same number of lines");
    // The last line is left out: leading zeros accepted in a count change the bytes under the
    // checksum, so the two end lines may rightly differ.
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        require (sameLine (a[i], b[i]), "reader accepts only what the writer writes");
}

std::string withFreshEndLine (std::string_view text)
{
    std::string prefix (text);
    // The search starts before the final character, so a closing newline is not taken for the
    // start of the last line. In "a\nend 12\n" (9 bytes) it starts at index 7, finds the newline
    // at 1, and start becomes 2.
    const auto lastLine = prefix.rfind ('\n', prefix.size() >= 2 ? prefix.size() - 2 : 0);
    const auto start = lastLine == std::string::npos ? 0 : lastLine + 1;
    // An old end line is dropped whatever follows "end ". Otherwise the text is kept and closed
    // with a newline if needed, so that the new end line stands alone.
    if (prefix.compare (start, 4, "end ") == 0)
        prefix.resize (start);
    else if (! prefix.empty() && prefix.back() != '\n')
        prefix += '\n';

    // Sixteen zero-padded hex digits and the terminator.
    char hex[17];
    std::snprintf (hex, sizeof (hex), "%016llx", static_cast<unsigned long long> (detail::checksum (prefix)));
    return prefix + "end " + hex + "\n";
}

void checkNames (std::string_view bytes)
{
    const auto stem = fileStemFor (bytes);
    require (! stem.empty() && stem.size() <= 96, "stem length");
    require (stem != "." && stem != ".." && stem.find_first_of ("/\\:*?\"<>|") == std::string::npos,
             "stem is one safe name");
    // front and back need the non-empty stem established above.
    require (stem.front() != '.' && stem.back() != ' ' && stem.back() != '.', "stem ends");

    std::string cleaned;
    if (validateName (bytes, cleaned).ok())
    {
        require (isDisplayText (cleaned), "valid names are display text");
        std::string twice;
        require (validateName (cleaned, twice).ok() && twice == cleaned, "cleaning is idempotent");
    }

    std::string value;
    // Checked only when decoding succeeds, as arbitrary bytes may be refused; the escape round
    // trip below must hold for every input.
    if (detail::unescapeText (bytes, value))
        require (detail::escapeText (value) == bytes, "unescape accepts only what escape writes");
    require (detail::unescapeText (detail::escapeText (bytes), value) && value == bytes, "escape round trip");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    checkReader (text);
    checkReader (withFreshEndLine (text));
    if (size <= 4096)
        checkNames (text);
    return 0;
}
