#pragma once

#include <cstddef>
#include <cstring>

// Single-precision real FFTs behind our own names, so the transform library can be swapped.
// Set-ups are made and destroyed on a preparing thread (never the audio thread), serialised
// process-wide; a set-up is then used by one thread at a time, and its transforms and the
// spectrum multiply neither allocate nor lock.
//
// Signals are `size` floats; spectra are spectrumLength() floats in the layer's own order (here
// complex bins 0 .. size/2 as interleaved real and imaginary parts, the DC and Nyquist bins
// with zero imaginary parts). Only the spectrum multiply reads that order.
namespace vlk::platform
{
struct RealTransformSetup;

enum class TransformDirection
{
    forward,
    backward // not normalised: forward then backward multiplies by size
};

// A set-up for real transforms of `size` points, a power of two from 32 up; nullptr for any
// other size or when memory runs out. Plans, so it may take a few milliseconds and a
// process-wide lock.
RealTransformSetup* newTransformSetup (int size);
void destroyTransformSetup (RealTransformSetup* setup);
int transformSize (const RealTransformSetup& setup) noexcept;

// Floats a spectrum takes: at least the size.
int spectrumLength (const RealTransformSetup& setup) noexcept;

// Float storage aligned for the transform's vector code; nullptr when the allocation fails.
float* alignedMalloc (std::size_t count);
void alignedFree (float* block) noexcept;

// Forward: the signal `in` to the spectrum `out`. Backward: the spectrum `in` to the signal
// `out`, and `in` may be overwritten. Distinct buffers from alignedMalloc take the fastest
// route; any others (the same buffer for both, say) are staged through the set-up.
void transform (RealTransformSetup& setup, float* in, float* out, TransformDirection direction) noexcept;

// ab += a * b * scale, bin by bin, on spectra.
void convolveAccumulate (const RealTransformSetup& setup, const float* a, const float* b, float* ab,
                         float scale) noexcept;

// ab = a * b * scale, bin by bin, on spectra: convolveAccumulate onto zeros, bit for bit,
// without clearing ab first.
void convolve (const RealTransformSetup& setup, const float* a, const float* b, float* ab, float scale) noexcept;

// convolve, with side (k) called once for each k in 0 .. sideSteps - 1 while the bins are
// multiplied (any left over after them): independent work, such as a chain of dependent steps,
// whose waits the multiply fills.
template <typename Side>
void convolveAlongside (const RealTransformSetup& setup, const float* a, const float* b, float* ab, float scale,
                        int sideSteps, Side&& side) noexcept;

// Makes the transform library's planner safe to call from several threads; idempotent.
// Called by every set-up, and early by owners of set-ups so that planning done by other
// code in the process (JUCE's FFT) is covered before any analysis thread starts.
void makePlannerThreadSafe();

namespace detail
{
    // The spectrum multiply onto ab (accumulate) or onto zeros, with side steps between its bins.
    template <bool accumulate, typename Side>
    inline void multiplySpectra (int size, const float* a, const float* b, float* ab, float scale, int sideSteps,
                                 Side&& side) noexcept
    {
        // Two bins at a time, each lane with the arithmetic of the one-bin loop below (a
        // difference taken as the sum with the negated product, which rounds the same).
        typedef float Four __attribute__ ((vector_size (16)));
        typedef int FourInts __attribute__ ((vector_size (16)));
        auto load = [] (const float* p)
        {
            Four v;
            std::memcpy (&v, p, sizeof (v));
            return v;
        };
        const int values = size + 2;
        const FourInts negateReal { (int) 0x80000000, 0, (int) 0x80000000, 0 };
        int i = 0, k = 0;
        for (; i + 4 <= values; i += 4)
        {
            const Four x = load (a + i), y = load (b + i);
            const Four real = __builtin_shufflevector (x, x, 0, 0, 2, 2),
                       imag = __builtin_shufflevector (x, x, 1, 1, 3, 3);
            const Four swapped = __builtin_shufflevector (y, y, 1, 0, 3, 2);
            const Four product = real * y + (Four) ((FourInts) (imag * swapped) ^ negateReal);
            // Adding to zeros keeps a negative zero from reaching the output, as accumulating does.
            const Four sum = (accumulate ? load (ab + i) : Four {}) + product * scale;
            std::memcpy (ab + i, &sum, sizeof (sum));
            if (k < sideSteps)
                side (k++);
        }
        for (; i < values; i += 2)
        {
            const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
            const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
            ab[i] = (accumulate ? ab[i] : 0.0f) + re * scale;
            ab[i + 1] = (accumulate ? ab[i + 1] : 0.0f) + im * scale;
        }
        for (; k < sideSteps; ++k)
            side (k);
    }
} // namespace detail

template <typename Side>
void convolveAlongside (const RealTransformSetup& setup, const float* a, const float* b, float* ab, float scale,
                        int sideSteps, Side&& side) noexcept
{
    detail::multiplySpectra<false> (transformSize (setup), a, b, ab, scale, sideSteps, side);
}
} // namespace vlk::platform
