/*
 * Measures test signals offline, each function from its arguments alone. Those that take a window
 * have endOf() turn start and length into an end position. Levels at one frequency come from
 * hannDftMagnitude(): levelDbAt() puts them in dB, dominantFrequency() searches them for a
 * maximum, and envelopePeakHz() compares them harmonic by harmonic. Loudness is left to the
 * plugin's own meter.
 */
#include "Meters.h"

#include "plugin/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace vlk::test
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    int endOf (const Signal& s, int start, int length)
    {
        // A window running past the signal is cut at its end, so `start` may lie at or beyond the
        // position returned.
        return length < 0 ? (int) s.size() : std::min ((int) s.size(), start + length);
    }

    // A sine of amplitude A sums to A / 2 times the window's sum, hence the factor 2: full scale
    // reads 1. A constant has no mirrored half, so 1 at 0 Hz reads 2. The window must hold at
    // least one sample.
    double hannDftMagnitude (const Signal& s, double freqHz, double sampleRate, int start, int end)
    {
        const int n = end - start;
        std::complex<double> acc {};
        double windowSum = 0.0;
        const std::complex<double> step = std::polar (1.0, -twoPi * freqHz / sampleRate);
        std::complex<double> rot = std::polar (1.0, -twoPi * freqHz * start / sampleRate);
        for (int i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / n);
            acc += w * (double) s[(size_t) (start + i)] * rot;
            windowSum += w;
            rot *= step;
            if ((i & 1023) == 1023)
                rot /= std::abs (rot); // keep the rotator on the unit circle
        }
        return 2.0 * std::abs (acc) / windowSum;
    }
} // namespace

double levelDbAt (const Signal& s, double freqHz, double sampleRate, int start, int length)
{
    const double mag = hannDftMagnitude (s, freqHz, sampleRate, start, endOf (s, start, length));
    // The floor puts silence at -600 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (mag, 1e-30));
}

double responseDbAt (const Signal& ir, double freqHz, double sampleRate)
{
    std::complex<double> acc {};
    // With neither window nor scaling, a unit impulse reads 0 dB at every frequency, and the
    // onset, which a Hann window would fade, counts in full.
    for (size_t i = 0; i < ir.size(); ++i)
        acc += (double) ir[i] * std::polar (1.0, -twoPi * freqHz * (double) i / sampleRate);
    return 20.0 * std::log10 (std::max (std::abs (acc), 1e-30));
}

double dominantFrequency (const Signal& s, double sampleRate, double lowHz, double highHz, int start, int length)
{
    const int end = endOf (s, start, length);
    const double seconds = (end - start) / sampleRate;
    // A quarter of a DFT bin: 0.25 Hz for one second. The Hann main lobe is four bins wide, so the
    // scan cannot step over it.
    const double spacing = 0.25 / seconds;

    double best = lowHz, bestMag = -1.0;
    for (double f = lowHz; f <= highHz; f += spacing)
    {
        const double m = hannDftMagnitude (s, f, sampleRate, start, end);
        if (m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    }

    // Golden-section search on the main lobe around the coarse peak.
    double a = best - spacing, b = best + spacing;
    const double g = 0.6180339887498949;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = hannDftMagnitude (s, c, sampleRate, start, end), fd = hannDftMagnitude (s, d, sampleRate, start, end);
    for (int it = 0; it < 40; ++it)
    {
        // The peak lies on the side of the higher probe. The golden ratio puts the surviving probe
        // where the next pass needs one, so each pass costs a single DFT; forty shrink the bracket
        // some 2e8 times.
        if (fc > fd)
        {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = hannDftMagnitude (s, c, sampleRate, start, end);
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = hannDftMagnitude (s, d, sampleRate, start, end);
        }
    }
    return 0.5 * (a + b);
}

double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

double cents (double freqHz, double referenceHz)
{
    return 1200.0 * std::log2 (freqHz / referenceHz);
}

double rmsDb (const Signal& s, int start, int length)
{
    const int end = endOf (s, start, length);
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) s[(size_t) i] * s[(size_t) i];
    // The floor below is on power, so silence or an empty window reads -300 dB. A full-scale sine
    // reads about -3 dB here, against 0 in levelDbAt().
    const double ms = sum / std::max (1, end - start);
    return 10.0 * std::log10 (std::max (ms, 1e-30));
}

float peakAbs (const Signal& s, int start, int length)
{
    float peak = 0.0f;
    // std::max keeps its first argument when a comparison with NaN fails, so NaN samples do not
    // show in the peak; countNonFinite() finds them.
    for (int i = start; i < endOf (s, start, length); ++i)
        peak = std::max (peak, std::abs (s[(size_t) i]));
    return peak;
}

double rt60Seconds (const Signal& ir, double sampleRate)
{
    std::vector<double> edc (ir.size() + 1, 0.0);
    // Summed from the end, edc[i] is the energy from sample i on. It never rises with i, so the
    // fit below can stop at the first value under -35 dB.
    for (size_t i = ir.size(); i-- > 0;)
        edc[i] = edc[i + 1] + (double) ir[i] * ir[i];
    if (edc[0] <= 0.0)
        return 0.0;

    // Least-squares line through the decay curve between -5 and -35 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < ir.size(); ++i)
    {
        const double db = 10.0 * std::log10 (std::max (edc[i] / edc[0], 1e-30));
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        const double t = (double) i / sampleRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    if (count < 2)
        return 0.0;
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    // A slope of -30 dB per second gives 2 seconds; 0 stands for no measurable decay.
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

Signal octaveBand (const Signal& s, double centreHz, double sampleRate)
{
    // Band-pass of the audio EQ cookbook with Q = sqrt (2): one octave between -3 dB points.
    const double w = twoPi * centreHz / sampleRate;
    // This is sin (w) / (2 Q). With a 1 kHz centre one section is 3 dB down near 707 and 1414 Hz,
    // the two in series 6 dB.
    const double alpha = std::sin (w) / (2.0 * std::sqrt (2.0));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

    Signal out (s.size());
    double x1[2] {}, x2[2] {}, y1[2] {}, y2[2] {};
    for (size_t i = 0; i < s.size(); ++i)
    {
        double x = s[i];
        for (int k = 0; k < 2; ++k)
        {
            const double y = b0 * x + b2 * x2[k] - a1 * y1[k] - a2 * y2[k];
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = y;
            x = y;
        }
        out[i] = (float) x;
    }
    return out;
}

int peakIndex (const Signal& s)
{
    return (int) std::distance (
        s.begin(),
        std::max_element (s.begin(), s.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
}

float largestStep (const Signal& s, int start, int length)
{
    float step = 0.0f;
    // With a start above 0 the first difference reaches back to the sample before the window, so a
    // jump right at its edge counts.
    for (int i = std::max (start, 1); i < endOf (s, start, length); ++i)
        step = std::max (step, std::abs (s[(size_t) i] - s[(size_t) i - 1]));
    return step;
}

int countNonFinite (const Signal& s)
{
    return (int) std::count_if (s.begin(), s.end(), [] (float x) { return ! std::isfinite (x); });
}

int countSubnormal (const Signal& s)
{
    return (int) std::count_if (s.begin(), s.end(), [] (float x) { return std::fpclassify (x) == FP_SUBNORMAL; });
}

double envelopePeakHz (const Signal& s, double sampleRate, double f0Hz, double lowHz, double highHz, int start,
                       int length)
{
    // Harmonic levels in dB, less the straight line (in dB per octave) that best fits them, so
    // that the source's spectral tilt does not pull the peak toward the lowest harmonic.
    const int first = std::max (2, (int) std::ceil (lowHz / f0Hz));
    // For f0Hz = 200 and 500 to 1500 Hz, first is 3 and last 7, and harmonics 2 to 8 are measured,
    // the outer two only as neighbours. At least three candidates are kept, even where that passes
    // highHz.
    const int last = std::max (first + 2, (int) std::floor (highHz / f0Hz));
    std::vector<double> octave, db;
    for (int h = first - 1; h <= last + 1; ++h)
    {
        octave.push_back (std::log2 (h * f0Hz));
        db.push_back (levelDbAt (s, h * f0Hz, sampleRate, start, length));
    }
    const double n = (double) db.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < db.size(); ++i)
    {
        sx += octave[i];
        sy += db[i];
        sxx += octave[i] * octave[i];
        sxy += octave[i] * db[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    for (size_t i = 0; i < db.size(); ++i)
        db[i] -= slope * octave[i];

    size_t best = 1;
    for (size_t i = 2; i + 1 < db.size(); ++i)
        if (db[i] > db[best])
            best = i;
    // Levels of -3, 0 and -1 give den = -4 and an offset of a quarter harmonic. At the range's
    // edge an outer neighbour can be the higher one, so the parabola may have no top nearby: hence
    // the zero and the clamp.
    const double den = db[best - 1] - 2.0 * db[best] + db[best + 1];
    const double offset = den < 0.0 ? 0.5 * (db[best - 1] - db[best + 1]) / den : 0.0;
    return (first - 1 + (double) best + std::clamp (offset, -0.5, 0.5)) * f0Hz;
}

double loudnessLufs (const Signal& left, const Signal* right, double sampleRate)
{
    const float* channels[2] { left.data(), right != nullptr ? right->data() : nullptr };
    // Only left's length is passed on, so right must be at least as long.
    return vlk::integratedLoudness (channels, right != nullptr ? 2 : 1, (int) left.size(), sampleRate);
}
} // namespace vlk::test
