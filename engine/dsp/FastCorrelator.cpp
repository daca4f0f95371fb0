/*
 * Correlates a window with a frame by multiplying their spectra and transforming the product back.
 * The frame's spectrum must be ready before the window step multiplies by it, and finish then
 * turns that product into the result. All of these steps need a successful prepare first, since
 * they use the set-up and buffers without checking them. The two input buffers carry their zero
 * padding from call to call, with a record of how much was last written.
 */
#include "FastCorrelator.h"

#include <algorithm>
#include <initializer_list>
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

FastCorrelator::~FastCorrelator()
{
    release();
}

// The members start out null and zero, so the release inside the assignment finds nothing to free.
FastCorrelator::FastCorrelator (FastCorrelator&& other) noexcept
{
    *this = std::move (other);
}

FastCorrelator& FastCorrelator::operator= (FastCorrelator&& other) noexcept
{
    // Without this test a self-move would free the buffers it is about to take.
    if (this != &other)
    {
        release();
        // Each exchange leaves the source empty, so its destructor does not free what now belongs
        // here.
        setup = std::exchange (other.setup, nullptr);
        frameSpectrum = std::exchange (other.frameSpectrum, nullptr);
        windowSpectrum = std::exchange (other.windowSpectrum, nullptr);
        product = std::exchange (other.product, nullptr);
        work = std::exchange (other.work, nullptr);
        frameInput = std::exchange (other.frameInput, nullptr);
        windowInput = std::exchange (other.windowInput, nullptr);
        frameWritten = std::exchange (other.frameWritten, 0);
        windowWritten = std::exchange (other.windowWritten, 0);
        fftSize = std::exchange (other.fftSize, 0);
        length = std::exchange (other.length, 0);
    }
    return *this;
}

void FastCorrelator::prepare (int newSize)
{
    // The inputs' contents and their written lengths stay too, so the padding records remain true.
    if (setup != nullptr && fftSize == newSize)
        return;

    release();
    setup = platform::newTransformSetup (newSize);
    if (setup == nullptr)
        throw std::bad_alloc();
    length = platform::spectrumLength (*setup);
    frameSpectrum = platform::alignedMalloc ((size_t) length);
    windowSpectrum = platform::alignedMalloc ((size_t) length);
    product = platform::alignedMalloc ((size_t) length);
    work = platform::alignedMalloc ((size_t) length);
    frameInput = platform::alignedMalloc ((size_t) length);
    windowInput = platform::alignedMalloc ((size_t) length);
    // If one allocation fails, release frees the others and clears setup, so a later prepare
    // starts afresh.
    if (frameSpectrum == nullptr || windowSpectrum == nullptr || product == nullptr || work == nullptr ||
        frameInput == nullptr || windowInput == nullptr)
    {
        release();
        throw std::bad_alloc();
    }
    fftSize = newSize;
    for (float* buffer : { frameSpectrum, windowSpectrum, product, work, frameInput, windowInput })
        std::fill (buffer, buffer + length, 0.0f);
    // Matches the zero fill above; the two must be reset together.
    frameWritten = windowWritten = 0;
}

void FastCorrelator::release() noexcept
{
    platform::destroyTransformSetup (setup);
    for (float* buffer : { frameSpectrum, windowSpectrum, product, work, frameInput, windowInput })
        platform::alignedFree (buffer);
    setup = nullptr;
    frameSpectrum = windowSpectrum = product = work = frameInput = windowInput = nullptr;
    fftSize = length = frameWritten = windowWritten = 0;
}

void FastCorrelator::transformFrame (const float* frame, int frameLength) noexcept
{
    // Only what a longer frame wrote before needs zeroing again.
    std::copy (frame, frame + frameLength, frameInput);
    // After a frame of 1500 samples, one of 1000 clears indices 1000 to 1499; a longer frame
    // overwrites all the old samples and needs no clearing.
    if (frameWritten > frameLength)
        std::fill (frameInput + frameLength, frameInput + frameWritten, 0.0f);
    frameWritten = frameLength;
    platform::transform (*setup, frameInput, frameSpectrum, platform::TransformDirection::forward);
}

void FastCorrelator::transformWindowAndMultiply (const float* frame, int windowLength) noexcept
{
    transformWindow (frame, windowLength);
    // The scale makes up for the gain of a forward and backward transform, so finish needs no pass
    // of its own.
    platform::convolve (*setup, frameSpectrum, windowSpectrum, product, 1.0f / (float) fftSize);
}

void FastCorrelator::transformWindow (const float* frame, int windowLength) noexcept
{
    // Sample 0 stays in place and sample i goes to fftSize - i: with size 8 and a window of 3,
    // indices 0, 7 and 6 are filled. The window needs at least one sample.
    windowInput[0] = frame[0];
    // The old samples sit below the new ones here. With size 8, going from a window of 5 to one of
    // 3 clears indices 4 and 5.
    if (windowWritten > windowLength)
        std::fill (windowInput + fftSize - windowWritten + 1, windowInput + fftSize - windowLength + 1, 0.0f);
    windowWritten = windowLength;
    for (int i = 1; i < windowLength; ++i)
        windowInput[fftSize - i] = frame[i];
    platform::transform (*setup, windowInput, windowSpectrum, platform::TransformDirection::forward);
}

const float* FastCorrelator::finish() noexcept
{
    // The result stays in work until the next finish, or until the buffers are released.
    platform::transform (*setup, product, work, platform::TransformDirection::backward);
    return work;
}
} // namespace vlk::dsp
