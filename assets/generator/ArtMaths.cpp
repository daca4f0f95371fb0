/*
 * Colour conversion between sRGB and linear light, plus a fixed integer hash that hashUnit scales
 * to a fraction and noise1 blends into smooth noise.
 */
#include "ArtMaths.h"

namespace vlk::art
{
float srgbToLinear (float encoded)
{
    encoded = clamp01 (encoded);
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow ((encoded + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb (float linear)
{
    linear = clamp01 (linear);
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow (linear, 1.0f / 2.4f) - 0.055f;
}

Rgb fromArgb (std::uint32_t argb)
{
    auto channel = [argb] (int shift) { return srgbToLinear ((float) ((argb >> shift) & 0xFFu) / 255.0f); };
    return { channel (16), channel (8), channel (0) };
}

std::uint32_t hash (std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // Three rounds of a murmur-style finaliser, one value folded in per round.
    std::uint32_t h = 0x9E3779B9u;
    for (auto v : { a, b, c })
    {
        h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
    }
    return h;
}

float hashUnit (std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216; converting
    // all 32 bits could round up to 1.
    return (float) (hash (a, b, c) >> 8) * (1.0f / 16777216.0f);
}

float noise1 (float x, std::uint32_t seed)
{
    const auto cell = std::floor (x);
    const auto t = x - cell;
    // Going through a signed integer keeps negative cells defined: for x = -0.25, i is 0xFFFFFFFF
    // and i + 1 wraps to 0, so the curve joins up across zero.
    const auto i = (std::uint32_t) (std::int32_t) cell;
    const auto a = hashUnit (i, seed) * 2.0f - 1.0f;
    const auto b = hashUnit (i + 1u, seed) * 2.0f - 1.0f;
    return mix (a, b, t * t * (3.0f - 2.0f * t));
}
} // namespace vlk::art
