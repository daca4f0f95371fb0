#include "FdnTank.h"

#include "Lanes4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace sorn::dsp
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // sin (2 pi p) for p in [0, 1), four phases side by side: folded to [-pi/2, pi/2] and a
    // Taylor polynomial to the 9th power (error below 4e-6). Eight of these run per sample;
    // the library's sine costs several times more and cannot run in vector registers.
    inline Float4 sineOfCycle (Float4 p) noexcept
    {
        Float4 x = p - 0.5f; // sin (2 pi p) = -sin (2 pi x), x in [-0.5, 0.5)
        // x > 0.25 becomes 0.5 - x, and x < -0.25 becomes -0.5 - x: the magnitude a becomes
        // 0.5 - a (exact there), the lesser of the two (below 0.25, 0.5 - a rounds to at least
        // 0.25), and x keeps its sign. (x = -0.5 gives -0 for +0: a sine of zero, which the
        // modulation's one use adds to a length.)
        const Int4 bits = (Int4) x;
        const Float4 magnitude = (Float4) (bits & 0x7FFFFFFF);
        x = (Float4) ((Int4) lesserOf (0.5f - magnitude, magnitude) | (bits & (int) 0x80000000));
        const Float4 t = 6.2831853071795865f * x;
        const Float4 t2 = t * t;
        const Float4 s =
            t * (1.0f + t2 * (-1.0f / 6.0f + t2 * (1.0f / 120.0f + t2 * (-1.0f / 5040.0f + t2 * (1.0f / 362880.0f)))));
        return -s;
    }

    // Hermite reads of four neighbouring samples of a line, sample j's oldest neighbour at p + j
    // (the weights of kvd::hermiteWeights, sample j's in lane j).
    inline Float4 readFour (const float* p, const kvd::HermiteWeights<Float4>& w) noexcept
    {
        return w.w0 * load4 (p + 2) + w.w1 * load4 (p + 1) + w.wm1 * load4 (p + 3) + w.w2 * load4 (p);
    }

    // p >= 1 ? p - 1 : p, four phases side by side: a lane below 1 takes p - 0, which is p bit
    // for bit (a NaN included).
    inline Float4 wrapped (Float4 p) noexcept
    {
        return p - (Float4) ((Int4) (p >= 1.0f) & (Int4) splat4 (1.0f));
    }
} // namespace

float FdnTank::lengthSamples (float ms, double sr) noexcept
{
    return (float) oddSamples ((double) ms * 0.001, sr);
}

float FdnTank::nextRandom (std::uint32_t& s) noexcept
{
    // xorshift32 (G. Marsaglia, "Xorshift RNGs", 2003), mapped to -1 .. 1.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float) (s & 0xFFFFFFu) / 8388607.0f - 1.0f;
}

void FdnTank::CascadeBank::load (int line, const ShelfCascade<6>& cascade) noexcept
{
    for (int k = 0; k < 5; ++k)
    {
        const auto& s = cascade.section (k);
        b0[k][line] = s.b0;
        b1[k][line] = s.b1;
        b2[k][line] = s.b2;
        a1[k][line] = s.a1;
        a2[k][line] = s.a2;
    }
    gain[line] = cascade.broadbandGain();
}

void FdnTank::CascadeBank::process (float* io) noexcept
{
    // A local copy: the compiler cannot prove io does not alias the bank's arrays.
    float x[kLines];
    for (int i = 0; i < kLines; ++i)
        x[i] = io[i];
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < kLines; ++i)
        {
            const float in = x[i];
            const float y = b0[k][i] * in + s1[k][i];
            s1[k][i] = b1[k][i] * in - a1[k][i] * y + s2[k][i];
            s2[k][i] = b2[k][i] * in - a2[k][i] * y;
            x[i] = y;
        }
    for (int i = 0; i < kLines; ++i)
        io[i] = x[i] * gain[i];
}

void FdnTank::CascadeBank::processRun (Lanes* x, int n) noexcept
{
    for (int first = 0; first < kLines; first += 4)
    {
        Float4 state1[5], state2[5];
        for (int k = 0; k < 5; ++k)
        {
            state1[k] = load4 (s1[k] + first);
            state2[k] = load4 (s2[k] + first);
        }
        const Float4 g = load4 (gain + first);
        for (int t = 0; t < n; ++t)
        {
            Float4 v = load4 (x[t].data() + first);
            for (int k = 0; k < 5; ++k)
            {
                const Float4 y = load4 (b0[k] + first) * v + state1[k];
                state1[k] = load4 (b1[k] + first) * v - load4 (a1[k] + first) * y + state2[k];
                state2[k] = load4 (b2[k] + first) * v - load4 (a2[k] + first) * y;
                v = y;
            }
            store4 (x[t].data() + first, flushed4 (v * g));
        }
        for (int k = 0; k < 5; ++k)
        {
            store4 (s1[k] + first, state1[k]);
            store4 (s2[k] + first, state2[k]);
        }
    }
}

void FdnTank::CascadeBank::clear() noexcept
{
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < kLines; ++i)
            s1[k][i] = s2[k][i] = 0.0f;
}

void FdnTank::CascadeBank::flushTinyStates() noexcept
{
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < kLines; ++i)
        {
            vlk::dsp::flushTiny (s1[k][i]);
            vlk::dsp::flushTiny (s2[k][i]);
        }
}

void FdnTank::prepare (double newSampleRate)
{
    const bool sameRate = newSampleRate == sampleRate && rings[0].buffer.size > 0;
    sampleRate = newSampleRate;
    lineFadeStep = (float) (1.0 / (0.06 * sampleRate));

    const int lineSize = (int) std::ceil (24.0 * sampleRate / 48000.0) + oddSamples (0.746, sampleRate) + 36;
    const int allpassSize = oddSamples (0.0826, sampleRate) + 20;
    for (int i = 0; i < kLines; ++i)
    {
        rings[i].prepare (lineSize);
        allpassRings[i].prepare (allpassSize);
        // Pass-through; the tables only depend on the rate.
        if (sameRate)
            cascades[i].applySolution ({});
        else
            cascades[i].prepare (sampleRate);
        bank.load (i, cascades[i]);
        losses[i] = {};
    }

    if (! sameRate)
        for (auto& slots : memory)
            for (auto& slot : slots)
                slot.valid = false;
    aheadLine = -1;

    diffusers[0].prepare (oddSamples (0.0095, sampleRate));
    diffusers[1].prepare (oddSamples (0.0137, sampleRate));

    gliding = lengthFading = false;
    setSpace (0); // clears every ring and the bank's states
}

void FdnTank::setSpace (int index)
{
    row = spaceTunings[index & 7];
    for (int i = 0; i < kLines; ++i)
    {
        lineBase[i] = lineNow[i] = lineTarget[i] = lineOld[i] = lengthSamples (row.lineMs[i], sampleRate);
        allpassBase[i] = (int) lengthSamples (row.allpassMs[i], sampleRate);
        lineFade[i] = 1.0f;

        if (row.sineLfo != 0)
        {
            phase[i] = (float) i / 8.0f;
        }
        else
        {
            rng[i] = row.seed + (std::uint32_t) i * 0x68E31DA4u;
            if (rng[i] == 0)
                rng[i] = 0x9E3779B9u;
            value[i] = target[i] = nextRandom (rng[i]);
            const double rate = std::max ((1.0 + 0.13 * i) * row.lfoRate, 0.01);
            countdown[i] = std::max ((int) (sampleRate / rate), 1);
        }
        losses[i].pending = false;
        jobs[i].active = false;
    }
    lengthFadeCount = 0;
    depthBase = (float) (sampleRate / 48000.0) * row.lfoDepth;
    cacheValid = false;
    rotation = 0;
    clear();
}

void FdnTank::clear() noexcept
{
    for (int i = 0; i < kLines; ++i)
    {
        rings[i].clear();
        allpassRings[i].clear();
    }
    bank.clear();
    for (auto& d : diffusers)
        d.ring.clear();
    flushCountdown = 256;
}

float FdnTank::scaleFor (const float* bases, const Control& c) const noexcept
{
    double total = 0.0;
    for (int i = 0; i < kLines; ++i)
        total += bases[i];
    const double meanLine = std::max (total / (8.0 * sampleRate), 0.001);
    const float d2 = std::max (c.decay[2], 0.05f);
    float scale = (float) (d2 / (4.0 * meanLine));
    scale = std::min (scale, c.maxSize);
    return std::max (scale, 0.35f);
}

void FdnTank::lossTargets (float base, int allpass, float scale, const Control& c, Vector& p) const noexcept
{
    // dB per pass for a decay of 60 dB in D seconds over the line and its allpass.
    const double pass = (double) (base * scale) + allpass;
    for (int b = 0; b < 6; ++b)
        p[b] = (float) (-60.0 * pass / (sampleRate * std::max (c.decay[b], 0.05f)));
}

const FdnTank::Solved* FdnTank::recall (int line, const Vector& targets, bool refine) const noexcept
{
    for (const auto& slot : memory[line])
        if (slot.valid && slot.refine == refine && slot.targets == targets)
            return &slot;
    return nullptr;
}

void FdnTank::remember (int line, const ShelfCascade<6>::Solve& solve) noexcept
{
    if (recall (line, solve.targets, solve.refine) != nullptr)
        return;
    auto& slots = memory[line];
    auto* oldest = &slots[0];
    for (auto& slot : slots)
    {
        if (! slot.valid)
        {
            oldest = &slot;
            break;
        }
        if (slot.used < oldest->used)
            oldest = &slot;
    }
    *oldest = { solve.targets, solve.q, solve.refine, solve.result, true, ++memoryClock };
}

void FdnTank::startJob (int line, const Vector& targets, bool refine, bool quick, bool refinesPending) noexcept
{
    auto& job = jobs[line];
    job.quick = quick;
    job.refinesPending = refinesPending;
    if (const auto* hit = recall (line, targets, refine))
    {
        job.solve.targets = targets;
        job.solve.refine = refine;
        job.solve.q = hit->solution;
        job.solve.result = hit->result;
        job.solve.pass = 2;
        finishJob (line);
        return;
    }
    cascades[line].beginSolve (job.solve, targets, refine);
    job.active = true;
}

void FdnTank::finishJob (int line) noexcept
{
    auto& job = jobs[line];
    auto& l = losses[line];
    job.active = false;
    remember (line, job.solve);
    l.solution = job.solve.q;
    if (job.refinesPending)
    {
        l.pending = false;
    }
    else
    {
        l.pending = job.quick && job.solve.result;
        if (l.pending)
            l.deferred = job.solve.targets;
    }
}

void FdnTank::runJobs (int budget) noexcept
{
    const bool unlimited = budget <= 0;
    for (int i = 0; i < kLines && (unlimited || budget > 0); ++i)
    {
        auto& job = jobs[i];
        if (! job.active)
            continue;
        budget -= cascades[i].continueSolve (job.solve, unlimited ? std::numeric_limits<int>::max() : budget);
        if (job.solve.finished())
            finishJob (i);
    }
}

bool FdnTank::anyJob() const noexcept
{
    return std::any_of (jobs.begin(), jobs.end(), [] (const Job& j) { return j.active; });
}

void FdnTank::applyGuarded (int line)
{
    // Keeps the line's loop gain at least 0.01 dB below unity at every checked frequency.
    auto& l = losses[line];
    l.applied = l.current;
    const float peak = cascades[line].peakResponseDb (l.applied);
    if (peak > -0.01f)
        l.applied[5] -= peak + 0.01f;
    cascades[line].applySolution (l.applied);
    bank.load (line, cascades[line]);
}

void FdnTank::update (const Control& c, bool defer)
{
    float d[6];
    for (int b = 0; b < 6; ++b)
        d[b] = std::max (c.decay[b], 0.05f);

    const float sizeScale = scaleFor (lineBase.data(), c);

    lengthFading = false;
    for (int i = 0; i < kLines; ++i)
    {
        const float wanted = std::max (lineBase[i] * sizeScale, 4.0f);
        if (lineFade[i] < 1.0f)
        {
            lengthFading = true;
            continue;
        }
        if (std::abs (wanted - lineTarget[i]) > 0.25f)
        {
            lineTarget[i] = wanted;
            // A large jump crossfades between two read positions instead of sweeping.
            if (std::abs (wanted - lineNow[i]) > 32.0f)
            {
                lineOld[i] = lineNow[i];
                lineNow[i] = wanted;
                lineFade[i] = 0.0f;
                ++lengthFadeCount;
            }
        }
    }

    const float gainLimit = 0.45f * c.diffusion + 0.25f;
    for (int i = 0; i < kLines; ++i)
    {
        const float g =
            std::min ((float) std::pow (10.0, -3.0 * (allpassBase[i] / sampleRate) / (d[2] / 4.0)), gainLimit);
        allpassGain[i] = (i & 1) == 0 ? g : -g;
    }
    diffusers[0].gain = 0.55f * c.diffusion + 0.1f;
    diffusers[1].gain = -(0.5f * c.diffusion + 0.1f);

    for (int i = 0; i < kLines; ++i)
    {
        const float rate = row.lfoRate * c.modRate * (1.0f + 0.11f * (float) i);
        if (row.sineLfo != 0)
        {
            increment[i] = (float) (rate / sampleRate);
        }
        else
        {
            const double r = std::max (rate, 0.01f);
            period[i] = std::max ((int) (sampleRate / r), 1);
            coefficient[i] = (float) (1.0 - std::exp (-4.0 * kPi * r / sampleRate));
        }
    }
    depth = depthBase * c.modDepth;

    bool changed = ! cacheValid || std::abs (sizeScale - cachedScale) > 0.002f * cachedScale;
    for (int b = 0; b < 6 && ! changed; ++b)
        changed = std::abs (d[b] - cachedDecay[b]) > 0.002f * cachedDecay[b];

    if (changed)
    {
        cacheValid = true;
        cachedScale = sizeScale;
        std::copy (d, d + 6, cachedDecay);
        // Fresh solves supersede older ones and older deferred targets.
        for (int i = 0; i < kLines; ++i)
        {
            Vector p;
            lossTargets (lineBase[i], allpassBase[i], sizeScale, c, p);
            losses[i].pending = false;
            startJob (i, p, ! defer, defer, false);
        }
    }
    else if (! anyJob())
    {
        for (int k = 0; k < kLines; ++k)
        {
            const int i = (rotation + k) % kLines;
            if (! losses[i].pending)
                continue;
            startJob (i, losses[i].deferred, true, false, true);
            rotation = (i + 1) % kLines;
            break;
        }
    }
    runJobs (solveBudget);

    gliding = false;
    for (int i = 0; i < kLines; ++i)
    {
        auto& l = losses[i];
        bool moved = false;
        for (int b = 0; b < 6; ++b)
        {
            const float next = l.current[b] + (l.solution[b] - l.current[b]) * 0.35f;
            moved = moved || next != l.current[b];
            l.current[b] = next;
        }
        if (moved)
        {
            applyGuarded (i);
            gliding = true;
        }
    }

    const float s = c.spread;
    const float gains[kLines] { 1.15f - 0.35f * s, 1.1f - 0.25f * s, 1.05f - 0.15f * s, 1.0f - 0.05f * s,
                                0.95f + 0.05f * s, 0.9f + 0.15f * s, 0.85f + 0.25f * s, 0.8f + 0.35f * s };
    std::copy (gains, gains + kLines, outputGain.begin());
    inputBlend = 0.85f * s;
}

void FdnTank::snapLosses()
{
    runJobs (0);
    for (int i = 0; i < kLines; ++i)
        if (losses[i].pending)
        {
            startJob (i, losses[i].deferred, true, false, true);
            runJobs (0);
        }
    for (int i = 0; i < kLines; ++i)
    {
        losses[i].current = losses[i].solution;
        applyGuarded (i);
    }
    gliding = false;
}

int FdnTank::presolve (int index, const Control& c, int budget)
{
    const auto& tuning = spaceTunings[index & 7];
    float bases[kLines];
    for (int i = 0; i < kLines; ++i)
        bases[i] = lengthSamples (tuning.lineMs[i], sampleRate);
    const float scale = scaleFor (bases, c);

    int unsolved = 0;
    for (int i = 0; i < kLines; ++i)
    {
        Vector p;
        lossTargets (bases[i], (int) lengthSamples (tuning.allpassMs[i], sampleRate), scale, c, p);
        if (recall (i, p, true) != nullptr)
            continue;
        if (budget > 0)
        {
            if (aheadLine != i || ahead.targets != p || ! ahead.refine || ahead.finished())
            {
                cascades[i].beginSolve (ahead, p, true);
                aheadLine = i;
            }
            budget -= cascades[i].continueSolve (ahead, budget);
            if (ahead.finished())
            {
                remember (i, ahead);
                aheadLine = -1;
                continue;
            }
        }
        ++unsolved;
    }
    return unsolved;
}

bool FdnTank::hasPendingLine() const noexcept
{
    return anyJob() || std::any_of (losses.begin(), losses.end(), [] (const Losses& l) { return l.pending; });
}

inline void FdnTank::nextModulation (Lanes& m) noexcept
{
    if (row.sineLfo != 0)
    {
        for (int h = 0; h < kLines; h += 4)
        {
            const Float4 p = load4 (phase.data() + h) + load4 (increment.data() + h);
            const Float4 next = wrapped (p);
            store4 (phase.data() + h, next);
            store4 (m.data() + h, sineOfCycle (next) * depth);
        }
    }
    else
    {
        for (int i = 0; i < kLines; ++i)
        {
            if (countdown[i]-- < 2)
            {
                countdown[i] = period[i];
                target[i] = nextRandom (rng[i]);
            }
            value[i] += (target[i] - value[i]) * coefficient[i];
            m[i] = value[i] * depth;
        }
    }
}

void FdnTank::wroteInPlace (kvd::LazyRing& ring, int n) noexcept
{
    ring.buffer.write = (ring.buffer.write + n) & ring.buffer.mask;
    ring.fresh = std::min (ring.fresh + n, ring.buffer.size);
}

int FdnTank::runLength (int wanted) noexcept
{
    // Sample t of a stretch reads the lines at least `back` samples behind its own write
    // position, where back >= the shortest line minus the modulation depth: all reads lie
    // before the stretch while t < back. Neither may the stretch's writes wrap around onto
    // the oldest samples read. The allpasses' reads lie before the stretch while t <= their
    // length.
    float shortest = 1e30f, longest = 0.0f;
    int allpassShortest = allpassBase[0];
    for (int i = 0; i < kLines; ++i)
    {
        shortest = std::min ({ shortest, lineNow[i], lineTarget[i] });
        longest = std::max ({ longest, lineNow[i], lineTarget[i] });
        if (lineFade[i] < 1.0f)
        {
            shortest = std::min (shortest, lineOld[i]);
            longest = std::max (longest, lineOld[i]);
        }
        allpassShortest = std::min (allpassShortest, allpassBase[i]);
    }
    const float swing = std::abs (depth) * 1.01f + 2.0f;
    if (! (swing < 1e6f && longest < 1e8f))
        return 1;
    run.reach = (int) (longest + swing) + 4;
    int n = std::min ({ wanted, kRun, flushCountdown, (int) std::max (shortest - swing, 1.0f), allpassShortest + 1 });
    for (const auto& ring : rings)
        n = std::min (n, ring.buffer.size - run.reach);
    return std::max (n, 1);
}

void FdnTank::controlSteady (int n) noexcept
{
    bool settled = true;
    for (int i = 0; i < kLines; ++i)
        settled = settled && lineNow[i] == lineTarget[i];
    // Over the stretch, a read position stays within the depth (and a margin for the sine's
    // error and the roundings) of its length, or between its length and its target, so it
    // cannot fall below one sample; and a phase moves by at most n steps and n roundings of
    // half an ulp below 1. Where that keeps every position from the lower limit and every
    // phase from 1, the stretch leaves out the limit and the wraps, which would change nothing.
    const bool sine = row.sineLfo != 0;
    const auto lanes = [] (const Lanes& a, const Lanes& b, bool high)
    {
        const Float4 x = load4 (a.data()), y = load4 (a.data() + 4), z = load4 (b.data()), w = load4 (b.data() + 4);
        const Float4 m =
            high ? greaterOf (greaterOf (x, y), greaterOf (z, w)) : lesserOf (lesserOf (x, y), lesserOf (z, w));
        return high ? std::max ({ m[0], m[1], m[2], m[3] }) : std::min ({ m[0], m[1], m[2], m[3] });
    };
    const float shortest = lanes (lineNow, lineTarget, false);
    const float phaseLow = lanes (phase, phase, false), phaseHigh = lanes (phase, phase, true);
    const float stepLow = lanes (increment, increment, false), stepHigh = lanes (increment, increment, true);
    // (A NaN lane, which the comparisons may pass over, reads the same either way.)
    bool inside = (double) shortest - std::abs ((double) depth) * 1.0001 >= 2.0;
    if (sine)
        inside = inside && phaseLow >= 0.0f && stepLow >= 0.0f &&
                 (double) phaseHigh + n * ((double) stepHigh + 0x1p-25) < 1.0 - 0x1p-24;
    // Lengths at their targets stay where they are: each step adds 0.
    if (sine)
    {
        if (settled)
            inside ? controlSteady<true, true, true> (n) : controlSteady<true, true, false> (n);
        else
            inside ? controlSteady<true, false, true> (n) : controlSteady<true, false, false> (n);
    }
    else
    {
        if (settled)
            inside ? controlSteady<false, true, true> (n) : controlSteady<false, true, false> (n);
        else
            inside ? controlSteady<false, false, true> (n) : controlSteady<false, false, false> (n);
    }
}

template <bool sine, bool settled, bool inside> void FdnTank::controlSteady (int n) noexcept
{
    // The modulation itself is only kept for length fades, which this form does not run.
    auto& r = run;
    Float4 phases[2], steps[2], values[2], goals[2], coefficients[2], now[2], targets[2];
    Int4 counts[2], periods[2];
    for (int g = 0; g < 2; ++g)
    {
        phases[g] = load4 (phase.data() + 4 * g);
        steps[g] = load4 (increment.data() + 4 * g);
        values[g] = load4 (value.data() + 4 * g);
        goals[g] = load4 (target.data() + 4 * g);
        coefficients[g] = load4 (coefficient.data() + 4 * g);
        std::memcpy (&counts[g], countdown.data() + 4 * g, sizeof (Int4));
        std::memcpy (&periods[g], period.data() + 4 * g, sizeof (Int4));
        now[g] = load4 (lineNow.data() + 4 * g);
        targets[g] = load4 (lineTarget.data() + 4 * g);
    }
    const Float4 scale = splat4 (depth);
    for (int t = 0; t < n; ++t)
    {
        for (int g = 0; g < 2; ++g)
        {
            // nextModulation and the read positions of processRun, no line fading.
            Float4 m;
            if constexpr (sine)
            {
                const Float4 p = phases[g] + steps[g];
                phases[g] = inside ? p : wrapped (p);
                m = sineOfCycle (phases[g]) * scale;
            }
            else
            {
                const Int4 due = counts[g] < 2;
                counts[g] -= 1;
                if (anyLane (due))
                    for (int k = 0; k < 4; ++k)
                        if (due[k] != 0)
                        {
                            counts[g][k] = periods[g][k];
                            goals[g][k] = nextRandom (rng[(size_t) (4 * g + k)]);
                        }
                values[g] = values[g] + (goals[g] - values[g]) * coefficients[g];
                m = values[g] * scale;
            }
            if constexpr (! settled)
                now[g] = now[g] + clamp4 (targets[g] - now[g], -0.02f, 0.02f);
            const Float4 d = inside ? now[g] + m : max4 (now[g] + m, 1.0f);
            const auto whole = __builtin_convertvector(d, Int4);
            std::memcpy (r.back[t].data() + 4 * g, &whole, sizeof (whole));
            store4 (r.frac[t].data() + 4 * g, d - __builtin_convertvector(whole, Float4));
        }
    }
    for (int g = 0; g < 2; ++g)
    {
        if constexpr (sine)
        {
            store4 (phase.data() + 4 * g, phases[g]);
        }
        else
        {
            store4 (value.data() + 4 * g, values[g]);
            store4 (target.data() + 4 * g, goals[g]);
            std::memcpy (countdown.data() + 4 * g, &counts[g], sizeof (Int4));
        }
        store4 (lineNow.data() + 4 * g, now[g]);
    }
}

void FdnTank::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int length = runLength (n - done);
        processRun (inL + done, inR + done, outL + done, outR + done, length);
        done += length;
    }
}

void FdnTank::readApart (int first, int t, bool clean) noexcept
{
    for (int i = first; i < first + 4; ++i)
    {
        const auto& ring = rings[i].buffer;
        const float* data = ring.data.data();
        const auto w =
            kvd::hermiteWeights (Float4 { run.frac[t][i], run.frac[t + 1][i], run.frac[t + 2][i], run.frac[t + 3][i] });
        const int back = run.back[t][i], oldest = (ring.write + t - 3 - back) & ring.mask;
        if (clean && run.back[t + 1][i] == back && run.back[t + 2][i] == back && run.back[t + 3][i] == back &&
            oldest + 6 < ring.size)
        {
            store4 (run.line[i] + t, readFour (data + oldest, w));
            continue;
        }
        for (int j = 0; j < 4; ++j)
        {
            const int b = run.back[t + j][i];
            const int o = (ring.write + t + j - 3 - b) & ring.mask, m = ring.mask;
            const float v = w.w0[j] * data[(o + 2) & m] + w.w1[j] * data[(o + 1) & m] + w.wm1[j] * data[(o + 3) & m] +
                            w.w2[j] * data[o];
            run.line[i][t + j] = rings[i].reachesLater (b + 3, t + j) ? v : 0.0f;
        }
    }
}

void FdnTank::processRun (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    auto& r = run;
    const int padded = (n + 3) & ~3; // the side-by-side passes run whole groups of four

    // Input diffusion.
    for (int t = 0; t < n; ++t)
        r.blendR[t] = 0.5f * (inL[t] + inR[t]);
    diffusers[0].processRun (r.blendR, r.blendL, n);
    diffusers[1].processRun (r.blendL, r.blendR, n);
    for (int t = 0; t < n; ++t)
    {
        const float a2 = r.blendR[t];
        r.blendL[t] = (1.0f - inputBlend) * inL[t] + inputBlend * a2;
        r.blendR[t] = (1.0f - inputBlend) * inR[t] + inputBlend * a2;
    }

    // Modulation, read positions and length fades, sample by sample; with no length fade, the
    // modulation's states and the lengths stay in registers through the stretch.
    const bool fading = lengthFadeCount > 0;
    if (! fading)
        controlSteady (n);
    else
        for (int t = 0; t < n; ++t)
        {
            nextModulation (r.mod[t]);
            for (int h = 0; h < kLines; h += 4)
            {
                const Float4 now = load4 (lineNow.data() + h);
                const Float4 step = clamp4 (load4 (lineTarget.data() + h) - now, -0.02f, 0.02f);
                const Float4 moved = now + (load4 (lineFade.data() + h) < 1.0f ? splat4 (0.0f) : step);
                store4 (lineNow.data() + h, moved);
                const Float4 d = max4 (moved + load4 (r.mod[t].data() + h), 1.0f);
                const auto whole = __builtin_convertvector(d, Int4);
                std::memcpy (r.back[t].data() + h, &whole, sizeof (whole));
                store4 (r.frac[t].data() + h, d - __builtin_convertvector(whole, Float4));
            }
            r.anyFade[t] = lengthFadeCount > 0;
            if (r.anyFade[t])
                for (int i = 0; i < kLines; ++i)
                {
                    const float f = lineFade[i];
                    r.fade[t][i] = f;
                    if (f >= 1.0f)
                        continue;
                    lineFade[i] = std::min (f + lineFadeStep, 1.0f);
                    if (lineFade[i] >= 1.0f)
                        --lengthFadeCount;
                }
        }

    // The line reads of the whole stretch: none reaches a sample the stretch writes. Four
    // samples of one line run side by side; while the line's whole delay stays the same over
    // them, their four neighbours are four overlapping loads.
    for (int t = n; t < padded; ++t)
    {
        r.back[t] = r.back[n - 1];
        r.frac[t] = r.frac[n - 1];
    }
    for (int first = 0; first < kLines; first += 4)
    {
        bool clean = true;
        Int4 writes, masks, sizes;
        const float* data[4];
        for (int k = 0; k < 4; ++k)
        {
            const auto& ring = rings[first + k];
            clean = clean && ring.reaches (r.reach);
            writes[k] = ring.buffer.write;
            masks[k] = ring.buffer.mask;
            sizes[k] = ring.buffer.size;
            data[k] = ring.buffer.data.data();
        }
        for (int t = 0; t < padded; t += 4)
        {
            Float4 fracs[4];
            Int4 backs[4];
            for (int j = 0; j < 4; ++j)
            {
                fracs[j] = load4 (r.frac[t + j].data() + first);
                std::memcpy (&backs[j], r.back[t + j].data() + first, sizeof (Int4));
            }
            // Per line: where sample t's four neighbours start (sample t + j reads ring[oldest + j
            // .. oldest + j + 3], oldest first), and whether the four samples read one stretch
            // of the ring: the same whole delay, no wrap.
            const Int4 oldest = (writes + (t - 3) - backs[0]) & masks;
            const Int4 together =
                (backs[1] == backs[0]) & (backs[2] == backs[0]) & (backs[3] == backs[0]) & (oldest + 6 < sizes);
            // Nearly always all four lines read one stretch each; otherwise readApart takes them
            // line by line, with the same arithmetic.
            if (! clean || anyLane (~together))
            {
                readApart (first, t, clean);
                continue;
            }
            transpose4 (fracs);
            for (int k = 0; k < 4; ++k)
                store4 (r.line[first + k] + t, readFour (data[k] + oldest[k], kvd::hermiteWeights (fracs[k])));
        }
    }
    for (int t = 0; fading && t < n; ++t)
        if (r.anyFade[t])
            for (int i = 0; i < kLines; ++i)
            {
                const float f = r.fade[t][i];
                if (f >= 1.0f)
                    continue;
                const float o = rings[i].hermiteLater (lineOld[i] + r.mod[t][i], t);
                r.line[i][t] = o + (r.line[i][t] - o) * (f * f * (3.0f - 2.0f * f));
            }

    // The allpasses' reads, also all before the stretch, where they lie in their rings or
    // else gathered. Where the groups of four fill the stretch, the allpasses, the lines and
    // the output are written in place wherever they do not wrap (no read of the stretch
    // reaches what it writes); otherwise through the run's arrays.
    const bool exact = padded == n;
    const float* v[kLines];
    float* z[kLines];
    float* fed[kLines];
    for (int i = 0; i < kLines; ++i)
    {
        auto& ring = allpassRings[i];
        const int delay = allpassBase[i];
        const int from = (ring.buffer.write - 1 - delay) & ring.buffer.mask;
        float* data = ring.buffer.data.data();
        v[i] = r.v[i];
        if (ring.reaches (delay + 1) && from + padded <= ring.buffer.size)
            v[i] = data + from;
        else
            for (int t = 0; t < padded; ++t)
                r.v[i][t] = ring.reachesLater (delay + 1, t) ? data[(from + t) & ring.buffer.mask] : 0.0f;
        z[i] = exact && ring.buffer.write + n <= ring.buffer.size ? data + ring.buffer.write : r.z[i];
        auto& line = rings[i].buffer;
        fed[i] = exact && line.write + n <= line.size ? line.data.data() + line.write : r.line[i];
    }
    float* const sumsL = exact ? outL : r.outL;
    float* const sumsR = exact ? outR : r.outR;

    // Output taps, mixing and the allpasses, four samples side by side (the lines one after
    // another), each sample with the arithmetic of processSample.
    constexpr float kNorm = 0.35355339059327376f; // 1 / sqrt (8)
    Float4 outputGains[kLines], allpassGains[kLines];
    for (int i = 0; i < kLines; ++i)
    {
        outputGains[i] = splat4 (outputGain[i]);
        allpassGains[i] = splat4 (allpassGain[i]);
    }
    for (int t = 0; t < padded; t += 4)
    {
        Float4 y[kLines];
        for (int i = 0; i < kLines; ++i)
            y[i] = load4 (r.line[i] + t);

        Float4 sumL {}, sumR {};
        for (int i = 0; i < kLines; ++i)
        {
            const Float4 weighted = y[i] * outputGains[i];
            sumL += weighted * kTapL[i];
            sumR += weighted * kTapR[i];
        }
        store4 (sumsL + t, sumL * 0.4f);
        store4 (sumsR + t, sumR * 0.4f);

        const Float4 p0 = y[0] + y[1], p1 = y[0] - y[1], p2 = y[2] + y[3], p3 = y[2] - y[3];
        const Float4 p4 = y[4] + y[5], p5 = y[4] - y[5], p6 = y[6] + y[7], p7 = y[6] - y[7];
        const Float4 r0 = p0 + p2, r1 = p1 + p3, r2 = p0 - p2, r3 = p1 - p3;
        const Float4 r4 = p4 + p6, r5 = p5 + p7, r6 = p4 - p6, r7 = p5 - p7;
        const Float4 h[kLines] { r0 + r4, r1 + r5, r2 + r6, r3 + r7, r0 - r4, r1 - r5, r2 - r6, r3 - r7 };

        // 0.35 times each injected input (a product's sign follows its factor's exactly).
        const Float4 l = 0.35f * load4 (r.blendL + t), rr = 0.35f * load4 (r.blendR + t);
        const Float4 inject[kLines] { l, -l, l, -l, rr, rr, -rr, -rr };
        Float4 x[kLines];
        for (int i = 0; i < kLines; ++i)
        {
            const Float4 u = h[i] * kNorm + inject[i];
            const Float4 read = load4 (v[i] + t);
            const Float4 gain = allpassGains[i];
            const Float4 written = flushed4 (gain * read + u);
            store4 (z[i] + t, written);
            x[i] = read - gain * written;
        }
        for (int first = 0; first < kLines; first += 4)
        {
            Float4 rows[4] { x[first], x[first + 1], x[first + 2], x[first + 3] };
            transpose4 (rows);
            for (int k = 0; k < 4; ++k)
                store4 (r.fed[t + k].data() + first, rows[k]);
        }
    }
    for (int i = 0; i < kLines; ++i)
        if (z[i] == r.z[i])
            allpassRings[i].pushRun (r.z[i], n);
        else
            wroteInPlace (allpassRings[i], n);

    bank.processRun (r.fed, n);
    for (int t = 0; t < padded; t += 4)
        for (int first = 0; first < kLines; first += 4)
        {
            Float4 rows[4];
            for (int k = 0; k < 4; ++k)
                rows[k] = load4 (r.fed[t + k].data() + first);
            transpose4 (rows);
            for (int k = 0; k < 4; ++k)
                store4 (fed[first + k] + t, rows[k]);
        }
    for (int i = 0; i < kLines; ++i)
        if (fed[i] == r.line[i])
            rings[i].pushRun (r.line[i], n);
        else
            wroteInPlace (rings[i], n);

    if (! exact)
    {
        std::copy (r.outL, r.outL + n, outL);
        std::copy (r.outR, r.outR + n, outR);
    }

    flushCountdown -= n;
    if (flushCountdown == 0)
    {
        flushCountdown = 256;
        bank.flushTinyStates();
    }
}

void FdnTank::processSample (float inL, float inR, float& outL, float& outR) noexcept
{
    const float a1 = diffusers[0].process (0.5f * (inL + inR));
    const float a2 = diffusers[1].process (a1);
    const float l = (1.0f - inputBlend) * inL + inputBlend * a2;
    const float r = (1.0f - inputBlend) * inR + inputBlend * a2;
    const Lanes inject { l, -l, l, -l, r, r, -r, -r };

    // The per-line arithmetic runs four lines per vector, lane by lane as the scalar form.
    Lanes m;
    nextModulation (m);

    // Interpolation weights of all eight reads side by side, then the reads themselves.
    Lanes y, frac;
    std::array<int, kLines> back;
    for (int h = 0; h < kLines; h += 4)
    {
        const Float4 now = load4 (lineNow.data() + h);
        const Float4 step = clamp4 (load4 (lineTarget.data() + h) - now, -0.02f, 0.02f);
        const Float4 moved = now + (load4 (lineFade.data() + h) < 1.0f ? splat4 (0.0f) : step);
        store4 (lineNow.data() + h, moved);
        const Float4 d = max4 (moved + load4 (m.data() + h), 1.0f);
        const auto whole = __builtin_convertvector(d, Int4);
        std::memcpy (back.data() + h, &whole, sizeof (whole));
        store4 (frac.data() + h, d - __builtin_convertvector(whole, Float4));
    }
    // Four lines at a time: each line's four neighbours are one load (oldest first), and a
    // transpose puts the lines side by side for kvd::hermiteWeights and the weighted sum.
    for (int first = 0; first < kLines; first += 4)
    {
        Float4 rows[4], t;
        for (int k = 0; k < 4; ++k)
        {
            const auto& ring = rings[first + k].buffer;
            const int oldest = (ring.write - 3 - back[first + k]) & ring.mask;
            if (oldest <= ring.mask - 3)
                rows[k] = load4 (ring.data.data() + oldest);
            else
                rows[k] = Float4 { ring.at (oldest), ring.at (oldest + 1), ring.at (oldest + 2), ring.at (oldest + 3) };
            t[k] = frac[first + k];
        }
        transpose4 (rows);
        const auto w = kvd::hermiteWeights (t);
        const Float4 v = w.w0 * rows[2] + w.w1 * rows[1] + w.wm1 * rows[3] + w.w2 * rows[0];
        for (int k = 0; k < 4; ++k)
            y[first + k] = rings[first + k].reaches (back[first + k] + 3) ? v[k] : 0.0f;
    }
    if (lengthFadeCount > 0)
        for (int i = 0; i < kLines; ++i)
        {
            if (lineFade[i] >= 1.0f)
                continue;
            // Crossfade from the old read position to the new one (smoothstep weight).
            const float f = lineFade[i];
            lineFade[i] = std::min (f + lineFadeStep, 1.0f);
            if (lineFade[i] >= 1.0f)
                --lengthFadeCount;
            const float o = rings[i].hermite (lineOld[i] + m[i]);
            y[i] = o + (y[i] - o) * (f * f * (3.0f - 2.0f * f));
        }

    float sumL = 0.0f, sumR = 0.0f;
    for (int i = 0; i < kLines; ++i)
    {
        const float weighted = y[i] * outputGain[i];
        sumL += weighted * kTapL[i];
        sumR += weighted * kTapR[i];
    }

    // Fast Walsh-Hadamard transform in natural order (three butterfly stages), scaled below
    // to be orthonormal.
    const float p0 = y[0] + y[1], p1 = y[0] - y[1], p2 = y[2] + y[3], p3 = y[2] - y[3];
    const float p4 = y[4] + y[5], p5 = y[4] - y[5], p6 = y[6] + y[7], p7 = y[6] - y[7];
    const float r0 = p0 + p2, r1 = p1 + p3, r2 = p0 - p2, r3 = p1 - p3;
    const float r4 = p4 + p6, r5 = p5 + p7, r6 = p4 - p6, r7 = p5 - p7;
    y = { r0 + r4, r1 + r5, r2 + r6, r3 + r7, r0 - r4, r1 - r5, r2 - r6, r3 - r7 };

    constexpr float kNorm = 0.35355339059327376f; // 1 / sqrt (8)
    Lanes x;
    for (int h = 0; h < kLines; h += 4)
    {
        const Float4 u = load4 (y.data() + h) * kNorm + 0.35f * load4 (inject.data() + h);
        // The allpass lengths are whole samples (they change only with the room): no
        // interpolation.
        Float4 v;
        for (int k = 0; k < 4; ++k)
        {
            const int delay = allpassBase[h + k];
            const auto& ring = allpassRings[h + k];
            v[k] = ring.reaches (delay + 1) ? ring.buffer.at (ring.buffer.write - 1 - delay) : 0.0f;
        }
        const Float4 gain = load4 (allpassGain.data() + h);
        const Float4 z = flushed4 (gain * v + u);
        for (int k = 0; k < 4; ++k)
            allpassRings[h + k].push (z[k]);
        store4 (x.data() + h, v - gain * z);
    }

    bank.process (x.data());
    for (int h = 0; h < kLines; h += 4)
    {
        const Float4 fed = flushed4 (load4 (x.data() + h));
        for (int k = 0; k < 4; ++k)
            rings[h + k].push (fed[k]);
    }

    if (--flushCountdown == 0)
    {
        flushCountdown = 256;
        bank.flushTinyStates();
    }

    outL = sumL * 0.4f;
    outR = sumR * 0.4f;
}
} // namespace sorn::dsp
