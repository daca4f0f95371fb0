// The processor's fit on the message thread: reference files through the analysis thread,
// profiles adopted directly, hand edits kept, the match amount and the readouts.
#include "ProcessorFixture.h"
#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>

using namespace vlk::test;
using vlk::analysis::FitDezer;
using vlk::analysis::FitOrigin;
using vlk::analysis::kFitLineKeys;
using vlk::analysis::LinearDezer;
using vlk::analysis::Profile;

namespace
{
constexpr double kRate = 48000.0;

// A measured-looking acapella target: a factory curve, tightly tuned, with enough notes to
// read its tuning.
Profile target()
{
    auto t = vlk::presets::profileFor (0);
    t.presetTarget = {};
    t.confidence = 0.9f;
    t.noteSeconds = 8.0f;
    t.tuneStyle = 1;
    return t;
}

// The singer against that target: darker above band 21 (down to -9 dB at the top), looser
// and 3 dB more sibilant, from a long enough take to count fully.
Profile voice (float darkerPerBand = 0.5f)
{
    auto v = target();
    v.source = Profile::captured;
    for (int b = 22; b < vlk::analysis::kToneBands; ++b)
        v.tonalDb[(size_t) b] -= darkerPerBand * (float) (b - 21);
    v.density = std::max (0.0f, v.density - 0.3f);
    v.sibilanceRatioDb += 3.0f;
    return v;
}

bool isSwitchOrChoice (int i)
{
    return i == FitDezer::eq1On || i == FitDezer::eq2On || i == FitDezer::eq4On || i == FitDezer::airOn ||
           i == FitDezer::deOn || i == FitDezer::revOn || i == FitDezer::revSpace || i == FitDezer::tunePath;
}

// Half the plain-value step the parameter can hold (gains move in 0.01 dB), or a float's
// rounding for continuous values.
float toleranceOf (int i)
{
    return i == FitDezer::eq1Gain || i == FitDezer::eq2Gain || i == FitDezer::eq4Gain ? 0.0051f : 2.0e-6f;
}

class FitOrchestration : public ::testing::Test, protected MatchingRig
{
protected:
    // A host or the panel turning the match amount; the async update then runs the fit.
    void setMatch (float percent)
    {
        setParam (p, "matchAmount", percent);
        p.handleUpdateNowIfNeeded();
    }

    void expectReadoutsPersisted()
    {
        const auto notes = p.lastFit().notes();
        for (size_t k = 0; k < kFitLineKeys.size(); ++k)
        {
            SCOPED_TRACE (kFitLineKeys[k]);
            ASSERT_TRUE (p.apvts.state.hasProperty (kFitLineKeys[k]));
            EXPECT_EQ (p.apvts.state[kFitLineKeys[k]].toString(), *notes[k]);
            EXPECT_TRUE (notes[k]->isNotEmpty());
        }
    }
};
} // namespace

TEST_F (FitOrchestration, ReferenceFileIsAdoptedWithFiveReadoutsAndOnlyTuneMovesWithoutATake)
{
    const auto before = values();
    const int id = requestReference (sungPhrases ({}, kRate, (int) (6.0 * kRate)));
    ASSERT_TRUE (awaitReference (p, id));

    EXPECT_EQ (p.referenceStatusCode(), 1);
    EXPECT_GT (p.targetProfile().confidence, 0.0f);
    EXPECT_EQ (p.targetProfile().source, Profile::acapella); // pauses between phrases: no isolation
    EXPECT_EQ (p.targetOrigin(), FitOrigin::reference);
    expectReadoutsPersisted();
    EXPECT_TRUE (p.lastFit().toneNote.startsWith ("No take measured")) << p.lastFit().toneNote;

    // Without a learned take only the tune values may follow the reference.
    const auto after = values();
    for (const auto& [paramId, v] : after)
    {
        if (paramId == "tunePath" || paramId == "tuneSpeed" || paramId == "tuneHumanize")
            continue;
        EXPECT_EQ (v, before.at (paramId)) << paramId;
    }
    for (const auto& move : p.lastFit().moves)
    {
        EXPECT_TRUE (move.id.startsWith ("tune")) << move.id;
        EXPECT_EQ (value (move.id), move.value) << move.id;
    }
}

TEST_F (FitOrchestration, FailedReferenceChangesOnlyTheStatus)
{
    p.adoptProfiles (target(), voice(), FitOrigin::reference, nullptr, nullptr);
    const auto fitted = values();
    const auto adopted = p.targetProfile();
    std::vector<juce::var> readouts;
    for (auto* key : kFitLineKeys)
        readouts.push_back (p.apvts.state[key]);

    juce::TemporaryFile text (".wav");
    text.getFile().replaceWithText ("not audio at all");
    const struct
    {
        const char* name;
        Signal audio; // empty: the text file
        int status;
    } cases[] {
        { "too short", sungPhrases ({}, kRate, (int) (2.0 * kRate)), 3 },
        { "unreadable", {}, 2 },
        { "silence", silence ((int) (5.0 * kRate)), 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int id = c.audio.empty() ? p.requestReference (text.getFile(), false) : requestReference (c.audio);
        ASSERT_TRUE (awaitReference (p, id));
        EXPECT_EQ (p.referenceStatusCode(), c.status);
        EXPECT_TRUE (sameProfile (p.targetProfile(), adopted));
        EXPECT_EQ (values(), fitted);
        for (size_t k = 0; k < kFitLineKeys.size(); ++k)
            EXPECT_EQ (p.apvts.state[kFitLineKeys[k]], readouts[k]) << kFitLineKeys[k];
    }
}

TEST_F (FitOrchestration, FirstFitMovesTowardTheTargetFromTheCurrentChain)
{
    const auto chain = p.readFitDezer();
    p.adoptProfiles (target(), voice(), FitOrigin::reference, nullptr, nullptr);

    ASSERT_NE (p.fitBaseChain(), nullptr);
    EXPECT_EQ (p.fitBaseChain()->values, chain.values);
    expectReadoutsPersisted();
    EXPECT_TRUE (p.lastFit().toneNote.startsWith ("Fit to the take")) << p.lastFit().toneNote;

    // The darker take is brightened, the looser one compressed harder, the more sibilant one
    // de-essed more, and the tightly tuned reference sets the Natural path with a quick retune.
    const float brightening = (value ("eq4On") > 0.5f ? value ("eq4Gain") : 0.0f) + 6.0f * (value ("airAmt") - 0.3f);
    EXPECT_GT (brightening, 1.0f);
    EXPECT_GT (value ("c1Amount"), 0.35f);
    EXPECT_GT (value ("deAmt"), 0.4f);
    EXPECT_EQ (value ("tunePath"), 1.0f);
    EXPECT_FLOAT_EQ (value ("tuneSpeed"), 0.7f);
    EXPECT_FLOAT_EQ (value ("tuneHumanize"), 0.15f);
}

TEST_F (FitOrchestration, HandEditBecomesPartOfTheNextBase)
{
    p.adoptProfiles (target(), voice(), FitOrigin::reference, nullptr, nullptr);
    const FitDezer firstBase = *p.fitBaseChain();

    // The user lowers EQ 2 by hand.
    const auto beforeEdit = p.readFitDezer();
    setParam (p, "eq2On", 1.0f);
    setParam (p, "eq2Gain", -2.5f);
    const auto edited = p.readFitDezer();

    p.adoptProfiles (target(), voice (0.3f), FitOrigin::reference, nullptr, nullptr);
    const FitDezer secondBase = *p.fitBaseChain();
    EXPECT_EQ (secondBase[FitDezer::eq2Gain], -2.5f);
    for (int i = 0; i < FitDezer::count; ++i)
    {
        SCOPED_TRACE (FitDezer::id (i));
        const bool handEdited = edited[i] != beforeEdit[i];
        EXPECT_EQ (secondBase[i], handEdited ? edited[i] : firstBase[i]);
    }
}

TEST_F (FitOrchestration, MatchAmountMovesFittedValuesBackWhileAHandEditStays)
{
    p.adoptProfiles (target(), voice(), FitOrigin::reference, nullptr, nullptr);
    const FitDezer base = *p.fitBaseChain();
    const auto full = p.readFitDezer();

    // By hand, then a drag of the match amount knob: one fit per step.
    setParam (p, "eq4Gain", 5.5f);
    for (float percent = 90.0f; percent >= 50.0f; percent -= 10.0f)
        setMatch (percent);
    const auto half = p.readFitDezer();

    int moved = 0;
    for (int i = 0; i < FitDezer::count; ++i)
    {
        SCOPED_TRACE (FitDezer::id (i));
        if (i == FitDezer::eq4Gain)
        {
            EXPECT_EQ (half[i], 5.5f);
        }
        else if (isSwitchOrChoice (i))
        {
            EXPECT_EQ (half[i], full[i]); // switches only go on; the path follows from k = 0.5
        }
        else
        {
            EXPECT_NEAR (half[i], base[i] + 0.5f * (full[i] - base[i]), toleranceOf (i));
        }
        moved += ! isSwitchOrChoice (i) && full[i] != base[i];
    }
    EXPECT_GE (moved, 4);

    // The published moves: every value that now differs from the base, the hand edit
    // included, in id order with its value.
    std::vector<juce::String> expected;
    for (int i = 0; i < FitDezer::count; ++i)
        if (half[i] != base[i])
            expected.push_back (FitDezer::id (i));
    std::vector<juce::String> listed;
    for (const auto& move : p.lastFit().moves)
    {
        listed.push_back (move.id);
        EXPECT_EQ (move.value, value (move.id)) << move.id;
    }
    EXPECT_EQ (listed, expected);
    expectReadoutsPersisted();

    // Back to 100 %: the fitted values return, the hand edit still stays.
    setMatch (100.0f);
    const auto back = p.readFitDezer();
    for (int i = 0; i < FitDezer::count; ++i)
    {
        if (i == FitDezer::eq4Gain)
            continue;
        EXPECT_NEAR (back[i], full[i], toleranceOf (i)) << FitDezer::id (i);
    }
    EXPECT_EQ (back[FitDezer::eq4Gain], 5.5f);

    // A new reference takes the edit into its base.
    p.adoptProfiles (target(), voice (0.3f), FitOrigin::reference, nullptr, nullptr);
    EXPECT_EQ (p.fitBaseChain()->values[FitDezer::eq4Gain], 5.5f);
}

TEST_F (FitOrchestration, WithoutATargetTheMatchAmountWritesNothing)
{
    // A learned take alone is no target either.
    const Profile heard = voice();
    const LinearDezer chain;
    p.adoptProfiles (Profile {}, voice(), FitOrigin::reference, &heard, &chain);

    auto before = values();
    setMatch (50.0f);
    p.timerCallback();
    auto after = values();
    EXPECT_EQ (after.at ("matchAmount"), 50.0f);
    after.erase ("matchAmount");
    before.erase ("matchAmount");
    EXPECT_EQ (after, before);
    EXPECT_TRUE (p.lastFit().moves.empty());
    for (auto* key : kFitLineKeys)
        EXPECT_FALSE (p.apvts.state.hasProperty (key)) << key;
}

TEST_F (FitOrchestration, LearnedTakeIsKeptByALaterReferenceAndDroppedForAnotherVoice)
{
    LinearDezer chain;
    chain.bandOn[1] = true;
    chain.bandGain[1] = -3.0f;
    const Profile heard = voice (0.2f);
    p.adoptProfiles (Profile {}, voice(), FitOrigin::reference, &heard, &chain);
    ASSERT_TRUE (sameProfile (p.heardTake(), heard));
    ASSERT_EQ (p.heardChain().key(), chain.key());

    const int id = requestReference (sungPhrases ({}, kRate, (int) (6.0 * kRate)));
    ASSERT_TRUE (awaitReference (p, id));
    ASSERT_EQ (p.referenceStatusCode(), 1);
    EXPECT_TRUE (sameProfile (p.heardTake(), heard));
    EXPECT_EQ (p.heardChain().key(), chain.key());
    EXPECT_TRUE (sameProfile (p.learnedVoice(), voice()));

    // A profile of another voice without its heard take: the heard take no longer applies,
    // its chain is left as it was.
    p.adoptProfiles (p.targetProfile(), voice (0.8f), FitOrigin::reference, nullptr, nullptr);
    EXPECT_EQ (p.heardTake().confidence, 0.0f);
    EXPECT_EQ (p.heardChain().key(), chain.key());
}
