#pragma once

#include <algorithm>

namespace vlk::params
{
// How a macro at m (0..1) scales a value v within lo..hi. m = 0.5 leaves v, 0 gives 0 and
// 1 gives clamp(2v). Revision 2 interpolates toward clamp(2v) above the middle; revision 1
// keeps the lower law over the whole range, so it reaches the limit earlier.
inline float macroScale (float v, float m, float lo, float hi, int revision) noexcept
{
    m = std::clamp (m, 0.0f, 1.0f);
    if (revision >= 2 && m > 0.5f)
        return std::clamp (v + (std::clamp (2.0f * v, lo, hi) - v) * (2.0f * m - 1.0f), lo, hi);
    return std::clamp (2.0f * v * m, lo, hi);
}
} // namespace vlk::params
