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
struct CrossfadeRig
{
    VelkorAudioProcessor p;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    Signal out;

    explicit CrossfadeRig (bool warmUp = true, double sampleRate = 48000.0, int blockSize = 480, float mode = 0.0f)
        : block (blockSize)
        , buffer (2, blockSize)
    {
        switchStagesOff (p);
        setParam (p, "mode", mode); // Track: latency 4
        if (mode > 0.5f)
        {
            setParam (p, "gateOn", 1.0f);
            setParam (p, "tunePath", 1.0f);
        }
        setParam (p, "inGain", -24.0f);
        prepare (p, sampleRate, blockSize);
        if (warmUp)
            run ((int) sampleRate); // the gain match settles at 0.25
        out.clear();
    }

    void run (int samples)
    {
        for (int done = 0; done < samples; done += block)
        {
            for (int c = 0; c < 2; ++c)
                std::fill_n (buffer.getWritePointer (c), block, 0.5f);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
    }

    // A factory-preset-like change: Mix mode with the gate and the Natural path (latency 840
    // at 48 kHz), or back to Track (latency 4).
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

    // Samples at full dry weight, the first and last sample with any dry weight, the first and
    // last fully dry sample, and the number of separate dry stretches.
    struct Shape
    {
        int dry = 0, first = -1, last = -1, firstDry = -1, lastDry = -1, stretches = 0;
        int lastExactlyDry = -1; // the last sample of the gain-matched dry signal alone (fade 1)
    };
    Shape shape() const
    {
        Shape s;
        bool inside = false;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            const float w = dryWeight (out[(size_t) i]);
            const bool any = w > 1e-4f;
            if (any)
            {
                s.last = i;
                if (s.first < 0)
                    s.first = i;
            }
            s.stretches += any && ! inside;
            if (out[(size_t) i] == 0.5f * 0.25f)
                s.lastExactlyDry = i;
            inside = any;
            if (w > 1.0f - 1e-4f)
            {
                ++s.dry;
                s.lastDry = i;
                if (s.firstDry < 0)
                    s.firstDry = i;
            }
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
