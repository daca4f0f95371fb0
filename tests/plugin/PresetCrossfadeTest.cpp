// The programmatic-change crossfade measured on the output (see CrossfadeRig.h).
#include "CrossfadeRig.h"

#include <thread>

using namespace vlk::test;

TEST (PresetCrossfade, FadesOutHoldsTheNewLatencyAndFadesBackIn)
{
    CrossfadeRig rig;
    rig.change();
    rig.run (48000 / 10);
    // The hold: max(4, 840) + ceil(0.002 * 48000) = 936.
    rig.expectOneCrossfade (936);
    EXPECT_EQ (rig.p.getLatencySamples(), 840);
}

TEST (PresetCrossfade, TimelineAtCommonRates)
{
    // Fade = 10 ms; hold = max(latency before, latency after) + ceil(0.002 * rate), counted
    // from the first block that starts after the fade-out has ended.
    const struct
    {
        double rate;
        int block;
        float fromMode, toMode;
        int fade, hold;
    } cases[] {
        { 48000.0, 480, 0.0f, 1.0f, 480, 840 + 96 },       // 4 -> 240 + 600
        { 48000.0, 480, 1.0f, 0.0f, 480, 840 + 96 },       // 840 -> 4: the latency the fade began with
        { 48000.0, 512, 0.0f, 1.0f, 480, 840 + 96 },       // the hold waits for the block edge at 512
        { 44100.0, 441, 0.0f, 1.0f, 441, 221 + 552 + 89 }, // ceil(88.2) = 89
        { 96000.0, 1024, 0.0f, 1.0f, 960, 480 + 1200 + 192 },
        { 96000.0, 960, 0.0f, 1.0f, 960, 480 + 1200 + 192 }, // the fade ends exactly at the block edge
    };
    for (const auto& c : cases)
    {
        const auto label = juce::String (c.rate) + " Hz, block " + juce::String (c.block) + ", mode " +
                           juce::String (c.fromMode) + " -> " + juce::String (c.toMode);
        CrossfadeRig rig (true, c.rate, c.block, c.fromMode);
        rig.change (c.toMode);
        rig.run (4 * c.fade + c.hold);
        const auto s = rig.shape();
        const int holdStart = c.block; // every fade here ends inside, or at the end of, the first block

        // Edges are read within 1e-4 of fully wet or fully dry: a raised cosine is that close
        // for about 0.6 % of its length at either end (3 samples of 480).
        const int edge = c.fade / 160 + 1;
        EXPECT_EQ (s.stretches, 1) << label;
        EXPECT_LE (s.first, edge) << label << ": the fade starts with the next block";
        // Fully dry from the last fade-out step ...
        EXPECT_NEAR (s.firstDry, c.fade - 1, edge) << label;
        // ... through the hold, whose last sample is the one that ends it ...
        EXPECT_NEAR (s.lastDry, holdStart + c.hold, edge) << label;
        EXPECT_EQ (s.lastExactlyDry, holdStart + c.hold) << label;
        // ... and back over one fade.
        EXPECT_NEAR (s.last, holdStart + c.hold + c.fade, edge) << label;
        // The fade-out follows the raised cosine of the fade position.
        for (int i = 0; i < c.fade; i += c.fade / 8)
        {
            const double expected = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 1) / c.fade);
            EXPECT_NEAR (CrossfadeRig::dryWeight (rig.out[(size_t) i]), expected, 2e-3) << label << " at " << i;
        }
    }
}

TEST (PresetCrossfade, NoParameterIsPulledBetweenBeginAndEnd)
{
    CrossfadeRig rig;
    rig.p.beginProgrammaticChange();
    setParam (rig.p, "mode", 1.0f);
    rig.run (48000 / 20); // fading out and waiting for the end: the old values stay in the chain
    EXPECT_EQ (rig.p.engine.latencySamples(), 4);
    EXPECT_TRUE (rig.p.engine.trackMode);
    // The output waits on the dry signal for as long as the change takes.
    for (size_t i = 480; i < rig.out.size(); ++i)
        ASSERT_GT (CrossfadeRig::dryWeight (rig.out[i]), 1.0f - 1e-4f) << i;
    rig.p.endProgrammaticChange();
    rig.run (480);
    EXPECT_EQ (rig.p.engine.latencySamples(), 600);
}

TEST (PresetCrossfade, TwoChangesFiveMillisecondsApartGiveOneDryStretch)
{
    CrossfadeRig rig (true, 48000.0, 240);
    rig.p.beginProgrammaticChange();
    setParam (rig.p, "gateOn", 1.0f); // the first preset: Track with the gate, latency 4
    rig.p.endProgrammaticChange();
    rig.run (240); // 5 ms: half way through the fade-out
    rig.change (1.0f);

    // The second preset's values are in the chain before the output fades back.
    int latencyAtFadeIn = -1;
    for (int done = 0; done < 48000 / 10; done += 240)
    {
        const float before = rig.out.empty() ? 0.0f : CrossfadeRig::dryWeight (rig.out.back());
        rig.run (240);
        if (latencyAtFadeIn < 0 && before > 1.0f - 1e-4f && CrossfadeRig::dryWeight (rig.out.back()) < before)
            latencyAtFadeIn = rig.p.engine.latencySamples();
    }
    const auto s = rig.shape();
    EXPECT_EQ (s.stretches, 1);
    EXPECT_EQ (latencyAtFadeIn, 840);
    // One fade-out, not restarted by the second request, and one hold of 840 + 96.
    EXPECT_NEAR (s.firstDry, 479, 4);
    EXPECT_EQ (s.lastExactlyDry, 480 + 936);
    EXPECT_NEAR (s.last, 480 + 936 + 480, 4);
}

TEST (PresetCrossfade, AChangeDuringTheHoldOrTheFadeInReturnsToDry)
{
    {
        CrossfadeRig rig;
        rig.change (1.0f);
        rig.run (960); // fade-out and the start of the hold
        rig.change (0.0f);
        rig.run (48000 / 10);
        const auto s = rig.shape();
        EXPECT_EQ (s.stretches, 1);
        // The hold starts again with the pull at 960: max(4, 4) + 96, the first latency kept.
        EXPECT_EQ (s.lastExactlyDry, 960 + 100);
        EXPECT_NEAR (s.last, 960 + 100 + 480, 4);
        EXPECT_EQ (rig.p.engine.latencySamples(), 4);
    }
    {
        CrossfadeRig rig (true, 48000.0, 240);
        rig.change (1.0f);
        rig.run (1680); // fade-out to 479, hold from 480 to 1416, fade-in from 1417
        const float reached = CrossfadeRig::dryWeight (rig.out.back());
        rig.change (0.0f);
        rig.run (48000 / 10);
        const auto s = rig.shape();
        EXPECT_EQ (s.stretches, 1) << "fades out again from where the fade-in had come";
        EXPECT_NEAR (reached, 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (1.0f - 264.0f / 480.0f)),
                     0.01f);
        float lowest = 1.0f;
        for (size_t i = 1680; i < rig.out.size(); ++i)
            if (CrossfadeRig::dryWeight (rig.out[i]) > 1.0f - 1e-4f)
                break;
            else
                lowest = std::min (lowest, CrossfadeRig::dryWeight (rig.out[i]));
        EXPECT_GE (lowest, reached - 0.01f);
        EXPECT_EQ (rig.p.engine.latencySamples(), 4);
    }
}

TEST (PresetCrossfade, IsSkippedBeforeTheFirstBlockAndWhenStale)
{
    {
        CrossfadeRig rig (false); // no block since prepare
        rig.change();
        rig.run (4800);
        EXPECT_EQ (rig.shape().first, -1) << "changed at once, without a dry stretch";
        EXPECT_EQ (rig.p.engine.latencySamples(), 840);
    }
    {
        CrossfadeRig rig;
        rig.change();
        std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the host stopped processing
        rig.run (4800);
        EXPECT_EQ (rig.shape().first, -1);
        EXPECT_EQ (rig.p.engine.latencySamples(), 840);
    }
}

TEST (PresetCrossfade, IsNotSkippedWhileTheChangeIsStillBeingApplied)
{
    // Neither the first block after prepare nor a stale request may pull a half-applied set.
    // (Without a warm-up the gain match is still easing in, so the first case reads the dry
    // path as any output away from the processed level.)
    const float wet = 0.5f * std::pow (10.0f, -24.0f / 20.0f);
    for (const bool stale : { false, true })
    {
        const char* label = stale ? "stale" : "first block";
        CrossfadeRig rig (stale);
        rig.p.beginProgrammaticChange();
        setParam (rig.p, "mode", 1.0f);
        if (stale)
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
        rig.run (960);
        EXPECT_EQ (rig.p.engine.latencySamples(), 4) << label;
        EXPECT_GT (std::abs (rig.out.back() - wet), 0.05f) << label << ": on the dry signal";
        setParam (rig.p, "gateOn", 1.0f);
        rig.p.endProgrammaticChange();
        rig.run (48000 / 10);
        EXPECT_EQ (rig.p.engine.latencySamples(), 840) << label;
        EXPECT_NEAR (rig.out.back(), wet, 1e-3f) << label << ": back on the processed signal";
        if (stale)
        {
            const auto s = rig.shape();
            EXPECT_EQ (s.stretches, 1);
            EXPECT_EQ (s.lastExactlyDry, 960 + 936) << "the hold starts with the block after the end";
        }
    }
}

TEST (PresetCrossfade, ABeginSupersedesAPendingReference)
{
    CrossfadeRig rig (false);
    const int id = rig.p.requestReference (juce::File ("/nonexistent/take.wav"), false);
    rig.change();
    EXPECT_EQ (rig.p.referenceStatusCode(), 5);
    EXPECT_EQ (rig.p.answeredReferenceId(), id);
}

TEST (PresetCrossfade, StateRestoreIsNotCrossfaded)
{
    CrossfadeRig rig;
    juce::MemoryBlock state;
    rig.p.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    for (auto* param : xml->getChildByName ("PARAMETERS")->getChildIterator())
        if (param->getStringAttribute ("id") == "gateOn")
            param->setAttribute ("value", 1.0);
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    rig.p.setStateInformation (state.getData(), (int) state.getSize());
    rig.run (4800);
    EXPECT_EQ (rig.shape().first, -1);
}
