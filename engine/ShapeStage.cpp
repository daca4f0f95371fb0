#include "ShapeStage.h"

#include "dsp/Smoothing.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vlk::engine
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Butterworth fourth order as two sections: Q of each.
    constexpr float kButterQ[2] { 0.5411961078643799f, 1.3065630197525024f };
    // The legacy de-ess side chain: two equal sections of the 96 dB/oct cascade's lowest Q.
    constexpr float kLegacySideChainQ = 0.50241929f;
    constexpr float kDetectorQ = 4.5f;

    float limitFrequency (double f, double sampleRate) noexcept
    {
        return (float) (f < 10.0 ? 10.0 : std::min (f, 0.475 * sampleRate));
    }

    // Level in dB of an envelope, floored at -120 dB.
    float envelopeDb (float env) noexcept
    {
        return env > 0.0f ? std::max (20.0f * std::log10 (env), -120.0f) : -120.0f;
    }

    // current * (target / current)^k; lands on the target when within 0.01 % or when
    // either value is not positive.
    float glideGeometric (float current, float target, float k) noexcept
    {
        if (! (current > 0.0f) || ! (target > 0.0f))
            return target;
        const float next = current * std::pow (target / current, k);
        return std::abs (std::log (target / next)) < 1e-4f ? target : next;
    }

    float glideLinear (float current, float target, float k) noexcept
    {
        const float next = current + (target - current) * k;
        return std::abs (target - next) < 0.001f ? target : next;
    }
} // namespace

void ShapeStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);

    const double periodsPerSecond = sampleRate / periodLength;
    auto perPeriod = [this] (double tau) { return (float) (1.0 - std::exp (-periodLength / (tau * sampleRate))); };
    slowRefCoeff = perPeriod (0.8);
    slowDeEssRefCoeff = perPeriod (1.0);
    fallRefCoeff = perPeriod (0.1);
    riseRefCoeff = perPeriod (0.02);
    cutSmoothing = perPeriod (0.02088);
    levelSmoothing = perPeriod (0.01);
    glideCoeff = perPeriod (0.02);
    slowPeakDecayDb = (float) (1.0 / periodsPerSecond);
    fastPeakDecayDb = (float) (6.0 / periodsPerSecond);
    fadeStep = (float) (1.0 / (0.01 * sampleRate));
    learnPeriods = std::max (1, (int) std::ceil (0.03 * periodsPerSecond));
    fastPeriods = std::max (1, (int) std::ceil (0.5 * periodsPerSecond));
    quietPeriods = fastPeriods;
    floorBlockPeriods = std::max (1, (int) std::lround (0.05 * periodsPerSecond));

    // Detector band-passes: unity peak gain, Q 4.5, 0.4 octave apart from 2.2 to 8.8 kHz.
    detector = {};
    for (int k = 0; k < numHarshBands; ++k)
    {
        const double f0 = 2200.0 * std::pow (2.0, 0.4 * k);
        centreHz[(size_t) k] = (float) f0;
        const double v = 1.0 / std::tan (pi * limitFrequency (f0, sampleRate) / sampleRate);
        const double b = 1.0 / (1.0 + v / kDetectorQ + v * v);
        const auto g = (size_t) (k / 4);
        const int lane = k % 4;
        detector.b0[g][lane] = (float) (v * b / kDetectorQ);
        detector.a1[g][lane] = (float) (2.0 * b * (1.0 - v * v));
        detector.a2[g][lane] = (float) (b * (1.0 - v / kDetectorQ + v * v));
    }

    scAttack = dsp::retentionCoeff (0.0005, sampleRate);
    scRelease = dsp::retentionCoeff (0.04, sampleRate);

    bands = {};
    attackCoeff = releaseCoeff = 0.0f;
    attackMs = releaseMs = -1.0f;
    reference = {};
    designedCutDb.fill (1e9f);
    cut = {};
    out = {};

    sumSq = power = 0.0f;
    peakDb = -200.0f;
    blockMinRing.fill (1000.0f);
    ringIndex = blockPeriodCount = 0;
    blockMinDb = floorDb = 1000.0f;
    quietCount = postResetCountdown = 0;
    decaying = false;
    heldPeakDb = -200.0f;

    learned = false;
    learnCount = fastCountdown = 0;

    shelf = {};
    listen = {};
    sideChain = {};
    shelfKSq = 0.0f;
    shelfKOverQ = {};
    shelfRecip = {};
    sideChainEnv = deEssRefDb = 0.0f;
    deEssTarget = 1.0f;
    deFreqCurrent = -1.0f;
    shelfActive = false;
    dhMix = listenMix = 0.0f;

    monoShortcut = identicalSoFar = true;
    phase = 0;

    updateRevisionLaws();
    prepared = true;
    snapIsPending = true;
}

void ShapeStage::setRevision (int newRevision)
{
    const bool changed = newRevision != revision;
    revision = newRevision;
    if (prepared && changed)
        updateRevisionLaws();
}

void ShapeStage::updateRevisionLaws()
{
    deEssSmoothing = revision >= 2 ? dsp::rateScaledCoeff (0.005, sampleRate) : 0.005f;
    if (deFreqCurrent >= 0.0f)
        designDeEsser();
    for (auto& band : bands)
        if (band.type == qirel::highPass || band.type == qirel::lowPass)
            applyBandDesign (band);
}

qirel::Biquad ShapeStage::designBand (qirel::FilterType kind, float frequency, float gainDb, float q) const
{
    if (kind == qirel::highPass || kind == qirel::lowPass)
    {
        if (revision >= 2)
            return qirel::cutSection (kind, frequency, q < 0.1f ? 0.1f : std::min (q, 40.0f), sampleRate);
        return qirel::sectionCoeffs (kind, frequency, 0.0f, 0.707f, 12, 0, sampleRate);
    }
    return qirel::sectionCoeffs (kind, frequency, gainDb, q, 0, 0, sampleRate);
}

namespace
{
    qirel::FilterType bandKind (int band, const ShapeStage::StageParams& p) noexcept
    {
        if (band == 0)
            return p.eq1Type == 0 ? qirel::lowShelf : p.eq1Type == 2 ? qirel::highPass : qirel::bell;
        if (band == ShapeStage::numBands - 1)
            return p.eq5Type == 0 ? qirel::highShelf : p.eq5Type == 2 ? qirel::lowPass : qirel::bell;
        return qirel::bell;
    }
} // namespace

void ShapeStage::applyBandDesign (Band& band)
{
    band.current.c = qirel::normalised (designBand ((qirel::FilterType) band.type, band.freq, band.gain, band.q));
}

void ShapeStage::takeSettings (Band& band, int index)
{
    const auto i = (size_t) index;
    band.type = bandKind (index, params);
    band.freq = params.eqFreq[i];
    band.gain = params.eqGain[i];
    band.q = params.eqQ[i];
    band.glidePending = false;
    applyBandDesign (band);
}

void ShapeStage::designDeEsser()
{
    const double f = limitFrequency (deFreqCurrent, sampleRate);
    const double k = std::tan (pi * f / sampleRate);
    shelfKSq = (float) (k * k);
    for (size_t i = 0; i < 2; ++i)
    {
        const double kq = k / (double) kButterQ[i];
        const double denom = 1.0 + kq + k * k;
        shelfKOverQ[i] = (float) kq;
        shelfRecip[i] = (float) (1.0 / denom);
        shelf[i].c.a1 = (float) ((2.0 * k * k - 2.0) / denom);
        shelf[i].c.a2 = (float) ((1.0 - kq + k * k) / denom);

        listen[i].c = qirel::normalised (qirel::cutSection (qirel::highPass, f, kButterQ[i], sampleRate));
        sideChain[i].c =
            revision >= 2 ? listen[i].c
                          : qirel::normalised (qirel::cutSection (qirel::highPass, f, kLegacySideChainQ, sampleRate));
    }
    if (shelfActive)
        setShelfGain (out.deEssGain);
}

// Two second-order high shelves with high-frequency gain sqrt(g) each and unity at DC
// (bilinear, Butterworth Qs): together a fourth-order shelf of gain g.
void ShapeStage::setShelfGain (float g) noexcept
{
    const float gs = std::sqrt (g);
    const float root = std::sqrt (gs);
    for (size_t i = 0; i < 2; ++i)
    {
        const float r = shelfRecip[i];
        const float kq = shelfKOverQ[i] * root;
        shelf[i].c.b0 = (gs + kq + shelfKSq) * r;
        shelf[i].c.b1 = 2.0f * (shelfKSq - gs) * r;
        shelf[i].c.b2 = (gs - kq + shelfKSq) * r;
    }
}

void ShapeStage::updateHarshTiming()
{
    const float a = 10.0f - 8.5f * params.dhSpeed;
    const float r = 300.0f - 240.0f * params.dhSpeed;
    if (a == attackMs && r == releaseMs)
        return;
    attackCoeff = dsp::onePoleCoeff (std::max (a, 0.01f) * 0.001, sampleRate);
    releaseCoeff = dsp::onePoleCoeff (std::max (r, 0.01f) * 0.001, sampleRate);
    attackMs = a;
    releaseMs = r;
}

void ShapeStage::snapToTargets()
{
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[(size_t) i];
        takeSettings (band, i);
        band.onMix = params.eqOn[(size_t) i] ? 1.0f : 0.0f;
        band.typeFade = 1.0f;
        band.active = params.eqOn[(size_t) i];
    }

    dhMix = params.dhOn ? 1.0f : 0.0f;
    listenMix = params.deOn && params.deListen ? 1.0f : 0.0f;
    deFreqCurrent = params.deFreq;
    designDeEsser();
    updateHarshTiming();
    snapIsPending = false;
}

void ShapeStage::followTargets()
{
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[(size_t) i];
        const auto ui = (size_t) i;
        const int kind = bandKind (i, params);

        if (! band.active)
        {
            if (! params.eqOn[ui])
                continue;
            takeSettings (band, i);
            band.current.clearStates();
            band.typeFade = 1.0f;
            band.active = true;
        }
        else if (kind == band.type)
        {
            if (band.freq != params.eqFreq[ui] || band.gain != params.eqGain[ui] || band.q != params.eqQ[ui])
                band.glidePending = true;
        }
        else
        {
            band.previous = band.current;
            band.current.clearStates();
            takeSettings (band, i);
            band.typeFade = 0.0f;
        }
    }

    if (params.dhOn && dhMix == 0.0f)
        for (int k = 0; k < numHarshBands; ++k)
        {
            cut[(size_t) k].clearStates();
            setHarshCut (k, out.harshCutDb[(size_t) k], true);
        }
    if (params.deOn && params.deListen && listenMix == 0.0f)
        for (auto& l : listen)
            l.clearStates();

    updateHarshTiming();
}

void ShapeStage::detect (const float* const* ch, int start, int count)
{
    const float* left = ch[0] + start;
    const bool stereo = channels == 2;
    const float* right = stereo ? ch[1] + start : left;

    bool shortcut = false;
    if (stereo)
    {
        const bool identical = std::memcmp (left, right, sizeof (float) * (size_t) count) == 0;
        if (! identical)
        {
            identicalSoFar = false;
            if (monoShortcut)
            {
                // Channel 1 was standing in for channel 0 until now.
                detector.s1[1] = detector.s1[0];
                detector.s2[1] = detector.s2[0];
                for (auto& sc : sideChain)
                    sc.copyChannel0To1();
                monoShortcut = false;
            }
        }
        shortcut = identical && monoShortcut;
    }
    const bool second = stereo && ! shortcut;

    for (int i = 0; i < count; ++i)
        sumSq += stereo ? (left[i] * left[i] + right[i] * right[i]) * 0.5f : left[i] * left[i];

    if (scalarReference)
        detectScalar (left, right, count, stereo, second);
    else
        detectVector (left, right, count, stereo, second);
}

namespace
{
    using dsp::Float4;
    using dsp::Int4;

    // Frames of both channels in lanes 0 and 1 (lanes 2 and 3 zero), a stretch at a time.
    using Frames = std::array<Float4, ShapeStage::periodLength>;

    // 2P sections in series over a stretch of n frames (2P - 1 when odd), with every state in a
    // register: pair k holds sections 2k and 2k + 1 (both channels each) in one vector, and
    // section j works on frame t - j at step t, so that every section's input is what the
    // section before it gave one step earlier and the P pairs of a step are independent of
    // each other. Each lane does what Section::run does, so the output is the same bit for
    // bit. When odd, the last pair's second half has no section: its lanes run on zero
    // coefficients and states (never subnormal) and are thrown away.
    template <int P, bool odd, typename S, typename Load, typename Store>
    void runSkewed (S* const* sec, int n, Load&& load, Store&& store) noexcept
    {
        std::array<Float4, P> b0, b1, b2, a1, a2, s1, s2, y;
        const S none {};
#pragma GCC unroll 8
        for (int k = 0; k < P; ++k)
        {
            const auto& sa = *sec[2 * k];
            const auto& sb = odd && k == P - 1 ? none : *sec[2 * k + 1];
            const auto& ca = sa.c;
            const auto& cb = sb.c;
            b0[k] = Float4 { ca.b0, ca.b0, cb.b0, cb.b0 };
            b1[k] = Float4 { ca.b1, ca.b1, cb.b1, cb.b1 };
            b2[k] = Float4 { ca.b2, ca.b2, cb.b2, cb.b2 };
            a1[k] = Float4 { ca.a1, ca.a1, cb.a1, cb.a1 };
            a2[k] = Float4 { ca.a2, ca.a2, cb.a2, cb.a2 };
            s1[k] = Float4 { sa.s1[0], sa.s1[1], sb.s1[0], sb.s1[1] };
            s2[k] = Float4 { sa.s2[0], sa.s2[1], sb.s2[0], sb.s2[1] };
            y[k] = Float4 {};
        }

        constexpr int depth = 2 * P - (odd ? 1 : 0);
        for (int t = 0; t < n + depth - 1; ++t)
        {
            std::array<Float4, P> x;
            if (t < n)
            {
                const Float4 in = load (t);
                x[0] = Float4 { in[0], in[1], y[0][0], y[0][1] };
            }
            else
                x[0] = Float4 { 0.0f, 0.0f, y[0][0], y[0][1] };
#pragma GCC unroll 8
            for (int k = 1; k < P; ++k)
                x[k] = Float4 { y[k - 1][2], y[k - 1][3], y[k][0], y[k][1] };

            // At the stretch's ends some sections have no frame: their states hold.
            const bool full = t >= depth - 1 && t < n;
#pragma GCC unroll 8
            for (int k = 0; k < P; ++k)
            {
                const Float4 out = b0[k] * x[k] + s1[k];
                const Float4 next1 = b1[k] * x[k] - a1[k] * out + s2[k];
                const Float4 next2 = b2[k] * x[k] - a2[k] * out;
                if (full)
                {
                    s1[k] = next1;
                    s2[k] = next2;
                }
                else
                {
                    const int fa = t - 2 * k, fb = fa - 1;
                    const int ia = fa >= 0 && fa < n ? -1 : 0, ib = fb >= 0 && fb < n ? -1 : 0;
                    const Int4 live { ia, ia, ib, ib };
                    s1[k] = live ? next1 : s1[k];
                    s2[k] = live ? next2 : s2[k];
                }
                y[k] = out;
            }
            if (t >= depth - 1)
                store (t - depth + 1, odd ? Float4 { y[P - 1][0], y[P - 1][1], 0.0f, 0.0f }
                                          : Float4 { y[P - 1][2], y[P - 1][3], 0.0f, 0.0f });
        }

#pragma GCC unroll 8
        for (int k = 0; k < P; ++k)
        {
            auto& sa = *sec[2 * k];
            sa.s1 = Float4 { s1[k][0], s1[k][1], sa.s1[2], sa.s1[3] };
            sa.s2 = Float4 { s2[k][0], s2[k][1], sa.s2[2], sa.s2[3] };
            if (odd && k == P - 1)
                break;
            auto& sb = *sec[2 * k + 1];
            sb.s1 = Float4 { s1[k][2], s1[k][3], sb.s1[2], sb.s1[3] };
            sb.s2 = Float4 { s2[k][2], s2[k][3], sb.s2[2], sb.s2[3] };
        }
    }

    // One section over a stretch, its states in registers: Section::run frame by frame.
    template <typename S, typename Load, typename Store>
    void runSection (S& sec, int n, Load&& load, Store&& store) noexcept
    {
        const auto c = sec.c;
        Float4 s1 = sec.s1, s2 = sec.s2;
        for (int t = 0; t < n; ++t)
        {
            const Float4 x = load (t);
            const Float4 y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            store (t, y);
        }
        sec.s1 = s1;
        sec.s2 = s2;
    }

    // Sections in series on one channel in place, four to a vector: quad k holds sections 4k to
    // 4k + 3 and section j works on frame t - j at step t, so that each lane's input is what the
    // lane before it gave one step earlier. Each lane does what Section::run does on channel 0,
    // so the output is the same bit for bit; lanes past the last section run on zero
    // coefficients and states and are thrown away. Sections without a frame at the stretch's
    // ends hold their states; both channels' states take the result.
    template <int count, typename S> void runSkewedMono (S* const* sec, int n, float* data) noexcept
    {
        constexpr int quads = (count + 3) / 4;
        std::array<Float4, quads> b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {}, y {}, first {};
        for (int j = 0; j < count; ++j)
        {
            const auto& s = *sec[j];
            const int k = j / 4, l = j % 4;
            b0[k][l] = s.c.b0;
            b1[k][l] = s.c.b1;
            b2[k][l] = s.c.b2;
            a1[k][l] = s.c.a1;
            a2[k][l] = s.c.a2;
            s1[k][l] = s.s1[0];
            s2[k][l] = s.s2[0];
        }
        for (int k = 0; k < quads; ++k)
            first[k] = Float4 { 0.0f, 1.0f, 2.0f, 3.0f } + (float) (4 * k);

        auto step = [&] (int t, auto full)
        {
            std::array<Float4, quads> x;
            x[0] = Float4 { full || t < n ? data[t] : 0.0f, y[0][0], y[0][1], y[0][2] };
#pragma GCC unroll 4
            for (int k = 1; k < quads; ++k)
                x[k] = Float4 { y[k - 1][3], y[k][0], y[k][1], y[k][2] };
#pragma GCC unroll 4
            for (int k = 0; k < quads; ++k)
            {
                const Float4 out = b0[k] * x[k] + s1[k];
                const Float4 next1 = b1[k] * x[k] - a1[k] * out + s2[k];
                const Float4 next2 = b2[k] * x[k] - a2[k] * out;
                if constexpr (decltype (full)::value)
                {
                    s1[k] = next1;
                    s2[k] = next2;
                }
                else
                {
                    // Section j has a frame when 0 <= t - j < n.
                    const Float4 frame = (float) t - first[k];
                    const Int4 live = (frame >= 0.0f) & (frame < (float) n);
                    s1[k] = live ? next1 : s1[k];
                    s2[k] = live ? next2 : s2[k];
                }
                y[k] = out;
            }
            if (full || t >= count - 1)
                data[t - count + 1] = y[quads - 1][(count - 1) % 4];
        };
        const int last = n + count - 1;
        const int bodyFrom = std::min (count - 1, last), bodyTo = std::max (bodyFrom, n);
        for (int t = 0; t < bodyFrom; ++t)
            step (t, std::false_type {});
        for (int t = bodyFrom; t < bodyTo; ++t)
            step (t, std::true_type {});
        for (int t = bodyTo; t < last; ++t)
            step (t, std::false_type {});

        for (int j = 0; j < count; ++j)
        {
            auto& s = *sec[j];
            const float v1 = s1[j / 4][j % 4], v2 = s2[j / 4][j % 4];
            s.s1 = Float4 { v1, v1, s.s1[2], s.s1[3] };
            s.s2 = Float4 { v2, v2, s.s2[2], s.s2[3] };
        }
    }

    // runSkewedMono for a chain of monoChainMin to monoChainMax sections.
    constexpr size_t monoChainMin = 2, monoChainMax = 16;
    template <typename S, size_t... counts>
    void runChainMono (S* const* chain, size_t count, float* data, int n, std::index_sequence<counts...>) noexcept
    {
        ((count == counts + monoChainMin ? runSkewedMono<(int) (counts + monoChainMin)> (chain, n, data) : void()),
         ...);
    }
    template <typename S> void runChainMono (S* const* chain, size_t count, float* data, int n) noexcept
    {
        runChainMono (chain, count, data, n, std::make_index_sequence<monoChainMax - monoChainMin + 1> {});
    }

    // True when every section's two channels hold the same state bits, so that the same input
    // on both gives the same output on both.
    template <typename S> bool channelsAlike (S* const* chain, size_t count) noexcept
    {
        for (size_t k = 0; k < count; ++k)
        {
            const Int4 a = (Int4) chain[k]->s1, b = (Int4) chain[k]->s2;
            if (a[0] != a[1] || b[0] != b[1])
                return false;
        }
        return true;
    }

    // Up to eight sections of a chain in series over a stretch in one pass, its frames taken
    // from load (t) and given to store (t, y) (lanes 0 and 1).
    template <typename S, typename Load, typename Store>
    void runPass (S* const* sec, size_t count, int n, Load&& load, Store&& store) noexcept
    {
        switch (count)
        {
            case 8:
                runSkewed<4, false> (sec, n, load, store);
                break;
            case 7:
                runSkewed<4, true> (sec, n, load, store);
                break;
            case 6:
                runSkewed<3, false> (sec, n, load, store);
                break;
            case 5:
                runSkewed<3, true> (sec, n, load, store);
                break;
            case 4:
                runSkewed<2, false> (sec, n, load, store);
                break;
            case 3:
                runSkewed<2, true> (sec, n, load, store);
                break;
            case 2:
                runSkewed<1, false> (sec, n, load, store);
                break;
            case 1:
                runSection (*sec[0], n, load, store);
                break;
            default:
                break;
        }
    }

    // Sections [from, to) of a chain in series over a stretch, up to eight at a time: each pass
    // costs about the stretch plus its depth in steps, so an odd count takes a half-empty pair
    // rather than a pass of its own.
    template <typename S> void runChain (S* const* chain, size_t from, size_t to, Float4* v, int n) noexcept
    {
        auto load = [v] (int t) { return v[t]; };
        auto store = [v] (int t, Float4 y) { v[t] = y; };
        for (; from < to; from += 8)
            runPass (chain + from, std::min (to - from, (size_t) 8), n, load, store);
    }

    // The same from two channels' samples back to them in place (a pass reads a frame before it
    // writes it or any later one), through v between passes.
    template <typename S>
    void runChainInPlace (S* const* chain, size_t count, float* left, float* right, Float4* v, int n) noexcept
    {
        auto loadFrames = [v] (int t) { return v[t]; };
        auto storeFrames = [v] (int t, Float4 y) { v[t] = y; };
        auto loadChannels = [left, right] (int t) { return Float4 { left[t], right[t], 0.0f, 0.0f }; };
        auto storeChannels = [left, right] (int t, Float4 y)
        {
            left[t] = y[0];
            right[t] = y[1];
        };
        if (count <= 8)
        {
            runPass (chain, count, n, loadChannels, storeChannels);
            return;
        }
        runPass (chain, 8, n, loadChannels, storeFrames);
        size_t from = 8;
        for (; count - from > 8; from += 8)
            runPass (chain + from, 8, n, loadFrames, storeFrames);
        runPass (chain + from, count - from, n, loadFrames, storeChannels);
    }
} // namespace

// Band level: sqrt ((yl^2 + yr^2) / 2) for two channels (yr = yl under the shortcut), |y|
// for one; the envelope rises with the attack coefficient and falls with the release one.
void ShapeStage::detectScalar (const float* left, const float* right, int count, bool stereo, bool second) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float xl = left[i], xr = right[i];
        for (int k = 0; k < numHarshBands; ++k)
        {
            const float yl = detector.runLane (0, k, xl);
            float level;
            if (stereo)
            {
                const float yr = second ? detector.runLane (1, k, xr) : yl;
                level = std::sqrt ((yl * yl + yr * yr) * 0.5f);
            }
            else
                level = std::abs (yl);
            auto& envGroup = detector.envelope[(size_t) (k / 4)];
            const float env = envGroup[k % 4];
            envGroup[k % 4] = env + (level > env ? attackCoeff : releaseCoeff) * (level - env);
        }

        const float zl = sideChain[1].run (0, sideChain[0].run (0, xl));
        sideChainEnv =
            followSideChain (sideChainEnv, zl, second ? sideChain[1].run (1, sideChain[0].run (1, xr)) : zl, stereo);
    }
}

// The de-ess side-chain envelope after env: 0.5 ms attack, 40 ms release on the channels' level.
float ShapeStage::followSideChain (float env, float zl, float zr, bool stereo) const noexcept
{
    const float level = stereo ? std::sqrt ((zl * zl + zr * zr) * 0.5f) : std::abs (zl);
    const float a = level > env ? scAttack : scRelease;
    return a * env + (1.0f - a) * level;
}

// The same arithmetic, the six detector bands four at a time and the side chain's two
// channels at once, every state in a local of its own so that it can stay in a register.
void ShapeStage::detectVector (const float* left, const float* right, int count, bool stereo, bool second) noexcept
{
    if (! stereo)
        detectRun<false, false> (left, right, count);
    else if (second)
        detectRun<true, true> (left, right, count);
    else
        detectRun<true, false> (left, right, count);
}

template <bool stereo, bool second>
void ShapeStage::detectRun (const float* left, const float* right, int count) noexcept
{
    using dsp::Float4;
    const Float4 attack = Float4 {} + attackCoeff, release = Float4 {} + releaseCoeff;
    const Float4 b0a = detector.b0[0], a1a = detector.a1[0], a2a = detector.a2[0];
    const Float4 b0b = detector.b0[1], a1b = detector.a1[1], a2b = detector.a2[1];
    Float4 la1 = detector.s1[0][0], la2 = detector.s2[0][0], lb1 = detector.s1[0][1], lb2 = detector.s2[0][1];
    Float4 ra1 = detector.s1[1][0], ra2 = detector.s2[1][0], rb1 = detector.s1[1][1], rb2 = detector.s2[1][1];
    Float4 envA = detector.envelope[0], envB = detector.envelope[1];
    // Two different channels: the second group's two bands of both channels in one vector,
    // channel 0's in lanes 0 and 1 and channel 1's in lanes 2 and 3.
    const Float4 b0w { b0b[0], b0b[1], b0b[0], b0b[1] }, a1w { a1b[0], a1b[1], a1b[0], a1b[1] },
        a2w { a2b[0], a2b[1], a2b[0], a2b[1] };
    Float4 w1 { lb1[0], lb1[1], rb1[0], rb1[1] }, w2 { lb2[0], lb2[1], rb2[0], rb2[1] };
    const Int4 firstHalf { -1, -1, 0, 0 };
    const auto sc0 = sideChain[0].c, sc1 = sideChain[1].c;
    const Float4 p1 = sideChain[0].s1, p2 = sideChain[0].s2, q1 = sideChain[1].s1, q2 = sideChain[1].s2;
    float env = sideChainEnv;

    // DetectorBank::run on one group's states.
    auto band = [] (Float4& st1, Float4& st2, Float4 b0, Float4 a1, Float4 a2, auto x)
    {
        const Float4 y = b0 * x + st1;
        st1 = st2 - a1 * y;
        st2 = -b0 * x - a2 * y;
        return y;
    };
    auto follow = [&] (Float4& e, Float4 yl, Float4 yr)
    {
        const Float4 level = ! stereo ? (yl < 0.0f ? -yl : yl) : dsp::sqrt4 ((yl * yl + yr * yr) * 0.5f);
        e = e + (level > e ? attack : release) * (level - e);
    };
    // The two side-chain sections side by side, one sample apart: lanes 0 and 1 hold the first
    // on a sample's two channels, lanes 2 and 3 the second on the first's output of the sample
    // before, each lane with Section::run's steps. A step whose lanes have no sample yet (the
    // second's at a chunk's first sample) or no longer (the first's after its last) keeps
    // their states.
    const Float4 cb0 { sc0.b0, sc0.b0, sc1.b0, sc1.b0 }, cb1 { sc0.b1, sc0.b1, sc1.b1, sc1.b1 },
        cb2 { sc0.b2, sc0.b2, sc1.b2, sc1.b2 }, ca1 { sc0.a1, sc0.a1, sc1.a1, sc1.a1 },
        ca2 { sc0.a2, sc0.a2, sc1.a2, sc1.a2 };
    Float4 c1 { p1[0], p1[1], q1[0], q1[1] }, c2 { p2[0], p2[1], q2[0], q2[1] }, z {};
    auto sideChainStep = [&] (float xl, float xr, Int4 live)
    {
        const Float4 x { xl, xr, z[0], z[1] };
        const Float4 y = cb0 * x + c1;
        const Float4 next1 = cb1 * x - ca1 * y + c2;
        const Float4 next2 = cb2 * x - ca2 * y;
        c1 = live ? next1 : c1;
        c2 = live ? next2 : c2;
        z = y;
    };

    if constexpr (second)
    {
        for (int i = 0; i < count; ++i)
        {
            const float xl = left[i], xr = right[i];
            const Float4 ya = band (la1, la2, b0a, a1a, a2a, xl);
            follow (envA, ya, band (ra1, ra2, b0a, a1a, a2a, xr));
            // Lanes 0 and 1 as follow gives them (the sum's order is immaterial), 2 and 3 at
            // zero as the group's empty lanes give.
            const Float4 yw = band (w1, w2, b0w, a1w, a2w, Float4 { xl, xl, xr, xr });
            const Float4 sq = yw * yw;
            const Float4 root = dsp::sqrt4 ((sq + Float4 { sq[2], sq[3], sq[0], sq[1] }) * 0.5f);
            const Float4 level = (Float4) ((Int4) root & firstHalf);
            envB = envB + (level > envB ? attack : release) * (level - envB);

            if (i > 0)
            {
                sideChainStep (xl, xr, Int4 {} - 1);
                env = followSideChain (env, z[2], z[3], stereo);
            }
            else
                sideChainStep (xl, xr, Int4 { -1, -1, 0, 0 });
        }
        if (count > 0)
        {
            sideChainStep (0.0f, 0.0f, Int4 { 0, 0, -1, -1 });
            env = followSideChain (env, z[2], z[3], stereo);
        }
    }
    else
    {
        // One channel's detector (mono, or two alike): the second group's two bands share a
        // vector with the side chain's two sections, the bands in lanes 0 and 1, the first
        // section on the sample in lane 2 and the second on the first's output of the sample
        // before in lane 3. The bands take the sections' steps with b1 = 0 and b2 = -b0: the
        // zero product changes no sum (at most a zero's sign, which no level reads, or which
        // non-finite value a state holds until the period's flush clears it), so every lane
        // gives what DetectorBank::run and Section::run give.
        const Float4 ub0 { b0b[0], b0b[1], sc0.b0, sc1.b0 }, ub1 { 0.0f, 0.0f, sc0.b1, sc1.b1 },
            ub2 { -b0b[0], -b0b[1], sc0.b2, sc1.b2 }, ua1 { a1b[0], a1b[1], sc0.a1, sc1.a1 },
            ua2 { a2b[0], a2b[1], sc0.a2, sc1.a2 };
        Float4 u1 { lb1[0], lb1[1], p1[0], q1[0] }, u2 { lb2[0], lb2[1], p2[0], q2[0] }, uy {};
        auto unitedStep = [&] (Float4 x, Int4 live, auto partial)
        {
            const Float4 y = ub0 * x + u1;
            const Float4 next1 = ub1 * x - ua1 * y + u2;
            const Float4 next2 = ub2 * x - ua2 * y;
            if constexpr (decltype (partial)::value)
            {
                u1 = live ? next1 : u1;
                u2 = live ? next2 : u2;
            }
            else
            {
                u1 = next1;
                u2 = next2;
            }
            uy = y;
        };
        auto followBands = [&]
        {
            const Float4 level =
                (Float4) ((Int4) (stereo ? dsp::sqrt4 ((uy * uy + uy * uy) * 0.5f) : (uy < 0.0f ? -uy : uy)) &
                          firstHalf);
            envB = envB + (level > envB ? attack : release) * (level - envB);
        };

        for (int i = 0; i < count; ++i)
        {
            const float xl = left[i];
            const Float4 ya = band (la1, la2, b0a, a1a, a2a, xl);
            follow (envA, ya, ya);
            const Float4 x { xl, xl, xl, uy[2] };
            if (i > 0)
            {
                unitedStep (x, Int4 {}, std::false_type {});
                followBands();
                env = followSideChain (env, uy[3], uy[3], stereo);
            }
            else
            {
                // The second section has no sample yet.
                unitedStep (x, Int4 { -1, -1, -1, 0 }, std::true_type {});
                followBands();
            }
        }
        if (count > 0)
        {
            unitedStep (Float4 { 0.0f, 0.0f, 0.0f, uy[2] }, Int4 { 0, 0, 0, -1 }, std::true_type {});
            env = followSideChain (env, uy[3], uy[3], stereo);
        }
        lb1 = Float4 { u1[0], u1[1], lb1[2], lb1[3] };
        lb2 = Float4 { u2[0], u2[1], lb2[2], lb2[3] };
        // Lane 1 of the side chain stands for channel 1, which runs as channel 0 here.
        c1 = Float4 { u1[2], u1[2], u1[3], u1[3] };
        c2 = Float4 { u2[2], u2[2], u2[3], u2[3] };
    }

    if (second)
    {
        lb1 = Float4 { w1[0], w1[1], lb1[2], lb1[3] };
        lb2 = Float4 { w2[0], w2[1], lb2[2], lb2[3] };
        rb1 = Float4 { w1[2], w1[3], rb1[2], rb1[3] };
        rb2 = Float4 { w2[2], w2[3], rb2[2], rb2[3] };
        detector.s1[1] = { ra1, rb1 };
        detector.s2[1] = { ra2, rb2 };
    }
    detector.s1[0] = { la1, lb1 };
    detector.s2[0] = { la2, lb2 };
    detector.envelope = { envA, envB };
    sideChain[0].s1 = Float4 { c1[0], c1[1], p1[2], p1[3] };
    sideChain[0].s2 = Float4 { c2[0], c2[1], p2[2], p2[3] };
    sideChain[1].s1 = Float4 { c1[2], c1[3], q1[2], q1[3] };
    sideChain[1].s2 = Float4 { c2[2], c2[3], q2[2], q2[3] };
    sideChainEnv = env;
}

// What render applies to one frame, shared by both channels.
struct ShapeStage::FrameWeights
{
    std::array<float, numBands> on {}, type {};
    float dh = 1.0f, listen = 1.0f;
    bool runHarsh = false, runListen = false;
};

// Step 1 of a frame: the de-ess gain's step toward its target (and the shelf's design), or its
// release to 1 (clearing the shelf); true when it moved.
bool ShapeStage::stepDeEssGain() noexcept
{
    bool moving = false;

    float& g = out.deEssGain;
    const float next = g + (deEssTarget - g) * deEssSmoothing;
    if (deEssTarget < 1.0f || (next != g && 1.0f - next >= 1e-6f))
    {
        if (next != g)
        {
            moving = true;
            g = next;
            if (g < 1.0f)
            {
                setShelfGain (g);
                shelfActive = true;
            }
        }
    }
    else
    {
        g = 1.0f;
        if (shelfActive)
        {
            for (auto& s : shelf)
                s.clearStates();
            shelfActive = false;
        }
    }
    return moving;
}

// Steps 1-3 of a frame: de-ess gain, the de-harsh and listen fades, the band fades.
// Returns false when nothing moved and nothing is mid-fade (the frame is steady).
bool ShapeStage::frameWeights (FrameWeights& w) noexcept
{
    bool moving = stepDeEssGain();

    const float dhTarget = params.dhOn ? 1.0f : 0.0f;
    const bool listenOn = params.deOn && params.deListen;
    const float listenTarget = listenOn ? 1.0f : 0.0f;
    if (dhMix != dhTarget || listenMix != listenTarget)
        moving = true;
    dhMix = dsp::moveToward (dhMix, dhTarget, fadeStep);
    listenMix = dsp::moveToward (listenMix, listenTarget, fadeStep);
    w.dh = dsp::fadeWeight (dhMix);
    w.listen = dsp::fadeWeight (listenMix);
    w.runHarsh = dhMix > 0.0f || params.dhOn;
    w.runListen = listenMix > 0.0f || listenOn;

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto& band = bands[b];
        if (! band.active)
            continue;
        const float onTarget = params.eqOn[b] ? 1.0f : 0.0f;
        if (band.onMix != onTarget || band.typeFade < 1.0f)
            moving = true;
        band.onMix = dsp::moveToward (band.onMix, onTarget, fadeStep);
        band.typeFade = std::min (band.typeFade + fadeStep, 1.0f);
        w.on[b] = dsp::fadeWeight (band.onMix);
        w.type[b] = dsp::fadeWeight (band.typeFade);
    }
    return moving || (dhMix > 0.0f && dhMix < 1.0f) || (listenMix > 0.0f && listenMix < 1.0f);
}

// One frame of one channel (Sample = float, run on that channel's states) or of both
// channels in lanes 0 and 1 (Sample = Float4): bands, de-harsh, de-ess shelf, listen.
template <typename Sample, typename Run>
Sample ShapeStage::renderSample (Sample x, const FrameWeights& w, Run&& run) noexcept
{
    Sample y = x;
    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        auto& band = bands[b];
        if (! band.active)
            continue;
        const Sample in = y;
        y = run (band.current, in);
        if (band.typeFade < 1.0f)
        {
            const Sample yp = run (band.previous, in);
            y = yp + (y - yp) * w.type[b];
        }
        if (band.onMix < 1.0f)
            y = in + (y - in) * w.on[b];
    }

    if (w.runHarsh)
    {
        Sample z = y;
        for (auto& s : cut)
            z = run (s, z);
        y = dhMix < 1.0f ? y + (z - y) * w.dh : z;
    }

    const Sample deEssInput = y;
    if (shelfActive)
        y = run (shelf[1], run (shelf[0], y));

    if (w.runListen)
    {
        const Sample l = run (listen[1], run (listen[0], deEssInput)) * out.deEssGain;
        y = listenMix < 1.0f ? y + (l - y) * w.listen : l;
    }
    return y;
}

void ShapeStage::render (float* const* ch, int start, int count)
{
    using dsp::Float4;
    FrameWeights w;
    const int end = start + count;
    const bool bothAtOnce = channels == 2 && ! scalarReference;
    for (int i = start; i < end; ++i)
    {
        const bool moving = frameWeights (w);
        bool retiring = false;
        for (const auto& band : bands)
            retiring = retiring || (band.active && band.onMix <= 0.0f);

        // Nothing moves and no band retires: this frame and the rest of the chunk run the same
        // fixed chain, which is what renderSample gives at rest.
        if (! moving && ! retiring)
        {
            renderSteady (ch, i, end, w);
            return;
        }
        if (! retiring && onlyShelfGlides (w))
        {
            renderShelfGlide (ch, i, end, w);
            return;
        }

        if (bothAtOnce)
        {
            const Float4 y = renderSample (Float4 { ch[0][i], ch[1][i], 0.0f, 0.0f }, w,
                                           [] (Section& s, Float4 v) { return s.run (v); });
            ch[0][i] = y[0];
            ch[1][i] = y[1];
        }
        else
            for (int c = 0; c < channels; ++c)
                ch[c][i] = renderSample (ch[c][i], w, [c] (Section& s, float v) { return s.run (c, v); });

        for (auto& band : bands)
            if (band.active && band.onMix <= 0.0f)
                band.active = false;
    }
}

// The active bands' and (when they run) the de-harsh cuts' sections in series; their count.
size_t ShapeStage::bandsAndCuts (Chain& chain, const FrameWeights& w) noexcept
{
    size_t n = 0;
    for (auto& band : bands)
        if (band.active)
            chain[n++] = &band.current;
    if (w.runHarsh)
        for (auto& s : cut)
            chain[n++] = &s;
    return n;
}

// Frames in which no fade or gain moves: every active band is fully in, the de-harsh and
// listen paths are fully in or out and the de-ess gain holds still.
void ShapeStage::renderSteady (float* const* ch, int from, int to, const FrameWeights& w)
{
    Chain chain {};
    size_t n = bandsAndCuts (chain, w);
    const size_t deEssAt = n;
    if (shelfActive)
        for (auto& s : shelf)
            chain[n++] = &s;
    const float g = out.deEssGain;

    if (channels == 2 && ! scalarReference)
    {
        // Section by section over the stretch (a chunk never crosses a period), two at a time.
        float* left = ch[0] + from;
        float* right = ch[1] + from;
        const int count = to - from;
        Frames v;
        if (! w.runListen)
        {
            runFixed (ch, from, to, chain.data(), n);
            return;
        }
        for (int t = 0; t < count; ++t)
            v[(size_t) t] = Float4 { left[t], right[t], 0.0f, 0.0f };
        {
            runChain (chain.data(), 0, deEssAt, v.data(), count);
            Frames deEssInput = v;
            runChain (chain.data(), deEssAt, n, v.data(), count);
            Section* listenChain[2] { &listen[0], &listen[1] };
            runChain (listenChain, 0, 2, deEssInput.data(), count);
            for (int t = 0; t < count; ++t)
                v[(size_t) t] = deEssInput[(size_t) t] * g;
        }
        for (int t = 0; t < count; ++t)
        {
            left[t] = v[(size_t) t][0];
            right[t] = v[(size_t) t][1];
        }
        return;
    }
    if (channels == 1 && ! scalarReference && ! w.runListen)
    {
        runFixed (ch, from, to, chain.data(), n);
        return;
    }

    auto frame = [&] (float x, int c)
    {
        for (size_t k = 0; k < deEssAt; ++k)
            x = chain[k]->run (c, x);
        const auto deEssInput = x;
        for (size_t k = deEssAt; k < n; ++k)
            x = chain[k]->run (c, x);
        if (w.runListen)
            x = listen[1].run (c, listen[0].run (c, deEssInput)) * g;
        return x;
    };
    for (int c = 0; c < channels; ++c)
    {
        float* data = ch[c];
        for (int i = from; i < to; ++i)
            data[i] = frame (data[i], c);
    }
}

// Sections in series over frames [from, to) of every channel, in place, each as Section::run
// gives it: on one channel four sections to a vector where the channels are one or alike
// (the same input and the same state bits on both), else both channels two sections to one.
void ShapeStage::runFixed (float* const* ch, int from, int to, Section* const* chain, size_t n)
{
    float* left = ch[0] + from;
    const int count = to - from;
    const bool monoForm = n >= monoChainMin && n <= monoChainMax;
    if (channels == 1)
    {
        if (monoForm)
            runChainMono (chain, n, left, count);
        else
            for (int t = 0; t < count; ++t)
                for (size_t k = 0; k < n; ++k)
                    left[t] = chain[k]->run (0, left[t]);
        return;
    }

    float* right = ch[1] + from;
    if (monoForm && std::memcmp (left, right, sizeof (float) * (size_t) count) == 0 && channelsAlike (chain, n))
    {
        runChainMono (chain, n, left, count);
        std::memcpy (right, left, sizeof (float) * (size_t) count);
        return;
    }
    Frames v;
    runChainInPlace (chain, n, left, right, v.data(), count);
}

// True when, from the frame frameWeights has just taken on, only the de-ess gain can move for
// the rest of the chunk: it glides toward a target under 1 (the shelf stays in), every active
// band is fully in, the de-harsh path fully in or out, the listen path out.
bool ShapeStage::onlyShelfGlides (const FrameWeights& w) const noexcept
{
    if (scalarReference || w.runListen || ! (deEssTarget < 1.0f) || dhMix != (params.dhOn ? 1.0f : 0.0f))
        return false;
    for (const auto& band : bands)
        if (band.active && (band.onMix != 1.0f || band.typeFade < 1.0f))
            return false;
    return true;
}

// Frames [from, to) while only the de-ess gain glides (onlyShelfGlides), frame from's weights
// taken: the bands and cuts keep their designs and run as in renderSteady, then the shelf
// frame by frame on each frame's gain, as renderSample does it.
void ShapeStage::renderShelfGlide (float* const* ch, int from, int to, const FrameWeights& w)
{
    Chain chain {};
    if (const size_t n = bandsAndCuts (chain, w); n > 0)
        runFixed (ch, from, to, chain.data(), n);

    for (int i = from; i < to; ++i)
    {
        // The other steps of frameWeights leave everything as it is.
        if (i > from)
            stepDeEssGain();
        if (! shelfActive)
            continue;
        if (channels == 2)
        {
            const dsp::Float4 y = shelf[1].run (shelf[0].run (dsp::Float4 { ch[0][i], ch[1][i], 0.0f, 0.0f }));
            ch[0][i] = y[0];
            ch[1][i] = y[1];
        }
        else
            ch[0][i] = shelf[1].run (0, shelf[0].run (0, ch[0][i]));
    }
}

bool ShapeStage::advancePhase (int count) noexcept
{
    phase += count;
    if (phase < periodLength)
        return false;
    phase = 0;
    return true;
}

void ShapeStage::trackLevel (float levelDb, bool& active, bool& peakReset)
{
    peakDb = std::max (peakDb, levelDb);
    blockMinDb = std::min (blockMinDb, levelDb);
    if (++blockPeriodCount >= floorBlockPeriods)
    {
        blockMinRing[(size_t) ringIndex] = blockMinDb;
        ringIndex = (ringIndex + 1) % (int) blockMinRing.size();
        blockPeriodCount = 0;
        blockMinDb = 1000.0f;
        floorDb = std::min (1000.0f, *std::min_element (blockMinRing.begin(), blockMinRing.end()));
    }

    active = false;
    peakReset = false;
    if (levelDb <= -70.0f)
        return;

    if (levelDb <= peakDb - 30.0f)
    {
        // Far under the peak but clearly above the floor: a quieter passage. After half a
        // second of it the peak falls at 6 dB/s so the passage can become active again.
        if (levelDb > std::min (blockMinDb, floorDb) + 10.0f)
        {
            if (quietCount == 0 && ! decaying)
                heldPeakDb = peakDb;
            quietCount = std::min (quietCount + 1, quietPeriods);
            if (quietCount >= quietPeriods)
            {
                peakDb -= fastPeakDecayDb;
                decaying = true;
            }
        }
        return;
    }

    active = true;
    peakDb -= slowPeakDecayDb;
    if (decaying && levelDb < heldPeakDb - 25.0f)
    {
        peakDb = levelDb;
        peakReset = true;
    }
    quietCount = 0;
    decaying = false;
}

void ShapeStage::updateReferences (const std::array<float, numHarshBands>& bandDb, float deEssDb, bool peakReset)
{
    if (peakReset)
        postResetCountdown = fastPeriods;

    auto toward = [] (float& ref, float target, float coeff) { ref += (target - ref) * coeff; };

    if (fastCountdown > 0)
    {
        --fastCountdown;
        for (size_t k = 0; k < (size_t) numHarshBands; ++k)
            toward (reference[k], bandDb[k], bandDb[k] > reference[k] ? riseRefCoeff : fallRefCoeff);
        toward (deEssRefDb, deEssDb, deEssDb > deEssRefDb ? riseRefCoeff : fallRefCoeff);
    }
    else if (postResetCountdown > 0)
    {
        --postResetCountdown;
        for (size_t k = 0; k < (size_t) numHarshBands; ++k)
            toward (reference[k], bandDb[k], bandDb[k] > reference[k] ? slowRefCoeff : fallRefCoeff);
        toward (deEssRefDb, deEssDb, deEssDb > deEssRefDb ? slowDeEssRefCoeff : fallRefCoeff);
    }
    else
    {
        for (size_t k = 0; k < (size_t) numHarshBands; ++k)
            toward (reference[k], bandDb[k], slowRefCoeff);
        toward (deEssRefDb, deEssDb, slowDeEssRefCoeff);
    }
}

void ShapeStage::glideBands()
{
    for (size_t i = 0; i < (size_t) numBands; ++i)
    {
        auto& band = bands[i];
        if (! band.glidePending)
            continue;
        if (! band.active)
        {
            band.glidePending = false;
            continue;
        }
        band.freq = glideGeometric (band.freq, params.eqFreq[i], glideCoeff);
        band.q = glideGeometric (band.q, params.eqQ[i], glideCoeff);
        band.gain = glideLinear (band.gain, params.eqGain[i], glideCoeff);
        band.glidePending = band.freq != params.eqFreq[i] || band.q != params.eqQ[i] || band.gain != params.eqGain[i];
        applyBandDesign (band);
    }
}

void ShapeStage::endOfPeriod()
{
    // An idle band's states are cleared before it runs again, and a previous design's are
    // overwritten before a type fade reads them.
    for (auto& band : bands)
    {
        if (! band.active)
            continue;
        band.current.flushStates();
        if (band.typeFade < 1.0f)
            band.previous.flushStates();
    }
    for (auto& s : cut)
        s.flushStates();
    for (auto* group : { shelf.data(), listen.data(), sideChain.data() })
        for (int k = 0; k < 2; ++k)
            group[k].flushStates();
    for (auto* states : { &detector.s1, &detector.s2 })
        for (auto& channel : *states)
            for (auto& v : channel)
                dsp::flushTiny4 (v);
    for (auto& env : detector.envelope)
        dsp::flushTiny4 (env);
    dsp::flushTiny (sideChainEnv);

    // A non-finite input must not freeze the level tracker.
    const float periodPower = sumSq / (float) periodLength;
    sumSq = 0.0f;
    power += (periodPower - power) * levelSmoothing;
    if (! std::isfinite (power))
        power = 0.0f;
    const float levelDb = 10.0f * std::log10 (std::max (power, 1e-20f));

    bool active = false, peakReset = false;
    trackLevel (levelDb, active, peakReset);

    std::array<float, numHarshBands> bandDb {};
    for (int k = 0; k < numHarshBands; ++k)
        bandDb[(size_t) k] = envelopeDb (detector.envelope[(size_t) (k / 4)][k % 4]);
    const float deEssDb = envelopeDb (sideChainEnv);

    if (! learned)
    {
        learnCount = active ? learnCount + 1 : 0;
        if (learnCount >= learnPeriods)
        {
            learned = true;
            fastCountdown = fastPeriods;
            reference = bandDb;
            deEssRefDb = deEssDb;
        }
    }
    else if (active)
        updateReferences (bandDb, deEssDb, peakReset);

    // De-harsh: one dB of cut per dB above the reference plus 6 dB, at most 10 x dhAmt dB.
    const bool harshOn = params.dhOn && learned;
    for (size_t k = 0; k < (size_t) numHarshBands; ++k)
    {
        float target = 0.0f;
        if (harshOn)
            target = -std::min (std::max (bandDb[k] - (reference[k] + 6.0f), 0.0f), 10.0f * params.dhAmt);
        float& cutDb = out.harshCutDb[k];
        cutDb += (target - cutDb) * cutSmoothing;
        const bool exact = std::abs (target - cutDb) < 0.001f;
        if (exact)
            cutDb = target;
        if (params.dhOn || dhMix > 0.0f)
            setHarshCut ((int) k, cutDb, exact);
    }

    // De-ess: 1.5 dB of reduction per dB above the reference plus 4 dB, at most 14 x deAmt dB.
    deEssTarget = 1.0f;
    if (params.deOn && learned)
    {
        const float over = deEssDb - (deEssRefDb + 4.0f);
        const float gainDb = std::max (over > 0.0f ? -1.5f * over : 0.0f, -14.0f * params.deAmt);
        deEssTarget = std::pow (10.0f, gainDb / 20.0f);
    }

    glideBands();

    if (deFreqCurrent != params.deFreq)
    {
        deFreqCurrent = glideGeometric (deFreqCurrent, params.deFreq, glideCoeff);
        designDeEsser();
    }

    if (! monoShortcut && identicalSoFar)
    {
        bool same = sideChain[0].channelsEqual() && sideChain[1].channelsEqual();
        for (size_t g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l)
                same = same && detector.s1[0][g][l] == detector.s1[1][g][l] &&
                       detector.s2[0][g][l] == detector.s2[1][g][l];
        monoShortcut = same;
    }
    identicalSoFar = true;
}

void ShapeStage::setHarshCut (int band, float cutDb, bool force)
{
    const auto k = (size_t) band;
    if (cutDb == designedCutDb[k] || (! force && std::abs (cutDb - designedCutDb[k]) < 0.05f))
        return;
    designedCutDb[k] = cutDb;
    const auto bell = qirel::sectionCoeffs (qirel::bell, centreHz[k], cutDb, kDetectorQ, 0, 0, sampleRate);
    cut[k].c = qirel::normalised (bell);
}
} // namespace vlk::engine
