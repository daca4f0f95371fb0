#pragma once

#include "engine/dsp/Tdf2Section.h"

#include <array>

// Second-order section design for the EQ bands, the side-chain filter and the tone context.
// Stateless and allocation-free: safe on any thread.
namespace qirel
{
enum FilterType : int
{
    bell = 0,
    lowShelf = 1,
    highShelf = 2,
    notch = 3,
    highPass = 4,
    lowPass = 5
};

// Slopes of the cut kinds in dB per octave, by slope index.
inline constexpr std::array<int, 5> slopeDbPerOct { 12, 24, 48, 72, 96 };

// (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2); not normalised: a0 is 1 only for the
// notch and the cut kinds, so callers divide by a0.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
};

// Bell and shelves follow the audio-EQ cookbook (RBJ) with Q used directly in alpha; notch
// and cut kinds are bilinear designs with tangent pre-warping. A cut design returns the
// lowest-Q section of an n-section Butterworth cascade for the slope; `section` is unused.
Biquad sectionCoeffs (FilterType type, double frequency, float gainDb, float q, int slopeIndex, int section,
                      double sampleRate) noexcept;

// One bilinear high-pass (any type but lowPass) or low-pass section with the given Q (not
// limited) at a frequency limited to 10 Hz .. 0.475 x sampleRate; a0 is 1.
Biquad cutSection (FilterType type, double frequency, float q, double sampleRate) noexcept;

// A design divided through by its a0, in single precision, as the stages run it; all five
// coefficients 0 when a0 is 0.
vlk::dsp::SectionCoeffs<float> normalised (const Biquad& design) noexcept;
} // namespace qirel
