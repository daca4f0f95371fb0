/*
 * Builds the test signals as plain sample vectors. No state survives a call and noise takes its
 * seed as an argument, so equal arguments give equal signals. The richer signals are made from the
 * simpler ones: square from sine, pink noise from white, phrases from single vowels, and the
 * parting channels from repeated copies of one cycle. Lengths are cast straight to an unsigned
 * size except in sungPhrases, so they must not be negative.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vlk::test
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
}

Signal sine (double freqHz, double sampleRate, int length, float amplitude, double phase)
{
    Signal s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (twoPi * freqHz * i / sampleRate + phase);
    return s;
}

// Rises from -amplitude and drops back at each wrap of the phase: 12000 Hz at a rate of 48000 with
// amplitude 0.5 gives -0.5, -0.25, 0, 0.25 and again -0.5.
Signal sawtooth (double freqHz, double sampleRate, int length, float amplitude)
{
    Signal s ((size_t) length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        s[(size_t) i] = amplitude * (float) (2.0 * phase - 1.0);
        phase += freqHz / sampleRate;
        phase -= std::floor (phase);
    }
    return s;
}

Signal square (double freqHz, double sampleRate, int length, float amplitude, double phase)
{
    auto s = sine (freqHz, sampleRate, length, 1.0f, phase);
    // Zero counts as positive, so no sample is left at 0.
    for (auto& x : s)
        x = x >= 0.0f ? amplitude : -amplitude;
    return s;
}

Signal pulseTrain (double freqHz, double sampleRate, int length, float amplitude)
{
    Signal s ((size_t) length, 0.0f);
    // The period keeps its fraction and only the position is truncated, so the average frequency
    // holds: 440 Hz at 48000 has a period of 109.09, with pulses at 0, 109, 218 and so on, and one
    // gap in eleven a sample longer.
    const double period = sampleRate / freqHz;
    for (double t = 0.0; t < length; t += period)
        s[(size_t) t] = amplitude;
    return s;
}

Signal whiteNoise (int length, float amplitude, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Signal s ((size_t) length);
    for (auto& x : s)
        x = amplitude * dist (rng);
    return s;
}

Signal pinkNoise (int length, float amplitude, std::uint32_t seed)
{
    // Paul Kellet's economy filter on white noise, normalised to the requested peak.
    const auto white = whiteNoise (length, 1.0f, seed);
    Signal s ((size_t) length);
    double b0 = 0, b1 = 0, b2 = 0;
    // Starting above zero keeps the division below defined when the signal is empty.
    float peak = 1e-9f;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double w = white[i];
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        s[i] = (float) (b0 + b1 + b2 + w * 0.1848);
        peak = std::max (peak, std::abs (s[i]));
    }
    // The gain depends on the peak of the whole signal, so a longer noise of the same seed is not
    // simply this one continued.
    for (auto& x : s)
        x *= amplitude / peak;
    return s;
}

Signal impulse (int length, int position, float amplitude)
{
    Signal s ((size_t) length, 0.0f);
    if (position >= 0 && position < length)
        s[(size_t) position] = amplitude;
    return s;
}

Signal silence (int length)
{
    return Signal ((size_t) length, 0.0f);
}

Signal sungVowel (const VowelSpec& spec, double sampleRate, int length)
{
    // Source: a band-limited pulse (sum of harmonics with a -12 dB/octave tilt) with vibrato.
    Signal source ((size_t) length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        // Vibrato swings the pitch evenly in cents: 30 cents take 220 Hz up to 223.85 Hz at most.
        const double f0 =
            spec.f0Hz * std::pow (2.0, spec.vibratoCents / 1200.0 * std::sin (twoPi * spec.vibratoHz * t));
        // Summing the momentary frequency keeps the wave continuous as the pitch moves. Dropping
        // whole cycles is harmless, since each harmonic runs at a whole multiple of this phase.
        phase += f0 / sampleRate;
        phase -= std::floor (phase);
        double x = 0.0;
        // Harmonics stop below 0.45 of the rate to avoid aliasing, or at the 60th: for 220 Hz at
        // 48000 the 60th comes first, at 13200 Hz.
        for (int h = 1; h * f0 < 0.45 * sampleRate && h <= 60; ++h)
            x += std::sin (twoPi * h * phase) / (h * h);
        source[(size_t) i] = (float) x;
    }

    // Formants: three two-pole resonators in parallel.
    Signal out ((size_t) length, 0.0f);
    for (int k = 0; k < 3; ++k)
    {
        // The pole radius sets the bandwidth, nearer 1 for a narrower formant: 80 Hz at 48000
        // gives 0.9948. The pole's angle below sets the centre frequency.
        const double r = std::exp (-3.141592653589793 * spec.bandwidthsHz[k] / sampleRate);
        const double a1 = -2.0 * r * std::cos (twoPi * spec.formantsHz[k] / sampleRate), a2 = r * r;
        const double gain = (1.0 - r) * (k == 0 ? 1.0 : 0.6);
        double y1 = 0, y2 = 0;
        for (int i = 0; i < length; ++i)
        {
            const double y = gain * source[(size_t) i] - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            out[(size_t) i] += (float) y;
        }
    }

    float peak = 1e-9f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    // The fades last 30 ms, 1440 samples at 48000, or a quarter of a short signal. Under 4 samples
    // the ramp is 0 and neither branch below runs, so nothing is divided by it.
    const int ramp = std::min (length / 4, (int) (0.03 * sampleRate));
    for (int i = 0; i < length; ++i)
    {
        float env = 1.0f;
        if (i < ramp)
            env = (float) i / (float) ramp;
        else if (i >= length - ramp)
            env = (float) (length - 1 - i) / (float) ramp;
        out[(size_t) i] *= spec.amplitude / peak * env;
    }
    return out;
}

Signal sungPhrases (const VowelSpec& spec, double sampleRate, int length, double phraseSeconds, double gapSeconds)
{
    const int semitones[] { 0, 2, 4, 5 };
    // At least one sample per phrase, or the loop below might never fill the length.
    const int phrase = std::max (1, (int) std::lround (phraseSeconds * sampleRate));
    const int gap = std::max (0, (int) std::lround (gapSeconds * sampleRate));
    Signal out;
    out.reserve ((size_t) std::max (0, length));
    for (int k = 0; (int) out.size() < length; ++k)
    {
        VowelSpec note = spec;
        note.f0Hz = spec.f0Hz * std::pow (2.0, semitones[k % 4] / 12.0);
        const auto sung = sungVowel (note, sampleRate, phrase);
        out.insert (out.end(), sung.begin(), sung.end());
        out.insert (out.end(), (size_t) gap, 0.0f);
    }
    // The loop adds whole phrases and gaps, so the end is cut to length here, possibly in the
    // middle of a note.
    out.resize ((size_t) std::max (0, length));
    return out;
}

// Gates the source in place and does not restart it: with burst 3 and gap 2, samples 0 to 2 and 5
// to 7 keep their own values. burst + gap must not be 0, and past the source's end there is
// silence.
Signal bursts (const Signal& source, int burst, int gap, int length)
{
    Signal s ((size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
        if (i % (burst + gap) < burst && i < (int) source.size())
            s[(size_t) i] = source[(size_t) i];
    return s;
}

Signal mix (const Signal& a, const Signal& b, float gainB)
{
    Signal s (std::max (a.size(), b.size()), 0.0f);
    for (size_t i = 0; i < a.size(); ++i)
        s[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i)
        s[i] += gainB * b[i];
    return s;
}

Signal scaled (Signal s, float gain)
{
    for (auto& x : s)
        x *= gain;
    return s;
}

Signal concat (std::initializer_list<Signal> parts)
{
    Signal s;
    for (const auto& p : parts)
        s.insert (s.end(), p.begin(), p.end());
    return s;
}

PartingChannels partingChannels (const Signal& cycle, float apartGain, int nudgedFromCycle)
{
    PartingChannels c;
    c.left = concat ({ cycle, cycle, cycle, cycle });
    c.right = c.left;
    for (size_t i = cycle.size(); i < 2 * cycle.size(); ++i)
        c.right[i] *= apartGain;
    // With a cycle of 48000 samples and nudgedFromCycle 2 the nudges fall on 96000, 96997, 97994
    // and so on to the end. A value of 4 would start past the end and leave the channels alike
    // after the second cycle.
    for (size_t i = (size_t) nudgedFromCycle * cycle.size(); i < c.right.size(); i += 997)
        c.right[i] += 0.001f;
    return c;
}
} // namespace vlk::test
