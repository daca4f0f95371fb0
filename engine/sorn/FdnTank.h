#pragma once

#include "ShelfCascade.h"
#include "SpaceTunings.h"
#include "engine/kvd/LazyRing.h"

#include <array>
#include <cstdint>

namespace sorn::dsp
{
// Late reverb: a feedback delay network of eight modulated lines mixed by an orthonormal
// 8 x 8 Hadamard matrix (J.-M. Jot and A. Chaigne, "Digital delay networks for designing
// artificial reverberators", AES 1991). Each line ends in an allpass and a ShelfCascade that
// sets its loss per pass in six bands, so the decay time can differ per band; the line
// lengths scale with the decay time. Audio thread only; prepare allocates.
class FdnTank
{
public:
    static constexpr int kLines = 8;
    using Vector = ShelfCascade<6>::Vector;

    // What the space stage asks of the tank. hold, jitter and the regeneration fields are
    // carried for the record's layout; the tank is used with them at 0 and ignores them.
    struct Control
    {
        float decay[6];      // seconds to -60 dB per band, low to high
        float maxSize;       // upper limit of the line-length scale
        float diffusion;     // allpass gain law
        float modRate;       // multiplier of the row's modulation rate
        float modDepth;      // multiplier of the row's modulation depth
        float hold;
        float spread;        // output weighting of the lines and input blend
        float jitter;
        std::uint32_t regenOn;
        float regenSettings[3];
        std::int32_t regenMode;
    };
    static_assert (sizeof (Control) == 18 * 4);

    static constexpr std::array<float, kLines> kTapL { 1, -1, -1, 1, 1, -1, -1, 1 };
    static constexpr std::array<float, kLines> kTapR { 1, 1, -1, -1, -1, -1, 1, 1 };

    // Sizes the rings for the rate (allocating only when a size changes) and loads row 0.
    void prepare (double sampleRate);

    // Loads row & 7: lengths, modulation start, then clear. An update must follow.
    void setSpace (int row);

    // Silences every ring and filter state; lengths, gains and losses stay. Constant time.
    void clear() noexcept;

    // Applies a control record. With defer, loss solves take the quick pass and lines whose
    // quick solution needed its peak limit are refined later, one per update.
    void update (const Control& control, bool defer);

    void processSample (float inL, float inR, float& outL, float& outR) noexcept;

    // Refines every pending line, then sets the losses to their solutions without a glide.
    void snapLosses();

    // Solves ahead, into the tank's solve memory, the losses that setSpace (row) followed by
    // update (control, false) would need, at most maxSolves lines per call, so that a room
    // change can spread its solving over the blocks of its fade-out. Returns how many lines
    // are still unsolved. The tank's sound is unchanged.
    int presolve (int row, const Control& control, int maxSolves);

    bool isGliding() const noexcept { return gliding; }
    bool isLengthFading() const noexcept { return lengthFading; }
    bool hasPendingLine() const noexcept;

    float sizeScaleNow() const noexcept { return sizeScale; }
    float lineLength (int line) const noexcept { return lines[(size_t) line].lineNow; }
    const Vector& appliedLosses (int line) const noexcept { return lines[(size_t) line].applied; }
    const ShelfCascade<6>& cascade (int line) const noexcept { return lines[(size_t) line].cascade; }

private:
    struct Line
    {
        kvd::LazyRing ring;
        kvd::LazyRing allpass;
        float allpassGain = 0.0f;

        int allpassBase = 3;
        float allpassNow = 3.0f, allpassTarget = 3.0f;
        float lineBase = 3.0f, lineNow = 3.0f, lineTarget = 3.0f, lineOld = 3.0f, lineFade = 1.0f;

        std::uint32_t rng = 1;
        int period = 1, countdown = 1;
        float coefficient = 0.0f, value = 0.0f, target = 0.0f;
        float phase = 0.0f, increment = 0.0f;

        ShelfCascade<6> cascade;
        Vector current {}, solution {}, applied {}, deferred {};
        bool pending = false;

        float outputGain = 1.0f;
    };

    struct Diffuser
    {
        kvd::DelayBuffer ring;
        int delay = 3;
        float gain = 0.0f;
        float process (float x) noexcept;
    };

    // Remembered solveDb results, so that a room computed ahead, or the same targets asked
    // again, cost nothing. solveDb does not depend on the solution it is handed.
    struct Solved
    {
        Vector targets {}, solution {};
        bool refine = false, result = false, valid = false;
        std::uint32_t used = 0;
    };
    static constexpr int kMemory = 4;

    static float lengthSamples (float ms, double sampleRate) noexcept;
    float scaleFor (const float* lineBases, const Control& c) const noexcept;
    void lossTargets (float lineBase, int allpassBase, float scale, const Control& c, Vector& p) const noexcept;
    const Solved* recall (int line, const Vector& targets, bool refine) const noexcept;
    bool solve (int line, const Vector& targets, Vector& solution, bool refine);
    void applyGuarded (Line& line);
    static float nextRandom (std::uint32_t& state) noexcept;
    void flushTinyStates() noexcept;

    double sampleRate = 48000.0;
    SpaceTuning row = spaceTunings[0];
    Control last {};

    std::array<Line, kLines> lines;
    float lineFadeStep = 0.0f;

    int rotation = 0;
    bool gliding = false;
    bool lengthFading = false;
    bool cacheValid = false;
    float cachedDecay[6] {};
    float cachedScale = 0.0f;
    float sizeScale = 1.0f;

    std::array<Diffuser, 2> diffusers;
    float inputBlend = 0.0f;
    float depthBase = 0.0f;
    float depth = 0.0f;

    std::array<std::array<Solved, kMemory>, kLines> memory {};
    std::uint32_t memoryClock = 0;
    int flushCountdown = 256;
};
} // namespace sorn::dsp
