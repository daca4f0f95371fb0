#include "BreathDetectorV2.h"

#include "dsp/Double2.h"
#include "dsp/Float4Memory.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vlk::engine
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double butterworthQ = 0.70710678;
    constexpr float minLevel = 1.5849e-5f; // -96 dBFS

    void resizeZeroed (std::vector<float>& v, int size)
    {
        v.assign ((size_t) size, 0.0f); // keeps the storage when it is large enough
    }
} // namespace

void BreathDetectorV2::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;

    samplesPerTick = std::max (1, (int) std::lround (rate / 1000.0));
    decimation = std::max (1, (int) std::lround (rate / 8000.0));
    const double decimatedRate = rate / decimation;
    minLag = std::max (2, (int) std::floor (decimatedRate / 1300.0));
    maxLag = std::max (minLag + 1, (int) std::ceil (decimatedRate / 55.0));
    ringLength = maxLag + 1 + kMaxPending;
    tickSeconds = samplesPerTick / rate;

    preEmphasis = (float) std::exp (-twoPi * 134.0 / decimatedRate);
    correlationLeak = dsp::retentionCoeff (0.012, decimatedRate);
    levelCoeff = dsp::onePoleCoeff (0.010, rate);
    fastCoeff = dsp::onePoleCoeff (0.002, rate);
    bandCoeff = dsp::onePoleCoeff (0.015, rate);
    fall = dsp::rateScaledCoeff (0.002, rate);
    rise = dsp::onePoleCoeff (0.0015, rate);
    periodicitySmoothing = (float) (1.0 - std::exp (-tickSeconds / 0.008));
    peakDecay = (float) std::exp (-tickSeconds / 2.5);
    ticksPerSlot = std::max (1, (int) std::lround (0.1 / tickSeconds));
    warmUpTicks = std::max (1, (int) std::lround (0.02 / tickSeconds));

    // The fixed band edges stay below Nyquist at low host rates (at 8 kHz the 4 kHz edges
    // would put the pre-warping tangent at infinity).
    const double top = 0.45 * rate;
    auto edge = [top] (double hz) { return std::min (hz, top); };
    const auto low1 = dsp::lowPassSection (edge (2000.0), 0.54119610, rate);
    const auto low2 = dsp::lowPassSection (edge (2000.0), 1.30656296, rate);
    const auto highHp = dsp::highPassSection (edge (4000.0), butterworthQ, rate);
    const auto highLp = dsp::lowPassSection (std::min (top, 10000.0), butterworthQ, rate);
    const auto midHp = dsp::highPassSection (edge (1000.0), butterworthQ, rate);
    const auto midLp = dsp::lowPassSection (edge (4000.0), butterworthQ, rate);
    periodHp = dsp::highPassSection (std::min (150.0, 0.45 * decimatedRate), butterworthQ, decimatedRate);

    first = {};
    second = {};
    for (int lane : { 0, 3 })
    {
        first[0].set (lane, highHp);
        second[0].set (lane, highLp);
    }
    first[0].set (1, midHp);
    second[0].set (1, midLp);
    first[0].set (2, low1);
    second[0].set (2, low2);
    first[1].set (0, midHp);
    second[1].set (0, midLp);
    first[1].set (1, low1);
    second[1].set (1, low2);
    channel = {};
    resizeZeroed (ringL, 2 * ringLength);
    resizeZeroed (ringR, 2 * ringLength);
    resizeZeroed (energyRing, 2 * ringLength);
    resizeZeroed (correlation, maxLag + 1);
    resizeZeroed (screen, maxLag + 4 - minLag);
    energy = 0.0f;
    decimationCount = tickCount = ringPos = 0;
    pendingSteps = 0;
    twinSteps = ringLength; // both rings all zeros

    levelPower = fastPower = highPower = midPower = 0.0f;
    smoothedPeriodicity = 0.0f;
    voicePeak = 0.0f;
    unvoicedSeconds = 1e9;
    a = b = c = d = 0.0;
    active = broadbandOnly = false;
    runningPeak = 0.0f;
    sibilanceSeconds = 0.0;
    slotMinima.fill (1.0f);
    slotMinimum = 1.0f;
    slotTicks = slotIndex = 0;
    warmUp = warmUpTicks;
    recentLevels.fill (0.0f);
    recentIndex = 0;
}

bool BreathDetectorV2::bandsTwin() const noexcept
{
    // Group 0's lane 3 against its lane 0 and group 1's lanes 0 and 1 against group 0's 1 and 2.
    for (const auto* group : { &first, &second })
        for (const auto state : { &Sections4::s1, &Sections4::s2 })
        {
            const dsp::Float4 g0 = (*group)[0].*state, g1 = (*group)[1].*state;
            const dsp::Float4 right = __builtin_shufflevector (g0, g1, 3, 4, 5, 3);
            const dsp::Float4 left = __builtin_shufflevector (g0, g0, 0, 1, 2, 0);
            if (std::memcmp (&right, &left, sizeof (left)) != 0)
                return false;
        }
    return true;
}

void BreathDetectorV2::copyTwinBands() noexcept
{
    for (auto* group : { &first, &second })
        for (const auto state : { &Sections4::s1, &Sections4::s2 })
        {
            const dsp::Float4 g0 = (*group)[0].*state, g1 = (*group)[1].*state;
            (*group)[1].*state = __builtin_shufflevector (g0, g1, 1, 2, 6, 7);
        }
}

void BreathDetectorV2::process (float left, float right, bool stereo, const Settings& settings, float& target) noexcept
{
    const float highL = second[0].processLane (0, first[0].processLane (0, left));
    const float midL = second[0].processLane (1, first[0].processLane (1, left));
    const float lowL = second[0].processLane (2, first[0].processLane (2, left));
    float highR = highL, midR = midL, lowR = lowL;
    if (stereo)
    {
        highR = second[0].processLane (3, first[0].processLane (3, right));
        midR = second[1].processLane (0, first[1].processLane (0, right));
        lowR = second[1].processLane (1, first[1].processLane (1, right));
    }
    else
    {
        right = left;
    }

    const float power = (left * left + right * right) * 0.5f;
    levelPower += levelCoeff * (power - levelPower);
    fastPower += fastCoeff * (power - fastPower);
    highPower += bandCoeff * ((highL * highL + highR * highR) * 0.5f - highPower);
    midPower += bandCoeff * ((midL * midL + midR * midR) * 0.5f - midPower);

    if (++decimationCount >= decimation)
    {
        decimationCount = 0;
        decimatedStep (lowL, lowR, stereo);
    }

    if (++tickCount >= samplesPerTick)
    {
        tickCount = 0;
        tick (settings, target);
    }
}

void BreathDetectorV2::decimatedStep (float lowL, float lowR, bool stereo) noexcept
{
    auto& cl = channel[0];
    const float zL = cl.periodHp.process (periodHp, lowL - preEmphasis * cl.previousLow);
    cl.previousLow = lowL;
    float zR = zL;
    if (stereo)
    {
        auto& cr = channel[1];
        zR = cr.periodHp.process (periodHp, lowR - preEmphasis * cr.previousLow);
        cr.previousLow = lowR;
    }

    energy = energy * correlationLeak + zL * zL + zR * zR;

    // The correlation's update, r[lag] = r[lag] * leak + zL * pastL[lag] + zR * pastR[lag]
    // with pastL[lag] the decimated sample `lag` steps before this one, waits for the next tick.
    pending[(size_t) pendingSteps++] = { zL, zR, ringPos };
    pendingStereo = stereo;
    twinSteps = stereo && std::memcmp (&zL, &zR, sizeof (float)) == 0 ? std::min (twinSteps + 1, ringLength) : 0;

    const auto p = (size_t) ringPos, q = (size_t) (ringPos + ringLength);
    ringL[p] = ringL[q] = zL;
    if (stereo)
        ringR[p] = ringR[q] = zR;
    energyRing[p] = energyRing[q] = energy;
    ringPos = ringPos > 0 ? ringPos - 1 : ringLength - 1;

    if (! (energy > 1e-20f) || ! std::isfinite (energy))
    {
        // The pending updates would be cleared with the correlation.
        energy = 0.0f;
        std::fill (correlation.begin(), correlation.end(), 0.0f);
        pendingSteps = 0;
    }
    else if (pendingSteps == kMaxPending)
    {
        updateCorrelation();
    }
}

void BreathDetectorV2::updateCorrelation() noexcept
{
    using dsp::Float4;
    using dsp::load4;
    const float* pastL = ringL.data();
    const float* pastR = pendingStereo ? ringR.data() : ringL.data();
    const float leak = correlationLeak;
    float* r = correlation.data();
    // Thirty-two lags at a time, then four, each lane as the scalar loop below; the eight
    // vectors of thirty-two lags are independent, so their steps overlap (enough of them to
    // keep the multipliers busy while each waits on its own chain).
    // Where every pending step is mono (both channels' values and pasts the same bits: one
    // channel, or two that carry one signal), the second product equals the first and is
    // computed once.
    constexpr int vectors = 8;
    int lag = minLag;
    auto wide = [&] (auto monoSteps)
    {
        for (; lag + 4 * vectors <= maxLag + 1; lag += 4 * vectors)
        {
            Float4 acc[vectors];
            for (int v = 0; v < vectors; ++v)
                acc[v] = load4 (r + lag + 4 * v);
            for (int k = 0; k < pendingSteps; ++k)
            {
                const auto& step = pending[(size_t) k];
                const float* left = pastL + step.position + lag;
                const float* right = pastR + step.position + lag;
                for (int v = 0; v < vectors; ++v)
                {
                    if constexpr (decltype (monoSteps)::value)
                    {
                        const Float4 product = step.zL * load4 (left + 4 * v);
                        acc[v] = acc[v] * leak + product + product;
                    }
                    else
                    {
                        acc[v] = acc[v] * leak + step.zL * load4 (left + 4 * v) + step.zR * load4 (right + 4 * v);
                    }
                }
            }
            for (int v = 0; v < vectors; ++v)
                dsp::store4 (r + lag + 4 * v, acc[v]);
        }
    };
    // Two channels that carry one signal have written the same bits in both rings in the last
    // ringLength steps (the pending ones among them).
    bool mono = twinSteps >= ringLength;
    if (! mono && pastR == pastL)
    {
        mono = true;
        for (int k = 0; k < pendingSteps && mono; ++k)
            mono = std::memcmp (&pending[(size_t) k].zL, &pending[(size_t) k].zR, sizeof (float)) == 0;
    }
    if (mono)
        wide (std::true_type {});
    else
        wide (std::false_type {});
    for (; lag + 4 <= maxLag + 1; lag += 4)
    {
        Float4 acc = load4 (r + lag);
        for (int k = 0; k < pendingSteps; ++k)
        {
            const auto& step = pending[(size_t) k];
            const int at = step.position + lag;
            acc = acc * leak + step.zL * load4 (pastL + at) + step.zR * load4 (pastR + at);
        }
        dsp::store4 (r + lag, acc);
    }
    for (; lag <= maxLag; ++lag)
        for (int k = 0; k < pendingSteps; ++k)
        {
            const auto& step = pending[(size_t) k];
            const int at = step.position + lag;
            r[lag] = r[lag] * leak + step.zL * pastL[at] + step.zR * pastR[at];
        }
    pendingSteps = 0;
}

float BreathDetectorV2::periodicity() noexcept
{
    if (! (energy > 1e-20f))
        return 0.0f;

    // The newest energy sits just after ringPos; the energy `lag` steps before it is read
    // without wrapping because every value is stored twice.
    const float* pastEnergy = energyRing.data() + ringPos + 1;
    const double best = screenedBest (pastEnergy);
    return (float) std::sqrt (std::min (best >= 0.0 ? best : exactBest (pastEnergy), 1.0));
}

double BreathDetectorV2::screenedBest (const float* pastEnergy) noexcept
{
    // Each lag's r * r / norm in single precision first. Where every square and norm of a lag
    // that counts is a normal float, each screened ratio lies within 3.01 * 2^-24 of the exact
    // one, so a lag screened below the largest by more than 2^-20 cannot hold the maximum, and
    // only the few others take the double-precision division (which rounds monotonically, so
    // the largest exact ratio gives the largest rounded one). Any other case answers -1.
    using dsp::Float4;
    using dsp::Int4;
    constexpr float largest = std::numeric_limits<float>::max();
    const Float4 e4 { energy, energy, energy, energy };
    Float4 top {};
    Int4 unsafe {};
    const float* r = correlation.data() + minLag;
    const float* past = pastEnergy + minLag;
    float* screened = screen.data();
    auto screen4 = [&] (Float4 r4, Float4 past4, int at)
    {
        const Float4 r2 = r4 * r4;
        const Float4 norm = past4 * e4;
        const Int4 counts = r4 > 0.0f;
        const Int4 normal = (r2 >= 0x1p-124f) & (r2 <= largest) & (norm >= 0x1p-98f) & (norm <= largest);
        unsafe |= counts & ~normal;
        const auto q = (Float4) (counts & (Int4) (r2 / norm));
        dsp::store4 (screened + at, q);
        top = dsp::greaterOf (q, top);
    };
    const int lags = maxLag + 1 - minLag;
    int i = 0;
    for (; i + 4 <= lags; i += 4)
        screen4 (dsp::load4 (r + i), dsp::load4 (past + i), i);
    if (i < lags)
    {
        Float4 r4 {}, past4 {};
        for (int j = 0; i + j < lags; ++j)
        {
            r4[j] = r[i + j];
            past4[j] = past[i + j];
        }
        screen4 (r4, past4, i);
    }

    const float most = std::max (std::max (top[0], top[1]), std::max (top[2], top[3]));
    if (dsp::anyLane (unsafe) || ! (most >= 0x1p-100f && most <= 0x1p100f))
        return -1.0;

    const float threshold = most * (1.0f - 0x1p-20f);
    double best = 0.0;
    for (int at = 0; at < lags; at += 4)
    {
        if (! dsp::anyLane (dsp::load4 (screened + at) >= threshold))
            continue;
        for (int j = at; j < std::min (at + 4, lags); ++j)
            if (screened[j] >= threshold)
            {
                const double rr = r[j];
                const double norm = (double) past[j] * energy;
                best = std::max (best, rr * rr / norm);
            }
    }
    return best;
}

double BreathDetectorV2::exactBest (const float* pastEnergy) const noexcept
{
    // Two lags at a time, each lane as the loop below; a lag that does not count gives 0, so
    // the largest of the two lanes' maxima is the maximum over all lags.
    using dsp::Double2;
    const Double2 e2 { (double) energy, (double) energy };
    Double2 best2 {};
    int lag = minLag;
    for (; lag + 1 <= maxLag; lag += 2)
    {
        const Double2 r { (double) correlation[(size_t) lag], (double) correlation[(size_t) lag + 1] };
        const Double2 norm = Double2 { (double) pastEnergy[lag], (double) pastEnergy[lag + 1] } * e2;
        const dsp::Mask2 counts = (r > 0.0) & (norm > 1e-30);
        const auto q = (Double2) (counts & (dsp::Mask2) (r * r / norm));
        const dsp::Mask2 larger = best2 < q;
        best2 = (Double2) ((larger & (dsp::Mask2) q) | (~larger & (dsp::Mask2) best2));
    }
    double best = std::max (best2[0], best2[1]);
    for (; lag <= maxLag; ++lag)
    {
        const double r = correlation[(size_t) lag];
        const double norm = (double) pastEnergy[lag] * energy;
        if (r > 0.0 && norm > 1e-30)
            best = std::max (best, r * r / norm);
    }
    return best;
}

void BreathDetectorV2::flushStates() noexcept
{
    for (auto* s : { &first[0], &first[1], &second[0], &second[1] })
        s->flush();
    for (auto& ch : channel)
    {
        ch.periodHp.flush();
        dsp::flushTiny (ch.previousLow);
    }
    for (auto* p : { &levelPower, &fastPower, &highPower, &midPower })
        dsp::flushTiny (*p);
}

void BreathDetectorV2::tick (const Settings& settings, float& target) noexcept
{
    flushStates();
    updateCorrelation();

    smoothedPeriodicity += (periodicity() - smoothedPeriodicity) * periodicitySmoothing;
    const float level = std::sqrt (levelPower);

    if (warmUp > 0)
    {
        --warmUp;
    }
    else
    {
        slotMinimum = std::min (slotMinimum, level);
        if (++slotTicks >= ticksPerSlot)
        {
            slotMinima[(size_t) slotIndex] = slotMinimum;
            slotIndex = (slotIndex + 1) % slotCount;
            slotMinimum = 1.0f;
            slotTicks = 0;
        }
    }
    const float floor =
        std::max (std::min (slotMinimum, *std::min_element (slotMinima.begin(), slotMinima.end())), 1e-6f);

    const float old = recentLevels[(size_t) ((recentIndex + 3) & 7)]; // written five ticks ago
    recentLevels[(size_t) recentIndex] = level;
    recentIndex = (recentIndex + 1) & 7;

    const bool voiced =
        ! (smoothedPeriodicity < 0.7f || level < minLevel || (voicePeak > 0.0f && level < 0.01f * voicePeak));
    bool longUnvoiced = false;
    if (voiced)
    {
        unvoicedSeconds = 0.0;
        voicePeak = std::max (voicePeak * peakDecay, level);
    }
    else
    {
        unvoicedSeconds += tickSeconds;
        longUnvoiced = unvoicedSeconds >= 0.08;
    }
    const bool quiet = voicePeak > 0.0f && level <= settings.relativeThreshold * voicePeak;
    const bool candidate = ! voiced && longUnvoiced && quiet && level >= 3.162278f * floor && level >= minLevel;
    const float reduced = settings.applied ? settings.reduction : 1.0f;

    if (! active)
    {
        // A: a darker noise (1-4 kHz at least as strong as 4-10 kHz) for 60 ms; C: any
        // candidate noise for 250 ms. Each run survives gaps (B, D) shorter than 10 ms.
        auto extend = [this] (bool qualifies, double& run, double& gap)
        {
            if (qualifies)
            {
                run += tickSeconds;
                gap = 0.0;
            }
            else
            {
                gap += tickSeconds;
                if (gap >= 0.01)
                    run = 0.0;
            }
        };
        extend (candidate && midPower >= highPower, a, b);
        extend (candidate, c, d);

        if (a >= 0.06 || c >= 0.25)
        {
            active = true;
            broadbandOnly = a < 0.06;
            runningPeak = level;
            sibilanceSeconds = 0.0;
            target = reduced;
        }
        else
        {
            target = 1.0f;
        }
        return;
    }

    runningPeak = std::max (runningPeak, old);
    if (! broadbandOnly && highPower > 2.0f * midPower)
        sibilanceSeconds += tickSeconds;
    else
        sibilanceSeconds = 0.0;

    const float fast = std::sqrt (fastPower);
    const float upper = settings.relativeThreshold6 * voicePeak;
    const bool ends = voiced || level > upper || fast > 1.412538f * upper || level < 1.412538f * floor ||
                      fast > 3.981072f * runningPeak || sibilanceSeconds >= 0.01;
    if (ends)
    {
        active = false;
        a = b = c = d = 0.0;
        target = 1.0f;
    }
    else
    {
        target = reduced;
    }
}
} // namespace vlk::engine
