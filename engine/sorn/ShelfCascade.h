#pragma once

#include "engine/dsp/Tdf2Section.h"

#include <array>
#include <cstddef>

namespace sorn::dsp
{
template <int Bands> class ShelfCascade;

// The per-band loss filter of one reverb line: five low shelves in series (corners 150, 400,
// 1000, 2500 and 6000 Hz) and a broadband gain. The owner states the loss in dB per pass in
// six bands; solveDb fits the five shelf gains and the broadband gain to those targets by
// damped Gauss-Newton steps and keeps the response's peak below a limit, so that a feedback
// loop through the filter always decays. Owned by the reverb tank on the audio thread; the
// solver and the peak check are const and allocation-free.
template <> class ShelfCascade<6>
{
public:
    static constexpr int kBands = 6;
    static constexpr int kShelves = 5;
    static constexpr int kGridSize = 48;

    using Vector = std::array<float, kBands>;
    using Matrix = std::array<std::array<float, kBands>, kBands>;

    using Section = vlk::dsp::SectionCoeffs<float>;

    // Computes the corner, band and check-grid tables for the rate, makes every section pass
    // signal unchanged, clears the states and sets the broadband gain to 1.
    void prepare (double sampleRate);

    // Fits `solution` (five shelf gains and the broadband gain, dB) to the six band targets
    // (dB per pass, low to high), starting from a fresh guess: a 4-step pass, and with
    // `refine` up to 20 more steps with wider bounds when the first result peaks too high.
    // Returns whether the first pass alone exceeded the peak limit. The filter is unchanged.
    bool solveDb (const Vector& targets, Vector& solution, bool refine) const;

    // The same solve taken in slices, so an owner can spread it over several audio blocks:
    // the slices run exactly the steps solveDb runs, in the same order.
    struct Solve
    {
        Vector targets {}, q {};
        float limit = 0.0f;
        int pass = 2; // 0 first pass, 1 refinement, 2 finished
        int steps = 0;
        bool refine = false, result = false;
        bool finished() const noexcept { return pass == 2; }
    };
    void beginSolve (Solve& solve, const Vector& targets, bool refine) const noexcept;
    // Runs at most `budget` units of the solve (an update step or a peak check each, about
    // 2 us); returns the units used.
    int continueSolve (Solve& solve, int budget) const noexcept;

    // Gauss-Jordan inverse with partial pivoting; a pivot of magnitude 1e-12 or less zeroes
    // its row instead of dividing.
    static void invert (const Matrix& a, Matrix& out);

    // Highest level (dB) over the check grid of the response `solution` would give.
    float peakResponseDb (const Vector& solution) const;

    // Designs the sections and the broadband gain from a solution; the states stay.
    void applySolution (const Vector& solution);

    // Zeroes the section states.
    void clearState() noexcept;

    // One sample through the five sections and the gain. (The reverb tank runs its eight
    // cascades side by side with the same arithmetic; see FdnTank.)
    float process (float x) noexcept
    {
        for (std::size_t k = 0; k < kShelves; ++k)
            x = states[k].process (sections[k], x);
        return x * gain;
    }

    const Section& section (int k) const noexcept { return sections[(std::size_t) k]; }
    float broadbandGain() const noexcept { return gain; }

    // Band centres in Hz (before the limit to 0.47 x the rate), low to high.
    static const std::array<float, kBands>& bandCentresHz() noexcept;

private:
    struct Trig
    {
        float c = 1.0f, c2 = 1.0f, s = 0.0f, s2 = 0.0f; // cos w, cos 2w, sin w, sin 2w
    };

    Section design (int corner, float gainDb) const noexcept;
    static float magnitudeSquared (const Section& c, const Trig& w) noexcept;
    static float levelDb (const Section& c, const Trig& w) noexcept;
    // One damped Gauss-Newton step toward the targets; false when the residual is already
    // below 0.05 dB in every band (the pass ends).
    bool updateStep (const Vector& targets, Vector& q, float shelfBound, float lowBound,
                     float highBound) const noexcept;
    Trig bandTrig (int band) const noexcept
    {
        return { bandCos[(std::size_t) band], bandCos2[(std::size_t) band], bandSin[(std::size_t) band],
                 bandSin2[(std::size_t) band] };
    }

    std::array<float, kGridSize> gridCos {}, gridCos2 {}, gridSin {}, gridSin2 {};
    std::array<Section, kShelves> sections {};
    std::array<vlk::dsp::SectionState<float>, kShelves> states {};
    std::array<float, kShelves> shelfCos {}, shelfSin {};
    float gain = 1.0f;
    std::array<float, kBands> bandCos {}, bandCos2 {}, bandSin {}, bandSin2 {};
};
} // namespace sorn::dsp
