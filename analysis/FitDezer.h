#pragma once

#include <array>
#include <cstddef>

namespace vlk::analysis
{
// The chain values a fit works on, in plain parameter units (switches 0 or 1, choices as
// their index), in the fixed order of id(); then the context values the fit reads but never
// writes. A default-constructed chain holds the parameter layout's defaults.
struct FitDezer
{
    static constexpr int count = 19;

    enum Index : int
    {
        eq1On,
        eq1Gain, // dB
        eq2On,
        eq2Gain, // dB
        eq4On,
        eq4Gain, // dB
        airOn,
        airAmt, // 0..1, 1 = 6 dB of shelf
        c1Amount,
        c2Amount,
        deOn,
        deAmt,
        revOn,
        revMix,
        revDecay, // s
        revSpace, // choice index
        tunePath, // 0 Classic, 1 Natural
        tuneSpeed,
        tuneHumanize
    };

    std::array<float, count> values { 0.0f, 0.0f, 0.0f, 0.0f,  0.0f, 0.0f, 1.0f, 0.3f, 0.35f, 0.3f,
                                      1.0f, 0.4f, 1.0f, 0.15f, 1.6f, 1.0f, 1.0f, 0.5f, 0.3f };

    int eq1Type = 0;                                             // 0 Shelf, 1 Bell, 2 Cut
    float eq1Freq = 120.0f, eq2Freq = 350.0f, eq4Freq = 4000.0f; // Hz
    float eq1Q = 0.9f, eq2Q = 0.9f, eq4Q = 0.9f;
    float airFreq = 12000.0f; // Hz

    float& operator[] (int index) noexcept { return values[(std::size_t) index]; }
    float operator[] (int index) const noexcept { return values[(std::size_t) index]; }

    // The parameter id of value `index` (0..18), e.g. "eq1On"; an empty text outside.
    static const char* id (int index) noexcept;

    // These nineteen values with the context values of `context`.
    FitDezer withContextOf (const FitDezer& context) const noexcept
    {
        FitDezer out = context;
        out.values = values;
        return out;
    }
};
} // namespace vlk::analysis
