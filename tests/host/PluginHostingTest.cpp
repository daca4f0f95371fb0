// Loads the bundles this build made through JUCE's own plug-in hosting, as a host would.
//
// An LV2 host finds plug-ins by URI in every folder it searches, and when two bundles carry one
// URI it keeps the first: a copy of ours in ~/.lv2 (scripts/demo.sh installs one) would shadow
// the build's bundle. So CTest runs these tests with a private HOME (tests/CMakeLists.txt), which
// keeps the user's ~/.lv2 and ~/.vst3 out of view; the system folders may hold anything else,
// since the plug-in is chosen by our URI; and every test checks that the binary the process
// loaded is the one in the build tree, and reports its path.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

#include <link.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

namespace
{
// The shared objects this process has loaded, by the path they were opened with.
std::vector<std::filesystem::path> loadedObjects()
{
    std::vector<std::filesystem::path> paths;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* out)
        {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0)
                static_cast<std::vector<std::filesystem::path>*> (out)->emplace_back (info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

// The plug-in bundles of the given kind (".lv2", ".vst3") whose binary this process has loaded.
std::vector<std::filesystem::path> loadedBundles (const char* kind)
{
    std::vector<std::filesystem::path> bundles;
    for (const auto& object : loadedObjects())
        for (auto folder = object.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
            if (folder.extension() == kind)
            {
                if (folder.stem() == "Velkor Rivud Dezer")
                    bundles.push_back (std::filesystem::weakly_canonical (folder));
                break;
            }
    return bundles;
}

class PluginHosting : public ::testing::TestWithParam<const char*>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    bool isVst3() const { return juce::String (GetParam()) == "VST3"; }
    std::filesystem::path bundle() const { return isVst3() ? VLK_VST3_BUNDLE : VLK_LV2_BUNDLE; }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String identifier;
        if (isVst3())
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            identifier = VLK_VST3_BUNDLE;
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            // JUCE's LV2 host ignores LV2_PATH: search the build's LV2 folder itself, then take
            // our plug-in by its URI out of everything the host now knows.
            const auto found = format->searchPathsForPlugins (
                juce::FileSearchPath (juce::File (VLK_LV2_BUNDLE).getParentDirectory().getFullPathName()), false,
                false);
            if (! found.contains (VLK_LV2_URI))
            {
                ADD_FAILURE() << "no LV2 plug-in with the URI " << VLK_LV2_URI;
                return nullptr;
            }
            identifier = VLK_LV2_URI;
        }

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, identifier);
        if (types.isEmpty())
        {
            ADD_FAILURE() << "no plug-in in " << identifier;
            return nullptr;
        }
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], rate, block, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return nullptr;
        }

        const auto loaded = loadedBundles (isVst3() ? ".vst3" : ".lv2");
        if (loaded.size() != 1 || loaded.front() != std::filesystem::weakly_canonical (bundle()))
        {
            ADD_FAILURE() << GetParam() << ": the process did not load exactly the build's bundle " << bundle()
                          << " but " << ::testing::PrintToString (loaded)
                          << ". Is a copy with the same URI installed in a folder the host searches, and does "
                             "this run have a private HOME?";
            return nullptr;
        }
        RecordProperty ("loadedBundle", loaded.front().string());
        std::printf ("%s plug-in loaded from %s\n", GetParam(), loaded.front().c_str());
        return instance;
    }
};
} // namespace

TEST_P (PluginHosting, ExposesEveryParameterWithItsNameAndDefault)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Velkor Rivud Dezer");

    VelkorAudioProcessor reference;
    const auto& expected = reference.getParameters();
    const auto& hosted = plugin->getParameters();

    if (juce::String (GetParam()) == "VST3")
    {
        // VST3 keeps the processor's order.
        ASSERT_EQ (hosted.size(), expected.size());
        for (int i = 0; i < hosted.size(); ++i)
        {
            EXPECT_EQ (hosted[i]->getName (100), expected[i]->getName (100)) << i;
            EXPECT_NEAR (hosted[i]->getDefaultValue(), expected[i]->getDefaultValue(), 1e-6f) << i;
        }
        return;
    }

    // LV2 has no parameter order and no skew: the host sorts by URI, normalises linearly and
    // adds the lv2:enabled port as a bypass of its own.
    ASSERT_EQ (hosted.size(), expected.size() + 1);
    std::multiset<std::pair<juce::String, int>> want, got;
    for (auto* p : expected)
    {
        const auto& range = static_cast<juce::RangedAudioParameter*> (p)->getNormalisableRange();
        const float linear = (range.convertFrom0to1 (p->getDefaultValue()) - range.start) / (range.end - range.start);
        want.insert ({ p->getName (100), juce::roundToInt (linear * 1e5f) });
    }
    want.insert ({ "Bypass", 0 });
    for (auto* p : hosted)
        got.insert ({ p->getName (100), juce::roundToInt (p->getDefaultValue() * 1e5f) });
    EXPECT_EQ (got, want);
}

TEST_P (PluginHosting, ProcessesStereoAndReportsItsLatency)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i,
                                  0.3f * std::sin (2.0f * 3.14159265f * 220.0f * (float) (block * 512 + i) / 48000.0f));
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
                energy += buffer.getSample (c, i) * buffer.getSample (c, i);
            }
    }
    EXPECT_GT (energy, 100.0);

    // VST3 reports a latency change through the message thread, LV2 through a port after a run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (plugin->getLatencySamples(), 600);
    plugin->releaseResources();
}

TEST_P (PluginHosting, OffersItsWindow)
{
    // The plug-in's entry point hands the processor the window's factory; a processor made
    // without it would load and play but show the host no editor.
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->hasEditor());
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHosting, ::testing::Values ("VST3", "LV2"));

// The author's mail in the LV2 description is a mailto: address: a bare one would be read as a
// reference relative to the bundle, a file in it.
TEST (Lv2Description, TheAuthorsMailIsAMailtoAddress)
{
    auto rest = juce::File (VLK_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (rest.contains ("foaf:mbox")) << "the description names its author's mail";
    while (rest.contains ("foaf:mbox"))
    {
        rest = rest.fromFirstOccurrenceOf ("foaf:mbox", false, false);
        EXPECT_EQ (rest.upToFirstOccurrenceOf (";", false, false).trim(), "<mailto:support@ostrel-audio.example>");
    }
}
