#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel::presets::detail
{
// 64-bit FNV-1a (Fowler, Noll, Vo) with a starting value of our own in place of the published
// offset basis. The writer, the reader and the long-name suffix of file stems all use it, so
// changing it makes every stored preset unreadable.
inline constexpr std::uint64_t kChecksumStart = 0x6f7374726c707231ull; // "ostrlpr1"
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

inline std::uint64_t checksum (std::string_view bytes) noexcept
{
    auto hash = kChecksumStart;
    for (const char c : bytes)
    {
        hash ^= static_cast<unsigned char> (c);
        hash *= kFnvPrime;
    }
    return hash;
}
} // namespace ostrel::presets::detail
