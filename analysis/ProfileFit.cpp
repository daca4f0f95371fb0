/*
 * Turns measurements of a reference and of a take, plus the chain's EQ state, into a FitPlan:
 * bounded changes for tone, compression, de-ess and tune, with a note per domain telling the user
 * what was decided and why. plan() first derives one weight from the take's confidence, which
 * gates and scales the tone, dynamics and sibilance steps. The tone step builds a difference per
 * band, searches the EQ steps held in the ToneContext for moves that flatten it, then shrinks
 * those moves by trust in both profiles. The space step writes a note and changes nothing else. No
 * state survives a call.
 */
#include "ProfileFit.h"

#include <algorithm>
#include <cmath>

namespace vlk::analysis
{
namespace
{
    // The spread ignores the two lowest bands and the top band, where a take and a reference
    // differ by microphone and room more than by voice.
    constexpr size_t firstBand = 2, lastBand = 38, spreadBands = lastBand - firstBand + 1;

    // Bounds the search time. A pass that improves nothing ends the search sooner.
    constexpr int maxPasses = 8;
    constexpr double moveCostPerDb = 0.02; // keeps the search from trading large moves for tiny gains
    // Converts an air move to dB for the move cost and the note: a move of 0.5 counts, and is
    // shown, as 3 dB.
    constexpr double airDbPerUnit = 6.0;

    // One decimal as the framework writes a double, never as minus zero.
    juce::String oneDecimal (double value)
    {
        // The test is on the rounded text because a value such as -0.04 is not zero yet prints as
        // minus zero.
        const juce::String text (value, 1);
        return text == "-0.0" ? juce::String ("0.0") : text;
    }

    // Negative numbers bring their own minus sign, so a sign is added for positive values alone.
    juce::String signedDb (double value)
    {
        return (value > 0.0 ? "+" : "") + oneDecimal (value) + " dB";
    }

    // Lets both origins share the planners' sentences. Its flag also picks the branch in the
    // planners, so it decides more than words.
    struct Wording
    {
        bool target; // the chain's own target rather than a dropped reference

        const char* origin() const { return target ? "The chain's target" : "Reference"; }
        const char* originLower() const { return target ? "the chain's target" : "the reference"; }
        const char* object() const { return target ? "the voice the chain was built on" : "the reference"; }
    };

    // Scans the whole list, so the steps need no order. A tie keeps the earlier step: with steps 0
    // and 1, a move of 0.5 gives index 0. An empty list also returns 0, which is no valid index,
    // so callers must test for empty first.
    size_t nearestStep (const std::vector<float>& steps, float move) noexcept
    {
        size_t nearest = 0;
        for (size_t j = 1; j < steps.size(); ++j)
            if (std::abs (steps[j] - move) < std::abs (steps[nearest] - move))
                nearest = j;
        return nearest;
    }

    // The last step that is exactly 0: where a grid's search starts (0 when there is none).
    size_t zeroStep (const std::vector<float>& steps) noexcept
    {
        size_t index = 0;
        for (size_t j = 0; j < steps.size(); ++j)
            if (steps[j] == 0.0f)
                index = j;
        return index;
    }

    // Coordinate descent over the four grids: each pass tries every step of each grid with
    // the others held at their best, until a pass finds nothing better.
    ProfileFit::ToneMoves searchMoves (const ToneCurve& diff, const ToneContext& context,
                                       const std::array<bool, 3>& skip)
    {
        const auto& grids = context.grids;
        std::array<size_t, 4> best {};
        // A skipped grid keeps this starting index to the end, so its move is 0 only if its steps
        // hold an exact 0 or are empty.
        for (size_t g = 0; g < grids.size(); ++g)
            best[g] = zeroStep (grids[g].steps);

        const auto movesAt = [&] (const std::array<size_t, 4>& index)
        {
            ProfileFit::ToneMoves m {};
            for (size_t g = 0; g < grids.size(); ++g)
                m[g] = grids[g].steps.empty() ? 0.0f : grids[g].steps[index[g]];
            return m;
        };
        // The distance left after the moves plus a price for their size: a single 3 dB shelf move
        // costs 0.06, so it must narrow the distance by more than that to win.
        const auto cost = [&] (const std::array<size_t, 4>& index)
        {
            const auto m = movesAt (index);
            const double size = std::abs (m[0]) + std::abs (m[1]) + std::abs (m[2]) + airDbPerUnit * std::abs (m[3]);
            return ProfileFit::distanceWith (diff, context, m) + moveCostPerDb * size;
        };

        double bestCost = cost (best);
        for (int pass = 0; pass < maxPasses; ++pass)
        {
            bool improved = false;
            for (size_t g = 0; g < grids.size(); ++g)
            {
                // There are three skip flags for four grids. The bound check keeps the air grid,
                // index 3, in the search and avoids reading past the flags.
                if (g < skip.size() && skip[g])
                    continue;
                for (size_t j = 0; j < grids[g].steps.size(); ++j)
                {
                    auto candidate = best;
                    candidate[g] = j;
                    const double c = cost (candidate);
                    // The small margin stops rounding noise from counting as progress and causing
                    // further passes. Equal costs keep the step found first.
                    if (c < bestCost - 1e-9)
                    {
                        best[g] = j;
                        bestCost = c;
                        improved = true;
                    }
                }
            }
            if (! improved)
                break;
        }
        return movesAt (best);
    }

    // Per band, how far the voice is expected to sit above (positive) or below (negative) what it
    // is compared with. distanceWith later removes the common level, so the shape of this curve
    // matters and its offset does not.
    ToneCurve predictedDifference (const Profile& reference, const Profile& voice, bool target,
                                   const ToneContext& context, const Profile* source, const Profile* heard)
    {
        ToneCurve diff {};
        for (size_t b = 0; b < diff.size(); ++b)
        {
            // With a known source voice the two voices are compared directly: the reference curve
            // and the context's corrections play no part. A target without a source falls through
            // to the reference comparison below.
            if (target && source != nullptr)
            {
                diff[b] = voice.tonalDb[b] - source->tonalDb[b];
                continue;
            }
            // The heard take is preferred and gets its own correction; the dry voice gets the
            // static one instead. The two must not be mixed, as each correction belongs to its own
            // measurement.
            float predicted =
                heard != nullptr ? heard->tonalDb[b] + context.heardDelta[b] : voice.tonalDb[b] + context.staticDb[b];
            if (reference.source == Profile::mixIsolated)
                predicted += context.isolationDb[b];
            // Example: a dry band at 3 dB with a static correction of 1 dB against a reference at
            // 2 dB gives +2.
            diff[b] = predicted - reference.tonalDb[b];
        }
        return diff;
    }

    void planTone (FitPlan& p, const Profile& reference, const Profile& voice, const Wording& say,
                   const FitDezer& chain, const ToneContext& context, const Profile* source, const Profile* heard,
                   float takeWeight)
    {
        // Written as a negated comparison so that a NaN confidence also ends here. Both early
        // returns leave the EQ deltas and skip flags at the plan's defaults.
        if (! (voice.confidence > 0.0f))
        {
            p.toneNote = say.target
                             ? "Dezer as authored. No take measured: press LEARN while your take plays to adapt it to "
                               "the voice."
                             : "No take measured: tone left as set. Press LEARN while your take plays to match the "
                               "reference's tone.";
            return;
        }
        // A weight of 0.25 is a confidence of 0.2. plan() uses the same limit for toneAllowed, so
        // the two must change together or the notes would contradict each other.
        if (takeWeight < 0.25f)
        {
            p.toneNote = "Not enough captured voice to adapt tonally: style moves only. Capture a longer take to fit "
                         "the tone.";
            return;
        }

        const auto diff = predictedDifference (reference, voice, say.target, context, source, heard);
        // The low move needs type 0 and a frequency from 60 to 250 Hz inclusive; anything else
        // keeps the grid out of the search.
        p.eq1Skip = ! (chain.eq1Type == 0 && chain.eq1Freq >= 60.0f && chain.eq1Freq <= 250.0f);
        p.eq2Skip = chain.eq2Freq < 250.0f || chain.eq2Freq > 900.0f;
        p.eq4Skip = chain.eq4Freq < 900.0f || chain.eq4Freq > 5500.0f;

        const double d0 = ProfileFit::distanceWith (diff, context, {});
        ProfileFit::ToneMoves moves {};
        // Without a valid context the moves stay zero, so both distances below are equal and the
        // plan leaves the EQ alone.
        if (context.valid)
            moves = searchMoves (diff, context, { p.eq1Skip, p.eq2Skip, p.eq4Skip });

        // A weak take or an uncertain reference moves less than the search found.
        const float r = reference.confidence / 0.9f;
        // A reference without confidence still allows 60 percent of the take's weight; full trust
        // starts at 0.9. Example: take weight 0.5 and reference confidence 0.45 give 0.5 * (0.6 +
        // 0.4 * 0.5) = 0.4, so a 5 dB move becomes 2 dB.
        const float scale = r < 0.0f ? takeWeight * 0.6f : takeWeight * (0.6f + 0.4f * std::min (r, 1.0f));
        ProfileFit::ToneMoves scaled {};
        for (size_t g = 0; g < scaled.size(); ++g)
            scaled[g] = scale * moves[g];
        // Measured again because scaling changes the result. distanceWith rates a scaled move by
        // its nearest grid step, so this is a prediction for that step, not for the exact value.
        const double dS = ProfileFit::distanceWith (diff, context, scaled);

        // The deltas are written only when the scaled moves gain at least 0.05 dB of distance.
        if (d0 - dS >= 0.05)
        {
            p.eq1Delta = scaled[0];
            p.eq2Delta = scaled[1];
            p.eq4Delta = scaled[2];
            p.airDelta = scaled[3];

            juce::StringArray items;
            const char* const names[] { "low shelf ", "body band ", "presence band " };
            // Small moves are left out of the text but still applied, which is why the list can be
            // empty although the deltas are set.
            for (size_t g = 0; g < 3; ++g)
                if (std::abs (scaled[g]) >= 0.25f)
                    items.add (names[g] + signedDb (scaled[g]));
            if (std::abs (scaled[3]) >= 0.02f)
                items.add ("air " + signedDb (airDbPerUnit * scaled[3]));

            p.toneNote = items.isEmpty()
                             ? juce::String (say.origin()) + " and the take already sit close: EQ barely moved."
                             : "Fit to the take: " + items.joinIntoString (", ") + ".";
            p.toneNote << " Predicted tonal distance " << oneDecimal (d0) << " to " << oneDecimal (dS) << " dB.";
        }
        else if (d0 >= 2.0)
        {
            p.toneNote = "Tone sits " + oneDecimal (d0) + " dB from " + say.originLower() +
                         ", in a shape the fit's EQ moves cannot narrow: EQ left as set. Shape it by ear.";
        }
        else
        {
            p.toneNote = "Tone already sits close to " + juce::String (say.originLower()) +
                         ": EQ left as set (tonal distance " + oneDecimal (d0) + " dB).";
        }

        if (takeWeight < 0.6f)
            p.toneNote << " Short or sparse take: every move kept gentle.";
        // Skip reasons are appended whatever the outcome above. The type is named before the
        // frequency, so a Bell at 400 Hz is reported as a Bell.
        if (p.eq1Skip)
        {
            if (chain.eq1Type == 2)
                p.toneNote << " EQ 1 is set to Cut: the low move is skipped.";
            else if (chain.eq1Type == 1)
                p.toneNote << " EQ 1 is set to Bell: the low move is skipped.";
            else
                p.toneNote << " EQ 1 sits outside 60-250 Hz: the low move is skipped.";
        }
        if (p.eq2Skip)
            p.toneNote << " EQ 2 sits outside 250-900 Hz: the body move is skipped.";
        if (p.eq4Skip)
            p.toneNote << " EQ 4 sits outside 0.9-5.5 kHz: the presence move is skipped.";
    }

    // The take and what it is compared with in the dynamics and sibilance domains: a dropped
    // reference against the take as heard (or the dry take); the chain's target through the
    // voice the chain was built on, when that is known.
    struct Comparison
    {
        const Profile* take;
        // Null when the chain's target has no source voice, so it must be tested before use. Both
        // pointers refer to the caller's profiles and own nothing.
        const Profile* against;
    };

    Comparison comparisonFor (const Profile& reference, const Profile& voice, bool target, const Profile* source,
                              const Profile* heard)
    {
        // For a target the dry voice is used even if a heard take exists, matching the
        // voice-to-voice comparison in the tone step.
        if (target)
            return { &voice, source };
        return { heard != nullptr ? heard : &voice, &reference };
    }

    // A mix profile below version 2 does not count here; the dynamics step then reports it as an
    // older measurement.
    bool isMixReference (const Profile& reference) noexcept
    {
        return reference.version >= 2 && reference.source == Profile::mixIsolated;
    }

    void planDynamics (FitPlan& p, const Profile& reference, const Comparison& cmp, const Wording& say, float w)
    {
        const bool comparable = cmp.against != nullptr && cmp.take->version >= 2 && cmp.against->version >= 2;
        // Must come before the comparable branch, which a mix reference of version 2 would
        // otherwise enter.
        if (! say.target && p.toneAllowed && isMixReference (reference))
        {
            p.dynamicsNote = "A full mix's loudness spread belongs to the whole song, beat included: compression left "
                             "as set. Drop an acapella to match the dynamics.";
        }
        else if (comparable && p.toneAllowed)
        {
            // The density gap is limited before it is weighted. Example: 0.7 against 0.5 at weight
            // 0.5 gives 0.1, hence deltas of 0.07 and 0.05. The first delta reaches its 0.2 limit
            // at a gap near 0.29, the second at 0.4.
            const float x = std::clamp (cmp.against->density - cmp.take->density, -0.6f, 0.6f) * w;
            p.c1Delta = std::clamp (0.7f * x, -0.2f, 0.2f);
            p.c2Delta = std::clamp (0.5f * x, -0.2f, 0.2f);

            // The sentence's subject is the take for a target and the reference otherwise, so the
            // same sign of x needs the opposite word.
            const char* denser = say.target ? "looser than " : "denser than ";
            const char* looser = say.target ? "denser than " : "looser than ";
            const char* relation = x > 0.03f ? denser : (x < -0.03f ? looser : "about as dense as ");
            const char* verdict =
                x > 0.03f ? ": compression raised" : (x < -0.03f ? ": compression eased" : ": compression left alone");
            p.dynamicsNote = juce::String (say.target ? "The take" : "Reference") + " sits " + relation +
                             (say.target ? "the voice the chain was built on" : "the take") + verdict + " (spread " +
                             oneDecimal (cmp.against->stVarianceLu) + " against " +
                             oneDecimal (cmp.take->stVarianceLu) + " LU).";
        }
        else if (say.target)
            p.dynamicsNote = "Compression as authored.";
        else if (p.toneAllowed)
            p.dynamicsNote = "Reference measured by an older version: re-drop it to compare dynamics.";
        else
            p.dynamicsNote = "No take measured: compression left as set (reference spread " +
                             oneDecimal (reference.stVarianceLu) + " LU).";
    }

    void planSibilance (FitPlan& p, const Profile& reference, const Comparison& cmp, const Wording& say, float w)
    {
        if (! say.target && p.toneAllowed && isMixReference (reference))
        {
            p.sibilanceNote = "A full mix's esses share the top with the cymbals: de-ess left as set. Drop an acapella "
                              "to match the sibilance.";
        }
        else if (cmp.against != nullptr && p.toneAllowed)
        {
            // Positive when the take is more sibilant. Example: 5 dB more at weight 0.8 gives 4,
            // and a de-ess target of 0.4 + 0.32 = 0.72.
            const float y = std::clamp (cmp.take->sibilanceRatioDb - cmp.against->sibilanceRatioDb, -6.0f, 6.0f) * w;
            // One-sided: a less sibilant take never lowers the de-ess.
            if (y > 0.5f)
            {
                p.deEss = true;
                p.deTarget = std::clamp (0.4f + 0.08f * y, 0.15f, 0.9f);
                p.sibilanceNote =
                    "The take is " + oneDecimal (y) + " dB more sibilant than " + say.object() + ": de-ess raised.";
            }
            else
                p.sibilanceNote =
                    "Sibilance already sits at or under " + juce::String (say.object()) + ": de-ess untouched.";
        }
        else
            p.sibilanceNote = say.target ? "De-ess as authored." : "No take measured: de-ess left as set.";
    }

    void planSpace (FitPlan& p, const Profile& reference, const Wording& say)
    {
        const juce::String unreliable =
            ", but that reading is not reliable on real vocals yet: space left as set. Set the reverb by ear.";
        const float wetPercent = reference.wetRatio * 100.0f;
        // Converting a float outside the range of int is undefined, so the value is clamped first
        // and a non-finite one becomes 0.
        const juce::String wet (std::isfinite (wetPercent) ? (int) std::clamp (wetPercent, -1.0e6f, 1.0e6f) : 0);

        if (say.target)
            p.spaceNote = "Space as authored.";
        else if (reference.version <= 1)
            p.spaceNote = "Reference measured by an older version: space left alone (re-drop it to read the space).";
        else if (reference.source == Profile::mixIsolated)
            p.spaceNote = "A full mix keeps playing between the vocal lines, so its space cannot be read: space left "
                          "alone. Drop an acapella to match the space.";
        else if (reference.spaceConfidence <= 0.1f)
            p.spaceNote = "Not enough exposed tails to estimate the reference space: space left alone.";
        else if (reference.decayEstimateS > 0.0f)
            p.spaceNote = "Reference reads about " + oneDecimal (std::clamp (reference.decayEstimateS, 0.4f, 4.0f)) +
                          " s of space at a " + wet + " percent wet feel" + unreliable;
        else
            p.spaceNote = "Reference reads a " + wet + " percent wet feel" + unreliable;
    }

    void planTune (FitPlan& p, const Profile& reference, const Wording& say)
    {
        if (say.target)
        {
            p.tuneNote = "Tune as authored.";
            return;
        }
        // Older profiles skip this test and are judged by their tune style alone.
        if (reference.version >= 2 && reference.noteSeconds < 2.0f)
        {
            p.tuneNote = "Too few sung notes in the reference to read its tuning: tune left as set.";
            return;
        }
        if (isMixReference (reference))
        {
            p.tuneNote = "A full mix carries instruments that are always in tune, so its vocal tuning cannot be read: "
                         "tune left as set. Drop an acapella to match the tuning.";
            return;
        }

        // Depends on the reference alone, so tune settings are planned even when no take was
        // measured. Any style other than 1 or 2 gets the gentle settings.
        p.tune = true;
        if (reference.tuneStyle == 2)
        {
            p.tunePath = 0;
            p.tuneSpeed = 1.0f;
            p.tuneHumanize = 0.0f;
            p.tuneNote = "Reference is hard-tuned: Classic path, full speed.";
        }
        else if (reference.tuneStyle == 1)
        {
            p.tunePath = 1;
            p.tuneSpeed = 0.7f;
            p.tuneHumanize = 0.15f;
            p.tuneNote = "Reference is tightly tuned: Natural path, quick retune.";
        }
        else
        {
            p.tunePath = 1;
            p.tuneSpeed = 0.35f;
            p.tuneHumanize = 0.4f;
            p.tuneNote = "Reference keeps natural pitch movement: gentle correction only.";
        }
    }
} // namespace

// The standard deviation of the difference over the spread bands once the moves are added.
// Subtracting the mean makes it blind to level: a constant 3 dB offset gives 0, while values of 1
// and 3 give 1.
double ProfileFit::distanceWith (const ToneCurve& difference, const ToneContext& context, const ToneMoves& moves)
{
    std::array<double, spreadBands> d {};
    for (size_t b = 0; b < spreadBands; ++b)
        d[b] = difference[firstBand + b];

    for (size_t g = 0; g < context.grids.size(); ++g)
    {
        const auto& grid = context.grids[g];
        // A zero move adds nothing even if the grid has no zero step, and an empty grid has no row
        // to read.
        if (moves[g] == 0.0f || grid.steps.empty())
            continue;
        // Rows are looked up by step index, so a grid must hold one row per step in the same
        // order.
        const auto& row = grid.rows[nearestStep (grid.steps, moves[g])];
        for (size_t b = 0; b < spreadBands; ++b)
            d[b] += row[firstBand + b];
    }

    double mean = 0.0;
    for (double v : d)
        mean += v;
    mean /= (double) spreadBands;
    double variance = 0.0;
    for (double v : d)
        variance += (v - mean) * (v - mean);
    return std::sqrt (variance / (double) spreadBands);
}

FitPlan ProfileFit::plan (const Profile& reference, const Profile& voice, FitOrigin origin, const FitDezer& chain,
                          const ToneContext& context, const Profile* source, const Profile* heard)
{
    const Wording say { origin == FitOrigin::dezerTarget };
    // Full weight starts at a confidence of 0.8; zero, negative or NaN confidence gives 0.
    const float takeWeight = voice.confidence > 0.0f ? std::min (voice.confidence / 0.8f, 1.0f) : 0.0f;

    FitPlan p;
    // Must be set before the planners run: dynamics and sibilance read it to decide whether a
    // comparison is allowed.
    p.toneAllowed = voice.confidence > 0.0f && takeWeight >= 0.25f;

    planTone (p, reference, voice, say, chain, context, source, heard, takeWeight);
    const auto cmp = comparisonFor (reference, voice, say.target, source, heard);
    planDynamics (p, reference, cmp, say, takeWeight);
    planSibilance (p, reference, cmp, say, takeWeight);
    planSpace (p, reference, say);
    planTune (p, reference, say);
    return p;
}
} // namespace vlk::analysis
