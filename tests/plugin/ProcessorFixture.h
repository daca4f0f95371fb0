#pragma once

#include "plugin/PluginProcessor.h"
#include "support/AudioFiles.h"
#include "support/BlockRunner.h"
#include "support/EveryStageOn.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

namespace vlk::test
{
// Sets a parameter in plain units, as a host or the panel would.
inline void setParam (juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    auto& vlk = static_cast<VelkorAudioProcessor&> (processor);
    auto* p = vlk.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// Prepares the processor for a rate and block size with a mono or stereo input.
inline void prepare (VelkorAudioProcessor& p, double rate, int block, int inputs = 2)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = inputs == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// Restores the processor's own state without its DSP revision, as a project saved before
// revisions were stored: the legacy laws (revision 1) run.
inline void restoreLegacyRevision (VelkorAudioProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->removeAttribute ("dspRevision");
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    p.setStateInformation (state.getData(), (int) state.getSize());
}

// Every stage and every optional part of one switched on (support/EveryStageOn.h).
inline void switchEveryStageOn (VelkorAudioProcessor& p)
{
    for (const auto& s : kEveryStageOn)
        setParam (p, s.id, s.plain);
}

// Every stage switch that can be off: with all of them off the chain only delays by its
// latency.
inline const char* const kStageSwitches[] { "inHpOn", "breathOn", "tuneOn", "dhOn",  "deOn",    "c1On",
                                            "c2On",   "satOn",    "airOn",  "revOn", "riderOn", "limOn" };

inline void switchStagesOff (VelkorAudioProcessor& p)
{
    for (auto* id : kStageSwitches)
        setParam (p, id, 0.0f);
}

// The reported latency for a rate, mode, gate and tune path.
struct LatencyCase
{
    double rate;
    float mode, gateOn, tunePath;
    int latency;
};
inline constexpr LatencyCase kLatencyCases[] {
    { 48000, 0, 1, 1, 4 },    { 48000, 1, 0, 0, 4 },  { 48000, 1, 1, 0, 244 }, { 48000, 1, 0, 1, 600 },
    { 48000, 1, 1, 1, 840 },  { 44100, 0, 1, 1, 4 },  { 44100, 1, 1, 0, 225 }, { 44100, 1, 0, 1, 552 },
    { 44100, 1, 1, 1, 773 },  { 96000, 0, 1, 1, 4 },  { 96000, 1, 0, 0, 4 },   { 96000, 1, 0, 1, 1200 },
    { 96000, 1, 1, 1, 1680 }, { 192000, 0, 1, 1, 4 },
};

inline void applyLatencyCase (VelkorAudioProcessor& p, const LatencyCase& c)
{
    setParam (p, "mode", c.mode);
    setParam (p, "gateOn", c.gateOn);
    setParam (p, "tunePath", c.tunePath);
}

inline std::ostream& operator<< (std::ostream& out, const LatencyCase& c)
{
    return out << c.rate << " Hz, mode " << c.mode << ", gate " << c.gateOn << ", path " << c.tunePath << ", latency "
               << c.latency;
}

using Stereo = std::array<Signal, 2>;

// Runs a stereo input through the processor as a host does, in blocks whose sizes are cycled
// from `blocks` (see runInBlocks for beforeBlock and afterBlock); gives the output.
inline Stereo render (VelkorAudioProcessor& p, Stereo audio, const std::vector<int>& blocks,
                      const std::function<void (int)>& beforeBlock = {},
                      const std::function<void (int)>& afterBlock = {})
{
    juce::MidiBuffer midi;
    runInBlocks (
        { &audio[0], &audio[1] }, blocks,
        [&] (float* const* ch, int n)
        {
            juce::AudioBuffer<float> buffer (ch, 2, n);
            p.processBlock (buffer, midi);
        },
        beforeBlock, afterBlock);
    return audio;
}

// Every parameter's normalised value, in parameter order.
inline std::vector<float> normalisedValues (const VelkorAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Whether two profiles hold the same values.
inline bool sameProfile (const vlk::analysis::Profile& a, const vlk::analysis::Profile& b)
{
    return a.toValueTree().isEquivalentTo (b.toValueTree());
}

// Writes a mono 24-bit WAV file; false when it cannot.
inline bool writeWav (const juce::File& file, const Signal& audio, double rate)
{
    juce::WavAudioFormat wav;
    return writeAudioFile (file, wav, bufferOf (audio), rate).getSize() > 0;
}

// Runs the message loop until the processor has answered reference request `id`, at most
// `timeoutMs`; true when it did. Needs a message manager on this thread.
inline bool awaitReference (const VelkorAudioProcessor& p, int id, int timeoutMs = 60000)
{
    return pumpUntil ([&] { return p.answeredReferenceId() == id; }, timeoutMs);
}

// A processor with a message thread, as the fit runs in a host: parameter values in plain
// units, and generated reference files handed to its analysis thread.
struct MatchingRig
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    juce::TemporaryFile file { ".wav" };
    VelkorAudioProcessor p;

    float value (const juce::String& id) const { return p.apvts.getRawParameterValue (id)->load(); }

    // Every parameter's plain value by id.
    std::map<juce::String, float> values() const
    {
        std::map<juce::String, float> all;
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                all[ranged->getParameterID()] = value (ranged->getParameterID());
        return all;
    }

    // Writes `audio` as the reference file and requests it; the request id, or 0 when the
    // file cannot be written.
    int requestReference (const Signal& audio, double rate = 48000.0)
    {
        return writeWav (file.getFile(), audio, rate) ? p.requestReference (file.getFile(), false) : 0;
    }
};
} // namespace vlk::test
