// The lane-wise maximum and minimum give, lane by lane, exactly what their comparisons give:
// the reverb tank's and the harmonics generator's clamps rely on it to match their scalar
// forms bit for bit, a NaN lane and signed zeros included. The four-lane flush clears exactly
// the lanes the scalar one clears, so the filters that flush four states at once stay bit for
// bit with their one-lane forms.
#include "engine/dsp/Float4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
using vlk::dsp::Float4;

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

TEST (Float4, GreaterAndLesserOfAnswerAsTheirComparisons)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // b and a side by side: ordered pairs both ways, equal values, signed zeros, NaN either side.
    const Float4 b[] { { 1.0f, -2.0f, 0.25f, 3.0f }, { 0.0f, -0.0f, 1.0f, nan }, { 5.0f, nan, -inf, 1e-30f } };
    const Float4 a[] { { 2.0f, -3.0f, 0.25f, -3.0f }, { -0.0f, 0.0f, nan, 1.0f }, { inf, nan, -inf, -1e-30f } };
    for (int row = 0; row < 3; ++row)
    {
        const Float4 greater = vlk::dsp::greaterOf (b[row], a[row]), lesser = vlk::dsp::lesserOf (b[row], a[row]);
        for (int k = 0; k < 4; ++k)
        {
            const float x = b[row][k], y = a[row][k];
            EXPECT_EQ (bitsOf (greater[k]), bitsOf (x > y ? x : y)) << "row " << row << " lane " << k;
            EXPECT_EQ (bitsOf (lesser[k]), bitsOf (x < y ? x : y)) << "row " << row << " lane " << k;
        }
    }
}
TEST (Float4, FlushTinyClearsTheLanesTheScalarFlushClears)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    const float subnormal = std::numeric_limits<float>::denorm_min();
    // Either side of the 1e-15 threshold, subnormals, signed zeros, the largest float, the
    // non-finite values, and ordinary signal values.
    const Float4 rows[] { { 1e-15f, -1e-15f, 1.0001e-15f, -0.9999e-15f },
                          { subnormal, -subnormal, 0.0f, -0.0f },
                          { largest, -largest, inf, -inf },
                          { nan, -nan, 0.5f, -3.0f } };
    for (int row = 0; row < 4; ++row)
    {
        Float4 v = rows[row];
        vlk::dsp::flushTiny4 (v);
        for (int k = 0; k < 4; ++k)
        {
            float lane = rows[row][k];
            vlk::dsp::flushTiny (lane);
            EXPECT_EQ (bitsOf (v[k]), bitsOf (lane)) << "row " << row << " lane " << k;
        }
    }
}
} // namespace
