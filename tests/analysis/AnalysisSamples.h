#pragma once

// Profiles and chains with every field away from its default, shared by the tests of their
// elements and of the saved state that carries them.
#include "analysis/LinearDezer.h"
#include "analysis/Profile.h"

namespace vlk::test
{
// A profile with every field away from its default and inside its sane range.
inline vlk::analysis::Profile sampleProfile()
{
    vlk::analysis::Profile p;
    p.source = vlk::analysis::Profile::Source::mixIsolated;
    p.confidence = 0.8125f;
    for (size_t b = 0; b < p.tonalDb.size(); ++b)
        p.tonalDb[b] = 30.0f - 1.1f * (float) b;
    p.stVarianceLu = 2.353f;
    p.crestDb = 12.83f;
    p.density = 0.323f;
    p.sibilanceRatioDb = -30.03f;
    p.sibTransientRate = 1.7f;
    p.wetRatio = 0.332f;
    p.decayEstimateS = 0.79f;
    p.preDelayHintMs = 12.5f;
    p.spaceConfidence = 0.7f;
    p.tuneStyle = 1;
    p.refLoudnessLufs = -26.04f;
    p.voicedFraction = 0.61f;
    p.voicedSeconds = 8.3f;
    p.noteSeconds = 5.2f;
    p.activeSeconds = 13.6f;
    p.bandBreadth = 33;
    p.presetTarget = "Glass Lead";
    return p;
}

// A chain with every field away from its default, some at the ends of their ranges.
inline vlk::analysis::LinearDezer shapedChain()
{
    vlk::analysis::LinearDezer c;
    c.hpOn = false;
    c.hpFreq = 123.5f;
    c.bandOn = { true, false, true, true, false };
    c.bandFreq = { 95.0f, 410.0f, 2200.0f, 3100.0f, 15000.0f };
    c.bandGain = { -3.25f, 1.5f, 0.0f, 15.0f, -15.0f };
    c.bandQ = { 0.3f, 10.0f, 1.2f, 0.71f, 2.0f };
    c.eq1Type = 2;
    c.eq5Type = 1;
    c.airOn = false;
    c.airAmt = 0.65f;
    c.airFreq = 16000.0f;
    return c;
}
} // namespace vlk::test
