#pragma once

#include <cstddef>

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

// Makes the transform library's planner safe to call from several threads; idempotent.
// Called by every set-up, and early by owners of set-ups so that planning done by other
// code in the process (JUCE's FFT) is covered before any analysis thread starts.
void makePlannerThreadSafe();
} // namespace vlk::platform
