/*
 * Moves a chain from the share of a plan it already holds to the share asked for, by applying only
 * the difference between the two. Every control is read from the base and written to a copy, so no
 * step sees another step's result. Delta controls add their scaled move, while the de-esser and
 * tune values travel part of the way to a target.
 */
#include "ProfileFit.h"

#include <algorithm>
#include <cmath>

namespace vlk::analysis
{
namespace
{
    // A percentage as a share of the plan, 0..1.5; a NaN counts as 0 %.
    float shareOf (float percent) noexcept
    {
        // std::clamp hands a NaN straight back, so it is caught first; 250 % gives 1.5.
        return std::isnan (percent) ? 0.0f : std::clamp (percent / 100.0f, 0.0f, 1.5f);
    }

    bool isOn (float value) noexcept
    {
        return value > 0.5f;
    }
} // namespace

FitDezer ProfileFit::resolve (const FitDezer& base, float anchor, const FitPlan& plan, float matchAmount)
{
    FitDezer out = base;

    // The part of the plan still to apply on top of a base that holds `anchor` % of it.
    const float k = shareOf (matchAmount) - shareOf (anchor);
    if (k == 0.0f)
        return out;

    const struct
    {
        int on, gain;
        float delta;
        bool skip;
    } bands[] { { FitDezer::eq1On, FitDezer::eq1Gain, plan.eq1Delta, plan.eq1Skip },
                { FitDezer::eq2On, FitDezer::eq2Gain, plan.eq2Delta, plan.eq2Skip },
                { FitDezer::eq4On, FitDezer::eq4Gain, plan.eq4Delta, plan.eq4Skip } };
    for (const auto& band : bands)
    {
        if (band.skip || band.delta == 0.0f)
            continue;
        const float g = isOn (base[band.on]) ? base[band.gain] : 0.0f; // a band that is off sits at 0 dB
        out[band.on] = 1.0f;
        out[band.gain] = std::clamp (g + band.delta * k, -15.0f, 15.0f);
    }

    if (plan.airDelta != 0.0f)
    {
        const float a = isOn (base[FitDezer::airOn]) ? base[FitDezer::airAmt] : 0.0f;
        const float v = std::clamp (a + plan.airDelta * k, 0.0f, 1.0f);
        // An air control that is off stays off when the result is 0, as with a negative move.
        if (isOn (base[FitDezer::airOn]) || v > 0.0f)
        {
            out[FitDezer::airOn] = 1.0f;
            out[FitDezer::airAmt] = v;
        }
    }

    if (plan.c1Delta != 0.0f)
        out[FitDezer::c1Amount] = std::clamp (base[FitDezer::c1Amount] + plan.c1Delta * k, 0.0f, 1.0f);
    if (plan.c2Delta != 0.0f)
        out[FitDezer::c2Amount] = std::clamp (base[FitDezer::c2Amount] + plan.c2Delta * k, 0.0f, 1.0f);

    if (plan.deEss)
    {
        const float a = isOn (base[FitDezer::deOn]) ? base[FitDezer::deAmt] : 0.0f;
        const float t = std::max (a, plan.deTarget); // the plan only ever raises the de-esser
        // From 0.2 towards 0.6, a k of 0.5 gives 0.4 and a k of 1.5 overshoots to 0.8. An amount
        // already at or above the target gives t equal to a and stays put.
        const float v = std::clamp (a + (t - a) * k, 0.0f, 1.0f);
        if (isOn (base[FitDezer::deOn]) || v > 0.0f)
        {
            out[FitDezer::deOn] = 1.0f;
            out[FitDezer::deAmt] = v;
        }
    }

    if (plan.tune)
    {
        const auto follow = [k] (float from, float to) { return std::clamp (from + (to - from) * k, 0.0f, 1.0f); };
        out[FitDezer::tuneSpeed] = follow (base[FitDezer::tuneSpeed], plan.tuneSpeed);
        out[FitDezer::tuneHumanize] = follow (base[FitDezer::tuneHumanize], plan.tuneHumanize);
        // A path cannot be blended, so it changes only once k reaches one half.
        if (k >= 0.5f)
            out[FitDezer::tunePath] = (float) plan.tunePath;
    }
    return out;
}
} // namespace vlk::analysis
