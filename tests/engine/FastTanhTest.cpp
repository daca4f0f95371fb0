// The saturators' tanh against the library's, in double precision.
#include "engine/dsp/FastTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The error is relative, so results near zero are held to the same 1e-6 as results near 1. The
// bound of 1 and the odd symmetry must hold exactly at every step.
TEST (FastTanh, StaysWithinAMillionthOfTanh)
{
    double worst = 0.0;
    for (float x = -20.0f; x <= 20.0f; x += 1.0e-4f)
    {
        const double exact = std::tanh ((double) x);
        const float y = vlk::dsp::fastTanh (x);
        ASSERT_LE (std::abs (y), 1.0f) << x;
        ASSERT_EQ (y, -vlk::dsp::fastTanh (-x)) << x;
        if (exact != 0.0)
            worst = std::max (worst, std::abs ((y - exact) / exact));
    }
    EXPECT_LT (worst, 1e-6);
    EXPECT_EQ (vlk::dsp::fastTanh (0.0f), 0.0f);
    // For so small an argument tanh x rounds to x itself, so the float must come back unchanged.
    EXPECT_EQ (vlk::dsp::fastTanh (1e-30f), 1e-30f);
    EXPECT_EQ (vlk::dsp::fastTanh (std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_TRUE (std::isnan (vlk::dsp::fastTanh (std::numeric_limits<float>::quiet_NaN())));
}
