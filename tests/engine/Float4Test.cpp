// The lane-wise maximum and minimum give, lane by lane, exactly what their comparisons give:
// the reverb tank's and the harmonics generator's clamps rely on it to match their scalar
// forms bit for bit, a NaN lane and signed zeros included.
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
} // namespace
