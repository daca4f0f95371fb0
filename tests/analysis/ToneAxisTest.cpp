// The band rule of the 40-band mel axis at its edges, as the axis and the tone model read it.
#include "analysis/ToneAxis.h"
#include "analysis/ToneModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ToneAxis, BandOfFrequencyAtTheEdges)
{
    const struct
    {
        double hz;
        int band;
    } cases[] { { 59.99, -1 },
                { 60.0, 0 },
                { 121.0, 0 },
                { 121.1, 1 },
                { 14758.0, 38 },
                { 14759.0, 39 },
                { 16000.0, 39 },
                { 16000.01, -1 },
                { -1.0, -1 },
                { std::nan (""), -1 },
                { std::numeric_limits<double>::infinity(), -1 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (vlk::analysis::melBandOf (c.hz), c.band) << c.hz << " Hz";
        EXPECT_EQ (vlk::analysis::ToneModel::melBandOf (c.hz), c.band) << c.hz << " Hz, as the tone model reads it";
    }
}

TEST (ToneAxis, BandsAreEquallyWideOnTheMelScale)
{
    EXPECT_NEAR (vlk::analysis::melOf (60.0), 92.681858131657, 1e-9);
    EXPECT_NEAR (vlk::analysis::melOf (16000.0), 3574.919828790982, 1e-9);

    // Each band's lower edge, one step of 87.0559 mel above the last.
    const double step = (vlk::analysis::melOf (16000.0) - vlk::analysis::melOf (60.0)) / 40.0;
    for (int b = 1; b < 40; ++b)
    {
        const double edgeHz = 700.0 * (std::pow (10.0, (vlk::analysis::melOf (60.0) + b * step) / 2595.0) - 1.0);
        EXPECT_EQ (vlk::analysis::melBandOf (edgeHz * 0.9999), b - 1) << b;
        EXPECT_EQ (vlk::analysis::melBandOf (edgeHz * 1.0001), b) << b;
    }
}
