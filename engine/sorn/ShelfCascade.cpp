/*
 * Fits five low shelves and a broadband gain to six band levels and holds the peak of the combined
 * response under a negative limit. prepare must run first, because the designs and response checks
 * read the sines and cosines it tabulates for the sample rate. A solve works on its own Solve
 * record: beginSolve makes a guess, then continueSolve runs updateStep several times and checks
 * the result with peakResponseDb. The running filter changes only when applySolution turns the
 * fitted decibel values into coefficients.
 */
#include "ShelfCascade.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace sorn::dsp
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586476925;
    constexpr std::array<double, 5> kCornersHz { 150.0, 400.0, 1000.0, 2500.0, 6000.0 };

    // Levels closer than this to 0 dB leave a section as a plain wire.
    constexpr float kFlatDb = 1e-4f;
    // Half the finite-difference span of the Jacobian, dB.
    constexpr float kProbeDb = 0.25f;
    // Added to the diagonal of the normal matrix in updateStep. It keeps that matrix invertible
    // when two shelves act almost alike on the bands, at the price of slightly shorter steps.
    constexpr float kDamping = 0.02f;
    constexpr float kDoneDb = 0.05f;
    // Limits the change of each unknown per step, so a 20 dB correction takes at least four steps.
    constexpr float kMaxStepDb = 6.0f;
} // namespace

// The centres come to about 63, 245, 632, 1581, 3873 and 14220 Hz.
const std::array<float, 6>& ShelfCascade<6>::bandCentresHz() noexcept
{
    // Geometric means of neighbouring corners, and the outer bands 2.37 times beyond the
    // outer corners; computed in single precision, as they are stored.
    static const std::array<float, 6> centres { 150.0f / 2.37f,
                                                std::sqrt (150.0f * 400.0f),
                                                std::sqrt (400.0f * 1000.0f),
                                                std::sqrt (1000.0f * 2500.0f),
                                                std::sqrt (2500.0f * 6000.0f),
                                                6000.0f * 2.37f };
    return centres;
}

void ShelfCascade<6>::prepare (double sampleRate)
{
    for (int k = 0; k < kShelves; ++k)
    {
        // The limit keeps w below pi, where the sine is positive; a negative sine would make
        // design's alpha negative and the section unstable. At a rate of 8000 Hz the 6000 Hz
        // corner moves to 3600 Hz.
        const double w = kTwoPi * std::min (kCornersHz[(size_t) k], 0.45 * sampleRate) / sampleRate;
        shelfCos[(size_t) k] = (float) std::cos (w);
        shelfSin[(size_t) k] = (float) std::sin (w);
    }

    const auto& centres = bandCentresHz();
    for (int i = 0; i < kBands; ++i)
    {
        const double w = kTwoPi * std::min ((double) centres[(size_t) i], 0.47 * sampleRate) / sampleRate;
        bandCos[(size_t) i] = (float) std::cos (w);
        // The doubled angles serve the two-sample-delay terms in magnitudeSquared.
        bandCos2[(size_t) i] = (float) std::cos (2.0 * w);
        bandSin[(size_t) i] = (float) std::sin (w);
        bandSin2[(size_t) i] = (float) std::sin (2.0 * w);
    }

    // The grid is logarithmic with both ends included: at 48 kHz it runs from 20 to 20000 Hz, each
    // point about 1.16 times the one before.
    const double fmax = std::min (0.45 * sampleRate, 20000.0);
    for (int i = 0; i < kGridSize; ++i)
    {
        const double f = 20.0 * std::pow (fmax / 20.0, (double) i / (kGridSize - 1));
        const double w = kTwoPi * f / sampleRate;
        gridCos[(size_t) i] = (float) std::cos (w);
        gridCos2[(size_t) i] = (float) std::cos (2.0 * w);
        gridSin[(size_t) i] = (float) std::sin (w);
        gridSin2[(size_t) i] = (float) std::sin (2.0 * w);
    }

    // This discards an earlier solution, so applySolution has to be called again after a change of
    // rate.
    sections.fill (Section {});
    clearState();
    gain = 1.0f;
}

// Low shelf of the audio EQ cookbook (R. Bristow-Johnson) with shelf slope 1.
ShelfCascade<6>::Section ShelfCascade<6>::design (int corner, float gainDb) const noexcept
{
    if (std::abs (gainDb) < kFlatDb)
        return {};

    // This is the square root of the linear gain, hence 40 rather than 20. For -12 dB it is about
    // 0.501, and the section's gain at 0 Hz is its square, 0.251.
    const float a = std::pow (10.0f, gainDb / 40.0f);
    const float cw = shelfCos[(size_t) corner];
    const float alpha = shelfSin[(size_t) corner] / 2.0f * std::sqrt (2.0f);
    const float twoRootAAlpha = 2.0f * std::sqrt (a) * alpha;

    const float a0 = (a + 1.0f) + (a - 1.0f) * cw + twoRootAAlpha;
    Section s;
    s.b0 = a * ((a + 1.0f) - (a - 1.0f) * cw + twoRootAAlpha) / a0;
    s.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * cw) / a0;
    s.b2 = a * ((a + 1.0f) - (a - 1.0f) * cw - twoRootAAlpha) / a0;
    s.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * cw) / a0;
    s.a2 = ((a + 1.0f) + (a - 1.0f) * cw - twoRootAAlpha) / a0;
    return s;
}

// Evaluates numerator and denominator on the unit circle as real and imaginary parts. The sines
// are added although a delay gives them a minus sign, since squaring removes it. The denominator
// starts from 1 because design has divided by a0.
float ShelfCascade<6>::magnitudeSquared (const Section& c, const Trig& w) noexcept
{
    const float nr = c.b0 + c.b1 * w.c + c.b2 * w.c2;
    const float ni = c.b1 * w.s + c.b2 * w.s2;
    const float dr = 1.0f + c.a1 * w.c + c.a2 * w.c2;
    const float di = c.a1 * w.s + c.a2 * w.s2;
    return (nr * nr + ni * ni) / std::max (dr * dr + di * di, 1e-24f);
}

// The factor is 10 because the magnitude is already squared; the floor turns a zero response into
// -240 dB instead of minus infinity.
float ShelfCascade<6>::levelDb (const Section& c, const Trig& w) noexcept
{
    return 10.0f * std::log10 (std::max (magnitudeSquared (c, w), 1e-24f));
}

// Works in decibels, where sections in series add up. It measures the error of each band at the
// present q, builds the Jacobian there and solves the damped normal equations for the change. When
// the error is small enough it returns before touching q.
bool ShelfCascade<6>::updateStep (const Vector& p, Vector& q, float shelfBound, float lowBound,
                                  float highBound) const noexcept
{
    std::array<Section, kShelves> at;
    for (int k = 0; k < kShelves; ++k)
        at[(size_t) k] = design (k, q[(size_t) k]);

    Vector r {};
    float worst = 0.0f;
    for (int i = 0; i < kBands; ++i)
    {
        const Trig w = bandTrig (i);
        float response = q[5];
        for (const auto& s : at)
            response += levelDb (s, w);
        r[(size_t) i] = p[(size_t) i] - response;
        worst = std::max (worst, std::abs (r[(size_t) i]));
    }
    if (worst < kDoneDb)
        return false;

    Matrix jac {};
    for (int k = 0; k < kShelves; ++k)
    {
        const Section up = design (k, q[(size_t) k] + kProbeDb);
        const Section down = design (k, q[(size_t) k] - kProbeDb);
        for (int i = 0; i < kBands; ++i)
        {
            const Trig w = bandTrig (i);
            // The other sections cancel in the difference, so only shelf k is designed again. The
            // 2 is one over the probe span of 0.5 dB and must follow kProbeDb: levels 0.4 dB apart
            // give a slope of 0.8.
            jac[(size_t) i][(size_t) k] = 2.0f * (levelDb (up, w) - levelDb (down, w));
        }
    }
    for (int i = 0; i < kBands; ++i)
        jac[(size_t) i][5] = 1.0f;

    Matrix normal {};
    Vector rhs {};
    for (int a = 0; a < kBands; ++a)
    {
        for (int b = 0; b < kBands; ++b)
        {
            float sum = 0.0f;
            for (int i = 0; i < kBands; ++i)
                sum += jac[(size_t) i][(size_t) a] * jac[(size_t) i][(size_t) b];
            normal[(size_t) a][(size_t) b] = sum + (a == b ? kDamping : 0.0f);
        }
        float sum = 0.0f;
        for (int i = 0; i < kBands; ++i)
            sum += jac[(size_t) i][(size_t) a] * r[(size_t) i];
        rhs[(size_t) a] = sum;
    }

    Matrix inverse;
    invert (normal, inverse);
    for (int k = 0; k < kBands; ++k)
    {
        float delta = 0.0f;
        for (int j = 0; j < kBands; ++j)
            delta += inverse[(size_t) k][(size_t) j] * rhs[(size_t) j];
        // Each unknown is clamped by itself, so a large step can change direction as well as
        // length.
        q[(size_t) k] += std::clamp (delta, -kMaxStepDb, kMaxStepDb);
    }
    for (int k = 0; k < kShelves; ++k)
        q[(size_t) k] = std::clamp (q[(size_t) k], -shelfBound, shelfBound);
    q[5] = std::clamp (q[5], lowBound, highBound);
    return true;
}

// The budget cannot run out: a solve takes at most 4 + 1 + 20 + 1 = 26 units. q is written only at
// the end, so it may be the same object as p.
bool ShelfCascade<6>::solveDb (const Vector& p, Vector& q, bool refine) const
{
    Solve solve;
    beginSolve (solve, p, refine);
    continueSolve (solve, std::numeric_limits<int>::max());
    q = solve.q;
    return solve.result;
}

void ShelfCascade<6>::beginSolve (Solve& s, const Vector& p, bool refine) const noexcept
{
    s.targets = p;
    s.refine = refine;
    s.result = false;
    s.pass = 0;
    s.steps = 0;

    // Each shelf takes the step between its neighbouring bands; exact for equal targets.
    for (int k = 0; k < kShelves; ++k)
        s.q[(std::size_t) k] = std::clamp (p[(std::size_t) k] - p[(std::size_t) k + 1], -24.0f, 24.0f);
    // Well above the corners the shelves approach 0 dB, which leaves the top band to the broadband
    // gain. Targets of -1, -2, -3, -4, -6, -10 give shelves of 1, 1, 1, 2, 4 and a gain of -10;
    // the sum for the lowest band is -1 again.
    s.q[5] = std::clamp (p[5], -60.0f, 24.0f);

    // The loop gain stays below 0 dB everywhere by at least a third of the smallest band loss.
    const float largest = *std::max_element (p.begin(), p.end());
    // Targets between -3 and -12 dB give a limit of -1 dB. If a target is zero or positive, the
    // limit is -0.001 dB, still a loss.
    s.limit = std::max (std::min (largest / 3.0f, -0.001f), -1000.0f);
}

// Each pass is a run of update steps followed by one peak check, which either ends the solve or
// opens the refinement. All progress is kept in s, so a call resumes where the last one stopped; a
// finished solve or a budget of zero returns 0.
int ShelfCascade<6>::continueSolve (Solve& s, int budget) const noexcept
{
    constexpr int kFirstSteps = 4, kRefineSteps = 20;
    int used = 0;
    while (used < budget && ! s.finished())
    {
        const bool first = s.pass == 0;
        if (s.steps < (first ? kFirstSteps : kRefineSteps))
        {
            ++used;
            const bool stepped = first ? updateStep (s.targets, s.q, 30.0f, -30.0f, 30.0f)
                                       : updateStep (s.targets, s.q, 48.0f, -90.0f, 30.0f);
            // kRefineSteps is no less than either pass's step limit, so it ends both.
            s.steps = stepped ? s.steps + 1 : kRefineSteps; // converged: the pass ends
            continue;
        }

        ++used;
        const float peak = peakResponseDb (s.q);
        if (first && peak <= s.limit)
        {
            s.result = false;
            s.pass = 2;
        }
        else if (first && s.refine)
        {
            s.pass = 1;
            // The count must restart, since a converged first pass left it at kRefineSteps and the
            // refinement would be skipped. q stays, so the refinement begins from the first fit.
            s.steps = 0;
        }
        else
        {
            // Lower the broadband gain until the peak equals the limit.
            if (peak > s.limit)
                s.q[5] -= peak - s.limit;
            // One subtraction is enough because q[5] adds directly to the peak: a peak of 0.5
            // against a limit of -1 lowers it by 1.5 dB.
            s.result = true;
            s.pass = 2;
        }
    }
    return used;
}

void ShelfCascade<6>::invert (const Matrix& a, Matrix& out)
{
    Matrix left = a;
    for (int r = 0; r < kBands; ++r)
        for (int c = 0; c < kBands; ++c)
            out[(size_t) r][(size_t) c] = r == c ? 1.0f : 0.0f;

    for (int c = 0; c < kBands; ++c)
    {
        int pivotRow = c;
        for (int r = c + 1; r < kBands; ++r)
            if (std::abs (left[(size_t) r][(size_t) c]) > std::abs (left[(size_t) pivotRow][(size_t) c]))
                pivotRow = r;
        // Both matrices must swap the same rows, or out would no longer match the operations done
        // on left.
        std::swap (left[(size_t) c], left[(size_t) pivotRow]);
        std::swap (out[(size_t) c], out[(size_t) pivotRow]);

        const float pivot = left[(size_t) c][(size_t) c];
        const float scale = std::abs (pivot) <= 1e-12f ? 0.0f : 1.0f / pivot;
        for (int j = 0; j < kBands; ++j)
        {
            left[(size_t) c][(size_t) j] *= scale;
            out[(size_t) c][(size_t) j] *= scale;
        }

        for (int r = 0; r < kBands; ++r)
        {
            if (r == c)
                continue;
            // Read before the inner loop, which overwrites this element when j reaches c.
            const float factor = left[(size_t) r][(size_t) c];
            for (int j = 0; j < kBands; ++j)
            {
                left[(size_t) r][(size_t) j] -= factor * left[(size_t) c][(size_t) j];
                out[(size_t) r][(size_t) j] -= factor * out[(size_t) c][(size_t) j];
            }
        }
    }
}

// Multiplies the squared magnitudes and takes one logarithm at the end, instead of one per section
// and grid point.
float ShelfCascade<6>::peakResponseDb (const Vector& q) const
{
    std::array<Section, kShelves> designed;
    for (int k = 0; k < kShelves; ++k)
        designed[(size_t) k] = design (k, q[(size_t) k]);

    float largest = 0.0f;
    for (int i = 0; i < kGridSize; ++i)
    {
        const Trig w { gridCos[(size_t) i], gridCos2[(size_t) i], gridSin[(size_t) i], gridSin2[(size_t) i] };
        float product = 1.0f;
        for (const auto& s : designed)
            product *= magnitudeSquared (s, w);
        largest = std::max (largest, product);
    }
    return 10.0f * std::log10 (largest) + q[5];
}

void ShelfCascade<6>::applySolution (const Vector& q)
{
    for (int k = 0; k < kShelves; ++k)
        sections[(size_t) k] = design (k, q[(size_t) k]);
    // Divided by 20 because this gain multiplies the samples directly: -6 dB gives about 0.501.
    gain = std::pow (10.0f, q[5] / 20.0f);
}

void ShelfCascade<6>::clearState() noexcept
{
    states.fill ({});
}
} // namespace sorn::dsp
