/*
 * Lists what a fit changed by comparing two chains index by index, which yields the moves in id
 * order.
 */
#include "FitResult.h"

#include "engine/dsp/Smoothing.h"

namespace vlk::analysis
{
std::vector<FitResult::Move> FitResult::movesBetween (const FitDezer& base, const FitDezer& after)
{
    std::vector<Move> moves;
    for (int i = 0; i < FitDezer::count; ++i)
        if (vlk::dsp::isDifferent (after[i], base[i]))
            moves.push_back ({ FitDezer::id (i), after[i] });
    return moves;
}
} // namespace vlk::analysis
