#pragma once

// A processor with every stage off on a constant input, for measuring the programmatic-change
// crossfade on the output. With the input gain at -24 dB the processed path carries
// 0.5 * 10^(-24/20) and the gain-matched dry path 0.5 * 0.25 (the gain match's floor), so the
// output tells the dry share.
#include "ProcessorFixture.h"
#include "support/Meters.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vlk::test
{
inline const char* const kStageSwitches[] { "inHpOn", "breathOn", "tuneOn", "dhOn",  "deOn",    "c1On",
                                            "c2On",   "satOn",    "airOn",  "revOn", "riderOn", "limOn" };

struct CrossfadeRig
{
    VelkorAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, 480 };
    juce::MidiBuffer midi;
    Signal out;

    explicit CrossfadeRig (bool warmUp = true)
    {
        for (auto* id : kStageSwitches)
            setParam (p, id, 0.0f);
        setParam (p, "mode", 0.0f); // Track: latency 4
        setParam (p, "inGain", -24.0f);
        prepare (p, 48000.0, 480);
        if (warmUp)
            run (48000); // the gain match settles at 0.25
        out.clear();
    }

    void run (int samples)
    {
        for (int done = 0; done < samples; done += 480)
        {
            for (int c = 0; c < 2; ++c)
                std::fill_n (buffer.getWritePointer (c), 480, 0.5f);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 480);
        }
    }

    // A factory-preset-like change: Mix mode with the gate and the Natural path (latency 840).
    void change (float mode = 1.0f)
    {
        p.beginProgrammaticChange();
        setParam (p, "mode", mode);
        setParam (p, "gateOn", 1.0f);
        setParam (p, "tunePath", 1.0f);
        p.endProgrammaticChange();
    }

    static float dryWeight (float y)
    {
        const float wet = 0.5f * std::pow (10.0f, -24.0f / 20.0f), dry = 0.5f * 0.25f;
        return (y - wet) / (dry - wet);
    }

    // Samples at full dry weight, the first and last sample with any dry weight, and the
    // number of separate stretches with some.
    struct Shape
    {
        int dry = 0, first = -1, last = -1, stretches = 0;
    };
    Shape shape() const
    {
        Shape s;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            const float w = dryWeight (out[(size_t) i]);
            if (w > 1e-4f)
            {
                if (s.last != i - 1 || s.first < 0)
                    ++s.stretches;
                s.last = i;
                if (s.first < 0)
                    s.first = i;
            }
            if (w > 1.0f - 1e-4f)
                ++s.dry;
        }
        return s;
    }

    // One change at 48 kHz seen from the block after its begin: 480 samples out, `hold`
    // samples fully dry, 480 back in, along a raised cosine.
    void expectOneCrossfade (int hold) const
    {
        const auto s = shape();
        ASSERT_LE (s.first, 4) << "the fade starts with the next block";
        // (a few samples at each end of the ramps also read as fully dry within 1e-4)
        EXPECT_GE (s.dry, hold);
        EXPECT_LE (s.dry, hold + 10);
        EXPECT_NEAR (s.last + 1, 480 + hold + 480, 8);
        EXPECT_EQ (s.stretches, 1);
        // A raised cosine over 480 samples: no step above pi / 2 / 480 of the swing.
        EXPECT_LE (largestStep (out), (0.125f - 0.0316f) * 1.5708f / 480.0f * 1.05f);
    }
};
} // namespace vlk::test
