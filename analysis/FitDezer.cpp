/*
 * Maps the position of a fit value to its parameter id. The table must follow the Index
 * enumeration entry by entry, because FitResult::movesBetween uses one index for both the id and
 * the value.
 */
#include "FitDezer.h"

namespace vlk::analysis
{
const char* FitDezer::id (int index) noexcept
{
    static constexpr std::array<const char*, count> ids { "eq1On",    "eq1Gain",   "eq2On",       "eq2Gain",
                                                          "eq4On",    "eq4Gain",   "airOn",       "airAmt",
                                                          "c1Amount", "c2Amount",  "deOn",        "deAmt",
                                                          "revOn",    "revMix",    "revDecay",    "revSpace",
                                                          "tunePath", "tuneSpeed", "tuneHumanize" };
    return index >= 0 && index < count ? ids[(std::size_t) index] : "";
}
} // namespace vlk::analysis
