// The transform layer: its packed spectrum order, its scaling and the spectrum multiply.
#include "platform/RealTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vlk::test
{
namespace
{
    struct SetupDeleter
    {
        void operator() (platform::RealTransformSetup* s) const { platform::destroyTransformSetup (s); }
    };
    using OwnedSetup = std::unique_ptr<platform::RealTransformSetup, SetupDeleter>;

    constexpr double twoPi = 6.283185307179586;
} // namespace

TEST (RealTransform, PackedOrderHoldsDcNyquistAndBinPairs)
{
    const int n = 64;
    OwnedSetup setup (platform::newTransformSetup (n));
    ASSERT_NE (setup, nullptr);

    // 1 + cos(bin 5) + 0.5 sin(bin 9) + 0.25 (-1)^i: every slot of the packed order is known.
    std::vector<float> x ((size_t) n), y ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (1.0 + std::cos (twoPi * 5 * i / n) + 0.5 * std::sin (twoPi * 9 * i / n)
                                 + 0.25 * (i % 2 == 0 ? 1.0 : -1.0));
    platform::transform (*setup, x.data(), y.data(), platform::TransformDirection::forward);

    std::vector<float> expected ((size_t) n, 0.0f);
    expected[0] = n;             // DC
    expected[1] = 0.25f * n;     // Nyquist
    expected[10] = 0.5f * n;     // bin 5, real part
    expected[19] = -0.25f * n;   // bin 9, imaginary part of a sine
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (y[(size_t) i], expected[(size_t) i], 1e-4) << "slot " << i;
}

TEST (RealTransform, BackwardOfForwardScalesBySizeInPlaceAndOnUnalignedBuffers)
{
    for (int n : { 32, 2048, 8192 })
    {
        OwnedSetup setup (platform::newTransformSetup (n));
        ASSERT_NE (setup, nullptr);
        // One float past an aligned block is never aligned for the vector code.
        float* block = platform::alignedMalloc ((size_t) n + 1);
        float* x = block + 1;
        std::vector<float> original ((size_t) n);
        for (int i = 0; i < n; ++i)
            original[(size_t) i] = x[i] = (float) std::sin (0.37 * i) * (float) (i % 7);

        platform::transform (*setup, x, x, platform::TransformDirection::forward);
        platform::transform (*setup, x, x, platform::TransformDirection::backward);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (x[i] / (double) n - original[(size_t) i]));
        EXPECT_LT (worst, 1e-5) << n << " points";
        platform::alignedFree (block);
    }
}

TEST (RealTransform, RejectsSizesItCannotServe)
{
    EXPECT_EQ (platform::newTransformSetup (16), nullptr);
    EXPECT_EQ (platform::newTransformSetup (1000), nullptr);
    EXPECT_EQ (platform::newTransformSetup (0), nullptr);
}

TEST (RealTransform, SpectrumProductIsCircularConvolution)
{
    const int n = 32;
    OwnedSetup setup (platform::newTransformSetup (n));
    float* a = platform::alignedMalloc (n);
    float* b = platform::alignedMalloc (n);
    float* ab = platform::alignedMalloc (n);
    std::vector<float> ta ((size_t) n), tb ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        ta[(size_t) i] = a[i] = (float) std::cos (0.3 * i * i);
        tb[(size_t) i] = b[i] = i < 5 ? (float) (i + 1) : 0.0f;
        ab[i] = 0.0f;
    }
    platform::transform (*setup, a, a, platform::TransformDirection::forward);
    platform::transform (*setup, b, b, platform::TransformDirection::forward);
    platform::convolveAccumulate (*setup, a, b, ab, 1.0f / n);
    platform::transform (*setup, ab, ab, platform::TransformDirection::backward);

    for (int t = 0; t < n; ++t)
    {
        double direct = 0.0;
        for (int m = 0; m < n; ++m)
            direct += (double) tb[(size_t) m] * ta[(size_t) ((t - m + n) % n)];
        EXPECT_NEAR (ab[t], direct, 1e-4) << "lag " << t;
    }
    platform::alignedFree (a);
    platform::alignedFree (b);
    platform::alignedFree (ab);
}
} // namespace vlk::test
