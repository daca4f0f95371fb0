// The tone context: move grids of the fit's tonal controls and the processor's cache of it.
#include "analysis/ToneContext.h"

#include <gtest/gtest.h>

#include <cmath>

using vlk::analysis::FitDezer;
using vlk::analysis::LinearDezer;
using vlk::analysis::ToneContext;
using vlk::analysis::ToneCurve;

namespace
{
ToneContext builtFor (const FitDezer& chain, double rate = 48000.0)
{
    ToneContext c;
    c.build (chain, rate, ToneCurve {});
    return c;
}

bool allZero (const ToneCurve& row)
{
    for (float v : row)
        if (v != 0.0f)
            return false;
    return true;
}

int indexOfStep (const ToneContext::Grid& grid, float step)
{
    for (size_t j = 0; j < grid.steps.size(); ++j)
        if (std::abs (grid.steps[j] - step) < 1e-4f)
            return (int) j;
    return -1;
}
} // namespace

TEST (ToneContext, EqGridsSpanTheirRangesInQuarterDecibels)
{
    const auto c = builtFor (FitDezer {});
    ASSERT_TRUE (c.valid);
    const struct
    {
        int grid, steps;
        float range;
    } cases[] { { ToneContext::lowShelf, 33, 4.0f },
                { ToneContext::body, 25, 3.0f },
                { ToneContext::presence, 33, 4.0f } };
    for (const auto& e : cases)
    {
        const auto& g = c.grids[(size_t) e.grid];
        ASSERT_EQ ((int) g.steps.size(), e.steps) << e.grid;
        ASSERT_EQ (g.rows.size(), g.steps.size());
        EXPECT_EQ (g.steps.front(), -e.range);
        EXPECT_EQ (g.steps.back(), e.range);
        for (size_t j = 0; j < g.steps.size(); ++j)
            EXPECT_NEAR (g.steps[j], -e.range + 0.25f * (float) j, 1e-6f) << e.grid << ", step " << j;
        const int zero = indexOfStep (g, 0.0f);
        ASSERT_GE (zero, 0);
        EXPECT_EQ (g.steps[(size_t) zero], 0.0f);
        EXPECT_TRUE (allZero (g.rows[(size_t) zero])) << e.grid;
    }
}

TEST (ToneContext, EqRowsAreTheBandsOwnResponse)
{
    // The presence bell at 4 kHz, raised 4 dB from off: the band holding 4 kHz rises by
    // nearly 4 dB, the lowest band not at all.
    const auto c = builtFor (FitDezer {});
    const auto& g = c.grids[ToneContext::presence];
    const auto& up = g.rows[(size_t) indexOfStep (g, 4.0f)];
    const auto& down = g.rows[(size_t) indexOfStep (g, -4.0f)];
    const int band = vlk::analysis::melBandOf (4000.0);
    EXPECT_NEAR (up[(size_t) band], 4.0f, 0.3f);
    EXPECT_NEAR (down[(size_t) band], -4.0f, 0.3f);
    EXPECT_NEAR (up[0], 0.0f, 0.05f);

    // The low shelf's rows lift the bottom and leave the top alone.
    const auto& shelf = c.grids[ToneContext::lowShelf];
    const auto& lift = shelf.rows[(size_t) indexOfStep (shelf, 3.0f)];
    EXPECT_GT (lift[0], 2.0f); // band 0 ends at the 120 Hz corner: most of the 3 dB
    EXPECT_LT (lift[0], 3.0f);
    EXPECT_NEAR (lift[39], 0.0f, 0.01f);
}

TEST (ToneContext, GainsClampAtFifteenDecibels)
{
    FitDezer chain;
    chain[FitDezer::eq2On] = 1.0f;
    chain[FitDezer::eq2Gain] = 13.0f;
    const auto c = builtFor (chain);
    const auto& g = c.grids[ToneContext::body];
    const auto& atTwo = g.rows[(size_t) indexOfStep (g, 2.0f)];
    for (float step : { 2.25f, 2.5f, 3.0f })
        EXPECT_EQ (g.rows[(size_t) indexOfStep (g, step)], atTwo) << step;
    EXPECT_NE (g.rows[(size_t) indexOfStep (g, 1.75f)], atTwo);

    // An off band counts as 0 dB whatever its gain says: its rows are those of a band at 0 dB.
    chain[FitDezer::eq2On] = 0.0f;
    const auto off = builtFor (chain);
    const auto& og = off.grids[ToneContext::body];
    EXPECT_NE (og.rows[(size_t) indexOfStep (og, 3.0f)], atTwo);
    const auto atZero = builtFor (FitDezer {});
    ASSERT_EQ (atZero.grids[ToneContext::body].steps, og.steps);
    EXPECT_EQ (atZero.grids[ToneContext::body].rows, og.rows);
}

TEST (ToneContext, CutOnEqOneMakesEveryLowRowZero)
{
    FitDezer chain;
    chain.eq1Type = 2;
    const auto c = builtFor (chain);
    ASSERT_EQ (c.grids[ToneContext::lowShelf].rows.size(), 33u);
    for (const auto& row : c.grids[ToneContext::lowShelf].rows)
        EXPECT_TRUE (allZero (row));
}

TEST (ToneContext, AirGridAlwaysOffersAnExactZeroMove)
{
    const struct
    {
        bool on;
        float amount;
        float second, last;
        int count;
    } cases[] {
        { false, 0.7f, 0.025f, 1.0f, 41 }, // off: from 0 to the full shelf
        { true, 0.0f, 0.025f, 1.0f, 41 },
        { true, 0.3f, -0.3f, 0.7f, 42 },       // a 0 step inserted in front
        { true, 1.0f, -1.0f / 3.0f, 0.0f, 15 } // only down: the positive side is empty
    };
    for (const auto& e : cases)
    {
        FitDezer chain;
        chain[FitDezer::airOn] = e.on ? 1.0f : 0.0f;
        chain[FitDezer::airAmt] = e.amount;
        const auto c = builtFor (chain);
        const auto& g = c.grids[ToneContext::air];
        ASSERT_EQ ((int) g.steps.size(), e.count) << e.amount;
        EXPECT_EQ (g.steps[0], 0.0f);
        EXPECT_TRUE (allZero (g.rows[0]));
        EXPECT_NEAR (g.steps[1], e.second, 1e-6f);
        EXPECT_NEAR (g.steps.back(), e.last, 0.02f);
        EXPECT_LE (g.steps.back(), 1.0f - (e.on ? e.amount : 0.0f) + 0.0001f);
    }

    // The full 6 dB shelf from nothing: most of it in the top band, nothing at the bottom.
    FitDezer off;
    off[FitDezer::airOn] = 0.0f;
    const auto c = builtFor (off);
    const auto& g = c.grids[ToneContext::air];
    EXPECT_GT (g.rows.back()[39], 4.5f);
    EXPECT_LT (g.rows.back()[39], 6.0f);
    EXPECT_NEAR (g.rows.back()[0], 0.0f, 0.01f);
}

TEST (ToneContext, RateZeroBuildsAtFortyEightKilohertz)
{
    // So does any rate the chain does not run at: there it passes the audio through.
    const auto at48 = builtFor (FitDezer {}, 48000.0);
    for (double rate : { 0.0, 100.0, 500000.0, 1e12 })
    {
        const auto other = builtFor (FitDezer {}, rate);
        EXPECT_EQ (other.sampleRate, 48000.0) << rate;
        EXPECT_EQ (other.grids[ToneContext::body].rows, at48.grids[ToneContext::body].rows) << rate;
        EXPECT_EQ (other.isolationDb, at48.isolationDb) << rate;
    }
}

TEST (ToneContext, IsolationResponseIsTheVocalBand)
{
    const auto c = builtFor (FitDezer {});
    EXPECT_LT (c.isolationDb[0], -3.0f);                                                 // below the 90 Hz corner
    EXPECT_NEAR (c.isolationDb[(size_t) vlk::analysis::melBandOf (1000.0)], 0.0f, 0.3f); // mid band untouched
    EXPECT_LT (c.isolationDb[39], -1.0f);                                                // toward the 14 kHz corner
}

TEST (ToneContext, NeutralContextIsTheDefaultChainAt48k)
{
    const auto& n = ToneContext::neutral();
    EXPECT_EQ (&n, &ToneContext::neutral());
    EXPECT_TRUE (n.valid);
    EXPECT_EQ (n.sampleRate, 48000.0);
    EXPECT_LT (n.staticDb[0], -3.0f);         // the 80 Hz high-pass
    EXPECT_NEAR (n.staticDb[20], 0.0f, 0.1f); // flat in the middle
    EXPECT_NEAR (n.staticDb[39], 1.7f, 0.2f); // air at 0.3: 1.8 dB of shelf above 12 kHz
    EXPECT_EQ (n.grids[ToneContext::air].steps[1], -0.3f);
    EXPECT_TRUE (allZero (n.heardDelta));
}

namespace
{
// A fake static response that counts its calls and reads back which chain it rendered.
struct CountingResponse
{
    int calls = 0;

    vlk::analysis::StaticResponseFn fn()
    {
        return [this] (const LinearDezer& chain)
        {
            ++calls;
            ToneCurve curve {};
            curve.fill (chain.hpFreq / 10.0f + chain.bandGain[0]);
            return curve;
        };
    }
};

struct CacheFixture : ::testing::Test
{
    ToneContext cache;
    std::vector<float> key;
    CountingResponse response;
    vlk::analysis::ToneContextInputs in;

    const ToneContext& look() { return vlk::analysis::cachedToneContext (cache, key, in, response.fn()); }
};
} // namespace

TEST_F (CacheFixture, SameInputsHitAndAnyShapingChangeMisses)
{
    look();
    ASSERT_EQ (response.calls, 1);
    EXPECT_EQ ((int) key.size(), 57);
    EXPECT_TRUE (cache.valid);
    EXPECT_EQ (&look(), &cache);
    EXPECT_EQ (response.calls, 1) << "same inputs rebuild nothing";

    // The fit values of the live chain come from the fit chain, so a live EQ 1 gain that
    // the fit chain overrides changes nothing.
    in.live.bandGain[0] = 5.0f;
    look();
    EXPECT_EQ (response.calls, 1);

    const std::function<void (vlk::analysis::ToneContextInputs&)> changes[] {
        [] (auto& i) { i.chain.eq2Freq = 400.0f; }, [] (auto& i) { i.chain.eq4Q = 1.2f; },
        [] (auto& i) { i.chain.eq1Type = 1; },      [] (auto& i) { i.chain.airFreq = 10000.0f; },
        [] (auto& i) { i.live.hpFreq = 100.0f; },   [] (auto& i) { i.live.bandGain[2] = 2.0f; },
        [] (auto& i) { i.dspRevision = 1; },        [] (auto& i) { i.fitChain[FitDezer::c1Amount] = 0.5f; },
        [] (auto& i) { i.sampleRate = 44100.0; },   [] (auto& i) { i.fitChain[FitDezer::eq1Gain] = 1.0f; },
    };
    int expectedCalls = 1;
    for (size_t n = 0; n < std::size (changes); ++n)
    {
        changes[n](in);
        look();
        EXPECT_EQ (response.calls, ++expectedCalls) << "change " << n;
    }

    // A revision above 2 keys as 2 (a rate of 0 has its own test below).
    in.dspRevision = 2;
    look();
    const int calls = response.calls;
    in.dspRevision = 7;
    look();
    EXPECT_EQ (response.calls, calls);
}

TEST_F (CacheFixture, RateZeroKeysAsFortyEightKilohertz)
{
    in.sampleRate = 48000.0;
    look();
    in.sampleRate = 0.0;
    look();
    EXPECT_EQ (response.calls, 1);
    EXPECT_EQ (cache.sampleRate, 48000.0);
}

TEST_F (CacheFixture, NaNNeverMatches)
{
    in.chain.eq2Freq = std::nanf ("");
    look();
    look();
    EXPECT_EQ (response.calls, 2);
}

TEST_F (CacheFixture, HeardTakeAddsItsChainAndTheDifference)
{
    look();
    EXPECT_TRUE (allZero (cache.heardDelta));

    LinearDezer heard;
    heard.hpFreq = 150.0f;
    in.heardDezer = &heard;
    look();
    EXPECT_EQ ((int) key.size(), 84);
    EXPECT_EQ (response.calls, 3) << "the live chain and the heard chain";
    // Live: hpFreq 80 -> 8 dB; heard: 150 -> 15 dB.
    EXPECT_FLOAT_EQ (cache.heardDelta[10], -7.0f);

    heard.hpFreq = 160.0f;
    look();
    EXPECT_EQ (response.calls, 5);

    in.heardDezer = nullptr;
    look();
    EXPECT_EQ ((int) key.size(), 57);
    EXPECT_TRUE (allZero (cache.heardDelta));
}

TEST_F (CacheFixture, BuildsFromTheFitChainWithTheChainsContext)
{
    in.chain.eq2Freq = 500.0f;
    in.chain[FitDezer::eq2On] = 1.0f;
    in.chain[FitDezer::eq2Gain] = 9.0f; // the live value; the fit chain says off
    look();

    FitDezer expected;
    expected.eq2Freq = 500.0f;
    EXPECT_EQ (cache.grids[ToneContext::body].rows, builtFor (expected).grids[ToneContext::body].rows);
}

TEST_F (CacheFixture, KeyOrderIsRateRevisionHeardContextFitThenChains)
{
    LinearDezer heard;
    heard.hpFreq = 99.0f;
    in.sampleRate = 0.0;
    in.dspRevision = 1;
    in.heardDezer = &heard;
    in.fitChain[FitDezer::tuneHumanize] = 0.7f;
    const auto k = vlk::analysis::toneContextKeyFor (in);
    ASSERT_EQ (k.size(), 84u);
    const std::vector<float> head (k.begin(), k.begin() + 11);
    EXPECT_EQ (head, (std::vector<float> { 48000, 1, 1, 120, 350, 4000, 0.9f, 0.9f, 0.9f, 12000, 0 }));
    EXPECT_EQ (k[11 + FitDezer::tuneHumanize], 0.7f);
    EXPECT_EQ (k[11 + 19 + 1], 80.0f);      // the live chain's hpFreq
    EXPECT_EQ (k[11 + 19 + 27 + 1], 99.0f); // the heard chain's hpFreq
}
