// The whole chain in the stages' fast forms against their reference forms (the per-sample
// routines each stage keeps beside its passes over many samples): the demo vocal and a
// noise-and-sine programme at 44.1, 48 and 96 kHz, at the defaults and with every stage on,
// differ by less than -100 dB relative to the output.
#include "ProcessorFixture.h"

#include "tools/render/DemoVocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace vlk::test
{
namespace
{
    // A 330 Hz and a 2.9 kHz sine over white noise, dropping by 34 dB every third half second.
    Signal noiseAndSine (double rate, double seconds)
    {
        const int length = (int) (seconds * rate);
        Signal s ((size_t) length);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double level = (i / (int) (0.5 * rate)) % 3 == 2 ? 0.02 : 1.0;
            s[(size_t) i] = (float) (level * (0.25 * std::sin (6.283185307179586 * 330.0 * t) +
                                              0.1 * std::sin (6.283185307179586 * 2900.0 * t))) +
                            noise (rng);
        }
        return s;
    }

    Stereo renderChain (const Signal& mono, double rate, bool everyStageOn, bool reference)
    {
        VelkorAudioProcessor p;
        if (everyStageOn)
            switchEveryStageOn (p);
        prepare (p, rate, 512);
        p.engine.setReferenceForm (reference);
        // The right channel: the left inverted and quieter, with its own noise.
        return render (p, { mono, mix (scaled (mono, -0.8f), whiteNoise ((int) mono.size(), 0.01f, 3)) },
                       { 512, 333, 64 });
    }

    // The RMS of b - a relative to that of a, in dB.
    double differenceDb (const Signal& a, const Signal& b)
    {
        double signal = 0.0, difference = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            signal += (double) a[i] * a[i];
            difference += ((double) b[i] - a[i]) * ((double) b[i] - a[i]);
        }
        return difference > 0.0 ? 10.0 * std::log10 (difference / signal) : -400.0;
    }
} // namespace

TEST (ChainReference, FastFormsStayBelowMinus100DbOfTheReference)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int programme : { 0, 1 })
        {
            const Signal input = programme == 0 ? demo::demoVocal (rate) : noiseAndSine (rate, 3.0);
            for (bool everyStageOn : { false, true })
            {
                const auto fast = renderChain (input, rate, everyStageOn, false);
                const auto reference = renderChain (input, rate, everyStageOn, true);
                const auto what = std::string (programme == 0 ? "demo vocal" : "noise and sine") + " at " +
                                  std::to_string ((int) rate) + (everyStageOn ? ", every stage on" : ", defaults");
                for (int c = 0; c < 2; ++c)
                    EXPECT_LT (differenceDb (reference[(size_t) c], fast[(size_t) c]), -100.0)
                        << what << ", channel " << c;
            }
        }
}
} // namespace vlk::test
