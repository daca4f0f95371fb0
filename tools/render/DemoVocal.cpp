// A short sung phrase for the demo and the tests: a glottal source with vibrato and slight
// pitch drift, vowel formants that move between notes, and a breath between the two phrases.
// Deterministic, so every run at a rate gives the same samples.
#include "DemoVocal.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vlk::demo
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    struct Vowel
    {
        double f[4], bw[4];
    };
    // Rough formants of a sung a, o, e and i.
    const Vowel kVowels[] { { { 730, 1090, 2440, 3400 }, { 90, 110, 160, 250 } },
                            { { 570, 840, 2410, 3300 }, { 80, 100, 160, 250 } },
                            { { 530, 1840, 2480, 3500 }, { 80, 120, 160, 250 } },
                            { { 300, 2200, 2950, 3700 }, { 60, 140, 180, 250 } } };

    struct Note
    {
        double startS, lengthS, hz, detuneCents;
        int vowel;
    };
    // Two phrases, sung a little off pitch so the tuner has something to do.
    const Note kNotes[] { { 0.20, 0.55, 220.00, 18, 0 },  { 0.75, 0.55, 261.63, -25, 1 }, { 1.30, 0.55, 293.66, 30, 2 },
                          { 1.85, 0.90, 261.63, -12, 0 }, { 3.30, 0.55, 329.63, -30, 3 }, { 3.85, 0.55, 293.66, 22, 2 },
                          { 4.40, 0.55, 261.63, -18, 1 }, { 4.95, 1.20, 220.00, 10, 0 } };

    struct Resonator
    {
        double rate = 48000.0;
        double y1 = 0, y2 = 0;
        double process (double x, double f, double bw)
        {
            const double r = std::exp (-3.141592653589793 * bw / rate);
            const double a1 = -2.0 * r * std::cos (twoPi * f / rate), a2 = r * r;
            const double y = (1.0 + a1 + a2) * x - a1 * y1 - a2 * y2; // unity gain at DC
            y2 = y1;
            y1 = y;
            return y;
        }
    };

} // namespace

std::vector<float> demoVocal (double rate)
{
    const int length = (int) (6.5 * rate);
    std::vector<float> out ((size_t) length, 0.0f);
    std::mt19937 rng (2026);
    std::normal_distribution<double> noise (0.0, 1.0);

    Resonator tract[4] { { rate }, { rate }, { rate }, { rate } };
    Resonator breathBand { rate };
    double phase = 0.0, hz = kNotes[0].hz, vowelPos = 0.0, softened = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;

        const Note* note = nullptr;
        for (const auto& n : kNotes)
            if (t >= n.startS && t < n.startS + n.lengthS)
                note = &n;

        double amp = 0.0;
        if (note != nullptr)
        {
            const double into = t - note->startS, left = note->startS + note->lengthS - t;
            amp = std::min ({ 1.0, into / 0.05, left / 0.08 });
            const double vibrato =
                28.0 * std::min (1.0, std::max (0.0, (into - 0.25) / 0.3)) * std::sin (twoPi * 5.4 * into);
            const double target = note->hz * std::pow (2.0, (note->detuneCents + vibrato) / 1200.0);
            hz += (target - hz) * 0.002; // a sung glide into each note
            vowelPos += ((double) note->vowel - vowelPos) * 0.0015;
        }

        // Rosenberg glottal pulse plus a little aspiration.
        phase += hz / rate;
        phase -= std::floor (phase);
        const double open = 0.6;
        double glottal = phase < open ? 0.5 * (1.0 - std::cos (3.141592653589793 * phase / open)) : 0.0;
        glottal = glottal * amp + 0.02 * amp * noise (rng);
        glottal -= 0.5 * amp;                    // remove most of the DC before the tract
        softened += (glottal - softened) * 0.45; // the closure's click, rounded off like a real fold
        glottal = softened;

        const int v0 = std::min (3, (int) vowelPos), v1 = std::min (3, v0 + 1);
        const double w = vowelPos - v0;
        double x = glottal;
        for (int k = 0; k < 4; ++k)
            x = x * 0.7 + 0.3 *
                              tract[k].process (glottal, kVowels[v0].f[k] * (1 - w) + kVowels[v1].f[k] * w,
                                                kVowels[v0].bw[k] * (1 - w) + kVowels[v1].bw[k] * w) *
                              (k == 0 ? 1.0 : 0.5);

        // The breath between the phrases: soft noise, strongest around 1.5-3 kHz.
        double breath = 0.0;
        if (t > 2.85 && t < 3.2)
            breath = 0.06 * std::sin (3.141592653589793 * (t - 2.85) / 0.35) *
                     breathBand.process (noise (rng), 2200.0, 2500.0);
        out[(size_t) i] = (float) (x + breath);
    }

    // A gentle high-pass for the source's remaining DC, then -6 dBFS peak.
    double prevIn = 0, prevOut = 0;
    float peak = 1e-9f;
    for (auto& s : out)
    {
        const double y = s - prevIn + 0.995 * prevOut;
        prevIn = s;
        prevOut = y;
        s = (float) y;
        peak = std::max (peak, std::abs (s));
    }
    for (auto& s : out)
        s *= 0.5f / peak;
    return out;
}
} // namespace vlk::demo
