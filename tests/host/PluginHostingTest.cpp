// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a host would.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <set>

namespace
{
class PluginHosting : public ::testing::TestWithParam<const char*>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        const juce::String kind = GetParam();
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String identifier;
        if (kind == "VST3")
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            identifier = VLK_VST3_BUNDLE;
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            const juce::File bundle (VLK_LV2_BUNDLE);
            // JUCE's LV2 host ignores LV2_PATH: search the bundle's folder itself.
            const auto found = format->searchPathsForPlugins (
                juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
            if (found.isEmpty())
                return nullptr;
            identifier = found[0];
        }

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, identifier);
        if (types.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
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

INSTANTIATE_TEST_SUITE_P (Formats, PluginHosting, ::testing::Values ("VST3", "LV2"));
