// The transform layer: its scaling, its spectrum multiply (accumulating or not, with side steps or without) and its
// buffers.
#include "platform/RealTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

TEST (RealTransform, ForwardGivesTheBinsTheMultiplyExpects)
{
    const int n = 64;
    OwnedSetup setup (platform::newTransformSetup (n));
    ASSERT_NE (setup, nullptr);
    const int length = platform::spectrumLength (*setup);
    ASSERT_GE (length, n);

    // The spectrum of 1 + cos(bin 5) + 0.5 sin(bin 9) + 0.25 (-1)^i, multiplied by that of a
    // unit impulse at 0 (all ones), gives it back; shifted by one sample, every bin turns.
    std::vector<float> x ((size_t) length), impulse0 ((size_t) length, 0.0f), impulse1 ((size_t) length, 0.0f);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (1.0 + std::cos (twoPi * 5 * i / n) + 0.5 * std::sin (twoPi * 9 * i / n) +
                                 0.25 * (i % 2 == 0 ? 1.0 : -1.0));
    const auto original = x;
    impulse0[0] = 1.0f;
    impulse1[1] = 1.0f;
    platform::transform (*setup, x.data(), x.data(), platform::TransformDirection::forward);
    platform::transform (*setup, impulse0.data(), impulse0.data(), platform::TransformDirection::forward);
    platform::transform (*setup, impulse1.data(), impulse1.data(), platform::TransformDirection::forward);

    for (const auto* h : { &impulse0, &impulse1 })
    {
        std::vector<float> y ((size_t) length, 0.0f);
        platform::convolveAccumulate (*setup, x.data(), h->data(), y.data(), 1.0f / n);
        platform::transform (*setup, y.data(), y.data(), platform::TransformDirection::backward);
        const int shift = h == &impulse0 ? 0 : 1;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (y[(size_t) i], original[(size_t) ((i - shift + n) % n)], 1e-5)
                << "shift " << shift << ", sample " << i;
    }
}

TEST (RealTransform, BackwardOfForwardScalesBySize)
{
    for (int n : { 32, 2048, 8192 })
        for (int offset : { 0, 1 })
        {
            OwnedSetup setup (platform::newTransformSetup (n));
            ASSERT_NE (setup, nullptr);
            // One float past an aligned block is never aligned for the vector code.
            float* block = platform::alignedMalloc ((size_t) platform::spectrumLength (*setup) + 1);
            float* x = block + offset;
            std::vector<float> original ((size_t) n);
            for (int i = 0; i < n; ++i)
                original[(size_t) i] = x[i] = (float) std::sin (0.37 * i) * (float) (i % 7);

            // Distinct aligned buffers, or the same unaligned one for both sides.
            float* spectrum = offset == 0 ? platform::alignedMalloc ((size_t) platform::spectrumLength (*setup)) : x;
            platform::transform (*setup, x, spectrum, platform::TransformDirection::forward);
            platform::transform (*setup, spectrum, x, platform::TransformDirection::backward);
            if (spectrum != x)
                platform::alignedFree (spectrum);
            double worst = 0.0;
            for (int i = 0; i < n; ++i)
                worst = std::max (worst, std::abs (x[i] / (double) n - original[(size_t) i]));
            EXPECT_LT (worst, 1e-5) << n << " points, offset " << offset;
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
    ASSERT_NE (setup, nullptr);
    const auto length = (size_t) platform::spectrumLength (*setup);
    float* a = platform::alignedMalloc (length);
    float* b = platform::alignedMalloc (length);
    float* ab = platform::alignedMalloc (length);
    std::vector<float> ta ((size_t) n), tb ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        ta[(size_t) i] = a[i] = (float) std::cos (0.3 * i * i);
        tb[(size_t) i] = b[i] = i < 5 ? (float) (i + 1) : 0.0f;
    }
    std::fill (ab, ab + length, 0.0f);
    platform::transform (*setup, a, a, platform::TransformDirection::forward);
    platform::transform (*setup, b, b, platform::TransformDirection::forward);
    platform::convolveAccumulate (*setup, a, b, ab, 1.0f / n);
    platform::convolveAccumulate (*setup, a, b, ab, 1.0f / n);
    platform::transform (*setup, ab, ab, platform::TransformDirection::backward);

    for (int t = 0; t < n; ++t)
    {
        double direct = 0.0;
        for (int m = 0; m < n; ++m)
            direct += (double) tb[(size_t) m] * ta[(size_t) ((t - m + n) % n)];
        EXPECT_NEAR (ab[t], 2.0 * direct, 1e-4) << "lag " << t;
    }
    platform::alignedFree (a);
    platform::alignedFree (b);
    platform::alignedFree (ab);
}
TEST (RealTransform, ConvolveWithOrWithoutSideStepsIsTheAccumulateOntoZerosBitForBit)
{
    const int n = 32;
    OwnedSetup setup (platform::newTransformSetup (n));
    ASSERT_NE (setup, nullptr);
    const auto length = (size_t) platform::spectrumLength (*setup);
    // Spectra with zeros of both signs among the bins (their products are zeros of either sign),
    // through the two-bin lanes and the last bins alike; ab holds garbage that must not leak.
    std::vector<float> a (length), b (length), onZeros (length, 0.0f), direct (length, 12345.0f);
    for (size_t i = 0; i < length; ++i)
    {
        a[i] = i % 5 == 0 ? -0.0f : i % 7 == 0 ? 0.0f : (float) std::sin (0.7 * (double) i);
        b[i] = i % 3 == 0 ? -0.0f : (float) std::cos (1.3 * (double) i) - 0.5f;
    }
    // Bins whose product is exactly -0 in its real part: one in the lanes, the last one after.
    for (size_t bin : { (size_t) 1, length / 2 - 1 })
    {
        a[2 * bin] = -0.0f;
        a[2 * bin + 1] = 0.0f;
        b[2 * bin] = b[2 * bin + 1] = 1.0f;
    }
    platform::convolveAccumulate (*setup, a.data(), b.data(), onZeros.data(), 1.0f / n);
    platform::convolve (*setup, a.data(), b.data(), direct.data(), 1.0f / n);
    for (size_t i = 0; i < length; ++i)
        EXPECT_EQ (std::signbit (direct[i]), std::signbit (onZeros[i])) << "value " << i;
    EXPECT_EQ (0, std::memcmp (direct.data(), onZeros.data(), sizeof (float) * length));

    // With side steps, fewer or more than the multiply's bins: the same product, and every
    // step taken once, in order.
    for (const int steps : { 0, 7, (int) length / 4, 3 * (int) length })
    {
        std::vector<float> alongside (length, 12345.0f);
        std::vector<int> taken;
        platform::convolveAlongside (*setup, a.data(), b.data(), alongside.data(), 1.0f / n, steps,
                                     [&taken] (int k) { taken.push_back (k); });
        EXPECT_EQ (0, std::memcmp (alongside.data(), onZeros.data(), sizeof (float) * length)) << steps << " steps";
        ASSERT_EQ (taken.size(), (size_t) steps);
        for (int k = 0; k < steps; ++k)
            EXPECT_EQ (taken[(size_t) k], k) << steps << " steps";
    }
}
} // namespace vlk::test
