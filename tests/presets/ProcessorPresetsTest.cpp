// Saving the processor's parameters into a preset and loading them back, value for value.
#include "shared/presets/ProcessorPresets.h"
#include "PresetTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "shared/presets/PresetFormat.h"
#include "support/RandomParameters.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace ostrel::presets;
using ostrel::presets::test::TempFolder;
using ostrel::presets::test::writeFile;
namespace fs = std::filesystem;

namespace
{
// Each test gets its own folder, processor and adapter, so values, callbacks or files changed by
// one test cannot reach the next.
class ProcessorPresets : public ::testing::Test
{
protected:
    ProcessorPresets()
    {
        adapter.processor = &processor;
        adapter.product = "Vlk1";
        adapter.folder = "Velkor Rivud Dezer";
        // The id "bypass" is not listed here, yet the tests expect it to stay out of presets too,
        // so that exclusion does not come from this list.
        adapter.excludedIds = { "gmBypass", "mode" };
        adapter.directories = { temp.root.string() };
        adapter.currentNameSlot = &slot;
    }

    // The result of the lookup is dereferenced at once, so pass only ids the processor has.
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }

    void randomise (std::mt19937& rng) { vlk::test::setRandomValues (processor, rng); }

    // Both the path a save is expected to produce for a name and the place where tests put
    // hand-made files.
    std::string fileOf (const std::string& name) { return (temp.root / (name + ".olpreset")).string(); }

    // Members are built in this order and destroyed in reverse. JUCE must be initialised before
    // the processor exists, and the adapter, which keeps pointers to the processor and the slot,
    // goes first at the end.
    juce::ScopedJuceInitialiser_GUI messageThread;
    TempFolder temp;
    VelkorAudioProcessor processor;
    NameSlot slot;
    Adapter adapter;
};
} // namespace

TEST_F (ProcessorPresets, CoverEveryParameterButBypassAndTheExcludedIds)
{
    const auto covered = coveredParameters (adapter);
    // The number is pinned on purpose: a parameter added to the processor changes it here and in
    // the round trip test below.
    ASSERT_EQ (covered.size(), 128u);
    for (auto* p : covered)
    {
        const auto id = p->getParameterID();
        EXPECT_TRUE (id != "bypass" && id != "gmBypass" && id != "mode") << id;
    }
    EXPECT_EQ (covered.front()->getParameterID(), "inGain");

    // An excluded id that matches no parameter changes nothing. The comparison is of pointers in
    // order, so the order must stay the same too.
    adapter.excludedIds.push_back ("noSuchParameter");
    EXPECT_EQ (coveredParameters (adapter), covered);
    adapter.processor = nullptr;
    EXPECT_TRUE (coveredParameters (adapter).empty());
}

TEST_F (ProcessorPresets, SavedValuesComeBackExactly)
{
    std::mt19937 rng (3);
    randomise (rng);
    std::string savedName;
    ASSERT_TRUE (savePreset (adapter, "Round Trip", false, savedName).ok());
    EXPECT_EQ (savedName, "Round Trip");

    // The expected values are read from the file through the store, not remembered from the
    // processor, so the test compares the load with what was really stored.
    Preset stored;
    ASSERT_TRUE (adapter.makeStore().load (fileOf ("Round Trip"), stored).ok());
    ASSERT_EQ (stored.params.size(), 128u);

    // Moves all the randomised values away from the saved ones, since otherwise a load that did
    // nothing would pass.
    randomise (rng);
    // Taken after the second randomising: these three must keep their current values through the
    // load, not return to those at the time of saving.
    const float bypass = param ("bypass").getValue(), gm = param ("gmBypass").getValue(),
                mode = param ("mode").getValue();

    std::string loadedName;
    ASSERT_TRUE (loadPreset (adapter, fileOf ("Round Trip"), loadedName).ok());
    EXPECT_EQ (loadedName, "Round Trip");
    EXPECT_EQ (slot.get(), "Round Trip");
    for (const auto& [id, value] : stored.params)
        EXPECT_EQ (param (id.c_str()).getValue(), value) << id;
    EXPECT_EQ (param ("bypass").getValue(), bypass);
    EXPECT_EQ (param ("gmBypass").getValue(), gm);
    EXPECT_EQ (param ("mode").getValue(), mode);

    // Saving again reads back the very numbers that were loaded.
    ASSERT_TRUE (savePreset (adapter, "Round Trip", true, savedName).ok());
    // Equality of the whole preset also shows that repeated saving and loading does not let the
    // values drift.
    Preset again;
    ASSERT_TRUE (adapter.makeStore().load (fileOf ("Round Trip"), again).ok());
    EXPECT_EQ (again, stored);
}

TEST_F (ProcessorPresets, ValueSearchLandsOnTheStoredValue)
{
    // Skewed ranges do not give every float back through their round trip; often a neighbour
    // does. Whenever one within four steps does, the parameter ends on the stored value.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Out of all values tried, searched counts those the parameter really ends on, naive those
    // that survive a plain round trip, and reachable those that some candidate within four steps
    // gives back.
    int searched = 0, naive = 0, reachable = 0;
    for (const char* id : { "eq3Freq", "c1Attack", "revDecay", "inHpFreq", "eq2Q", "dlyTimeMs" })
    {
        auto& p = param (id);
        // True when setting x would make the parameter report exactly v.
        const auto roundTrips = [&p] (float x, float v) { return p.convertTo0to1 (p.convertFrom0to1 (x)) == v; };
        for (int i = 0; i < 2000; ++i)
        {
            const float v = unit (rng);
            bool canReach = false;
            // Walks outwards from v one float at a time, x upwards and y downwards. With k at 0
            // both are v itself, then up to four neighbours on each side are tried. Stepping
            // towards 1 and 0 keeps the candidates inside the range.
            for (float x = v, y = v, k = 0; k <= 4 && ! canReach;
                 ++k, x = std::nextafter (x, 1.0f), y = std::nextafter (y, 0.0f))
                canReach = roundTrips (x, v) || roundTrips (y, v);
            reachable += canReach ? 1 : 0;
            naive += roundTrips (v, v) ? 1 : 0;

            const float x = exactNormalisedValue (p, v);
            // Floats below 1 are at most half an epsilon apart, so four steps are at most two
            // epsilons and the bound of four leaves room. Where no candidate works, the result
            // must be the plain round trip of v.
            if (canReach)
                EXPECT_LE (std::abs (x - v), 4.0f * std::numeric_limits<float>::epsilon()) << id;
            else
                EXPECT_EQ (x, p.convertTo0to1 (p.convertFrom0to1 (v))) << id;
            p.setValueNotifyingHost (x);
            const bool exact = p.getValue() == v;
            searched += exact ? 1 : 0;
            // Checked in both directions: a reachable value must be hit, and an unreachable one
            // must not appear to be.
            EXPECT_EQ (exact, canReach) << id << " " << v;
        }
    }
    // The gain with this seed is 8864 - 8581 = 283, which clears the margin of 200. Another seed
    // or other ranges may need another margin.
    EXPECT_GT (searched, naive + 200); // 8864 against 8581 of 12000 with this seed
    EXPECT_EQ (searched, reachable);

    // Values off a stepped grid land on it; clamping comes first.
    auto& match = param ("matchAmount");
    // Compared in the parameter's own units, where 100.1 has no exact float, hence the tolerant
    // comparison.
    EXPECT_FLOAT_EQ (match.convertFrom0to1 (exactNormalisedValue (match, 0.6670123f)), 100.1f);
    EXPECT_EQ (exactNormalisedValue (param ("gateOn"), 0.7f), 1.0f);
    EXPECT_EQ (exactNormalisedValue (param ("gateOn"), 0.3f), 0.0f);
    // The value 0.49 goes to 0.5 and not to an end, as this parameter has a step in the middle.
    EXPECT_EQ (exactNormalisedValue (param ("dlySync"), 0.49f), 0.5f);
    EXPECT_EQ (exactNormalisedValue (param ("matchAmount"), 1.7f), 1.0f);
    EXPECT_EQ (exactNormalisedValue (param ("matchAmount"), -0.3f), 0.0f);
}

TEST_F (ProcessorPresets, LoadSetsDefaultsClampsAndCallsBackInOrder)
{
    // Built by hand rather than saved, because a save would not produce out of range values or ids
    // that are not covered.
    Preset p;
    p.product = "Vlk1";
    p.name = "Partial";
    // Expected results: inGain stays 0.75, outGain ends on 1, tuneAmount on 0 and dlyOn snaps from
    // 0.7 to 1. The unknown id is passed over, and bypass and mode are ignored although the file
    // names them.
    p.params = { { "inGain", 0.75f }, { "outGain", 1.7f }, { "tuneAmount", -0.3f }, { "notAParameter", 0.1f },
                 { "bypass", 1.0f },  { "mode", 0.0f },    { "dlyOn", 0.7f } };
    p.extras = { { "profile", "<PROFILE/>" } };
    std::string text;
    ASSERT_TRUE (serialize (p, text).ok());
    writeFile (fileOf ("Partial"), text);

    std::mt19937 rng (5);
    // Without random starting values, parameters absent from the file could already be at their
    // defaults and the check at the end would prove little.
    randomise (rng);
    const float bypass = param ("bypass").getValue(), mode = param ("mode").getValue();

    std::vector<std::string> calls;
    adapter.beginApply = [&] { calls.push_back ("begin"); };
    // Records inGain at the moment of the call. Seeing 0.750000 there proves that the parameters
    // are set before the extras are applied.
    adapter.applyExtras = [&] (const Preset& loaded)
    {
        calls.push_back ("extras " + loaded.extras.at (0).second + " inGain " +
                         std::to_string (param ("inGain").getValue()));
    };
    adapter.endApply = [&] { calls.push_back ("end"); };
    // The file has no revMix, so without this skip the load would reset it to its default.
    adapter.skipParameter = [] (const std::string& id) { return id == "revMix"; };
    const float revMix = param ("revMix").getValue();

    std::string loadedName;
    ASSERT_TRUE (loadPreset (adapter, fileOf ("Partial"), loadedName).ok());
    EXPECT_EQ (calls, (std::vector<std::string> { "begin", "extras <PROFILE/> inGain 0.750000", "end" }));

    EXPECT_EQ (param ("outGain").getValue(), 1.0f);
    EXPECT_EQ (param ("tuneAmount").getValue(), 0.0f);
    EXPECT_EQ (param ("revMix").getValue(), revMix);
    EXPECT_EQ (param ("dlyOn").getValue(), 1.0f);
    EXPECT_EQ (param ("bypass").getValue(), bypass);
    EXPECT_EQ (param ("mode").getValue(), mode);
    // A sample of parameters the file leaves out: a load gives these their defaults instead of
    // keeping the old values.
    for (const char* id : { "eq3Freq", "c1Ratio", "tuneKey", "dlySync", "tuneNote5", "limCeiling" })
        EXPECT_EQ (param (id).getValue(), param (id).getDefaultValue()) << id;
}

TEST_F (ProcessorPresets, AStartedLoadAlwaysEnds)
{
    std::string text;
    // The preset stores no parameters, yet the load still asks about them one by one because it
    // has to set defaults.
    Preset p;
    p.product = "Vlk1";
    p.name = "Thrower";
    ASSERT_TRUE (serialize (p, text).ok());
    writeFile (fileOf ("Thrower"), text);

    int begun = 0, extras = 0, ended = 0, asked = 0;
    adapter.beginApply = [&] { ++begun; };
    adapter.applyExtras = [&] (const Preset&) { ++extras; };
    adapter.endApply = [&] { ++ended; };
    adapter.skipParameter = [&] (const std::string&) -> bool
    {
        // Throws on the fifth question, when the load has begun and some parameters have already
        // been handled.
        if (++asked == 5)
            throw std::runtime_error ("host refused");
        return false;
    };

    std::string loadedName = "unchanged";
    // The error is reported by code, not by an exception, and the extras and the end callback
    // still run once each.
    const auto r = loadPreset (adapter, fileOf ("Thrower"), loadedName);
    EXPECT_EQ (r.code, 4);
    EXPECT_EQ (begun, 1);
    EXPECT_EQ (extras, 1);
    EXPECT_EQ (ended, 1);
    EXPECT_EQ (loadedName, "unchanged");

    // A throwing applyExtras still lets endApply run.
    adapter.skipParameter = nullptr;
    adapter.applyExtras = [&] (const Preset&) { throw std::runtime_error ("bad extra"); };
    // Only the counts matter here: both rise from 1 to 2, so begin and end stay paired.
    loadPreset (adapter, fileOf ("Thrower"), loadedName);
    EXPECT_EQ (begun, 2);
    EXPECT_EQ (ended, 2);
}

TEST_F (ProcessorPresets, NothingIsAppliedUnlessTheFileReadsCleanlyOnTheMessageThread)
{
    std::string savedName;
    ASSERT_TRUE (savePreset (adapter, "Good", false, savedName).ok());
    // This text stops before the end line, so it has no checksum to match.
    writeFile (fileOf ("Damaged"), "OSTREL-PRESET 1\nproduct Vlk1\nname Damaged\nparams 0\n");

    int begun = 0;
    adapter.beginApply = [&] { ++begun; };
    std::string loadedName;

    EXPECT_EQ (loadPreset (adapter, fileOf ("Damaged"), loadedName).code, 8);
    EXPECT_EQ (loadPreset (adapter, fileOf ("Missing"), loadedName).code, 6);

    Result fromWorker;
    // The file is good, so the thread is the only reason to refuse. Joining at once makes the
    // results readable here without a lock.
    std::thread ([&] { fromWorker = loadPreset (adapter, fileOf ("Good"), loadedName); }).join();
    EXPECT_EQ (fromWorker.code, 13);
    EXPECT_EQ (fromWorker.message, message::wrongThread);

    // None of the three failures got as far as beginApply. The empty slot also shows that the
    // earlier save did not put its name there.
    EXPECT_EQ (begun, 0);
    EXPECT_EQ (slot.get(), "");
}

TEST_F (ProcessorPresets, SaveTakesTheProductsExtras)
{
    adapter.captureExtras = [] (Preset& p)
    {
        p.extras.emplace_back ("profile", "<PROFILE version=\"2\"/>");
        p.extras.emplace_back ("fitTone", "Body +2 dB");
    };
    std::string savedName;
    // Spaces around the name are trimmed, both in the returned name and in the file name used
    // below.
    ASSERT_TRUE (savePreset (adapter, "  With Extras ", false, savedName).ok());
    EXPECT_EQ (savedName, "With Extras");

    Preset stored;
    ASSERT_TRUE (adapter.makeStore().load (fileOf ("With Extras"), stored).ok());
    EXPECT_EQ (stored.extras.size(), 2u);
    EXPECT_EQ (stored.extras[1].second, "Body +2 dB");

    // The callback can change the whole preset, so what it leaves is checked afterwards: a foreign
    // product gives 9, and a key with a space gives 7.
    adapter.captureExtras = [] (Preset& p) { p.product = "Othr"; };
    EXPECT_EQ (savePreset (adapter, "Other", false, savedName).code, 9);
    adapter.captureExtras = [] (Preset& p) { p.extras.emplace_back ("bad key", ""); };
    EXPECT_EQ (savePreset (adapter, "Bad", false, savedName).code, 7);
    // A refused save must leave no file behind.
    EXPECT_FALSE (fs::exists (fileOf ("Other")) || fs::exists (fileOf ("Bad")));
}
