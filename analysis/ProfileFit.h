#pragma once

#include "FitDezer.h"
#include "FitPlan.h"
#include "FitVocabulary.h"
#include "Profile.h"
#include "ToneContext.h"

#include <array>

namespace vlk::analysis
{
// The fit: plan compares a target profile with the singer's and decides the moves at 100 %
// with one sentence per domain; resolve turns a plan into chain values at any match amount.
// Pure functions of their arguments; the processor calls them on the message thread.
struct ProfileFit
{
    // The moves of the four tonal controls: EQ 1, EQ 2 and EQ 4 in dB, the air amount.
    using ToneMoves = std::array<float, 4>;

    // `reference`: the target; `voice`: the singer's dry take; `chain`: the chain now (only
    // its EQ 1 type and band frequencies are read); `context`: the chain's tone context (the
    // neutral one without a take); `source`: the voice the factory chains were built on and
    // `heard`: the take as heard through the chain, each null when there is none.
    static FitPlan plan (const Profile& reference, const Profile& voice, FitOrigin origin, const FitDezer& chain,
                         const ToneContext& context, const Profile* source, const Profile* heard);

    // The spread (population standard deviation over bands 2..38, dB) of a tonal difference
    // once each non-zero move is applied as its grid's nearest step. A constant offset
    // across the bands does not count.
    static double distanceWith (const ToneCurve& difference, const ToneContext& context, const ToneMoves& moves);

    // The chain at `matchAmount` % for a plan made at 100 %, from a base that already holds
    // `anchor` % of it. Both percentages act within 0..150; every moved value stays in its
    // legal range and switches only ever turn on.
    static FitDezer resolve (const FitDezer& base, float anchor, const FitPlan& plan, float matchAmount);
};
} // namespace vlk::analysis
