#pragma once

#include <cstddef>
#include <string_view>

// ASCII-only letter case: the same in every locale, and what file names and preset names are
// compared by.
namespace ostrel::presets::detail
{
constexpr char asciiLower (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower (a[i]) != asciiLower (b[i]))
            return false;
    return true;
}
} // namespace ostrel::presets::detail
