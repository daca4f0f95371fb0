#pragma once

#include "platform/RealTransform.h"

namespace vlk::dsp
{
// Correlation of a short window against a longer frame by real FFTs:
//   r(tau) = sum over j < W of frame[j] * frame[j + tau],
// read back at index tau for tau up to frame length - W, when size >= W + frame length.
// Prepared and released on the owner's preparing thread; the per-frame steps run on one
// thread (the audio thread or an analysis thread) and neither allocate nor lock.
class FastCorrelator
{
public:
    FastCorrelator();
    ~FastCorrelator();
    FastCorrelator (const FastCorrelator&) = delete;
    FastCorrelator& operator= (const FastCorrelator&) = delete;
    FastCorrelator (FastCorrelator&& other) noexcept;
    FastCorrelator& operator= (FastCorrelator&& other) noexcept;

    // Makes a set-up and zeroed buffers for `fftSize` points, keeping the present ones when the
    // size is unchanged (then nothing is allocated). Throws std::bad_alloc when it cannot.
    void prepare (int fftSize);

    // Destroys the set-up and frees the buffers; safe on an empty correlator.
    void release() noexcept;

    int size() const noexcept { return fftSize; }

    // The frame's spectrum: frame[0 .. length) zero-padded to size, transformed.
    void transformFrame (const float* frame, int frameLength) noexcept;

    // The window's spectrum (frame[0 .. windowLength) reversed circularly, so that the product
    // correlates instead of convolving), multiplied with the frame's spectrum, scaled by 1/size.
    void transformWindowAndMultiply (const float* frame, int windowLength) noexcept;

    // transformWindowAndMultiply with side (k) called for k = 0 .. sideSteps - 1 during the
    // multiply (platform::convolveAlongside).
    template <typename Side>
    void transformWindowAndMultiply (const float* frame, int windowLength, int sideSteps, Side&& side) noexcept
    {
        transformWindow (frame, windowLength);
        platform::convolveAlongside (*setup, frameSpectrum, windowSpectrum, product, 1.0f / (float) fftSize, sideSteps,
                                     side);
    }

    // Transforms the product back (using it up); returns r(tau) at index tau.
    const float* finish() noexcept;

    // The last result of finish().
    const float* correlation() const noexcept { return work; }

private:
    // The window's spectrum, as transformWindowAndMultiply describes it.
    void transformWindow (const float* frame, int windowLength) noexcept;

    platform::RealTransformSetup* setup = nullptr;
    float* frameSpectrum = nullptr;
    float* windowSpectrum = nullptr;
    float* product = nullptr;
    float* work = nullptr; // the backward transform's output: the correlation
    // The forward transforms' inputs, kept apart so that their zero padding stays in place from
    // one frame to the next; the lengths they were last written with (0: all zeros).
    float* frameInput = nullptr;
    float* windowInput = nullptr;
    int frameWritten = 0, windowWritten = 0;
    int fftSize = 0;
    int length = 0; // floats in each buffer: the transform layer's spectrum length
};
} // namespace vlk::dsp
