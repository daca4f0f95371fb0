// Resolving a plan at a match amount, from a base that holds part of it already.
#include "analysis/FitResult.h"
#include "analysis/ProfileFit.h"

#include <gtest/gtest.h>

using vlk::analysis::FitDezer;
using vlk::analysis::FitPlan;
using vlk::analysis::FitResult;
using vlk::analysis::ProfileFit;

namespace
{
// One resolve run. The pairs are value index and value: base is laid over a default FitDezer and
// expected over that base, so a row names only what it sets or moves.
struct Case
{
    const char* name;
    float anchor, amount;
    std::vector<std::pair<int, float>> base; // values changed from the layout defaults
    FitPlan plan;
    std::vector<std::pair<int, float>> expected; // the values that must differ from the base
};

// A band other than 1 or 2 lands on eq4Delta, so passing 3 would move band 4.
FitPlan eq (int band, float delta)
{
    FitPlan p;
    (band == 1 ? p.eq1Delta : band == 2 ? p.eq2Delta : p.eq4Delta) = delta;
    return p;
}

// Unlike the deltas, deTarget is the amount to arrive at: resolve moves by the weighted distance
// from the base to it. From 0.4 toward 0.8 at a weight of -0.5 gives 0.4 - 0.5 * 0.4 = 0.2.
FitPlan deEss (float target)
{
    FitPlan p;
    p.deEss = true;
    p.deTarget = target;
    return p;
}

FitPlan air (float delta)
{
    FitPlan p;
    p.airDelta = delta;
    return p;
}

// Keeps a 3 dB delta beside the skip flag; without it the row could not tell a skipped band from
// one with nothing to move.
FitPlan skipped()
{
    auto p = eq (4, 3.0f);
    p.eq4Skip = true;
    return p;
}

FitPlan compress (float c1, float c2)
{
    FitPlan p;
    p.c1Delta = c1;
    p.c2Delta = c2;
    return p;
}
} // namespace

TEST (FitResolve, ByMatchAmountAndAnchor)
{
    using F = FitDezer;
    // Rows follow from the weight (amount - anchor) / 100, with amount first held to 0..150. A
    // delta adds weight * delta: -13 dB with -4 at 150 gives -19, clamped to -15. A band, de-esser
    // or air that is off starts from 0 whatever it stores, so eq2Gain 3 with its switch at 0 and a
    // delta of 2 ends at 2, not 5. A weight of 0 leaves the switches alone too.
    const Case cases[] {
        { "off band counts as 0 dB",
          0,
          100,
          { { F::eq2On, 0 }, { F::eq2Gain, 3 } },
          eq (2, 2),
          { { F::eq2On, 1 }, { F::eq2Gain, 2 } } },
        { "150 % clamps the gain",
          0,
          150,
          { { F::eq1On, 1 }, { F::eq1Gain, -13 } },
          eq (1, -4),
          { { F::eq1Gain, -15 } } },
        { "50 % goes half way", 0, 50, { { F::eq4On, 1 }, { F::eq4Gain, 1 } }, eq (4, 3), { { F::eq4Gain, 2.5f } } },
        { "below the anchor moves back",
          100,
          50,
          { { F::deOn, 1 }, { F::deAmt, 0.4f } },
          deEss (0.8f),
          { { F::deAmt, 0.2f } } },
        { "de-ess only raises", 0, 150, { { F::deOn, 1 }, { F::deAmt, 0.5f } }, deEss (0.3f), {} },
        { "de-ess from off",
          0,
          100,
          { { F::deOn, 0 }, { F::deAmt, 0.5f } },
          deEss (0.3f),
          { { F::deOn, 1 }, { F::deAmt, 0.3f } } },
        { "air off stays off going down", 0, 100, { { F::airOn, 0 }, { F::airAmt, 0.5f } }, air (-0.1f), {} },
        { "air off turns on going up",
          0,
          100,
          { { F::airOn, 0 }, { F::airAmt, 0.5f } },
          air (0.1f),
          { { F::airOn, 1 }, { F::airAmt, 0.1f } } },
        { "air on down to zero stays on", 0, 150, { { F::airAmt, 0.1f } }, air (-0.2f), { { F::airAmt, 0.0f } } },
        { "compressors clamp, switches untouched",
          0,
          150,
          { { F::c1Amount, 0.9f } },
          compress (0.2f, -0.2f),
          { { F::c1Amount, 1.0f }, { F::c2Amount, 0.0f } } },
        { "skip wins over a delta", 0, 100, {}, skipped(), {} },
        { "amount equal to the anchor", 60, 60, {}, eq (2, 2), {} },
        { "beyond 150 % acts as 150 %", 0, 400, {}, eq (2, 2), { { F::eq2On, 1 }, { F::eq2Gain, 3 } } },
        { "below 0 % acts as 0 %", 100, -20, {}, eq (2, 2), { { F::eq2On, 1 }, { F::eq2Gain, -2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FitDezer base;
        for (auto [i, v] : c.base)
            base[i] = v;
        const auto out = ProfileFit::resolve (base, c.anchor, c.plan, c.amount);

        // Starting from base makes the loop below fail on an unlisted value that moved, such as a
        // switch turned on by mistake.
        auto expected = base;
        for (auto [i, v] : c.expected)
            expected[i] = v;
        for (int i = 0; i < FitDezer::count; ++i)
            EXPECT_NEAR (out[i], expected[i], 1e-6f) << FitDezer::id (i);
    }
}

TEST (FitResolve, TunePathMovesOnlyPastHalf)
{
    FitPlan plan;
    plan.tune = true;
    plan.tunePath = 0;
    plan.tuneSpeed = 1.0f;
    plan.tuneHumanize = 0.0f;
    FitDezer base; // Natural, speed 0.5, humanize 0.3

    // With weight w = (amount - anchor) / 100, speed is 0.5 + 0.5 w and humanize 0.3 - 0.3 w, both
    // clamped: w = 1.5 gives 1.25 and -0.15, held to 1 and 0. The path can't blend, so it jumps to
    // the plan's 0 once w reaches 0.5. It goes by the weight, not the amount: 60 to 100 is w = 0.4
    // and keeps path 1.
    const struct
    {
        float anchor, amount;
        float path, speed, humanize;
    } cases[] { { 0, 40, 1, 0.7f, 0.18f }, { 0, 50, 0, 0.75f, 0.15f },  { 0, 100, 0, 1.0f, 0.0f },
                { 0, 150, 0, 1.0f, 0.0f }, { 60, 100, 1, 0.7f, 0.18f }, { 100, 50, 1, 0.25f, 0.45f },
                { 0, 0, 1, 0.5f, 0.3f } };
    for (const auto& c : cases)
    {
        const auto out = ProfileFit::resolve (base, c.anchor, plan, c.amount);
        EXPECT_EQ (out[FitDezer::tunePath], c.path) << c.anchor << " -> " << c.amount;
        EXPECT_NEAR (out[FitDezer::tuneSpeed], c.speed, 1e-6f) << c.anchor << " -> " << c.amount;
        EXPECT_NEAR (out[FitDezer::tuneHumanize], c.humanize, 1e-6f) << c.anchor << " -> " << c.amount;
    }
}

TEST (FitResolve, FullPlanAtHalfIsHalfWayForEveryValue)
{
    FitPlan plan;
    // Keep the moves small: a value clamped at 100 but not at 50 would break the half-way check.
    plan.eq1Delta = 2.0f;
    plan.eq2Delta = -3.0f;
    plan.eq4Delta = 1.5f;
    plan.airDelta = 0.2f;
    plan.c1Delta = 0.1f;
    plan.c2Delta = -0.1f;
    plan.deEss = true;
    plan.deTarget = 0.8f;
    plan.tune = true;
    plan.tuneSpeed = 0.9f;
    plan.tuneHumanize = 0.1f;

    FitDezer base;
    // The bands start switched on because a switch does not blend: one going from 0 to 1 would
    // already be 1 at half, where the loop expects 0.5.
    base[FitDezer::eq1On] = base[FitDezer::eq2On] = base[FitDezer::eq4On] = 1.0f;
    base[FitDezer::revMix] = 0.4f;
    const auto full = ProfileFit::resolve (base, 0, plan, 100);
    const auto half = ProfileFit::resolve (base, 0, plan, 50);
    for (int i = 0; i < FitDezer::count; ++i)
    {
        if (i == FitDezer::tunePath)
            continue;
        EXPECT_NEAR (half[i] - base[i], 0.5f * (full[i] - base[i]), 1e-6f) << FitDezer::id (i);
    }
    for (int i : { FitDezer::revOn, FitDezer::revMix, FitDezer::revDecay, FitDezer::revSpace })
        EXPECT_EQ (full[i], base[i]) << "the plan never moves the reverb";

    // The additive moves from a base captured at 50 % on to 100 % land where a fit from the
    // original base lands (tune and de-ess move toward their targets instead).
    const auto again = ProfileFit::resolve (half, 50, plan, 100);
    // eq1Gain gains 1 dB up to 50 and another 1 dB from there to 100, the full 2. tuneSpeed would
    // not close: from 0.5 toward 0.9 it reaches 0.7, then covers half of the remaining 0.2 and
    // stops at 0.8.
    for (int i : { FitDezer::eq1Gain, FitDezer::eq2Gain, FitDezer::airAmt, FitDezer::c1Amount })
        EXPECT_NEAR (again[i], full[i], 1e-6f) << FitDezer::id (i);
}

TEST (FitResolve, ContextValuesTravelUnchanged)
{
    FitDezer base;
    // These members have no index or id, so the loops over FitDezer::count can't see them; a
    // result built from the indexed values alone would lose them.
    base.eq1Type = 1;
    base.eq2Freq = 500.0f;
    base.airFreq = 9000.0f;
    const auto out = ProfileFit::resolve (base, 0, eq (2, 2.0f), 100);
    EXPECT_EQ (out.eq1Type, 1);
    EXPECT_EQ (out.eq2Freq, 500.0f);
    EXPECT_EQ (out.airFreq, 9000.0f);
}

TEST (FitResult, MovesListTheValuesThatDifferFromTheBase)
{
    FitDezer base;
    auto after = base;
    after[FitDezer::eq2Gain] = 1.5f;
    after[FitDezer::tunePath] = 0.0f;
    after[FitDezer::c1Amount] = 0.35f + 1e-9f; // not a change by the changed-value test
    const auto moves = FitResult::movesBetween (base, after);
    ASSERT_EQ (moves.size(), 2u);
    EXPECT_EQ (moves[0].id, "eq2Gain");
    EXPECT_EQ (moves[0].value, 1.5f);
    EXPECT_EQ (moves[1].id, "tunePath");
    // A move carries the new value, not the difference, and a drop to 0 is still listed.
    EXPECT_EQ (moves[1].value, 0.0f);
}

TEST (FitDezer, IdsInTheirFixedOrder)
{
    const char* expected[] { "eq1On",    "eq1Gain",  "eq2On",    "eq2Gain",   "eq4On",       "eq4Gain", "airOn",
                             "airAmt",   "c1Amount", "c2Amount", "deOn",      "deAmt",       "revOn",   "revMix",
                             "revDecay", "revSpace", "tunePath", "tuneSpeed", "tuneHumanize" };
    // Fatal, as the loop would read past the end of expected if count were larger.
    ASSERT_EQ (FitDezer::count, (int) std::size (expected));
    for (int i = 0; i < FitDezer::count; ++i)
        EXPECT_STREQ (FitDezer::id (i), expected[i]);
    EXPECT_STREQ (FitDezer::id (19), "");
    EXPECT_STREQ (FitDezer::id (-1), "");
}
