#pragma once

#include "dsp/FastCorrelator.h"

#include <cmath>
#include <vector>

namespace vlk::engine
{
// Fundamental frequency of a monophonic voice, one estimate per hop from the newest window:
// the difference function with cumulative mean normalisation (de Cheveigné & Kawahara, "YIN,
// a fundamental frequency estimator for speech and music", JASA 2002), its correlation term
// computed by FFT, with an absolute threshold, an octave guard against the last period and
// parabolic refinement.
// One thread prepares and pushes (the audio thread in the tune stage, an analysis thread in
// profile extraction); nothing is shared between trackers.
class PitchTracker
{
public:
    // Sizes everything for the rate of the pushed samples and resets. With allowSplit, an
    // estimate whose transform is 8192 points or more is spread over three samples of the hop.
    // Allocates only when a size changes.
    void prepare (double sampleRate, bool allowSplit);

    // Adds one sample; true exactly when a new estimate has just been written. Non-finite
    // samples enter as 0.
    bool push (float sample) noexcept
    {
        ring[(size_t) writePos] = std::isfinite (sample) ? sample : 0.0f;
        if (++writePos == ringLength)
            writePos = 0;
        // Most samples only go into the ring.
        if (++sinceHop < hopLength && pendingStep == 0)
            return false;
        return hopStep();
    }

    float f0Hz() const noexcept { return f0; }           // 0 when unvoiced
    float aperiodicity() const noexcept { return aper; } // normalised difference at the chosen lag
    bool voiced() const noexcept { return isVoiced; }

    int hop() const noexcept { return hopLength; }
    int window() const noexcept { return windowLength; }
    int minLag() const noexcept { return shortestLag; }
    int maxLag() const noexcept { return longestLag; }
    int fftSize() const noexcept { return transformLength; }
    bool splitWork() const noexcept { return split; }

    // The current estimate's samples (newest first), its correlation r(tau) and its normalised
    // difference d'(tau) for tau = 0 .. maxLag.
    const std::vector<float>& frame() const noexcept { return frameSamples; }
    const float* correlation() const noexcept { return correlator.correlation(); }
    const std::vector<double>& normalisedDifference() const noexcept { return difference; }

private:
    double rate = 0.0;
    int windowLength = 0;
    int longestLag = 0;
    int shortestLag = 0;
    int hopLength = 0;
    int ringLength = 0;
    int transformLength = 0;
    int writePos = 0;
    int sinceHop = 0;
    bool split = false;
    int splitStep1 = 0;
    int splitStep2 = 0;
    int pendingStep = 0; // 0 idle, 1 window transform pending, 2 final step pending
    double lastPeriod = 0.0;
    float f0 = 0.0f;
    float aper = 1.0f;
    bool isVoiced = false;
    dsp::FastCorrelator correlator;
    std::vector<float> ring;
    std::vector<float> frameSamples;
    std::vector<double> energy;
    std::vector<double> difference;

    // push after the ring: a pending step of a split estimate, or the hop's frame.
    bool hopStep() noexcept;
    // The window's transform and the spectrum multiply, the window's running energy alongside.
    void transformWindowAndEnergy() noexcept;
    void finishFrame() noexcept;
    void setUnvoiced (double at) noexcept;
};
} // namespace vlk::engine
