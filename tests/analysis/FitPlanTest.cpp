// The fit plan: moves and readout sentences per domain, for a dropped reference and for the
// chain's own target.
#include "analysis/ProfileFit.h"

#include <gtest/gtest.h>

#include <cmath>

using vlk::analysis::FitDezer;
using vlk::analysis::FitOrigin;
using vlk::analysis::FitPlan;
using vlk::analysis::Profile;
using vlk::analysis::ProfileFit;
using vlk::analysis::ToneContext;
using vlk::analysis::ToneCurve;

namespace
{
// The baseline that tests copy and alter. Its density and sibilance equal those of take(), so
// compression and de-ess ask for no move until a test changes one side.
Profile reference()
{
    Profile p;
    p.confidence = 0.95f;
    p.density = 0.5f;
    p.stVarianceLu = 3.5f;
    p.sibilanceRatioDb = -20.0f;
    p.noteSeconds = 6.0f;
    p.spaceConfidence = 0.0f;
    return p;
}

// The confidence decides how far the plan follows the take: 0.8 lets a found move through whole,
// 0.4 halves it, 0.16 allows no tone move and 0 counts as no take. The spread of 3.0 LU differs
// from the reference's 3.5, so a sentence that swapped the two would fail.
Profile take (float confidence)
{
    Profile p;
    p.source = Profile::captured;
    p.confidence = confidence;
    p.density = 0.5f;
    p.stVarianceLu = 3.0f;
    p.sibilanceRatioDb = -20.0f;
    return p;
}

Profile mixReference()
{
    auto p = reference();
    p.source = Profile::mixIsolated;
    return p;
}

// A context whose static response and isolation are flat, with one presence move of +0.2 dB
// that takes `lift` dB off the bump in band 10. Every other grid offers only the zero move.
ToneContext craftedContext (float lift)
{
    ToneContext c;
    // The plan takes no move from a context that is not marked valid, so a hand-made one has to
    // set the flag itself.
    c.valid = true;
    for (auto& g : c.grids)
    {
        // Steps and rows run in parallel, row j being the change per band that step j makes, so
        // they must be filled together.
        g.steps = { 0.0f };
        g.rows = { ToneCurve {} };
    }
    ToneCurve row {};
    row[10] = -lift;
    // The move goes into the body grid, so a plan that takes it reports it as eq2Delta.
    c.grids[ToneContext::body].steps.push_back (0.2f);
    c.grids[ToneContext::body].rows.push_back (row);
    return c;
}

// Unlike the crafted context, this one has the step grids that build() fills in, here for a
// default chain at 48 kHz.
ToneContext flatContext()
{
    ToneContext c;
    c.build (FitDezer {}, 48000.0, ToneCurve {});
    return c;
}

const ToneContext& flat()
{
    static const ToneContext c = flatContext();
    return c;
}

// The row of the step nearest to `step` (air steps are accumulated, so not exact).
const ToneCurve& rowOf (const ToneContext& c, int grid, float step)
{
    // A tie keeps the earlier step, and the grid must hold at least one. The result refers into
    // the context, which has to outlive it.
    const auto& g = c.grids[(size_t) grid];
    size_t nearest = 0;
    for (size_t j = 0; j < g.steps.size(); ++j)
        if (std::abs (g.steps[j] - step) < std::abs (g.steps[nearest] - step))
            nearest = j;
    return g.rows[nearest];
}

// A voice whose predicted tone differs from the reference by a given curve.
Profile voiceDiffering (const ToneCurve& diff, float confidence)
{
    auto v = take (confidence);
    v.tonalDb = diff;
    return v;
}

// Without `heard`, compression and de-ess compare `voice` itself. The band positions are checked
// on `chain`, not on the context, so a test that moves a band has to pass its chain here as well.
FitPlan planFor (const Profile& ref, const Profile& voice, FitOrigin origin = FitOrigin::reference,
                 const ToneContext& context = ToneContext::neutral(), const Profile* source = nullptr,
                 const Profile* heard = nullptr, const FitDezer& chain = FitDezer {})
{
    return ProfileFit::plan (ref, voice, origin, chain, context, source, heard);
}

// Exact zero is the right test because a withheld move stays at 0 instead of becoming small. The
// tune fields are left out: tuning follows the reference's style and may be planned when nothing
// else moves.
bool noMoves (const FitPlan& p)
{
    return p.eq1Delta == 0 && p.eq2Delta == 0 && p.eq4Delta == 0 && p.airDelta == 0 && p.c1Delta == 0 &&
           p.c2Delta == 0 && ! p.deEss;
}
} // namespace

// The default Profile stands for no take. Tuning is read from the reference alone, so it can still
// be planned.
TEST (FitPlan, WithoutATakeOnlyTheTuneFollowsTheReference)
{
    const auto p = planFor (reference(), Profile {});
    EXPECT_FALSE (p.toneAllowed);
    EXPECT_TRUE (noMoves (p));
    EXPECT_EQ (p.toneNote,
               "No take measured: tone left as set. Press LEARN while your take plays to match the reference's tone.");
    EXPECT_EQ (p.dynamicsNote, "No take measured: compression left as set (reference spread 3.5 LU).");
    EXPECT_EQ (p.sibilanceNote, "No take measured: de-ess left as set.");
    EXPECT_EQ (p.spaceNote, "Not enough exposed tails to estimate the reference space: space left alone.");
    EXPECT_EQ (p.tuneNote, "Reference keeps natural pitch movement: gentle correction only.");
    EXPECT_TRUE (p.tune);
}

// The tone sentence admits that some voice was captured, while compression and de-ess answer as if
// there were no take at all.
TEST (FitPlan, TooWeakATakeMovesOnlyTheStyle)
{
    const auto p = planFor (reference(), take (0.16f)); // take weight 0.2
    EXPECT_FALSE (p.toneAllowed);
    EXPECT_TRUE (noMoves (p));
    EXPECT_EQ (p.toneNote, "Not enough captured voice to adapt tonally: style moves only. Capture a longer take to fit "
                           "the tone.");
    EXPECT_EQ (p.dynamicsNote, "No take measured: compression left as set (reference spread 3.5 LU).");
    EXPECT_EQ (p.sibilanceNote, "No take measured: de-ess left as set.");
    EXPECT_TRUE (p.tune);
}

TEST (FitPlan, DomainSentencesByCase)
{
    // Being 0.5 denser lowers both compressor amounts by 0.2, and being 0.3 looser (`sparse`,
    // below) raises them by 0.2 and 0.15: the larger difference gets no larger first move, so the
    // moves are capped.
    auto denser = take (0.8f);
    denser.density = 1.0f; // 0.5 denser than the reference
    auto sibilant = take (1.0f);
    // The sentence is expected to say 6.0 dB, so the difference is capped before it is used. The
    // de-ess target is then 0.88, against 0.8 for the 5 dB of the heard-take test.
    sibilant.sibilanceRatioDb = -12.0f; // 8 dB above the reference
    auto roomy = reference();
    // The decay is capped as well, 6.3 s being told as 4.0 s, and the wet ratio of 0.237 is cut to
    // 23 percent, not rounded to 24.
    roomy.decayEstimateS = 6.3f;
    roomy.wetRatio = 0.237f;
    roomy.spaceConfidence = 0.5f;
    auto wetOnly = roomy;
    wetOnly.decayEstimateS = 0.0f;
    wetOnly.wetRatio = 0.4f;
    auto old = reference();
    old.version = 1;
    // For a version 1 reference, zero note seconds do not count as too few notes: its tuning is
    // still taken from tuneStyle, whereas the 1.5 s of `fewNotes` is refused.
    old.noteSeconds = 0.0f;
    old.tuneStyle = 2;
    auto fewNotes = reference();
    fewNotes.noteSeconds = 1.5f;
    auto tight = reference();
    tight.tuneStyle = 1;
    auto sparse = take (0.8f);
    sparse.density = 0.2f;
    // A take 0.4 dB under the reference leaves the de-ess alone; it is not lowered to match.
    sparse.sibilanceRatioDb = -20.4f;

    // A null sentence is not compared in that row, but the three numbers are checked in every row,
    // so the rows about space or tuning also show that compression and de-ess stay put. The mix
    // row without a take pins the order of the rules: the missing take is reported before the mix
    // is.
    const struct
    {
        const char* name;
        Profile ref, voice;
        const char *dynamics, *sibilance, *space, *tune;
        float c1, c2, deTarget;
    } cases[] {
        { "denser take", reference(), denser,
          "Reference sits looser than the take: compression eased (spread 3.5 against 3.0 LU).",
          "Sibilance already sits at or under the reference: de-ess untouched.",
          "Not enough exposed tails to estimate the reference space: space left alone.",
          "Reference keeps natural pitch movement: gentle correction only.", -0.2f, -0.2f, 0.0f },
        { "looser take", reference(), sparse,
          "Reference sits denser than the take: compression raised (spread 3.5 against 3.0 LU).",
          "Sibilance already sits at or under the reference: de-ess untouched.", nullptr, nullptr, 0.2f, 0.15f, 0.0f },
        { "sibilant take", reference(), sibilant,
          "Reference sits about as dense as the take: compression left alone (spread 3.5 against 3.0 LU).",
          "The take is 6.0 dB more sibilant than the reference: de-ess raised.", nullptr, nullptr, 0.0f, 0.0f, 0.88f },
        { "roomy reference", roomy, take (0.0f), nullptr, nullptr,
          "Reference reads about 4.0 s of space at a 23 percent wet feel, but that reading is not reliable on real "
          "vocals yet: space left as set. Set the reverb by ear.",
          nullptr, 0.0f, 0.0f, 0.0f },
        { "wet reference", wetOnly, take (0.0f), nullptr, nullptr,
          "Reference reads a 40 percent wet feel, but that reading is not reliable on real vocals yet: space left as "
          "set. Set the reverb by ear.",
          nullptr, 0.0f, 0.0f, 0.0f },
        { "mix reference with a take", mixReference(), take (0.8f),
          "A full mix's loudness spread belongs to the whole song, beat included: compression left as set. Drop an "
          "acapella to match the dynamics.",
          "A full mix's esses share the top with the cymbals: de-ess left as set. Drop an acapella to match the "
          "sibilance.",
          "A full mix keeps playing between the vocal lines, so its space cannot be read: space left alone. Drop an "
          "acapella to match the space.",
          "A full mix carries instruments that are always in tune, so its vocal tuning cannot be read: tune left as "
          "set. Drop an acapella to match the tuning.",
          0.0f, 0.0f, 0.0f },
        { "mix reference without a take", mixReference(), take (0.0f),
          "No take measured: compression left as set (reference spread 3.5 LU).",
          "No take measured: de-ess left as set.", nullptr, nullptr, 0.0f, 0.0f, 0.0f },
        { "older reference", old, take (0.8f),
          "Reference measured by an older version: re-drop it to compare dynamics.",
          "Sibilance already sits at or under the reference: de-ess untouched.",
          "Reference measured by an older version: space left alone (re-drop it to read the space).",
          "Reference is hard-tuned: Classic path, full speed.", 0.0f, 0.0f, 0.0f },
        { "few notes", fewNotes, take (0.0f), nullptr, nullptr, nullptr,
          "Too few sung notes in the reference to read its tuning: tune left as set.", 0.0f, 0.0f, 0.0f },
        { "tight tuning", tight, take (0.0f), nullptr, nullptr, nullptr,
          "Reference is tightly tuned: Natural path, quick retune.", 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = planFor (c.ref, c.voice);
        if (c.dynamics != nullptr)
        {
            EXPECT_EQ (p.dynamicsNote, c.dynamics);
        }
        if (c.sibilance != nullptr)
        {
            EXPECT_EQ (p.sibilanceNote, c.sibilance);
        }
        if (c.space != nullptr)
        {
            EXPECT_EQ (p.spaceNote, c.space);
        }
        if (c.tune != nullptr)
        {
            EXPECT_EQ (p.tuneNote, c.tune);
        }
        EXPECT_FLOAT_EQ (p.c1Delta, c.c1);
        EXPECT_FLOAT_EQ (p.c2Delta, c.c2);
        // A target of 0 in the table stands for no de-ess, so one column covers both the flag and
        // the value.
        EXPECT_EQ (p.deEss, c.deTarget > 0.0f);
        EXPECT_FLOAT_EQ (p.deTarget, c.deTarget);
    }
}

// Path 1 is the one the sentences call Natural and path 0 the one they call Classic. A higher
// style asks for more speed and less humanize.
TEST (FitPlan, TuneTargetsByStyle)
{
    const struct
    {
        int style, path;
        float speed, humanize;
    } cases[] { { 0, 1, 0.35f, 0.4f }, { 1, 1, 0.7f, 0.15f }, { 2, 0, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        auto ref = reference();
        ref.tuneStyle = c.style;
        const auto p = planFor (ref, Profile {});
        EXPECT_TRUE (p.tune);
        EXPECT_EQ (p.tunePath, c.path);
        EXPECT_FLOAT_EQ (p.tuneSpeed, c.speed);
        EXPECT_FLOAT_EQ (p.tuneHumanize, c.humanize);
    }
    const auto mix = planFor (mixReference(), Profile {});
    // The path still reads 1 here, so it says nothing unless `tune` is set.
    EXPECT_FALSE (mix.tune);
    EXPECT_EQ (mix.tunePath, 1);
}

TEST (FitPlan, DynamicsAndSibilanceCompareTheHeardTake)
{
    // The take passed as the voice equals the reference in density and sibilance and would move
    // nothing, so the sentences and the 0.8 target can only come from `heard`.
    auto heard = take (0.9f);
    heard.density = 0.9f;
    heard.stVarianceLu = 1.5f;
    heard.sibilanceRatioDb = -15.0f;
    const auto p = planFor (reference(), take (0.8f), FitOrigin::reference, ToneContext::neutral(), nullptr, &heard);
    EXPECT_EQ (p.dynamicsNote, "Reference sits looser than the take: compression eased (spread 3.5 against 1.5 LU).");
    EXPECT_EQ (p.sibilanceNote, "The take is 5.0 dB more sibilant than the reference: de-ess raised.");
    EXPECT_FLOAT_EQ (p.deTarget, 0.8f);
}

TEST (FitPlan, ChainTargetComparesWithTheVoiceItWasBuiltOn)
{
    // The voice equals the reference in density and sibilance but is 0.2 denser and 2 dB more
    // sibilant than this source. The eased compressor (-0.14) and the raised de-ess therefore show
    // that the source is compared, not the target.
    auto source = take (0.85f);
    source.source = Profile::acapella;
    source.density = 0.3f;
    source.stVarianceLu = 4.0f;
    source.sibilanceRatioDb = -22.0f;
    auto voice = take (0.8f);
    voice.stVarianceLu = 2.5f;

    const auto p = planFor (reference(), voice, FitOrigin::dezerTarget, ToneContext::neutral(), &source);
    EXPECT_EQ (
        p.dynamicsNote,
        "The take sits denser than the voice the chain was built on: compression eased (spread 4.0 against 2.5 LU).");
    EXPECT_EQ (p.sibilanceNote,
               "The take is 2.0 dB more sibilant than the voice the chain was built on: de-ess raised.");
    EXPECT_EQ (p.spaceNote, "Space as authored.");
    EXPECT_EQ (p.tuneNote, "Tune as authored.");
    EXPECT_FALSE (p.tune);
    EXPECT_FLOAT_EQ (p.c1Delta, -0.14f);

    // The tone compares the voice with the source, not with the target: equal curves, no move.
    EXPECT_TRUE (p.toneNote.startsWith ("Tone already sits close to the chain's target: EQ left as set (tonal "
                                        "distance 0.0 dB)."))
        << p.toneNote;

    // The source stands on both sides here, so the difference is 0 and nothing is raised.
    const auto unsure = planFor (reference(), source, FitOrigin::dezerTarget, ToneContext::neutral(), &source);
    EXPECT_EQ (unsure.sibilanceNote, "Sibilance already sits at or under the voice the chain was built on: de-ess "
                                     "untouched.");

    // Without the source, and without a take.
    const auto alone = planFor (reference(), voice, FitOrigin::dezerTarget);
    EXPECT_EQ (alone.dynamicsNote, "Compression as authored.");
    EXPECT_EQ (alone.sibilanceNote, "De-ess as authored.");
    const auto none = planFor (reference(), Profile {}, FitOrigin::dezerTarget, ToneContext::neutral(), &source);
    EXPECT_EQ (none.toneNote,
               "Dezer as authored. No take measured: press LEARN while your take plays to adapt it to the voice.");
    EXPECT_EQ (none.dynamicsNote, "Compression as authored.");
    EXPECT_EQ (none.sibilanceNote, "De-ess as authored.");
    EXPECT_TRUE (noMoves (none));
}

TEST (FitPlan, ToneLevelOffsetIsNoDistance)
{
    // The predicted tone (voice plus the chain) sits 6 dB under the reference in every band.
    const auto& context = ToneContext::neutral();
    auto voice = take (0.8f);
    auto ref = reference();
    for (size_t b = 0; b < 40; ++b)
    {
        ref.tonalDb[b] = 20.0f - 0.3f * (float) b;
        // In band 10 the reference is 17 dB and the voice 11 dB less the chain's response. Adding
        // that response back predicts 11, which is 6 dB under as in every other band. The distance
        // measures the spread around the common offset, so it is 0.
        voice.tonalDb[b] = ref.tonalDb[b] - context.staticDb[b] - 6.0f;
    }
    const auto p = planFor (ref, voice);
    EXPECT_TRUE (noMoves (p));
    EXPECT_EQ (p.toneNote, "Tone already sits close to the reference: EQ left as set (tonal distance 0.0 dB).");
}

TEST (FitPlan, SmallHelpfulMoveIsPlannedButNotListed)
{
    ToneCurve bump {};
    bump[10] = 1.0f;
    // Lifting 0.37 dB off a 1 dB bump in one band narrows the spread from 0.16 to 0.10 dB.
    const auto p = planFor (reference(), voiceDiffering (bump, 0.8f), FitOrigin::reference, craftedContext (0.37f));
    // The spread scales with what is left of the bump: 0.63 of 0.16 is 0.10, a gain of 0.06 that
    // passes the 0.05 limit. The move itself is too small to be named, so the sentence only says
    // that the EQ barely moved.
    EXPECT_FLOAT_EQ (p.eq2Delta, 0.2f);
    EXPECT_EQ (p.eq1Delta, 0.0f);
    EXPECT_EQ (p.toneNote, "Reference and the take already sit close: EQ barely moved. Predicted tonal distance 0.2 to "
                           "0.1 dB.");

    // Helping less than 0.05 dB is no help at all.
    const auto q = planFor (reference(), voiceDiffering (bump, 0.8f), FitOrigin::reference, craftedContext (0.2f));
    // A lift of 0.2 leaves 0.8 of the spread, about 0.13, and the gain of 0.03 falls short of the
    // limit.
    EXPECT_EQ (q.eq2Delta, 0.0f);
    EXPECT_EQ (q.toneNote, "Tone already sits close to the reference: EQ left as set (tonal distance 0.2 dB).");
}

TEST (FitPlan, SearchFindsTheBandThatUndoesADifference)
{
    // The take reads like the chain with the body band 2 dB up: the fit takes it down.
    const auto& c = flat();
    const auto diff = rowOf (c, ToneContext::body, 2.0f);
    const double d0 = ProfileFit::distanceWith (diff, c, {});
    const auto p = planFor (reference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, c);

    EXPECT_TRUE (p.toneAllowed);
    EXPECT_FLOAT_EQ (p.eq2Delta, -2.0f);
    EXPECT_EQ (p.eq1Delta, 0.0f);
    EXPECT_EQ (p.eq4Delta, 0.0f);
    EXPECT_EQ (p.airDelta, 0.0f);
    // The second of the four moves is the body band. The rows for +2 and -2 dB need not cancel
    // exactly, hence a bound instead of zero; under 0.05 the distance prints as the 0.0 in the
    // sentence.
    const double dS = ProfileFit::distanceWith (diff, c, { 0.0f, -2.0f, 0.0f, 0.0f });
    EXPECT_LT (dS, 0.05);
    EXPECT_EQ (p.toneNote,
               "Fit to the take: body band -2.0 dB. Predicted tonal distance " + juce::String (d0, 1) + " to 0.0 dB.");

    // A half-strength take halves the moves and says so.
    const auto half = planFor (reference(), voiceDiffering (diff, 0.4f), FitOrigin::reference, c);
    // The full move of -2.0 dB is scaled by one half. It undoes less of the difference, so the
    // text checks leave the predicted distance open and compare only the start and the end.
    EXPECT_FLOAT_EQ (half.eq2Delta, -1.0f);
    EXPECT_TRUE (half.toneNote.startsWith ("Fit to the take: body band -1.0 dB. Predicted tonal distance "));
    EXPECT_TRUE (half.toneNote.endsWith (" dB. Short or sparse take: every move kept gentle.")) << half.toneNote;
}

TEST (FitPlan, SeveralMovesAreListedInOrder)
{
    // A low shelf at 250 Hz reaches well into the bands the distance reads.
    FitDezer chain;
    // 250 Hz is the highest position at which the low move is allowed; the next test has 251 Hz
    // skipped.
    chain.eq1Freq = 250.0f;
    ToneContext c;
    c.build (chain, 48000.0, ToneCurve {});
    ToneCurve diff {};
    // Subtracting a row asks for that move and adding one asks for its opposite: presence up 3 dB,
    // air up 0.5, low shelf down 2 dB.
    for (size_t b = 0; b < 40; ++b)
        diff[b] = -rowOf (c, ToneContext::presence, 3.0f)[b] - rowOf (c, ToneContext::air, 0.5f)[b] +
                  rowOf (c, ToneContext::lowShelf, 2.0f)[b];
    const auto p = planFor (reference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, c, nullptr, nullptr, chain);
    // The move cost keeps each move a step short of undoing the difference.
    EXPECT_FLOAT_EQ (p.eq1Delta, -1.75f);
    // The difference holds no body row, but the search fits the summed curve and may use this band
    // for a remainder.
    EXPECT_FLOAT_EQ (p.eq2Delta, -0.25f);
    EXPECT_FLOAT_EQ (p.eq4Delta, 2.75f);
    EXPECT_NEAR (p.airDelta, 0.45f, 1e-4f);
    // Ties at one decimal go to the even digit in the text: -1.75 reads -1.8, -0.25 reads -0.2 and
    // 2.75 reads +2.8. Air is planned as an amount but told in dB, here 0.45 as +2.7, six times as
    // much.
    EXPECT_EQ (p.toneNote, "Fit to the take: low shelf -1.8 dB, body band -0.2 dB, presence band +2.8 dB, air +2.7 dB. "
                           "Predicted tonal distance 1.0 to 0.1 dB.");
}

TEST (FitPlan, BandsOutOfPositionAreSkippedAndSaid)
{
    // A low shelf at 250 Hz, so that the distance sees the low move the skip must withhold.
    FitDezer shelf250;
    shelf250.eq1Freq = 250.0f;
    ToneContext c;
    c.build (shelf250, 48000.0, ToneCurve {});
    // Both parts point up, so a low or body band left in position has to come down by more than 1
    // dB. There is no presence part, so EQ 4 is checked by its flag and sentence alone.
    ToneCurve diff {};
    for (size_t b = 0; b < 40; ++b)
        diff[b] = rowOf (c, ToneContext::lowShelf, 3.0f)[b] + rowOf (c, ToneContext::body, 2.0f)[b];

    // Several frequencies sit on a limit or 1 Hz past it: 60, 900 and 5500 Hz are accepted, while
    // 251, 249 and 899 Hz are not. The bell and cut rows keep EQ 1 at 120 Hz, inside its range, so
    // the type alone causes that skip. The tail "dB." means that no skip sentence follows the
    // distance.
    const struct
    {
        const char* name;
        int eq1Type;
        float eq1Freq, eq2Freq, eq4Freq;
        const char* tail;
        bool eq1, eq2, eq4;
    } cases[] {
        { "bell", 1, 120.0f, 1000.0f, 4000.0f,
          " EQ 1 is set to Bell: the low move is skipped. EQ 2 sits outside 250-900 Hz: the body move is skipped.",
          true, true, false },
        { "cut", 2, 120.0f, 350.0f, 6000.0f,
          " EQ 1 is set to Cut: the low move is skipped. EQ 4 sits outside 0.9-5.5 kHz: the presence move is skipped.",
          true, false, true },
        { "shelf too high", 0, 251.0f, 249.0f, 899.0f,
          " EQ 1 sits outside 60-250 Hz: the low move is skipped. EQ 2 sits outside 250-900 Hz: the body move is "
          "skipped. EQ 4 sits outside 0.9-5.5 kHz: the presence move is skipped.",
          true, true, true },
        { "in range", 0, 60.0f, 900.0f, 5500.0f, "dB.", false, false, false },
    };
    for (const auto& e : cases)
    {
        SCOPED_TRACE (e.name);
        // The context stays the one built for the 250 Hz shelf, so each case is offered the same
        // moves and only the chain's settings withhold them.
        FitDezer chain;
        chain.eq1Type = e.eq1Type;
        chain.eq1Freq = e.eq1Freq;
        chain.eq2Freq = e.eq2Freq;
        chain.eq4Freq = e.eq4Freq;
        const auto p =
            planFor (reference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, c, nullptr, nullptr, chain);
        EXPECT_EQ (p.eq1Skip, e.eq1);
        EXPECT_EQ (p.eq2Skip, e.eq2);
        EXPECT_EQ (p.eq4Skip, e.eq4);
        EXPECT_TRUE (p.toneNote.endsWith (e.tail)) << p.toneNote;
        // A skipped band stays where it is; one in position takes its move.
        if (e.eq1)
        {
            EXPECT_EQ (p.eq1Delta, 0.0f);
        }
        else
        {
            EXPECT_LT (p.eq1Delta, -1.0f);
        }
        if (e.eq2)
        {
            EXPECT_EQ (p.eq2Delta, 0.0f);
        }
        else
        {
            EXPECT_LT (p.eq2Delta, -1.0f);
        }
    }
}

TEST (FitPlan, MixReferenceAddsTheIsolationToThePrediction)
{
    // A take that matches the reference only once the isolation filter is allowed for.
    const auto& c = flat();
    ToneCurve diff {};
    // For a mix reference the isolation curve is added to the prediction and cancels this one band
    // by band. For a vocal reference it is not added, and the whole curve remains as distance.
    for (size_t b = 0; b < 40; ++b)
        diff[b] = -c.isolationDb[b];
    const auto asMix = planFor (mixReference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, c);
    EXPECT_EQ (asMix.toneNote, "Tone already sits close to the reference: EQ left as set (tonal distance 0.0 dB).");
    const auto asVocal = planFor (reference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, c);
    EXPECT_NE (asVocal.toneNote, asMix.toneNote);
    // Against a vocal reference the same take sits the whole isolation curve away.
    const double d0 = ProfileFit::distanceWith (diff, c, {});
    EXPECT_GT (d0, 1.0);
    EXPECT_TRUE (asVocal.toneNote.contains (" Predicted tonal distance " + juce::String (d0, 1) + " to "))
        << asVocal.toneNote;
    EXPECT_FALSE (noMoves (asVocal));
}

TEST (FitPlan, UnbuiltContextMovesNothingAndReportsTheDistance)
{
    const auto& c = flat();
    const auto diff = rowOf (c, ToneContext::body, 3.0f);
    // The copy keeps its grids, so only the cleared flag can hold back the -3 dB body move that
    // the built context finds further down.
    ToneContext unbuilt = c;
    unbuilt.valid = false;
    const auto p = planFor (reference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, unbuilt);
    EXPECT_TRUE (noMoves (p));
    EXPECT_TRUE (p.toneNote.startsWith ("Tone already sits close to the reference: EQ left as set (tonal distance "))
        << p.toneNote;
    // The distance is the real one, which a built context would have narrowed.
    const double d0 = ProfileFit::distanceWith (diff, c, {});
    // From 0.05 on, the distance prints as 0.1 or more, so the sentence below cannot pass with a
    // mere 0.0.
    EXPECT_GE (d0, 0.05);
    EXPECT_EQ (p.toneNote, "Tone already sits close to the reference: EQ left as set (tonal distance " +
                               juce::String (d0, 1) + " dB).");
    EXPECT_FLOAT_EQ (planFor (reference(), voiceDiffering (diff, 0.8f), FitOrigin::reference, c).eq2Delta, -3.0f);

    // Alternating signs average to about zero and spread by 3.0 dB. No combination of the fit's
    // moves follows such a zigzag, and the sentence has to say so instead of calling the tone
    // close.
    ToneCurve wide {};
    for (size_t b = 0; b < 40; ++b)
        wide[b] = b % 2 == 0 ? 3.0f : -3.0f;
    const auto q = planFor (reference(), voiceDiffering (wide, 0.8f), FitOrigin::reference, c);
    EXPECT_EQ (q.toneNote, "Tone sits 3.0 dB from the reference, in a shape the fit's EQ moves cannot narrow: EQ left "
                           "as set. Shape it by ear.");
}

TEST (FitPlan, DistanceIgnoresOffsetsAndTheEdgeBands)
{
    const auto& c = flat();
    ToneCurve d {};
    // Errors of 50 dB in bands 0, 1 and 39 leave the distance at exactly 0, so these bands are not
    // read.
    d[0] = 50.0f;
    d[1] = -50.0f;
    d[39] = 50.0f;
    EXPECT_DOUBLE_EQ (ProfileFit::distanceWith (d, c, {}), 0.0);
    for (auto& v : d)
        v = 7.0f;
    EXPECT_NEAR (ProfileFit::distanceWith (d, c, {}), 0.0, 1e-12);

    // A move between two steps takes the nearer one.
    const auto diff = rowOf (c, ToneContext::body, 1.0f);
    // -1.1 ends up on the row of -1.0, so the two results are equal, not just close.
    EXPECT_DOUBLE_EQ (ProfileFit::distanceWith (diff, c, { 0.0f, -1.1f, 0.0f, 0.0f }),
                      ProfileFit::distanceWith (diff, c, { 0.0f, -1.0f, 0.0f, 0.0f }));
}
