#include "FdnTank.h"

#include <algorithm>
#include <cmath>

namespace sorn::dsp
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // Ring values below this are set to 0, so decaying tails end in exact zeros instead of
    // subnormal numbers.
    inline float flushed (float x) noexcept { return std::abs (x) < 1e-20f ? 0.0f : x; }

    inline int oddSamples (double seconds, double sampleRate) noexcept
    {
        return std::max ((int) (std::lround (seconds * sampleRate) | 1), 3);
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

float FdnTank::Diffuser::process (float x) noexcept
{
    const float v = ring.at (ring.write - delay - 1);
    const float u = flushed (gain * v + x);
    ring.push (u);
    return v - gain * u;
}

void FdnTank::prepare (double newSampleRate)
{
    const bool sameRate = newSampleRate == sampleRate && lines[0].ring.buffer.size > 0;
    sampleRate = newSampleRate;
    lineFadeStep = (float) (1.0 / (0.06 * sampleRate));

    const int lineSize = (int) std::ceil (24.0 * sampleRate / 48000.0) + oddSamples (0.746, sampleRate) + 36;
    const int allpassSize = oddSamples (0.0826, sampleRate) + 20;
    for (auto& line : lines)
    {
        line.ring.prepare (lineSize);
        line.allpass.prepare (allpassSize);
        if (sameRate)
        {
            line.cascade.applySolution ({});
            line.cascade.clearState();
        }
        else
        {
            line.cascade.prepare (sampleRate);
        }
        line.current = line.solution = line.applied = line.deferred = {};
        line.pending = false;
    }

    if (! sameRate)
        for (auto& slots : memory)
            for (auto& slot : slots)
                slot.valid = false;

    const int d1 = oddSamples (0.0095, sampleRate), d2 = oddSamples (0.0137, sampleRate);
    diffusers[0].delay = d1;
    diffusers[1].delay = d2;
    for (auto& d : diffusers)
        d.ring.prepare (d.delay + 12);

    last = {};
    gliding = lengthFading = false;
    setSpace (0);
}

void FdnTank::setSpace (int index)
{
    row = spaceTunings[(size_t) (index & 7)];
    for (int i = 0; i < kLines; ++i)
    {
        auto& line = lines[(size_t) i];
        line.lineBase = line.lineNow = line.lineTarget = line.lineOld = lengthSamples (row.lineMs[i], sampleRate);
        line.allpassBase = (int) lengthSamples (row.allpassMs[i], sampleRate);
        line.allpassNow = line.allpassTarget = (float) line.allpassBase;
        line.lineFade = 1.0f;

        if (row.sineLfo != 0)
        {
            line.phase = (float) i / 8.0f;
        }
        else
        {
            line.rng = row.seed + (std::uint32_t) i * 0x68E31DA4u;
            if (line.rng == 0)
                line.rng = 0x9E3779B9u;
            line.value = line.target = nextRandom (line.rng);
            const double rate = std::max ((1.0 + 0.13 * i) * row.lfoRate, 0.01);
            line.countdown = std::max ((int) (sampleRate / rate), 1);
        }
        line.pending = false;
    }
    depthBase = (float) (sampleRate / 48000.0) * row.lfoDepth;
    cacheValid = false;
    rotation = 0;
    clear();
}

void FdnTank::clear() noexcept
{
    for (auto& line : lines)
    {
        line.ring.clear();
        line.allpass.clear();
        line.cascade.clearState();
    }
    for (auto& d : diffusers)
        d.ring.clear();
    flushCountdown = 256;
}

float FdnTank::scaleFor (const float* lineBases, const Control& c) const noexcept
{
    double total = 0.0;
    for (int i = 0; i < kLines; ++i)
        total += lineBases[i];
    const double meanLine = std::max (total / (8.0 * sampleRate), 0.001);
    const float d2 = std::max (c.decay[2], 0.05f);
    float scale = (float) (d2 / (4.0 * meanLine));
    scale = std::min (scale, c.maxSize);
    return std::max (scale, 0.35f);
}

void FdnTank::lossTargets (float lineBase, int allpassBase, float scale, const Control& c, Vector& p) const noexcept
{
    const double pass = (double) (lineBase * scale) + allpassBase;
    for (int b = 0; b < 6; ++b)
        p[(size_t) b] = (float) (-60.0 * pass / (sampleRate * std::max (c.decay[b], 0.05f)));
}

const FdnTank::Solved* FdnTank::recall (int line, const Vector& targets, bool refine) const noexcept
{
    for (const auto& slot : memory[(size_t) line])
        if (slot.valid && slot.refine == refine && slot.targets == targets)
            return &slot;
    return nullptr;
}

bool FdnTank::solve (int line, const Vector& targets, Vector& solution, bool refine)
{
    auto& slots = memory[(size_t) line];
    if (auto* hit = recall (line, targets, refine))
    {
        auto& slot = slots[(size_t) (hit - slots.data())];
        slot.used = ++memoryClock;
        solution = slot.solution;
        return slot.result;
    }

    const bool result = lines[(size_t) line].cascade.solveDb (targets, solution, refine);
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
    *oldest = { targets, solution, refine, result, true, ++memoryClock };
    return result;
}

void FdnTank::applyGuarded (Line& line)
{
    // Keeps the line's loop gain at least 0.01 dB below unity at every checked frequency.
    line.applied = line.current;
    const float peak = line.cascade.peakResponseDb (line.applied);
    if (peak > -0.01f)
        line.applied[5] -= peak + 0.01f;
    line.cascade.applySolution (line.applied);
}

void FdnTank::update (const Control& c, bool defer)
{
    last = c;
    float d[6];
    for (int b = 0; b < 6; ++b)
        d[b] = std::max (c.decay[b], 0.05f);

    float bases[kLines];
    for (int i = 0; i < kLines; ++i)
        bases[i] = lines[(size_t) i].lineBase;
    sizeScale = scaleFor (bases, c);

    lengthFading = false;
    for (auto& line : lines)
    {
        const float target = std::max (line.lineBase * sizeScale, 4.0f);
        line.allpassTarget = (float) line.allpassBase;
        if (line.lineFade < 1.0f)
        {
            lengthFading = true;
            continue;
        }
        if (std::abs (target - line.lineTarget) > 0.25f)
        {
            line.lineTarget = target;
            // A large jump crossfades between two read positions instead of sweeping.
            if (std::abs (target - line.lineNow) > 32.0f)
            {
                line.lineOld = line.lineNow;
                line.lineNow = target;
                line.lineFade = 0.0f;
            }
        }
    }

    const float gainLimit = 0.45f * c.diffusion + 0.25f;
    for (int i = 0; i < kLines; ++i)
    {
        auto& line = lines[(size_t) i];
        const float g = std::min ((float) std::pow (10.0, -3.0 * (line.allpassTarget / sampleRate) / (d[2] / 4.0)),
                                  gainLimit);
        line.allpassGain = (i & 1) == 0 ? g : -g;
    }
    diffusers[0].gain = 0.55f * c.diffusion + 0.1f;
    diffusers[1].gain = -(0.5f * c.diffusion + 0.1f);

    for (int i = 0; i < kLines; ++i)
    {
        auto& line = lines[(size_t) i];
        const float rate = row.lfoRate * c.modRate * (1.0f + 0.11f * (float) i);
        if (row.sineLfo != 0)
        {
            line.increment = (float) (rate / sampleRate);
        }
        else
        {
            const double r = std::max (rate, 0.01f);
            line.period = std::max ((int) (sampleRate / r), 1);
            line.coefficient = (float) (1.0 - std::exp (-4.0 * kPi * r / sampleRate));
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
        for (int i = 0; i < kLines; ++i)
        {
            auto& line = lines[(size_t) i];
            Vector p;
            lossTargets (line.lineBase, line.allpassBase, sizeScale, c, p);
            const bool limited = solve (i, p, line.solution, ! defer);
            // A fresh solve supersedes older deferred targets.
            line.pending = defer && limited;
            if (line.pending)
                line.deferred = p;
        }
    }
    else if (hasPendingLine())
    {
        for (int k = 0; k < kLines; ++k)
        {
            const int i = (rotation + k) % kLines;
            auto& line = lines[(size_t) i];
            if (! line.pending)
                continue;
            solve (i, line.deferred, line.solution, true);
            line.pending = false;
            rotation = (i + 1) % kLines;
            break;
        }
    }

    gliding = false;
    for (auto& line : lines)
    {
        bool moved = false;
        for (int b = 0; b < 6; ++b)
        {
            const float next = line.current[(size_t) b] + (line.solution[(size_t) b] - line.current[(size_t) b]) * 0.35f;
            moved = moved || next != line.current[(size_t) b];
            line.current[(size_t) b] = next;
        }
        if (moved)
        {
            applyGuarded (line);
            gliding = true;
        }
    }

    const float s = c.spread;
    const float gains[kLines] { 1.15f - 0.35f * s, 1.1f - 0.25f * s,  1.05f - 0.15f * s, 1.0f - 0.05f * s,
                                0.95f + 0.05f * s, 0.9f + 0.15f * s, 0.85f + 0.25f * s, 0.8f + 0.35f * s };
    for (int i = 0; i < kLines; ++i)
        lines[(size_t) i].outputGain = gains[i];
    inputBlend = 0.85f * s;
}

void FdnTank::snapLosses()
{
    for (int i = 0; i < kLines; ++i)
    {
        auto& line = lines[(size_t) i];
        if (line.pending)
        {
            solve (i, line.deferred, line.solution, true);
            line.pending = false;
        }
    }
    for (auto& line : lines)
    {
        line.current = line.solution;
        applyGuarded (line);
    }
    gliding = false;
}

int FdnTank::presolve (int index, const Control& c, int maxSolves)
{
    const auto& tuning = spaceTunings[(size_t) (index & 7)];
    float bases[kLines];
    for (int i = 0; i < kLines; ++i)
        bases[i] = lengthSamples (tuning.lineMs[i], sampleRate);
    const float scale = scaleFor (bases, c);

    int unsolved = 0;
    for (int i = 0; i < kLines; ++i)
    {
        Vector p, q;
        lossTargets (bases[i], (int) lengthSamples (tuning.allpassMs[i], sampleRate), scale, c, p);
        if (recall (i, p, true) != nullptr)
            continue;
        if (maxSolves > 0)
        {
            solve (i, p, q, true);
            --maxSolves;
        }
        else
        {
            ++unsolved;
        }
    }
    return unsolved;
}

bool FdnTank::hasPendingLine() const noexcept
{
    return std::any_of (lines.begin(), lines.end(), [] (const Line& l) { return l.pending; });
}

void FdnTank::flushTinyStates() noexcept
{
    for (auto& line : lines)
        line.cascade.flushTinyStates();
}

void FdnTank::processSample (float inL, float inR, float& outL, float& outR) noexcept
{
    const float a1 = diffusers[0].process (0.5f * (inL + inR));
    const float a2 = diffusers[1].process (a1);
    const float l = (1.0f - inputBlend) * inL + inputBlend * a2;
    const float r = (1.0f - inputBlend) * inR + inputBlend * a2;
    const float inject[kLines] { l, -l, l, -l, r, r, -r, -r };

    float y[kLines];
    float sumL = 0.0f, sumR = 0.0f;
    const bool sine = row.sineLfo != 0;
    for (int i = 0; i < kLines; ++i)
    {
        auto& line = lines[(size_t) i];
        float m;
        if (sine)
        {
            line.phase += line.increment;
            if (line.phase >= 1.0f)
                line.phase -= 1.0f;
            m = std::sin (6.2831853071795865f * line.phase) * depth;
        }
        else
        {
            if (line.countdown-- < 2)
            {
                line.countdown = line.period;
                line.target = nextRandom (line.rng);
            }
            line.value += (line.target - line.value) * line.coefficient;
            m = line.value * depth;
        }

        if (line.lineFade >= 1.0f)
        {
            line.lineNow += std::clamp (line.lineTarget - line.lineNow, -0.02f, 0.02f);
            y[i] = line.ring.hermite (line.lineNow + m);
        }
        else
        {
            const float f = line.lineFade;
            line.lineFade = std::min (f + lineFadeStep, 1.0f);
            const float n = line.ring.hermite (line.lineNow + m);
            const float o = line.ring.hermite (line.lineOld + m);
            y[i] = o + (n - o) * (f * f * (3.0f - 2.0f * f));
        }
        const float weighted = y[i] * line.outputGain;
        sumL += weighted * kTapL[(size_t) i];
        sumR += weighted * kTapR[(size_t) i];
    }

    // Fast Walsh-Hadamard transform in natural order, scaled to be orthonormal.
    for (int half = 1; half < kLines; half <<= 1)
        for (int start = 0; start < kLines; start += 2 * half)
            for (int k = start; k < start + half; ++k)
            {
                const float a = y[k], b = y[k + half];
                y[k] = a + b;
                y[k + half] = a - b;
            }

    constexpr float kNorm = 0.35355339059327376f; // 1 / sqrt (8)
    for (int i = 0; i < kLines; ++i)
    {
        auto& line = lines[(size_t) i];
        const float u = y[i] * kNorm + 0.35f * inject[i];
        line.allpassNow += std::clamp (line.allpassTarget - line.allpassNow, -0.02f, 0.02f);
        const float v = line.allpass.hermite (line.allpassNow);
        const float z = flushed (line.allpassGain * v + u);
        line.allpass.push (z);
        const float x = line.cascade.process (v - line.allpassGain * z);
        line.ring.push (flushed (x));
    }

    if (--flushCountdown == 0)
    {
        flushCountdown = 256;
        flushTinyStates();
    }

    outL = sumL * 0.4f;
    outR = sumR * 0.4f;
}
} // namespace sorn::dsp
