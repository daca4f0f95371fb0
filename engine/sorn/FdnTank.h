#pragma once

#include "Allpass.h"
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
        float decay[6];  // seconds to -60 dB per band, low to high
        float maxSize;   // upper limit of the line-length scale
        float diffusion; // allpass gain law
        float modRate;   // multiplier of the row's modulation rate
        float modDepth;  // multiplier of the row's modulation depth
        float hold;
        float spread; // output weighting of the lines and input blend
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
    // quick solution needed its peak limit are refined later, one per update. With a solve
    // budget, each call runs at most that much solver work; a line whose solve is unfinished
    // keeps gliding toward its previous solution and counts as pending until it is solved.
    void update (const Control& control, bool defer);

    // Solver work allowed per update, in units of one solver step (about 2 us); 0 (the
    // default) solves everything within the call.
    void setSolveBudget (int unitsPerUpdate) noexcept { solveBudget = unitsPerUpdate; }

    // One stereo sample: the reference form of process.
    void processSample (float inL, float inR, float& outL, float& outR) noexcept;

    // processSample over n samples, with the same output bit for bit. The work runs in
    // stretches of up to kRun samples: every line read of a stretch lies before it (the lines
    // are far longer), so the reads, the mixing and the feedback each run as one pass.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    // Finishes every solve and refinement at once, then sets the losses to their solutions
    // without a glide.
    void snapLosses();

    // Solves ahead, into the tank's solve memory, the losses that setSpace (row) followed by
    // update (control, false) will need, spending at most `budget` units, so that a room
    // change can spread its solving over the blocks of its fade-out. Returns how many lines
    // are still unsolved. The tank's sound is unchanged.
    int presolve (int row, const Control& control, int budget);

    bool isGliding() const noexcept { return gliding; }
    bool isLengthFading() const noexcept { return lengthFading; }
    bool hasPendingLine() const noexcept;

    const Vector& appliedLosses (int line) const noexcept { return losses[(size_t) line].applied; }

private:
    using Lanes = std::array<float, kLines>;

    // The eight cascades' sections run side by side, one line per lane, with the arithmetic
    // of ShelfCascade::process, so the compiler can process the lines in vector registers.
    struct CascadeBank
    {
        float b0[5][kLines], b1[5][kLines], b2[5][kLines], a1[5][kLines], a2[5][kLines];
        float s1[5][kLines], s2[5][kLines];
        float gain[kLines];

        void load (int line, const ShelfCascade<6>& cascade) noexcept;
        void process (float* x) noexcept;
        // process for n samples of all lines ([sample][line]) in place, each output flushed
        // as the lines are fed (vlk::dsp::flushed); the states stay in registers throughout.
        void processRun (Lanes* x, int n) noexcept;
        void clear() noexcept;
        void flushTinyStates() noexcept;
    };

    struct Losses
    {
        Vector current {}, solution {}, applied {}, deferred {};
        bool pending = false;
    };

    // A loss solve in progress for one line.
    struct Job
    {
        ShelfCascade<6>::Solve solve;
        bool active = false;
        bool quick = false;          // a deferred quick solve: the line is pending when limited
        bool refinesPending = false; // the refinement of a pending line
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

    using Whole = std::array<int, kLines>;

    static constexpr int kRun = 64;

    // The working memory of one stretch of process: per sample the lines side by side
    // ([sample][line]), or per line the samples side by side ([line][sample]).
    struct Run
    {
        float blendL[kRun], blendR[kRun]; // the input after diffusion and blend
        Lanes mod[kRun], frac[kRun], fade[kRun];
        Whole back[kRun];
        bool anyFade[kRun];
        float line[kLines][kRun];               // the line reads, later what they are fed
        float v[kLines][kRun], z[kLines][kRun]; // the allpasses' reads and writes
        Lanes fed[kRun];                        // what the lines are fed
        float outL[kRun], outR[kRun];
        int reach = 0; // no line read of the stretch reaches further back than this
    };

    static float lengthSamples (float ms, double sampleRate) noexcept;
    float scaleFor (const float* lineBases, const Control& c) const noexcept;
    void lossTargets (float lineBase, int allpassBase, float scale, const Control& c, Vector& p) const noexcept;
    const Solved* recall (int line, const Vector& targets, bool refine) const noexcept;
    void remember (int line, const ShelfCascade<6>::Solve& solve) noexcept;
    void startJob (int line, const Vector& targets, bool refine, bool quick, bool refinesPending) noexcept;
    void finishJob (int line) noexcept;
    void runJobs (int budget) noexcept;
    bool anyJob() const noexcept;
    void applyGuarded (int line);
    static float nextRandom (std::uint32_t& state) noexcept;
    // Moves a ring on by n values written in place from its write index (as pushRun would).
    static void wroteInPlace (kvd::LazyRing& ring, int n) noexcept;
    // The longest stretch starting now whose line reads all lie before it.
    int runLength (int wanted) noexcept;
    void processRun (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;
    // processRun's line reads for lines first .. first + 3 and samples t .. t + 3 where they
    // do not all read one stretch of their rings: line by line, or one by one. clean: every
    // ring holds all that the stretch reads.
    void readApart (int first, int t, bool clean) noexcept;
    // processRun's read positions with no length fading (run.anyFade is left as it is: only
    // length fades read it).
    void controlSteady (int n) noexcept;
    template <bool sine, bool settled, bool inside> void controlSteady (int n) noexcept;
    // The modulation of every line for the next sample (the generators move on).
    void nextModulation (Lanes& m) noexcept;

    double sampleRate = 48000.0;
    SpaceTuning row = spaceTunings[0];

    // lines
    std::array<kvd::LazyRing, kLines> rings, allpassRings;
    Lanes allpassGain {};
    // lengths
    std::array<int, kLines> allpassBase {}; // the allpass lengths, whole samples
    Lanes lineBase {}, lineNow {}, lineTarget {}, lineOld {}, lineFade {};
    float lineFadeStep = 0.0f;
    int lengthFadeCount = 0; // lines whose length crossfade is running
    // random modulation
    std::array<std::uint32_t, kLines> rng {};
    std::array<int, kLines> period {}, countdown {};
    Lanes coefficient {}, value {}, target {};
    // sine modulation
    Lanes phase {}, increment {};
    // loss filters and their solutions
    std::array<ShelfCascade<6>, kLines> cascades;
    std::array<Losses, kLines> losses;
    CascadeBank bank {};

    int rotation = 0;
    bool gliding = false;
    bool lengthFading = false;
    bool cacheValid = false;
    float cachedDecay[6] {};
    float cachedScale = 0.0f;

    std::array<Allpass, 2> diffusers;
    float inputBlend = 0.0f;
    Lanes outputGain {};
    float depthBase = 0.0f;
    float depth = 0.0f;

    std::array<Job, kLines> jobs {};
    int solveBudget = 0;
    ShelfCascade<6>::Solve ahead; // presolve's solve in progress
    int aheadLine = -1;
    std::array<std::array<Solved, kMemory>, kLines> memory {};
    std::uint32_t memoryClock = 0;
    int flushCountdown = 256;
    Run run {};
};
} // namespace sorn::dsp
