#include "PitchShifter.h"

#include "engine/dsp/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorn::dsp
{
namespace
{
    // The windows of four phases side by side, one row per quarter offset: windows[j] holds
    // the windows of phase0[0 .. 3] + j / 4.
    inline void quarterWindowsByOffset (const double* phase0, Float4 (&windows)[4]) noexcept
    {
        // cos and sin of 2 pi phase0: reduced to the nearest quarter turn q, the angle left is
        // within +-pi/4, where the Taylor series to the 9th power is exact to float precision.
        Int4 q;
        Float4 a;
#if defined(__SSE2__)
        // Two phases at a time, with the scalar steps' roundings.
        const __m128d four = _mm_set1_pd (4.0), half = _mm_set1_pd (0.5);
        __m128i turns[2];
        __m128 left[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128d quarters = _mm_mul_pd (four, _mm_loadu_pd (phase0 + 2 * h));
            turns[h] = _mm_cvttpd_epi32 (_mm_add_pd (quarters, half));
            left[h] = _mm_cvtpd_ps (_mm_sub_pd (quarters, _mm_cvtepi32_pd (turns[h])));
        }
        q = (Int4) _mm_unpacklo_epi64 (turns[0], turns[1]);
        a = (Float4) _mm_movelh_ps (left[0], left[1]);
#else
        for (int k = 0; k < 4; ++k)
        {
            const double quarters = 4.0 * phase0[k];
            q[k] = (int) (quarters + 0.5);
            a[k] = (float) (quarters - q[k]);
        }
#endif
        a = a * 1.57079632679489662f;
        const Float4 a2 = a * a;
        const Float4 sa =
            a * (1.0f -
                 a2 * (1.0f / 6) * (1.0f - a2 * (1.0f / 20) * (1.0f - a2 * (1.0f / 42) * (1.0f - a2 * (1.0f / 72)))));
        const Float4 ca =
            1.0f - a2 * 0.5f * (1.0f - a2 * (1.0f / 12) * (1.0f - a2 * (1.0f / 30) * (1.0f - a2 * (1.0f / 56))));

        // Back to the whole angle: quarter turns 0 to 3 give (c, s) = (ca, sa), (-sa, ca),
        // (-ca, -sa), (sa, -ca): odd turns swap the two, turns 1 and 2 negate the cosine and
        // turns 2 and 3 the sine.
        // The same as selections on the bits: a swap exchanges the lanes' bits where q is
        // odd, and a negation flips the sign bit, which bit 1 of q (or of q + 1) shifted into
        // place gives.
        typedef unsigned UInt4 __attribute__ ((vector_size (16)));
        const auto quarter = (UInt4) q;
        const UInt4 swap = (UInt4) ((Int4) (quarter << 31) >> 31);
        const UInt4 exchanged = ((UInt4) sa ^ (UInt4) ca) & swap;
        const Float4 c = (Float4) ((UInt4) ca ^ exchanged ^ (((quarter + 1) & 2) << 30));
        const Float4 s = (Float4) ((UInt4) sa ^ exchanged ^ ((quarter & 2) << 30));

        // 0.5 - 0.5 cos (2 pi (phase0 + j / 4)) for j = 0 .. 3, then one row per phase.
        windows[0] = 0.5f - 0.5f * c;
        windows[1] = 0.5f + 0.5f * s;
        windows[2] = 0.5f + 0.5f * c;
        windows[3] = 0.5f - 0.5f * s;
    }

    // The same, one row per phase: windows[k] holds those of phase0[k].
    void quarterWindowsOf4 (const double* phase0, Float4 (&windows)[4]) noexcept
    {
        quarterWindowsByOffset (phase0, windows);
        transpose4 (windows);
    }

    // readGrains' delays at four phases phase0[j] + offset (wrapped as advance wraps them):
    // whole samples and fraction, lane by lane, with the scalar steps' roundings.
    inline void delaysOf4 (const double* phase0, double offset, double span, Int4& whole, Float4& fraction) noexcept
    {
#if defined(__SSE2__)
        // q - 1 where q >= 1 and q - 0 (which is q) elsewhere.
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d by = _mm_set1_pd (offset), scale = _mm_set1_pd (span), two = _mm_set1_pd (2.0);
        __m128d d[2];
        __m128i w[2];
        __m128 f[2];
        for (int h = 0; h < 2; ++h)
        {
            // The first grain's phase (offset 0) needs no wrap.
            const __m128d q = _mm_add_pd (_mm_loadu_pd (phase0 + 2 * h), by);
            const __m128d wrapped = offset > 0.0 ? _mm_sub_pd (q, _mm_and_pd (_mm_cmpge_pd (q, one), one)) : q;
            d[h] = _mm_add_pd (_mm_mul_pd (wrapped, scale), two);
            w[h] = _mm_cvttpd_epi32 (d[h]);
            f[h] = _mm_cvtpd_ps (_mm_sub_pd (d[h], _mm_cvtepi32_pd (w[h])));
        }
        whole = (Int4) _mm_unpacklo_epi64 (w[0], w[1]);
        fraction = (Float4) _mm_movelh_ps (f[0], f[1]);
#else
        for (int j = 0; j < 4; ++j)
        {
            const double q = phase0[j] + offset;
            const double d = (q >= 1.0 ? q - 1.0 : q) * span + 2.0;
            whole[j] = (int) d;
            fraction[j] = (float) (d - whole[j]);
        }
#endif
    }
} // namespace

void PitchShifter::quarterWindows (double phase0, float* windows) noexcept
{
    const double phases[4] { phase0, 0.0, 0.0, 0.0 };
    Float4 all[4];
    quarterWindowsOf4 (phases, all);
    for (int j = 0; j < 4; ++j)
        windows[j] = all[0][j];
}

void PitchShifter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    grain = (float) (0.08 * newSampleRate);
    const int needed = (int) grain + 12;
    size = vlk::dsp::nextPowerOfTwo (needed);
    mask = size - 1;
    ring.assign ((size_t) (size + kGuard), 0.0f);
    write = 0;
    setRatio (2.0f);
    for (auto& row : phase)
        for (int k = 0; k < 4; ++k)
            row[k] = 0.25 * k;
}

void PitchShifter::setRatio (float newRatio) noexcept
{
    ratio[0] = newRatio;
    ratio[1] = 0.0f;
    increment[0] = (1.0 - (double) newRatio) / (double) grain;
    increment[1] = 0.0;
    groups = 1;
}

void PitchShifter::pushRun (const float* x, int count) noexcept
{
    // Only the newest size samples can stay in the ring.
    if (count > size)
    {
        x += count - size;
        count = size;
    }
    const int first = std::min (count, size - write);
    std::copy (x, x + first, ring.begin() + write);
    std::copy (x + first, x + count, ring.begin());
    write = (write + count) & mask;
    std::copy (ring.begin(), ring.begin() + kGuard, ring.begin() + size);
}

inline void PitchShifter::advance (int g) noexcept
{
    // The first phase moves by (1 - ratio) / grain (|inc| < 1, so one wrap step keeps it in
    // [0, 1)); the others follow it at exact quarter offsets.
    auto& p = phase[g];
    p[0] += increment[g];
    if (p[0] >= 1.0)
        p[0] -= 1.0;
    else if (p[0] < 0.0)
        p[0] += 1.0;
    for (int k = 1; k < 4; ++k)
    {
        const double q = p[0] + 0.25 * k;
        p[k] = q >= 1.0 ? q - 1.0 : q;
    }
}

inline PitchShifter::Grains PitchShifter::readGrains (const double* p, int next) const noexcept
{
    // Delays behind the newest sample, 2 .. grain - 4. Each grain's four neighbours are one
    // load (oldest first: y2, y1, y0, ym1); a transpose turns the loads into one vector per
    // neighbour, the grains side by side.
    const double span = (double) grain - 6.0;
    Float4 t, rows[4];
    for (int k = 0; k < 4; ++k)
    {
        const double d = p[k] * span + 2.0;
        const int whole = (int) d;
        t[k] = (float) (d - whole);
        rows[k] = load4 (ring.data() + ((next - 3 - whole) & mask));
    }
    transpose4 (rows);
    return { t, rows[0], rows[1], rows[2], rows[3] };
}

inline float PitchShifter::weigh (const Grains& r, Float4 window) noexcept
{
    // Four-point, third-order Hermite (Catmull-Rom) between y0 and y1, the four grains side
    // by side, then windowed.
    const Float4 c1 = 0.5f * (r.y1 - r.ym1);
    const Float4 w = c1 + r.y0 - r.y1;
    const Float4 a = w + (r.y0 - r.y1) + 0.5f * (r.y2 - r.y0);
    const Float4 value = ((((a * r.t - (w + a)) * r.t + c1) * r.t + r.y0)) * window;
    return (value[0] + value[1]) + (value[2] + value[3]);
}

float PitchShifter::process (float x) noexcept
{
    if (groups == 1)
    {
        float y;
        processMany (this, 1, &x, &y);
        return y;
    }

    push (x);

    float sum = 0.0f;
    for (int g = 0; g < groups; ++g)
    {
        advance (g);
        float windows[4];
        quarterWindows (phase[g][0], windows);
        sum += weigh (readGrains (g), load4 (windows));
    }
    return sum * 0.5f / (float) std::max (groups, 1);
}

void PitchShifter::processRun (const float* x, float* y, int n) noexcept
{
    processRuns (this, 1, &x, &y, n);
}

void PitchShifter::processRuns (PitchShifter* s, int count, const float* const* x, float* const* y, int n) noexcept
{
    // The oldest read reaches grain - 1 samples behind the newest; the stretch written ahead
    // must not wrap around onto it.
    bool single = count <= kMostRuns;
    int ahead = kStretch;
    for (int v = 0; v < count; ++v)
    {
        single = single && s[v].groups == 1;
        ahead = std::min (ahead, s[v].size - (int) s[v].grain - 8);
    }
    if (! single || ahead < 4)
    {
        for (int v = 0; v < count; ++v)
            for (int i = 0; i < n; ++i)
                y[v][i] = s[v].process (x[v][i]);
        return;
    }
    typedef double Double2 __attribute__ ((vector_size (16)));
    for (int done = 0; done < n;)
    {
        const int m = std::min (ahead, n - done);
        int first[kMostRuns];
        for (int v = 0; v < count; ++v)
        {
            first[v] = s[v].write;
            s[v].pushRun (x[v] + done, m);
        }

        // The first grain's phase after each sample's step (advance's steps, lane by lane, the
        // shifters side by side so that their chains overlap), the last repeated up to a whole
        // group of four: a short last group computes lanes it does not keep.
        alignas (16) double starts[kMostRuns][kStretch];
        Double2 p[2] {}, step[2] {};
        for (int v = 0; v < count; ++v)
        {
            p[v / 2][v % 2] = s[v].phase[0][0];
            step[v / 2][v % 2] = s[v].increment[0];
        }
        // Far enough from the wrap it heads for that none can come within the stretch (each
        // step moves a phase by the step and at most half an ulp of 2^-53, never past where the
        // sum points), the steps are the sums alone; the lanes of unused shifters step by 0.
        bool wrapFree = true;
        for (int h = 0; h < 2; ++h)
            for (int k = 0; k < 2; ++k)
            {
                const double at = p[h][k], by = step[h][k];
                wrapFree = wrapFree && (by <= 0.0 || at + (double) m * (by + 1e-15) + 1e-12 < 1.0) &&
                           (by >= 0.0 || at + (double) m * (by - 1e-15) - 1e-12 >= 0.0);
            }
        if (wrapFree)
            for (int i = 0; i < m; ++i)
                for (int h = 0; h < 2; ++h)
                {
                    p[h] = p[h] + step[h];
                    starts[2 * h][i] = p[h][0];
                    starts[2 * h + 1][i] = p[h][1];
                }
        else
            for (int i = 0; i < m; ++i)
                for (int h = 0; h < 2; ++h)
                {
                    const Double2 q = p[h] + step[h];
                    p[h] = q >= 1.0 ? q - 1.0 : (q < 0.0 ? q + 1.0 : q);
                    starts[2 * h][i] = p[h][0];
                    starts[2 * h + 1][i] = p[h][1];
                }
        const int end = (m + 3) & ~3;
        for (int v = 0; v < count; ++v)
        {
            const double last = p[v / 2][v % 2];
            std::fill (starts[v] + m, starts[v] + end, last);
            s[v].phase[0][0] = last;
            for (int k = 1; k < 4; ++k)
            {
                const double q = last + 0.25 * k;
                s[v].phase[0][k] = q >= 1.0 ? q - 1.0 : q;
            }
            s[v].renderStretch (starts[v], first[v], m, y[v] + done);
        }
        done += m;
    }
}

void PitchShifter::renderStretch (const double* starts, int first, int m, float* y) const noexcept
{
    const double span = (double) grain - 6.0;
    const int end = (m + 3) & ~3;
    // Each group's windows apart from its reads, so that the groups' chains overlap.
    Float4 windows[kStretch / 4][4];
    for (int t = 0; t < end; t += 4)
        quarterWindowsByOffset (starts + t, windows[t / 4]);

    for (int t = 0; t < end; t += 4)
    {
        // Four samples side by side: each grain's window, and each grain's four
        // neighbours, which are four overlapping loads while the grain's whole delay stays
        // the same over the group.
        auto grainValue = [&] (int k)
        {
            Float4 fraction;
            Int4 whole;
            delaysOf4 (starts + t, 0.25 * k, span, whole, fraction);
            // Sample j reads ring[base + j .. base + j + 3], oldest first.
            const int base = (first + t + 1 - 3 - whole[0]) & mask;
            Float4 y2, y1, y0, ym1;
            if (! anyLane (whole != whole[0]) && base + 3 <= mask)
            {
                const float* r = ring.data() + base;
                y2 = load4 (r);
                y1 = load4 (r + 1);
                y0 = load4 (r + 2);
                ym1 = load4 (r + 3);
            }
            else
            {
                Float4 rows[4];
                for (int j = 0; j < 4; ++j)
                    rows[j] = load4 (ring.data() + ((first + t + j + 1 - 3 - whole[j]) & mask));
                transpose4 (rows);
                y2 = rows[0];
                y1 = rows[1];
                y0 = rows[2];
                ym1 = rows[3];
            }
            // weigh's Hermite, lane by lane.
            const Float4 c1 = 0.5f * (y1 - ym1);
            const Float4 w = c1 + y0 - y1;
            const Float4 a = w + (y0 - y1) + 0.5f * (y2 - y0);
            return ((((a * fraction - (w + a)) * fraction + c1) * fraction + y0)) * windows[t / 4][k];
        };
        const Float4 value[4] { grainValue (0), grainValue (1), grainValue (2), grainValue (3) };
        // The sum, halving and division of process for one ratio.
        Float4 sum {};
        sum += (value[0] + value[1]) + (value[2] + value[3]);
        const Float4 out = sum * 0.5f / 1.0f;
        if (t + 4 <= m)
            store4 (y + t, out);
        else
            for (int j = 0; j < m - t; ++j)
                y[t + j] = out[j];
    }
}

void PitchShifter::processMany (PitchShifter* s, int count, const float* x, float* y) noexcept
{
    constexpr int kMost = 4;
    bool single = count <= kMost;
    for (int v = 0; v < count; ++v)
        single = single && s[v].groups == 1;
    if (! single)
    {
        for (int v = 0; v < count; ++v)
            y[v] = s[v].process (x[v]);
        return;
    }

    // Stage by stage over the shifters, as process runs for one ratio.
    Float4 windows[kMost];
    Grains grains[kMost];
    for (int v = 0; v < count; ++v)
    {
        s[v].push (x[v]);
        s[v].advance (0);
    }
    double phases[kMost] {};
    for (int v = 0; v < count; ++v)
        phases[v] = s[v].phase[0][0];
    quarterWindowsOf4 (phases, windows);
    for (int v = 0; v < count; ++v)
        grains[v] = s[v].readGrains (0);
    // The sum, halving and division of process for one ratio, so each output keeps its bits.
    for (int v = 0; v < count; ++v)
    {
        float sum = 0.0f;
        sum += weigh (grains[v], windows[v]);
        y[v] = sum * 0.5f / 1.0f;
    }
}
} // namespace sorn::dsp
