#include "PitchTracker.h"

#include "dsp/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
namespace
{
    constexpr double threshold = 0.1;    // first dip below this is taken as the period
    constexpr double voicedLimit = 0.35; // aperiodicity above this is unvoiced
} // namespace

void PitchTracker::prepare (double sampleRate, bool allowSplit)
{
    rate = sampleRate;
    windowLength = dsp::nextPowerOfTwo ((int) std::lround (0.0213 * sampleRate));
    shortestLag = std::clamp ((int) std::lround (sampleRate / 1200.0), 8, 40);
    // At least one lag to search, also at rates so low that 80 Hz is fewer lags than that.
    longestLag = std::max ((int) std::lround (sampleRate / 80.0), shortestLag + 1);
    hopLength = std::max ((int) std::lround (sampleRate / 375.0), 32);
    ringLength = windowLength + longestLag;
    transformLength = std::max (dsp::nextPowerOfTwo (windowLength + ringLength), 32);

    correlator.prepare (transformLength);
    ring.assign ((size_t) ringLength, 0.0f);
    frameSamples.assign ((size_t) ringLength, 0.0f);
    energy.assign ((size_t) ringLength + 1, 0.0);
    difference.assign ((size_t) longestLag + 1, 1.0);

    split = allowSplit && transformLength >= 8192;
    splitStep1 = hopLength / 3;
    splitStep2 = (2 * hopLength) / 3;

    writePos = sinceHop = pendingStep = 0;
    f0 = 0.0f;
    aper = 1.0f;
    isVoiced = false;
    lastPeriod = 0.0;
}

bool PitchTracker::hopStep() noexcept
{
    if (sinceHop < hopLength)
    {
        if (pendingStep == 2 && sinceHop == splitStep2)
        {
            finishFrame();
            pendingStep = 0;
            return true;
        }
        if (pendingStep == 1 && sinceHop == splitStep1)
        {
            transformWindowAndEnergy();
            pendingStep = 2;
        }
        return false;
    }

    sinceHop = 0;

    // Newest sample first: ring[writePos - 1] down to ring[0], then from the end of the ring.
    float* f = frameSamples.data();
    int i = 0;
    for (int r = writePos - 1; r >= 0; --r)
        f[i++] = ring[(size_t) r];
    for (int r = ringLength - 1; r >= writePos; --r)
        f[i++] = ring[(size_t) r];

    correlator.transformFrame (f, ringLength);
    if (! split)
    {
        transformWindowAndEnergy();
        finishFrame();
        return true;
    }
    pendingStep = 1;
    return false;
}

void PitchTracker::transformWindowAndEnergy() noexcept
{
    // The running energy e[i] of the first i samples is one chain of dependent sums: it runs
    // between the multiply's bins, which fill its waits.
    const float* f = frameSamples.data();
    double* e = energy.data();
    double running = 0.0;
    e[0] = running;
    correlator.transformWindowAndMultiply (f, windowLength, windowLength,
                                           [f, e, &running] (int i) noexcept
                                           {
                                               running = running + (double) f[i] * (double) f[i];
                                               e[i + 1] = running;
                                           });
}

void PitchTracker::finishFrame() noexcept
{
    const float* r = correlator.finish();
    const float* f = frameSamples.data();
    const int w = windowLength;

    // The running energy e[i] of the first i samples up to e[w] came with the multiply. The
    // differences follow it in one loop from e[w + 1] on, so that their own running sum
    // advances beside it instead of after it.
    double* e = energy.data();
    const double e0 = e[w];

    double* d = difference.data();
    d[0] = 1.0;
    double sum = 0.0, running = e0;
    for (int i = w; i < ringLength; ++i) // ringLength = w + longestLag
    {
        running = running + (double) f[i] * (double) f[i];
        e[i + 1] = running;
        const int tau = i + 1 - w; // e[tau + w] is `running`, e[tau] lies below e[w]
        // Squared difference between the window and the window tau samples older.
        double dt = running - e[tau] + e0 - 2.0 * (double) r[tau];
        if (! (dt > 0.0))
            dt = 0.0;
        sum += dt;
        d[tau] = sum > 0.0 ? dt * tau / sum : 1.0;
    }

    const int lo = shortestLag, hi = longestLag - 1;
    int a = -1;
    for (int tau = lo; tau <= hi; ++tau)
        if (d[tau] < threshold)
        {
            a = tau;
            break;
        }

    if (a >= 0)
    {
        while (a + 1 < longestLag && d[a + 1] < d[a])
            ++a;
    }
    else
    {
        a = lo;
        for (int tau = lo + 1; tau <= hi; ++tau)
            if (d[tau] < d[a])
                a = tau;
        // Written so that a non-finite difference also counts as unvoiced.
        if (! (d[a] <= voicedLimit))
        {
            setUnvoiced (d[a]);
            return;
        }
    }

    // Octave guard: a jump to about twice or half the last period is taken back when a good
    // enough minimum lies near the last period.
    if (lastPeriod > 0.0 && (a / lastPeriod > 1.8 || a / lastPeriod < 0.55))
    {
        const int gLo = std::max (shortestLag, (int) (0.85 * lastPeriod));
        const int gHi = std::min (longestLag - 1, (int) (1.15 * lastPeriod));
        if (gLo <= gHi)
        {
            int g = gLo;
            for (int tau = gLo + 1; tau <= gHi; ++tau)
                if (d[tau] < d[g])
                    g = tau;
            if (d[g] < voicedLimit && d[g] < std::max (1.8 * d[a], 0.2))
                a = g;
        }
    }

    // A minimum at the edge of the searched range is no minimum.
    if ((a == shortestLag && d[shortestLag] >= d[shortestLag - 1]) ||
        (a == longestLag - 1 && d[longestLag - 1] > d[longestLag]))
    {
        setUnvoiced (d[a]);
        return;
    }

    double p = a;
    if (a > 1 && a < longestLag - 1)
    {
        const double den = 2.0 * (d[a - 1] - 2.0 * d[a] + d[a + 1]);
        if (std::abs (den) > 1e-12)
            p += (d[a - 1] - d[a + 1]) / den;
    }
    lastPeriod = p;
    f0 = (float) (rate / p);
    aper = (float) d[a];
    isVoiced = aper < (float) voicedLimit;
}

void PitchTracker::setUnvoiced (double at) noexcept
{
    f0 = 0.0f;
    aper = (float) at;
    isVoiced = false;
    lastPeriod = 0.0;
}
} // namespace vlk::engine
