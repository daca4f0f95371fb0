// Loading factory rows into a running processor: defaults, overrides, the target and its fit.
#include "ProcessorFixture.h"
#include "plugin/FactoryPresets.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

using namespace vlk::test;
using vlk::analysis::FitOrigin;
using vlk::analysis::kFitLineKeys;
using vlk::analysis::Profile;

namespace
{
constexpr double kRate = 48000.0;

// Counts the host notifications of each parameter.
struct HostNotifications : juce::AudioProcessorListener
{
    std::map<juce::String, int> counts;
    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index]);
        ++counts[param != nullptr ? param->getParameterID() : juce::String (index)];
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

class FactoryPresetApply : public ::testing::Test, protected MatchingRig
{
protected:
    // What a row sets before its fit: the defaults with the row's overrides on top, snapped
    // to values the parameters hold.
    std::map<juce::String, float> rowValues (int index) const
    {
        std::map<juce::String, float> expected;
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                expected[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getDefaultValue());
        for (const auto& o : vlk::presets::all()[(size_t) index].overrides)
        {
            auto* param = p.apvts.getParameter (o.id);
            expected[o.id] = param->convertFrom0to1 (param->convertTo0to1 (o.value));
        }
        return expected;
    }

    int requestVoice() { return requestReference (sungPhrases ({}, kRate, (int) (6.0 * kRate))); }

    // A take the fit can work with: the target of row 0, darker at the top and looser.
    static Profile learnedVoice()
    {
        auto v = vlk::presets::profileFor (0);
        v.presetTarget = {};
        v.source = Profile::captured;
        v.confidence = 0.9f;
        for (int b = 24; b < vlk::analysis::kToneBands; ++b)
            v.tonalDb[(size_t) b] -= 0.5f * (float) (b - 23);
        v.density = std::max (0.0f, v.density - 0.3f);
        return v;
    }
};
} // namespace

TEST_F (FactoryPresetApply, RowZeroSetsDefaultsAndOverridesButKeepsModeAndBypasses)
{
    setParam (p, "mode", 0.0f);
    setParam (p, "bypass", 1.0f);
    setParam (p, "gmBypass", 1.0f);
    setParam (p, "matchAmount", 30.0f);
    for (auto* id : { "macroTune", "macroClean", "macroTone", "macroBody", "macroSpace", "macroLevel" })
        setParam (p, id, 0.8f);
    setParam (p, "inGain", 5.0f);
    p.applyFactoryPreset (3);
    setParam (p, "eq3Gain", 4.0f);

    p.applyFactoryPreset (0);

    // Without a learned take a factory target leaves the chain as authored.
    auto expected = rowValues (0);
    expected["mode"] = 0.0f;
    expected["bypass"] = 1.0f;
    expected["gmBypass"] = 1.0f;
    EXPECT_EQ (values(), expected);
    EXPECT_EQ (value ("matchAmount"), 100.0f);
    EXPECT_EQ (value ("macroTone"), 0.5f);
    EXPECT_FLOAT_EQ (value ("tuneSpeed"), 0.7f);

    EXPECT_EQ (p.currentPresetName(), "Glass Lead");
    EXPECT_EQ (p.targetProfile().presetTarget, "Glass Lead");
    EXPECT_FLOAT_EQ (p.targetProfile().confidence, 0.85f);
    EXPECT_EQ (p.targetOrigin(), FitOrigin::dezerTarget);
    ASSERT_NE (p.fitBaseChain(), nullptr);
    EXPECT_EQ (p.fitBaseChain()->values, p.readFitDezer().values);
    EXPECT_TRUE (p.lastFit().moves.empty());
    EXPECT_TRUE (p.apvts.state["fitTone"].toString().startsWith ("Dezer as authored.")) << p.lastFit().toneNote;
    EXPECT_EQ (p.apvts.state["fitTune"].toString(), "Tune as authored.");
}

TEST_F (FactoryPresetApply, LearnRowLeavesNoTargetButAFitBase)
{
    p.applyFactoryPreset (0);
    ASSERT_TRUE (p.apvts.state.hasProperty ("fitTone"));

    for (int row = 45; row <= 56; row += 11)
    {
        SCOPED_TRACE (row);
        ASSERT_STREQ (vlk::presets::all()[(size_t) row].category, "Learn");
        p.applyFactoryPreset (row);

        EXPECT_EQ (values(), rowValues (row));
        EXPECT_EQ (p.targetProfile().confidence, 0.0f);
        EXPECT_TRUE (p.lastFit().moves.empty());
        for (const auto* note : p.lastFit().notes())
            EXPECT_TRUE (note->isEmpty());
        for (auto* key : kFitLineKeys)
            EXPECT_FALSE (p.apvts.state.hasProperty (key)) << key;
        ASSERT_NE (p.fitBaseChain(), nullptr);
        EXPECT_EQ (p.fitBaseChain()->values, p.readFitDezer().values);
        EXPECT_EQ (p.targetOrigin(), FitOrigin::dezerTarget);
    }
}

TEST_F (FactoryPresetApply, IndexOutsideTheTableChangesNothing)
{
    prepare (p, kRate, 512);
    p.applyFactoryPreset (5);
    setParam (p, "eq3Gain", 4.0f);
    const auto before = values();
    const auto name = p.currentPresetName();
    const auto target = p.targetProfile().toValueTree();

    const int id = requestVoice();
    for (int index : { -1, 66, INT_MIN, INT_MAX })
        p.applyFactoryPreset (index);

    EXPECT_EQ (values(), before);
    EXPECT_EQ (p.currentPresetName(), name);
    EXPECT_TRUE (p.targetProfile().toValueTree().isEquivalentTo (target));
    EXPECT_EQ (p.referenceStatusCode(), 0);

    // The generation did not move: the pending reference is still adopted.
    ASSERT_TRUE (awaitReference (p, id));
    EXPECT_EQ (p.referenceStatusCode(), 1);

    // The change depth did not move: the listener reports latency changes again at once.
    setParam (p, "tunePath", 1.0f);
    EXPECT_EQ (p.getLatencySamples(), 600);
    setParam (p, "tunePath", 0.0f);
    EXPECT_EQ (p.getLatencySamples(), 4);
}

TEST_F (FactoryPresetApply, SupersedesAPendingReferenceAndDropsItsLateResult)
{
    const int pending = requestVoice();
    p.applyFactoryPreset (0);
    EXPECT_EQ (p.referenceStatusCode(), 5);
    EXPECT_EQ (p.answeredReferenceId(), pending);
    const auto afterPreset = values();

    // Let the measurement finish and post, then ask for a file that cannot be read: its
    // answer comes after any late result.
    pumpFor (1500);
    juce::TemporaryFile text (".wav");
    text.getFile().replaceWithText ("not audio");
    const int next = p.requestReference (text.getFile(), false);
    ASSERT_TRUE (awaitReference (p, next));

    EXPECT_EQ (p.referenceStatusCode(), 2);
    EXPECT_EQ (p.targetProfile().presetTarget, "Glass Lead");
    EXPECT_EQ (p.targetOrigin(), FitOrigin::dezerTarget);
    EXPECT_EQ (values(), afterPreset);
}

TEST_F (FactoryPresetApply, SameRowTwiceTouchesOnlyWhatTheFitMoved)
{
    // A learned take, so the fit toward the row's target moves the chain.
    p.adoptProfiles (Profile {}, learnedVoice(), FitOrigin::reference, nullptr, nullptr);
    p.applyFactoryPreset (0);
    const auto first = values();
    const auto readouts = p.lastFit().toneNote;
    std::set<juce::String> fitted;
    for (const auto& move : p.lastFit().moves)
        fitted.insert (move.id);
    ASSERT_FALSE (fitted.empty());

    HostNotifications host;
    p.addListener (&host);
    p.applyFactoryPreset (0);
    p.removeListener (&host);

    // Each fitted value went back to the row's value and was fitted again; nothing else moved.
    std::set<juce::String> touched;
    for (const auto& [id, count] : host.counts)
    {
        touched.insert (id);
        EXPECT_EQ (count, 2) << id;
    }
    EXPECT_EQ (touched, fitted);
    EXPECT_EQ (values(), first);
    EXPECT_EQ (p.lastFit().toneNote, readouts);
}

TEST_F (FactoryPresetApply, FactoryRowReplacesAUserPreset)
{
    p.apvts.state.setProperty ("presetName", "Mine", nullptr);
    p.apvts.state.setProperty ("presetSource", "user", nullptr);
    ASSERT_TRUE (p.currentPresetIsUser());

    p.applyFactoryPreset (2);
    EXPECT_FALSE (p.apvts.state.hasProperty ("presetSource"));
    EXPECT_FALSE (p.currentPresetIsUser());
    EXPECT_EQ (p.currentPresetName(), vlk::presets::all()[2].name);
}

TEST_F (FactoryPresetApply, LatencyFollowsTheRowOnceThereIsASampleRate)
{
    int classicRow = -1;
    const auto& rows = vlk::presets::all();
    for (size_t i = 0; i < rows.size() && classicRow < 0; ++i)
        for (const auto& o : rows[i].overrides)
            if (juce::String (o.id) == "tunePath" && o.value == 0.0f)
                classicRow = (int) i;
    ASSERT_GE (classicRow, 0);

    p.applyFactoryPreset (classicRow);
    EXPECT_EQ (p.getLatencySamples(), 0); // not prepared: prepare reports it

    prepare (p, kRate, 512);
    p.applyFactoryPreset (0); // Natural path
    EXPECT_EQ (p.getLatencySamples(), 600);
    p.applyFactoryPreset (classicRow);
    EXPECT_EQ (p.getLatencySamples(), 4);

    // The change is over: the listener reports again.
    setParam (p, "tunePath", 1.0f);
    EXPECT_EQ (p.getLatencySamples(), 600);
}
