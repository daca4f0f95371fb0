/*
 * Checks the feel that feelFor gives the real processor's parameters against a hand-written table.
 * expectedRules turns ids into rule numbers, each number picks a row of kRules, and the first test
 * compares that row with the returned feel field by field. It strikes ids off the map as the
 * layout yields them, so whatever remains names no parameter. The second test checks reset values
 * on their own, since the table holds none.
 */
#include "editor/ParameterFeel.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
struct Rule
{
    int kind;
    // Here coarse and fine stand for the feel's step[0] and step[1]. The test compares with
    // EXPECT_EQ, so these literals must equal the feel's doubles exactly, with no rounding
    // allowance.
    double coarse, fine, anchor, fineDragScale, snapInterval, detentRadius;
};

// Rule 1 to 9 of the panel's feel, in order.
const Rule kRules[] {
    { 1, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0 },
    { 2, 1.12, 1.025, 1.0, 0.1, 0.0, 0.0 },
    { 1, 0.5, 0.1, 0.0, 0.1, 1.0, 0.35 },
    { 1, 1.0, 0.1, 0.0, 0.1, 1.0, 0.35 },
    { 2, 1.0594630943592953, 1.0057929410678534, 440.0, 0.1, 0.0, 0.0 },
    { 2, 1.1, 1.02, 1.0, 0.1, 0.0, 0.0 },
    { 1, 1.0, 0.1, 0.0, 0.1, 0.0, 0.0 },
    { 1, 5.0, 1.0, 0.0, 0.1, 0.0, 0.0 },
    { 1, 0.05, 0.01, 0.0, 0.1, 0.0, 0.0 },
};

// The rule each layout parameter must get; every id not named here is a fraction (rule 9).
std::map<std::string, int> expectedRules()
{
    std::map<std::string, int> rules;
    // An id listed under two rules keeps the later one, because the assignment overwrites without
    // complaint.
    auto put = [&] (int rule, std::initializer_list<const char*> ids)
    {
        for (auto* id : ids)
            rules[id] = rule;
    };
    put (1, { "mode",        "bypass",  "gmBypass",  "inHpOn",  "gateOn",   "breathOn",  "cleanOn",  "tuneOn",
              "tunePath",    "tuneKey", "tuneScale", "eq1On",   "eq2On",    "eq3On",     "eq4On",    "eq5On",
              "eq1Type",     "eq5Type", "dhOn",      "deOn",    "deListen", "c1On",      "c1Manual", "c2On",
              "c2Manual",    "satOn",   "satType",   "airOn",   "dblOn",    "dblVoices", "dlyOn",    "dlySync",
              "dlyPingPong", "revOn",   "revSpace",  "riderOn", "limOn" });
    // Adds tuneNote0 to tuneNote11.
    for (int n = 0; n < 12; ++n)
        rules["tuneNote" + std::to_string (n)] = 1;
    put (2, { "c1Ratio", "c2Ratio", "eq1Q", "eq2Q", "eq3Q", "eq4Q", "eq5Q" });
    put (3, { "inGain", "outGain", "limCeiling", "riderTarget" });
    put (4, { "gateThresh", "gateRange", "eq1Gain", "eq2Gain", "eq3Gain", "eq4Gain", "eq5Gain", "c1Thresh", "c2Thresh",
              "c1Knee", "c2Knee", "riderRange" });
    put (5, { "inHpFreq", "eq1Freq", "eq2Freq", "eq3Freq", "eq4Freq", "eq5Freq", "deFreq", "c1ScHp", "c2ScHp",
              "airFreq" });
    put (6, { "gateRelease", "c1Attack", "c2Attack", "c1Release", "c2Release", "dlyTimeMs", "revDecay" });
    put (7, { "dblTime", "revPreDelay", "dblDetune" });
    put (8, { "matchAmount" });
    return rules;
}
} // namespace

TEST (ParameterFeel, EveryLayoutParameterGetsItsRule)
{
    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers need one
    VelkorAudioProcessor processor;
    auto rules = expectedRules();
    for (auto* p : processor.getParameters())
    {
        // The processor hands out base class pointers while feelFor is given a ranged parameter,
        // so a failed cast ends the test before the dereference.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (parameter, nullptr);
        const auto id = parameter->paramID.toStdString();
        const auto named = rules.find (id);
        // For example "c1Ratio" is found with 2 and uses kRules[1], while an unlisted id falls to
        // 9 and uses kRules[8]. The number is copied out here because the erase below invalidates
        // the iterator.
        const int ruleNumber = named != rules.end() ? named->second : 9;
        if (named != rules.end())
            rules.erase (named);

        const auto& rule = kRules[ruleNumber - 1];
        const auto feel = vlk::hw::feelFor (*parameter);
        EXPECT_EQ (feel.kind, rule.kind) << id << " rule " << ruleNumber;
        EXPECT_EQ (feel.step[0], rule.coarse) << id << " rule " << ruleNumber;
        EXPECT_EQ (feel.step[1], rule.fine) << id << " rule " << ruleNumber;
        EXPECT_EQ (feel.anchor, rule.anchor) << id << " rule " << ruleNumber;
        EXPECT_EQ (feel.fineDragScale, rule.fineDragScale) << id << " rule " << ruleNumber;
        EXPECT_EQ (feel.snapInterval, rule.snapInterval) << id << " rule " << ruleNumber;
        EXPECT_EQ (feel.detentRadius, rule.detentRadius) << id << " rule " << ruleNumber;
        // These last three hold for every parameter whatever its rule, so they have no column in
        // the table.
        EXPECT_EQ (feel.snapTolerance, 0.15) << id;
        EXPECT_EQ (feel.detentValue, 0.0) << id;
        EXPECT_TRUE (feel.resettable) << id;
    }
    // Catches a misspelt or removed id, which the loop above would otherwise pass over.
    for (const auto& [id, rule] : rules)
        ADD_FAILURE() << id << " (rule " << rule << ") is not a layout parameter";
}

TEST (ParameterFeel, ResetValuesAreTheDefaultsInTheirOwnUnits)
{
    const juce::ScopedJuceInitialiser_GUI messageThread; // the processor's timers need one
    VelkorAudioProcessor processor;
    const std::pair<const char*, double> cases[] {
        { "matchAmount", 100.0 }, { "riderTarget", -18.0 }, { "revDecay", 1.6 }, { "eq3Freq", 1200.0 },
        { "satType", 1.0 },       { "tuneNote5", 1.0 },     { "mode", 1.0 },     { "limCeiling", -1.0 },
    };
    // The tolerance is relative, to leave room for float rounding: 0.012 for 1200 and 0.00001 for
    // 1. A case that expects 0 would get no tolerance at all.
    for (const auto& [id, expected] : cases)
        EXPECT_NEAR (vlk::hw::feelFor (*processor.apvts.getParameter (id)).defaultValue, expected,
                     std::abs (expected) * 1e-5)
            << id;
}
