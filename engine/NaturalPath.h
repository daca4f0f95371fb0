#pragma once

#include "dsp/Double2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vlk::engine
{
// The tune stage's Natural shifter: pitch-synchronous overlap-add (Moulines & Charpentier,
// "Pitch-synchronous waveform processing techniques for text-to-speech synthesis using
// diphones", Speech Communication 1990). Hann grains two detected periods long are taken one
// period apart from the input and laid down at the target period; reading each grain faster
// or slower (the throat ratio) moves the formants without changing the pitch. Fixed latency:
// the longest period it handles, ceil(sample rate / 80). Audio thread only (prepare on the
// preparing thread).
class NaturalPath
{
public:
    // Sizes the ring for the rate, channel count (1..2) and latency, then resets.
    void prepare (double sampleRate, int numChannels, int latencySamples);

    // Writes one sample per channel from x and returns the resynthesised samples in y, faded
    // against the plainly delayed input. ratio is the pitch ratio (limited to 0.5 .. 2), period
    // the input period in samples (0 = none: the output fades to the delayed input), throat
    // the grains' read rate.
    inline void process (const float* x, float* y, double ratio, double period, double throat) noexcept
    {
        process (x, y, ratio, period, throat, normFor (ratio));
    }

    // process with normFor (ratio) worked out by the caller (for many samples at once).
    inline void process (const float* x, float* y, double ratio, double period, double throat, double norm) noexcept
    {
        twinWrites = 0;
        if (channels == 2)
            processFrame<2> (x, y, ratio, period, throat, norm);
        else
            processFrame<1> (x, y, ratio, period, throat, norm);
    }

    // process for n samples of numChannels channels (as prepared) in place (io[channel][sample]);
    // before each sample, control (x, ratio, period) gives its ratio and period from its input x.
    template <int numChannels, typename Control>
    void processRun (float* const* io, int n, double throat, Control&& control) noexcept
    {
        if (numChannels == 2)
        {
            // Two channels that carry one signal, with rings that hold the same bits: the grains
            // read the left ring alone, and the right channel gets the left's result and input.
            const bool alike = std::memcmp (io[0], io[1], sizeof (float) * (size_t) n) == 0;
            if (alike && twinWrites >= ringSize)
            {
                const std::int64_t start = sampleClock;
                for (int i = 0; i < n; ++i)
                {
                    const float x[2] { io[0][i], io[0][i] };
                    double ratio, period;
                    control (x, ratio, period);
                    float y[2];
                    processFrame<1> (x, y, ratio, period, throat, normFor (ratio));
                    io[0][i] = y[0];
                }
                writeRun (1, io[1], start, n);
                std::copy (io[0], io[0] + n, io[1]);
                return;
            }
            twinWrites = alike ? std::min (twinWrites + n, (std::int64_t) ringSize) : 0;
        }
        for (int i = 0; i < n; ++i)
        {
            const float x[2] { io[0][i], io[numChannels - 1][i] };
            double ratio, period;
            control (x, ratio, period);
            float y[2];
            processFrame<numChannels> (x, y, ratio, period, throat, normFor (ratio));
            for (int c = 0; c < numChannels; ++c)
                io[c][i] = y[c];
        }
    }

    // The output scale 1 / sqrt (ratio) of the resynthesis, ratio limited to 0.5 .. 2.
    static double normFor (double ratio) noexcept { return 1.0 / std::sqrt (std::clamp (ratio, 0.5, 2.0)); }

    // Writes one sample per channel and drops any running resynthesis.
    inline void idle (const float* x) noexcept;

    // idle for n samples of each channel (x[channel][sample]).
    void idleRun (const float* const* x, int n) noexcept;

private:
    struct Grain
    {
        double centre = 0.0;     // output time of the grain's centre
        double source = 0.0;     // input position read at the centre
        double halfLength = 0.0; // samples
        double rate = 1.0;       // read rate
        // The Hann weight 0.5 + 0.5 cos(pi u), u = (o - centre) / halfLength, kept as a
        // rotating phasor { cos, sin } so a sample costs a complex multiply instead of a cosine;
        // the step as { cos, cos } and { -sin, sin }.
        dsp::Double2 phasor { 1.0, 0.0 }, stepCos { 1.0, 1.0 }, stepSin { 0.0, 0.0 };
    };

    int channels = 0;
    int delay = 0;
    int ringSize = 0;
    std::int64_t mask = 0;
    std::vector<float> ring[2];
    std::int64_t sampleClock = 0;
    double nextMark = 0.0;
    double lastSource = -1.0;
    double sourceAdvance = 0.0;
    std::array<Grain, 8> grains {};
    unsigned activeGrains = 0; // bit k set while grain k is active
    // The latest ring writes, up to ringSize, that gave both channels the same bits.
    std::int64_t twinWrites = 0;
    float wetFade = 0.0f;
    float wetFadeStep = 0.0f;

    // Always inlined: its callers' loops keep the grains' state in registers between samples.
    template <int numChannels>
    [[gnu::always_inline]] inline void processFrame (const float* x, float* y, double ratio, double period,
                                                     double throat, double norm) noexcept;
    // Writes n samples of x into channel c's ring from sample clock `start` on.
    void writeRun (int c, const float* x, std::int64_t start, int n) noexcept;
    inline void schedule (double o, double period, double ratio, double throat) noexcept;
    // Drops any running resynthesis (no grain, no marks, wet fade at 0).
    inline void stopResynthesis() noexcept;
};

inline void NaturalPath::stopResynthesis() noexcept
{
    if (lastSource >= 0.0 || wetFade > 0.0f || nextMark != 0.0)
    {
        activeGrains = 0;
        nextMark = 0.0;
        lastSource = -1.0;
        wetFade = 0.0f;
    }
}

inline void NaturalPath::schedule (double o, double period, double rho, double throat) noexcept
{
    if (nextMark <= 0.0 || nextMark < o - period)
    {
        nextMark = o + 1.0;
        lastSource = -1.0;
    }
    while (nextMark - period <= o)
    {
        const double step = std::max (period / rho, 8.0);
        double src = lastSource >= 0.0 ? lastSource + sourceAdvance : nextMark;
        // Whole periods keep the grain in phase while bringing its source near its output time.
        for (int k = 0; k < 4 && src - nextMark > period * 0.5; ++k)
            src -= period;
        for (int k = 0; k < 4 && nextMark - src > period * 0.5; ++k)
            src += period;

        if (activeGrains != 0xFFu)
        {
            // The first free slot.
            const int k = __builtin_ctz (~activeGrains);
            auto& g = grains[(size_t) k];
            const double pi = 3.14159265358979323846;
            g.centre = nextMark;
            g.source = src;
            g.halfLength = std::max (period, 16.0);
            g.rate = throat;
            const double phase = pi * (o - g.centre) / g.halfLength;
            g.phasor = dsp::Double2 { std::cos (phase), std::sin (phase) };
            const double cosStep = std::cos (pi / g.halfLength), sinStep = std::sin (pi / g.halfLength);
            g.stepCos = dsp::Double2 { cosStep, cosStep };
            g.stepSin = dsp::Double2 { -sinStep, sinStep };
            activeGrains |= 1u << k;
        }

        lastSource = src;
        sourceAdvance = rho * step;
        nextMark += step;
    }
}

template <int numChannels>
inline void NaturalPath::processFrame (const float* x, float* y, double ratio, double period, double throat,
                                       double norm) noexcept
{
    const double rho = std::clamp (ratio, 0.5, 2.0);
    const auto slot = (size_t) (sampleClock & mask);
    for (int c = 0; c < numChannels; ++c)
        ring[c][slot] = x[c];
    const double o = (double) (sampleClock - delay);

    if (period <= 0.0)
    {
        nextMark = 0.0;
        lastSource = -1.0;
    }
    else
    {
        schedule (o, period, rho, throat);
    }

    float acc[2] { 0.0f, 0.0f };
    if (activeGrains != 0)
    {
        const double newest = (double) sampleClock;
        const double oldest = std::max (0.0, (double) (sampleClock - ringSize + 1));
        const float* r0 = ring[0].data();
        const float* r1 = ring[numChannels - 1].data();
        // The active grains in slot order.
        for (unsigned left = activeGrains; left != 0; left &= left - 1)
        {
            const int k = __builtin_ctz (left);
            auto& g = grains[(size_t) k];
            const double offset = o - g.centre;
            if (offset >= -g.halfLength)
            {
                const double pos = g.source + offset * g.rate;
                if (pos >= oldest && pos < newest)
                {
                    // pos >= 0, so truncation is the floor.
                    const auto whole = (std::int64_t) pos;
                    const auto f = (float) (pos - (double) whole);
                    const auto weight = (float) (0.5 + 0.5 * g.phasor[0]);
                    const float w1 = weight * f, w0 = weight - w1;
                    const auto i0 = (size_t) (whole & mask), i1 = (size_t) ((whole + 1) & mask);
                    acc[0] += r0[i0] * w0 + r0[i1] * w1;
                    if (numChannels == 2)
                        acc[1] += r1[i0] * w0 + r1[i1] * w1;
                }
            }
            // { c cs - s ss, s cs + c ss }: the difference as the sum with the negated product,
            // which rounds the same.
            g.phasor = g.phasor * g.stepCos + __builtin_shufflevector (g.phasor, g.phasor, 1, 0) * g.stepSin;
            if (offset > g.halfLength)
                activeGrains &= ~(1u << k);
        }
    }

    const auto back = (size_t) ((sampleClock - delay) & mask);
    const bool haveDelayed = sampleClock >= delay;
    if (! (wetFade > 0.0f))
        norm = 0.0;
    if (numChannels == 2)
    {
        // Both channels side by side, each lane with the one-channel arithmetic below.
        const dsp::Double2 delayed =
            haveDelayed ? dsp::Double2 { (double) ring[0][back], (double) ring[1][back] } : dsp::Double2 { 0.0, 0.0 };
        const dsp::Double2 out =
            (1.0 - wetFade) * delayed + (double) wetFade * dsp::Double2 { (double) acc[0], (double) acc[1] } * norm;
        y[0] = (float) out[0];
        y[1] = (float) out[1];
    }
    else
    {
        const double delayed = haveDelayed ? (double) ring[0][back] : 0.0;
        y[0] = (float) ((1.0 - wetFade) * delayed + wetFade * (double) acc[0] * norm);
    }

    wetFade = std::clamp (period > 0.0 ? wetFade + wetFadeStep : wetFade - wetFadeStep, 0.0f, 1.0f);
    ++sampleClock;
}

inline void NaturalPath::idle (const float* x) noexcept
{
    const auto slot = (size_t) (sampleClock & mask);
    for (int c = 0; c < channels; ++c)
        ring[c][slot] = x[c];
    twinWrites = 0;
    stopResynthesis();
    ++sampleClock;
}
} // namespace vlk::engine
