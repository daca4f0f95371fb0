#include "SpaceHarmonics.h"

#include "engine/dsp/OnePoleTilt.h"
#include "engine/dsp/Sections4.h"

#include <algorithm>
#include <cstring>

namespace tosk::dsp
{
namespace
{
    // Butterworth sections as 2 sin of the pole angles (alpha = sin w0 / d).
    constexpr double kSixthOrder[3] { 1.0352, 1.4142, 3.8638 };
    constexpr double kFourthOrder[2] { 1.0824, 2.6132 };
} // namespace

void SpaceHarmonics::prepare (double sampleRate, int numChannels) noexcept
{
    channels = std::clamp (numChannels, 1, 2);
    for (auto& lane : lanes)
    {
        for (int i = 0; i < 3; ++i)
        {
            lane.lowBand[(size_t) i].setLowPass (300.0, kSixthOrder[i], sampleRate);
            lane.presenceHigh[(size_t) i].setHighPass (1350.0, kSixthOrder[i], sampleRate);
        }
        for (int i = 0; i < 2; ++i)
            lane.presenceLow[(size_t) i].setLowPass (5500.0, kFourthOrder[i], sampleRate);
    }
    dcCoeff = vlk::dsp::OnePoleTilt::coefficient (10.0, sampleRate);
    for (int g = 0; g < 4; ++g)
    {
        const auto& l = lanes[0];
        const auto& r = lanes[1];
        const Biquad* const group[4] { g < 3 ? &l.lowBand[(size_t) g] : &l.presenceLow[0],
                                       g < 3 ? &r.lowBand[(size_t) g] : &r.presenceLow[0],
                                       g < 3 ? &l.presenceHigh[(size_t) g] : &l.presenceLow[1],
                                       g < 3 ? &r.presenceHigh[(size_t) g] : &r.presenceLow[1] };
        for (int k = 0; k < 4; ++k)
        {
            const Biquad& b = *group[k];
            const float c[5] { b.b0, b.b1, b.b2, b.a1, b.a2 };
            for (int i = 0; i < 5; ++i)
                groupCoefficients[g][i][k] = c[i];
        }
    }
    reset();
}

void SpaceHarmonics::reset() noexcept
{
    for (auto& lane : lanes)
    {
        lane.forEachSection ([] (Biquad& b) { b.reset(); });
        lane.dcState = 0.0f;
    }
}

namespace
{
    using vlk::dsp::Float4;

    Float4 splat (float x) noexcept
    {
        return Float4 { x, x, x, x };
    }

    // One section of four chains: coefficients and states lane by lane.
    struct Sections : vlk::dsp::Sections4
    {
        // process, the states of the lanes outside the mask (bit k for lane k) kept: a select
        // of whole vectors, so that the states can stay in registers.
        Float4 processLanes (Float4 x, int lanes) noexcept
        {
            const Float4 kept1 = s1, kept2 = s2;
            const Float4 y = process (x);
            const vlk::dsp::Int4 bit { 1, 2, 4, 8 };
            const vlk::dsp::Int4 update = (bit & lanes) != 0;
            s1 = update ? s1 : kept1;
            s2 = update ? s2 : kept2;
            return y;
        }

        // process, the states of the lanes outside `live` kept.
        Float4 processMasked (Float4 x, vlk::dsp::Int4 live) noexcept
        {
            const Float4 kept1 = s1, kept2 = s2;
            const Float4 y = process (x);
            s1 = live ? s1 : kept1;
            s2 = live ? s2 : kept2;
            return y;
        }
    };

    // Four sections (one per lane) side by side, their coefficients from processBoth's
    // groups, and back.
    Sections gather (const Float4 (&c)[5], const Biquad* const (&b)[4]) noexcept
    {
        Sections s { { c[0], c[1], c[2], c[3], c[4], {}, {} } };
        for (int k = 0; k < 4; ++k)
        {
            s.s1[k] = b[k]->state.s1;
            s.s2[k] = b[k]->state.s2;
        }
        return s;
    }

    void scatter (const Sections& s, Biquad* const (&b)[4], int lanes) noexcept
    {
        for (int k = 0; k < 4; ++k)
            if ((lanes >> k & 1) != 0)
            {
                b[k]->state.s1 = s.s1[k];
                b[k]->state.s2 = s.s2[k];
            }
    }
} // namespace

inline Float4 SpaceHarmonics::softClip4 (Float4 u, const ClipConstants& c) noexcept
{
    using vlk::dsp::greaterOf;
    using vlk::dsp::lesserOf;
    // softClip's clamps as std::clamp compares, and its arithmetic in its order.
    const Float4 v = lesserOf (c.inputHigh, greaterOf (c.inputLow, u));
    const Float4 v2 = v * v;
    return lesserOf (c.high, greaterOf (c.low, v * (c.base + v2) / (c.base + c.slope * v2)));
}

void SpaceHarmonics::processBoth (float* left, float* right, const float* amounts, int n, int firstFlush,
                                  int period) noexcept
{
    // Lanes: 0 and 1 the low band of the left and right channel, 2 and 3 their presence band.
    const ClipConstants& clip = clipConstants;
    auto& l = lanes[0];
    auto& r = lanes[1];
    Sections first[3];
    for (int i = 0; i < 3; ++i)
        first[i] = gather (groupCoefficients[i], { &l.lowBand[(size_t) i], &r.lowBand[(size_t) i],
                                                   &l.presenceHigh[(size_t) i], &r.presenceHigh[(size_t) i] });
    // The presence low-pass's two sections side by side, one sample apart: lanes 0 and 1 its
    // first section on a sample, lanes 2 and 3 its second on the sample before.
    const Biquad* const presenceLow[4] { &l.presenceLow[0], &r.presenceLow[0], &l.presenceLow[1], &r.presenceLow[1] };
    Sections second = gather (groupCoefficients[3], presenceLow);
    Float4 dc { l.dcState, r.dcState, l.dcState, r.dcState };

    const float squareShare = 0.35f * evenSquare;
    const float hardShare = 0.5f * oddHard * 0.35f, softShare = 1.0f - 0.5f * oddHard;
    const float evenGain = 0.02f * evenLevel, oddGain = 0.03f * oddLevel;
    // The shaping's factors in all four lanes (the drives lane by lane), set once.
    const Float4 driveGains { 2.2f, 2.2f, 4.42f, 4.42f },
        squares = splat (squareShare), plains = splat (1.0f - squareShare), dcCoefficients = splat (dcCoeff),
        hardShares = splat (hardShare), softShares = splat (softShare), evenGains = splat (evenGain),
        oddGains = splat (oddGain);
    // Two passes per run: the filters, then the shaping. The filters' states stay in
    // registers, their chains from one sample to the next run side by side, and one sample's
    // filters do not wait for the last sample's shaping, so more samples are in flight at once.
    constexpr int kRun = 64;
    Float4 filtered[kRun];
    Float4 entered {};
    int nextFlush = period > 0 ? firstFlush : n + 1;
    for (int from = 0; from < n;)
    {
        // A run ends at a flush at the latest.
        const int count = std::min ({ kRun, n - from, std::max (nextFlush - from, 1) });
        for (int k = 0; k < count; ++k)
        {
            const float xl = left[from + k], xr = right[from + k];
            Float4 bands { xl, xr, xl, xr };
            for (auto& s : first)
                bands = s.process (bands);
            filtered[k] = bands;
            // The presence band goes on through its low-pass, which the first sample of the run
            // only enters; the low band's lanes keep their value.
            if (k == 0)
            {
                entered = second.processLanes (Float4 { bands[2], bands[3], 0.0f, 0.0f }, 0x3);
                continue;
            }
            entered = second.process (Float4 { bands[2], bands[3], entered[0], entered[1] });
            filtered[k - 1][2] = entered[2];
            filtered[k - 1][3] = entered[3];
        }
        // The last sample only leaves the low-pass.
        const Float4 out = second.processLanes (Float4 { 0.0f, 0.0f, entered[0], entered[1] }, 0xC);
        filtered[count - 1][2] = out[2];
        filtered[count - 1][3] = out[3];

        // The shaping of both channels side by side: lanes 0 and 1 the left and right channel,
        // repeated in lanes 2 and 3. `softTaken` holds what the gentler clip takes from the
        // presence band of both channels in lanes 0 and 1.
        auto shape = [&] (int k, float amount, Float4 softTaken) noexcept
        {
            const Float4 drive = filtered[k] * driveGains;
            const Float4 clipped = softClip4 (drive, clip);
            const Float4 driven = drive * clipped, taken = clipped - drive;
            const Float4 e = __builtin_shufflevector (driven, driven, 0, 1, 0, 1);
            const Float4 e2 = e * e * squares + plains * e;
            const Float4 v = (e2 - dc) * dcCoefficients;
            const Float4 lp = dc + v;
            dc = lp + v;
            const Float4 even = e2 - lp;
            const Float4 odd = hardShares * __builtin_shufflevector (taken, taken, 2, 3, 2, 3) +
                               softShares * __builtin_shufflevector (softTaken, softTaken, 0, 1, 0, 1);
            const float xl = left[from + k], xr = right[from + k];
            const Float4 y = Float4 { xl, xr, xl, xr } + splat (amount) * (evenGains * even + oddGains * odd);
            left[from + k] = y[0];
            right[from + k] = y[1];
        };
        // shape for samples k and k + 1 at once: their bends, offset removers' outputs, odd
        // parts and sums two lanes each (k in lanes 0 and 1, k + 1 in lanes 2 and 3), the
        // offset remover stepping through k, then k + 1.
        auto shapePair = [&] (int k, float amount, float nextAmount, Float4 softTaken) noexcept
        {
            const Float4 drive = filtered[k] * driveGains, nextDrive = filtered[k + 1] * driveGains;
            const Float4 clipped = softClip4 (drive, clip), nextClipped = softClip4 (nextDrive, clip);
            const Float4 driven = drive * clipped, nextDriven = nextDrive * nextClipped;
            const Float4 taken = clipped - drive, nextTaken = nextClipped - nextDrive;
            const Float4 e = __builtin_shufflevector (driven, nextDriven, 0, 1, 4, 5);
            const Float4 e2 = e * e * squares + plains * e;
            const Float4 v = (e2 - dc) * dcCoefficients;
            const Float4 lp = dc + v;
            const Float4 dcBetween = lp + v;
            const Float4 between = __builtin_shufflevector (dcBetween, dcBetween, 0, 1, 0, 1);
            const Float4 nextV = (e2 - between) * dcCoefficients;
            const Float4 nextLp = between + nextV;
            const Float4 dcAfter = nextLp + nextV;
            dc = __builtin_shufflevector (dcAfter, dcAfter, 2, 3, 2, 3);
            const Float4 even = e2 - __builtin_shufflevector (lp, nextLp, 0, 1, 6, 7);
            const Float4 odd =
                hardShares * __builtin_shufflevector (taken, nextTaken, 2, 3, 6, 7) + softShares * softTaken;
            const Float4 x { left[from + k], right[from + k], left[from + k + 1], right[from + k + 1] };
            const Float4 y =
                x + Float4 { amount, amount, nextAmount, nextAmount } * (evenGains * even + oddGains * odd);
            left[from + k] = y[0];
            right[from + k] = y[1];
            left[from + k + 1] = y[2];
            right[from + k + 1] = y[3];
        };
        for (int k = 0; k < count;)
        {
            const float amount = amounts[from + k];
            if (amount <= 1e-6f)
            {
                const Float4 v = (0.0f - dc) * dcCoeff;
                dc += 2.0f * v;
                ++k;
                continue;
            }
            // Two samples that both shape share one gentler clip, each in two lanes.
            const bool pair = k + 1 < count && amounts[from + k + 1] > 1e-6f;
            const Float4 next = pair ? filtered[k + 1] : Float4 {};
            const Float4 soft = 2.6f * __builtin_shufflevector (filtered[k], next, 2, 3, 6, 7);
            const Float4 softTaken = softClip4 (soft, clip) - soft;
            if (pair)
                shapePair (k, amount, amounts[from + k + 1], softTaken);
            else
                shape (k, amount, softTaken);
            k += pair ? 2 : 1;
        }

        from += count;
        if (from == nextFlush)
        {
            // flushTiny lane by lane: every lane of the sections holds a state of its own here
            // (the low-pass's last sample has left), and dc holds each channel's twice.
            for (auto& s : first)
            {
                vlk::dsp::flushTiny4 (s.s1);
                vlk::dsp::flushTiny4 (s.s2);
            }
            vlk::dsp::flushTiny4 (second.s1);
            vlk::dsp::flushTiny4 (second.s2);
            vlk::dsp::flushTiny4 (dc);
            nextFlush += period;
        }
    }

    for (int i = 0; i < 3; ++i)
        scatter (first[i],
                 { &l.lowBand[(size_t) i], &r.lowBand[(size_t) i], &l.presenceHigh[(size_t) i],
                   &r.presenceHigh[(size_t) i] },
                 0xF);
    scatter (second, { &l.presenceLow[0], &r.presenceLow[0], &l.presenceLow[1], &r.presenceLow[1] }, 0xF);
    l.dcState = dc[0];
    r.dcState = dc[1];
}

bool SpaceHarmonics::channelsAlike() const noexcept
{
    static_assert (sizeof (Lane) == (8 * 7 + 1) * sizeof (float), "a lane is floats only, no padding");
    return std::memcmp (&lanes[0], &lanes[1], sizeof (Lane)) == 0;
}

void SpaceHarmonics::processTwin (float* samples, const float* amounts, int n, int firstFlush, int period) noexcept
{
    // One channel's eight sections in two vectors, each lane a section working on the frame its
    // lag behind the step: `a` the presence high-pass's first (lag 0) and the low band's three
    // (lags 0, 1, 2), `b` the high-pass's other two (lags 1, 2) and the presence low-pass's two
    // (lags 3, 4), so that each vector's input is one or two shuffles of the last outputs. Each
    // lane takes the steps its section takes in processBoth.
    auto& lane = lanes[0];
    Biquad* const groupA[4] { &lane.presenceHigh[0], &lane.lowBand[0], &lane.lowBand[1], &lane.lowBand[2] };
    Biquad* const groupB[4] { &lane.presenceHigh[1], &lane.presenceHigh[2], &lane.presenceLow[0],
                              &lane.presenceLow[1] };
    auto gatherOwn = [] (Biquad* const(&b)[4]) noexcept
    {
        Sections s;
        for (int k = 0; k < 4; ++k)
        {
            s.b0[k] = b[k]->b0;
            s.b1[k] = b[k]->b1;
            s.b2[k] = b[k]->b2;
            s.a1[k] = b[k]->a1;
            s.a2[k] = b[k]->a2;
            s.s1[k] = b[k]->state.s1;
            s.s2[k] = b[k]->state.s2;
        }
        return s;
    };
    Sections a = gatherOwn (groupA), b = gatherOwn (groupB);
    float dc = lane.dcState;

    const ClipConstants& clip = clipConstants;
    const float squareShare = 0.35f * evenSquare;
    const float hardShare = 0.5f * oddHard * 0.35f, softShare = 1.0f - 0.5f * oddHard;
    const float evenGain = 0.02f * evenLevel, oddGain = 0.03f * oddLevel;
    const Float4 squares = splat (squareShare), plains = splat (1.0f - squareShare), hardShares = splat (hardShare),
                 softShares = splat (softShare);
    const Float4 lagA { 0.0f, 0.0f, 1.0f, 2.0f }, lagB { 1.0f, 2.0f, 3.0f, 4.0f };

    constexpr int kRun = 64, kDepth = 4; // the deepest lag
    float low[kRun + 3] {}, presence[kRun + 3] {};
    // The shaping lags a run behind the filters: its offset remover steps through the last
    // run's samples beside the filters' steps of this one, two independent recursions.
    struct Shaped
    {
        float bent[kRun + 3], odd[kRun + 3];
        int from = 0, count = 0;
        bool flush = false;
    } runs[2];
    int pending = 0; // the run in `runs` that waits for its shaping
    auto shapeAt = [&] (int k) noexcept
    {
        const Shaped& r = runs[pending];
        float& y = samples[r.from + k];
        const float amount = amounts[r.from + k];
        if (amount <= 1e-6f)
        {
            const float v = (0.0f - dc) * dcCoeff;
            dc += 2.0f * v;
            return;
        }
        const float v = (r.bent[k] - dc) * dcCoeff;
        const float lp = dc + v;
        dc = lp + v;
        const float even = r.bent[k] - lp;
        y = y + amount * (evenGain * even + oddGain * r.odd[k]);
    };
    // The rest of the waiting run's shaping from sample k, and its flush.
    auto finishShaping = [&] (int k) noexcept
    {
        for (; k < runs[pending].count; ++k)
            shapeAt (k);
        if (runs[pending].flush)
            vlk::dsp::flushTiny (dc);
        runs[pending].count = 0;
    };

    int nextFlush = period > 0 ? firstFlush : n + 1;
    for (int from = 0; from < n;)
    {
        // A run ends at a flush at the latest.
        const int count = std::min ({ kRun, n - from, std::max (nextFlush - from, 1) });
        const float* x = samples + from;
        Float4 ya {}, yb {};
        auto step = [&] (int t, auto full) noexcept
        {
            const float in = full || t < count ? x[t] : 0.0f;
            const Float4 xa = __builtin_shufflevector (splat (in), ya, 0, 0, 5, 6);
            const Float4 turned = __builtin_shufflevector (yb, yb, 3, 0, 1, 2);
            const Float4 xb = __builtin_shufflevector (ya, turned, 0, 5, 6, 7);
            if constexpr (decltype (full)::value)
            {
                ya = a.process (xa);
                yb = b.process (xb);
                low[t - 2] = ya[3];
                presence[t - kDepth] = yb[3];
            }
            else
            {
                // A section has a frame when 0 <= t - lag < count.
                const Float4 frameA = (float) t - lagA, frameB = (float) t - lagB;
                ya = a.processMasked (xa, (frameA >= 0.0f) & (frameA < (float) count));
                yb = b.processMasked (xb, (frameB >= 0.0f) & (frameB < (float) count));
                if (t >= 2 && t - 2 < count)
                    low[t - 2] = ya[3];
                if (t >= kDepth)
                    presence[t - kDepth] = yb[3];
            }
        };
        const int last = count + kDepth;
        const int bodyFrom = std::min (kDepth, count), bodyTo = std::max (bodyFrom, count);
        for (int t = 0; t < bodyFrom; ++t)
            step (t, std::false_type {});
        const int beside = std::min (bodyTo - bodyFrom, runs[pending].count);
        for (int t = bodyFrom; t < bodyFrom + beside; ++t)
        {
            step (t, std::true_type {});
            shapeAt (t - bodyFrom);
        }
        for (int t = bodyFrom + beside; t < bodyTo; ++t)
            step (t, std::true_type {});
        for (int t = bodyTo; t < last; ++t)
            step (t, std::false_type {});
        finishShaping (beside);

        // This run's bends and odd parts, four samples at a time.
        pending ^= 1;
        Shaped& r = runs[pending];
        for (int k = 0; k < count; k += 4)
        {
            Float4 lo, pr;
            std::memcpy (&lo, low + k, sizeof (lo));
            std::memcpy (&pr, presence + k, sizeof (pr));
            const Float4 lowDriven = 2.2f * lo;
            const Float4 e = lowDriven * softClip4 (lowDriven, clip);
            const Float4 e2 = e * e * squares + plains * e;
            const Float4 hard = 4.42f * pr, soft = 2.6f * pr;
            const Float4 o =
                hardShares * (softClip4 (hard, clip) - hard) + softShares * (softClip4 (soft, clip) - soft);
            std::memcpy (r.bent + k, &e2, sizeof (e2));
            std::memcpy (r.odd + k, &o, sizeof (o));
        }
        r.from = from;
        r.count = count;

        from += count;
        r.flush = from == nextFlush;
        if (r.flush)
        {
            vlk::dsp::flushTiny4 (a.s1);
            vlk::dsp::flushTiny4 (a.s2);
            vlk::dsp::flushTiny4 (b.s1);
            vlk::dsp::flushTiny4 (b.s2);
            nextFlush += period;
        }
    }
    finishShaping (0);

    for (int k = 0; k < 4; ++k)
    {
        groupA[k]->state = { a.s1[k], a.s2[k] };
        groupB[k]->state = { b.s1[k], b.s2[k] };
    }
    lane.dcState = dc;
    lanes[1] = lane;
}

void SpaceHarmonics::flushTiny() noexcept
{
    // Both states of two sections at a time: vlk::dsp::flushTiny4 clears exactly the lanes
    // that Biquad::flush clears.
    for (int c = 0; c < channels; ++c)
    {
        auto& lane = lanes[(size_t) c];
        static_assert (sizeof (lane.lowBand) + sizeof (lane.presenceHigh) + sizeof (lane.presenceLow) ==
                       8 * sizeof (Biquad));
        Biquad* sections[8];
        int count = 0;
        lane.forEachSection ([&] (Biquad& b) { sections[count++] = &b; });
        for (int i = 0; i < 8; i += 2)
        {
            auto &p = sections[i]->state, &q = sections[i + 1]->state;
            Float4 v { p.s1, p.s2, q.s1, q.s2 };
            vlk::dsp::flushTiny4 (v);
            p.s1 = v[0];
            p.s2 = v[1];
            q.s1 = v[2];
            q.s2 = v[3];
        }
        vlk::dsp::flushTiny (lane.dcState);
    }
}
} // namespace tosk::dsp
