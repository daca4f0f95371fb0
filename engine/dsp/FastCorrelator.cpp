#include "FastCorrelator.h"

#include <algorithm>
#include <new>
#include <utility>

namespace vlk::dsp
{
FastCorrelator::FastCorrelator()
{
    // Trackers are built before any analysis thread starts; turning on the planner's thread
    // safety here covers every later plan in the process, ours and JUCE's.
    platform::makePlannerThreadSafe();
}

FastCorrelator::~FastCorrelator() { release(); }

FastCorrelator::FastCorrelator (FastCorrelator&& other) noexcept
    : setup (std::exchange (other.setup, nullptr)),
      frameSpectrum (std::exchange (other.frameSpectrum, nullptr)),
      windowSpectrum (std::exchange (other.windowSpectrum, nullptr)),
      product (std::exchange (other.product, nullptr)),
      fftSize (std::exchange (other.fftSize, 0))
{
}

FastCorrelator& FastCorrelator::operator= (FastCorrelator&& other) noexcept
{
    if (this != &other)
    {
        release();
        setup = std::exchange (other.setup, nullptr);
        frameSpectrum = std::exchange (other.frameSpectrum, nullptr);
        windowSpectrum = std::exchange (other.windowSpectrum, nullptr);
        product = std::exchange (other.product, nullptr);
        fftSize = std::exchange (other.fftSize, 0);
    }
    return *this;
}

void FastCorrelator::prepare (int newSize)
{
    if (setup != nullptr && fftSize == newSize)
        return;

    release();
    setup = platform::newTransformSetup (newSize);
    frameSpectrum = platform::alignedMalloc ((size_t) newSize);
    windowSpectrum = platform::alignedMalloc ((size_t) newSize);
    product = platform::alignedMalloc ((size_t) newSize);
    if (setup == nullptr || frameSpectrum == nullptr || windowSpectrum == nullptr || product == nullptr)
    {
        release();
        throw std::bad_alloc();
    }
    fftSize = newSize;
    std::fill (frameSpectrum, frameSpectrum + newSize, 0.0f);
    std::fill (windowSpectrum, windowSpectrum + newSize, 0.0f);
    std::fill (product, product + newSize, 0.0f);
}

void FastCorrelator::release() noexcept
{
    platform::destroyTransformSetup (setup);
    platform::alignedFree (frameSpectrum);
    platform::alignedFree (windowSpectrum);
    platform::alignedFree (product);
    setup = nullptr;
    frameSpectrum = windowSpectrum = product = nullptr;
    fftSize = 0;
}

void FastCorrelator::transformFrame (const float* frame, int length) noexcept
{
    std::copy (frame, frame + length, frameSpectrum);
    std::fill (frameSpectrum + length, frameSpectrum + fftSize, 0.0f);
    platform::transform (*setup, frameSpectrum, frameSpectrum, platform::TransformDirection::forward);
}

void FastCorrelator::transformWindowAndMultiply (const float* frame, int windowLength) noexcept
{
    std::fill (windowSpectrum, windowSpectrum + fftSize, 0.0f);
    windowSpectrum[0] = frame[0];
    for (int i = 1; i < windowLength; ++i)
        windowSpectrum[fftSize - i] = frame[i];
    platform::transform (*setup, windowSpectrum, windowSpectrum, platform::TransformDirection::forward);

    std::fill (product, product + fftSize, 0.0f);
    platform::convolveAccumulate (*setup, frameSpectrum, windowSpectrum, product, 1.0f / (float) fftSize);
}

const float* FastCorrelator::finish() noexcept
{
    platform::transform (*setup, product, product, platform::TransformDirection::backward);
    return product;
}
} // namespace vlk::dsp
