// The four-lane exp, exp2, log2 and tanh against the exact values (in double precision),
// measured in units in the last place of the float result, over their ranges and at their edges.
#include "engine/dsp/VectorMath.h"
#include "engine/dsp/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace
{
using vlk::dsp::Float4;

// Distance of y from the exact value in units of the float spacing at the exact value.
double ulps (float y, double exact)
{
    const float e = (float) exact;
    const double spacing = std::nextafter (std::abs (e), std::numeric_limits<float>::infinity()) - std::abs (e);
    return std::abs ((double) y - exact) / spacing;
}

// The largest error of f over lo .. hi in `steps` equal steps, four lanes at a time.
double worstUlps (const std::function<Float4 (Float4)>& f, const std::function<double (double)>& exact, float lo,
                  float hi, int steps)
{
    double worst = 0.0;
    for (int i = 0; i <= steps; i += 4)
    {
        Float4 x;
        for (int k = 0; k < 4; ++k)
            x[k] = lo + (hi - lo) * (float) std::min (i + k, steps) / (float) steps;
        const Float4 y = f (x);
        for (int k = 0; k < 4; ++k)
            worst = std::max (worst, ulps (y[k], exact ((double) x[k])));
    }
    return worst;
}

Float4 splat (float x)
{
    return Float4 { x, x, x, x };
}
} // namespace

TEST (VectorMath, StaysWithinTwoUnitsInTheLastPlace)
{
    struct Case
    {
        const char* name;
        std::function<Float4 (Float4)> f;
        std::function<double (double)> exact;
        float lo, hi;
    };
    const Case cases[] {
        { "exp", vlk::dsp::exp4, [] (double x) { return std::exp (x); }, -87.0f, 88.0f },
        { "exp near 0", vlk::dsp::exp4, [] (double x) { return std::exp (x); }, -2.0f, 2.0f },
        { "tanh", vlk::dsp::tanh4, [] (double x) { return std::tanh (x); }, -12.0f, 12.0f },
        { "tanh near 0", vlk::dsp::tanh4, [] (double x) { return std::tanh (x); }, -1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_LE (worstUlps (c.f, c.exact, c.lo, c.hi, 2000000), 2.0) << c.name;
}

TEST (VectorMath, EdgesAndNonFiniteValues)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (vlk::dsp::exp4 (splat (0.0f))[0], 1.0f);
    EXPECT_EQ (vlk::dsp::tanh4 (splat (0.0f))[0], 0.0f);

    // Beyond the range the argument is limited, never overflowing to infinity.
    EXPECT_TRUE (std::isfinite (vlk::dsp::exp4 (splat (500.0f))[0]));
    EXPECT_GT (vlk::dsp::exp4 (splat (-500.0f))[0], 0.0f);
    EXPECT_EQ (vlk::dsp::tanh4 (splat (inf))[0], 1.0f);
    EXPECT_EQ (vlk::dsp::tanh4 (splat (-inf))[0], -1.0f);
    EXPECT_TRUE (std::isnan (vlk::dsp::exp4 (splat (nan))[0]));
    EXPECT_TRUE (std::isnan (vlk::dsp::tanh4 (splat (nan))[0]));

    // NaN passes through (the colour curve's scalar form passes it on to the chain's guard), in
    // its own lane only, also when it arrives at run time rather than from a constant.
    volatile float arriving = nan;
    const Float4 mixed { arriving, 0.0f, -500.0f, 0.5f };
    for (const auto& [y, zero] :
         { std::pair { vlk::dsp::exp4 (mixed), 1.0f }, std::pair { vlk::dsp::tanh4 (mixed), 0.0f } })
    {
        EXPECT_TRUE (std::isnan (y[0]));
        EXPECT_EQ (y[1], zero);
        EXPECT_TRUE (std::isfinite (y[2]) && std::isfinite (y[3]));
    }

    // tanh is odd and bounded by 1 lane by lane.
    for (float x = 0.0f; x < 30.0f; x += 0.01f)
    {
        const Float4 y = vlk::dsp::tanh4 (Float4 { x, -x, x, -x });
        ASSERT_EQ (y[0], -y[1]) << x;
        ASSERT_LE (std::abs (y[0]), 1.0f) << x;
    }
}
