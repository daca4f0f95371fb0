// The four-lane exp, exp2, log2 and tanh against the exact values (in double precision),
// measured in units in the last place of the float result, over their ranges and at their edges.
#include "engine/dsp/VectorMath.h"
#include "engine/dsp/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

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

TEST (VectorMath, StaysWithinAFewUnitsInTheLastPlace)
{
    struct Case
    {
        const char* name;
        std::function<Float4 (Float4)> f;
        std::function<double (double)> exact;
        float lo, hi;
        double maxUlps;
    };
    const Case cases[] {
        { "exp2", vlk::dsp::exp2_4, [] (double x) { return std::exp2 (x); }, -126.0f, 127.0f, 2.0 },
        { "exp2 near 0", vlk::dsp::exp2_4, [] (double x) { return std::exp2 (x); }, -2.0f, 2.0f, 2.0 },
        { "exp", vlk::dsp::exp4, [] (double x) { return std::exp (x); }, -87.0f, 88.0f, 2.0 },
        { "exp near 0", vlk::dsp::exp4, [] (double x) { return std::exp (x); }, -2.0f, 2.0f, 2.0 },
        { "log2", vlk::dsp::log2_4, [] (double x) { return std::log2 (x); }, 1e-30f, 4.0f, 3.0 },
        { "log2 near 1", vlk::dsp::log2_4, [] (double x) { return std::log2 (x); }, 0.5f, 2.0f, 3.0 },
        { "log2 wide", vlk::dsp::log2_4, [] (double x) { return std::log2 (x); }, 1.0f, 1e30f, 3.0 },
        { "tanh", vlk::dsp::tanh4, [] (double x) { return std::tanh (x); }, -12.0f, 12.0f, 2.0 },
        { "tanh near 0", vlk::dsp::tanh4, [] (double x) { return std::tanh (x); }, -1.0f, 1.0f, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_LE (worstUlps (c.f, c.exact, c.lo, c.hi, 2000000), c.maxUlps) << c.name;

    // log2 close to 1, where the result is small and a relative error shows.
    EXPECT_LE (worstUlps (
                   vlk::dsp::log2_4, [] (double x) { return std::log2 (x); }, 0.999f, 1.001f, 200000),
               3.0);
}

// Both forms cancel in 1 - 2 / (e^2x + 1) just above 0.125, so a unit of exp's last place there
// is a few of the result's: the scalar form's own tolerance bounds their difference.
TEST (VectorMath, FastTanhFollowsTheScalarFormWithinItsTolerance)
{
    float worst = 0.0f;
    for (float x = -20.0f; x <= 20.0f; x += 1.0e-4f)
    {
        const float scalar = vlk::dsp::fastTanh (x);
        const float lanes = vlk::dsp::fastTanh4 (splat (x))[0];
        worst = std::max (worst, std::abs (lanes - scalar) / std::max (std::abs (scalar), 1e-30f));
    }
    EXPECT_LE (worst, 2e-6f);
}

TEST (VectorMath, EdgesAndNonFiniteValues)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (vlk::dsp::exp2_4 (splat (0.0f))[0], 1.0f);
    EXPECT_EQ (vlk::dsp::exp4 (splat (0.0f))[0], 1.0f);
    EXPECT_EQ (vlk::dsp::log2_4 (splat (1.0f))[0], 0.0f);
    EXPECT_EQ (vlk::dsp::log2_4 (splat (1024.0f))[0], 10.0f);
    EXPECT_EQ (vlk::dsp::tanh4 (splat (0.0f))[0], 0.0f);

    // Beyond the ranges the arguments are limited, never overflowing to infinity.
    EXPECT_TRUE (std::isfinite (vlk::dsp::exp2_4 (splat (500.0f))[0]));
    EXPECT_GT (vlk::dsp::exp2_4 (splat (-500.0f))[0], 0.0f);
    EXPECT_TRUE (std::isfinite (vlk::dsp::exp4 (splat (500.0f))[0]));
    EXPECT_EQ (vlk::dsp::tanh4 (splat (inf))[0], 1.0f);
    EXPECT_EQ (vlk::dsp::tanh4 (splat (-inf))[0], -1.0f);
    EXPECT_EQ (vlk::dsp::fastTanh4 (splat (-inf))[0], -1.0f);
    EXPECT_EQ (vlk::dsp::log2_4 (splat (inf))[0], inf);

    for (auto f : { vlk::dsp::exp2_4, vlk::dsp::exp4, vlk::dsp::log2_4, vlk::dsp::tanh4, vlk::dsp::fastTanh4 })
        EXPECT_TRUE (std::isnan (f (splat (nan))[0]));

    // tanh is odd and bounded by 1 lane by lane.
    for (float x = 0.0f; x < 30.0f; x += 0.01f)
    {
        const Float4 y = vlk::dsp::tanh4 (Float4 { x, -x, x, -x });
        ASSERT_EQ (y[0], -y[1]) << x;
        ASSERT_LE (std::abs (y[0]), 1.0f) << x;
    }
}
