#pragma once

#include <array>
#include <cstdint>

namespace sorn::dsp
{
// The character of one reverb room: the tank's line and allpass lengths, its modulation and
// the spread of the early reflections.
struct SpaceTuning
{
    float lineMs[8];       // main line lengths, ms
    float allpassMs[8];    // the lines' allpass lengths, ms
    std::uint32_t sineLfo; // 1: sine modulation, 0: random modulation
    float lfoRate;         // Hz
    float lfoDepth;        // samples at 48 kHz
    float erSpread;        // ms
    float erOffset;        // ms
    float erPower;         // exponent of the reflections' gain curve
    std::uint32_t seed;
};

// Rows: lineMs, allpassMs, then sineLfo, lfoRate, lfoDepth, erSpread, erOffset, erPower, seed.
// clang-format off
inline constexpr std::array<SpaceTuning, 8> spaceTunings { {
    { { 83, 101, 127, 149, 173, 199, 227, 251 }, { 13.1f, 16.7f, 19.3f, 22.9f, 25.7f, 28.1f, 30.1f, 31.9f }, 0, 0.5f, 7.0f, 80.0f, 12.0f, 1.4f, 0xA11CE501u },
    { { 43, 53, 67, 79, 94, 109, 127, 141 }, { 9.2f, 11.3f, 13.7f, 15.1f, 17.3f, 19.1f, 20.9f, 21.7f }, 1, 0.8f, 5.0f, 50.0f, 8.0f, 1.2f, 0xA11CE502u },
    { { 37, 45, 57, 67, 79, 91, 103, 113 }, { 7.9f, 9.7f, 11.3f, 12.7f, 14.3f, 15.7f, 17.3f, 18.1f }, 1, 1.0f, 6.0f, 25.0f, 3.0f, 1.0f, 0xA11CE503u },
    { { 23, 31, 41, 53, 61, 73, 83, 97 }, { 6.1f, 7.3f, 8.9f, 10.1f, 11.3f, 12.7f, 13.9f, 14.9f }, 0, 0.7f, 4.0f, 40.0f, 5.0f, 1.1f, 0xA11CE504u },
    { { 11, 15, 19, 24, 29, 34, 40, 47 }, { 3.1f, 4.3f, 5.3f, 6.1f, 7.1f, 7.9f, 8.9f, 9.7f }, 1, 1.2f, 3.0f, 35.0f, 2.0f, 0.9f, 0xA11CE505u },
    { { 127, 157, 191, 229, 263, 293, 331, 373 }, { 17.3f, 21.1f, 25.7f, 29.3f, 33.1f, 36.7f, 39.1f, 41.3f }, 0, 0.3f, 8.0f, 120.0f, 25.0f, 1.6f, 0xA11CE506u },
    { { 29, 37, 47, 59, 71, 83, 89, 101 }, { 6.7f, 8.3f, 9.7f, 11.3f, 12.9f, 14.3f, 15.7f, 16.3f }, 0, 0.7f, 4.0f, 45.0f, 4.0f, 1.1f, 0xA11CE507u },
    { { 89, 109, 131, 157, 181, 205, 233, 263 }, { 13.7f, 17.1f, 20.3f, 23.9f, 26.9f, 29.3f, 31.7f, 33.7f }, 0, 0.45f, 7.5f, 90.0f, 14.0f, 1.4f, 0xA11CE508u },
} };
// clang-format on
} // namespace sorn::dsp
