#include "NumberParsing.h"

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace trelo4::ui
{
namespace
{
    // strtod follows LC_NUMERIC, which a host may have set to a locale with a decimal comma;
    // the texts this toolkit writes always use a point.
    locale_t cLocale()
    {
        static const locale_t locale = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (nullptr));
        return locale;
    }
} // namespace

std::optional<float> parseNumberWithSuffix (const juce::String& text, const juce::String& suffix)
{
    auto t = text.trim();
    if (suffix.isNotEmpty() && t.endsWithIgnoreCase (suffix))
        t = t.dropLastCharacters (suffix.length()).trimEnd();
    if (t.isEmpty())
        return std::nullopt;

    const std::string utf8 = t.toStdString();
    const char* const begin = utf8.c_str();
    char* end = nullptr;
    errno = 0;
    const auto locale = cLocale();
    const double value = locale != nullptr ? strtod_l (begin, &end, locale) : std::strtod (begin, &end);
    const bool consumedAll = end != begin && end == begin + utf8.size();
    if (! consumedAll || errno == ERANGE || ! std::isfinite (value) || std::abs (value) > FLT_MAX)
        return std::nullopt;
    return static_cast<float> (value);
}
} // namespace trelo4::ui
