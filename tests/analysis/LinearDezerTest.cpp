// The linear chain snapshot: its cache key and the "DEZER" element.
#include "analysis/LinearDezer.h"
#include "analysis/AnalysisSamples.h"

#include <gtest/gtest.h>

using vlk::analysis::LinearDezer;
using vlk::test::shapedChain;

namespace
{
// An element as it comes back from a saved state: written to XML text and parsed again.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    // XML attributes are text, so after this trip the properties are strings, no longer numbers or
    // bools, and the reader has to cope with that form.
    const auto text = tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine());
    return juce::ValueTree::fromXml (text);
}
} // namespace

TEST (LinearDezer, KeyOfTheDefaultChain)
{
    // Seven leading values, then five bands of four, 27 in all. The vectors compare exactly and by
    // position, so a changed default or order shows up here.
    const std::vector<float> expected { 1,    80, 0,    0, 1,    0.3f, 12000, 0, 120,  0, 0.9f,  0, 350, 0,
                                        0.9f, 0,  1200, 0, 0.9f, 0,    4000,  0, 0.9f, 0, 10000, 0, 0.9f };
    EXPECT_EQ (LinearDezer().key(), expected);
    EXPECT_EQ ((int) expected.size(), LinearDezer::keySize);
}

TEST (LinearDezer, ElementRoundTripsThroughXml)
{
    const auto original = shapedChain();
    const auto tree = throughXml (original.toValueTree());
    ASSERT_EQ (tree.getType().toString(), "DEZER");
    ASSERT_EQ (tree.getNumProperties(), 27);
    // Names at both ends and on the seam between the seven leading attributes and the bands pin
    // the order.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "hpOn");
    EXPECT_EQ (tree.getPropertyName (6).toString(), "airFreq");
    EXPECT_EQ (tree.getPropertyName (7).toString(), "eq1On");
    EXPECT_EQ (tree.getPropertyName (26).toString(), "eq5Q");
    EXPECT_EQ (tree["hpOn"].toString(), "0");
    EXPECT_EQ (tree["eq1On"].toString(), "1");
    EXPECT_EQ (tree["eq1Type"].toString(), "2");

    LinearDezer read;
    ASSERT_TRUE (LinearDezer::fromValueTree (tree, read));
    // The floats must match exactly, so the text has to carry enough digits to give back the same
    // values.
    EXPECT_EQ (read.key(), original.key());
}

TEST (LinearDezer, EveryAttributeMustPassItsBounds)
{
    // Numeric limits are inclusive: a Q of 0.3 passes and 0.29 fails. A type passes up to but not
    // including 3, so 2.9 is accepted. NaN, infinity or a missing attribute rejects the whole
    // element.
    const struct
    {
        const char* name;
        const char* value; // nullptr removes the attribute
        bool accepted;
    } cases[] { { "eq2Q", "0.29", false },       { "eq2Q", "0.3", true },      { "airFreq", "16000", true },
                { "airFreq", "16000.5", false }, { "airFreq", "7999", false }, { "eq3Gain", "15", true },
                { "eq3Gain", "-15.01", false },  { "hpFreq", "19.9", false },  { "hpFreq", "400", true },
                { "eq5Freq", "20001", false },   { "airAmt", "1.01", false },  { "hpOn", "2", false },
                { "eq4On", "-0.1", false },      { "eq5Type", "3", false },    { "eq1Type", "2.9", true },
                { "eq1Type", "2", true },        { "eq5Type", "-1", false },   { "eq1Type", "nan", false },
                { "eq1Gain", "nan", false },     { "eq1Gain", "inf", false },  { "eq4Q", nullptr, false } };
    const auto valid = throughXml (shapedChain().toValueTree());
    for (const auto& c : cases)
    {
        // Plain ValueTree copies share their data, so without createCopy one row's edit would stay
        // in valid and spoil the rows after it.
        auto tree = valid.createCopy();
        if (c.value == nullptr)
            tree.removeProperty (c.name, nullptr);
        else
            tree.setProperty (c.name, c.value, nullptr);

        LinearDezer chain;
        chain.hpFreq = 55.0f; // a marker: a rejected element leaves the chain alone
        EXPECT_EQ (LinearDezer::fromValueTree (tree, chain), c.accepted)
            << c.name << " = " << (c.value ? c.value : "-");
        // Checked both ways: a rejected element must not have written hpFreq before failing on
        // another attribute, and an accepted one must replace the 55.
        EXPECT_EQ (chain.hpFreq == 55.0f, ! c.accepted) << c.name;
    }
}

TEST (LinearDezer, ReadsSwitchesAndTypesAsTheChainHoldsThem)
{
    auto tree = throughXml (shapedChain().toValueTree());
    // A type drops its fraction without rounding, 1.9 to 1 and 2.9 to 2. A switch is on strictly
    // above 0.5, so 0.6 is on and exactly 0.5 is off.
    tree.setProperty ("eq1Type", "1.9", nullptr);
    tree.setProperty ("hpOn", "0.6", nullptr);
    tree.setProperty ("airOn", "0.5", nullptr);
    LinearDezer chain;
    ASSERT_TRUE (LinearDezer::fromValueTree (tree, chain));
    EXPECT_EQ (chain.eq1Type, 1);
    tree.setProperty ("eq5Type", "2.9", nullptr);
    ASSERT_TRUE (LinearDezer::fromValueTree (tree, chain));
    EXPECT_EQ (chain.eq5Type, 2);
    EXPECT_TRUE (chain.hpOn);
    EXPECT_FALSE (chain.airOn);

    EXPECT_FALSE (LinearDezer::fromValueTree (juce::ValueTree ("PROFILE"), chain));
}
