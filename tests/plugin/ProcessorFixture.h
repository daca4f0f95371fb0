#pragma once

#include "plugin/PluginProcessor.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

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

// Writes a mono 24-bit WAV file; false when it cannot.
inline bool writeWav (const juce::File& file, const Signal& audio, double rate)
{
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, (int) audio.size());
    buffer.copyFrom (0, 0, audio.data(), (int) audio.size());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 1, 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Runs the message loop until the processor has answered reference request `id`, at most
// `timeoutMs`; true when it did. Needs a message manager on this thread.
inline bool awaitReference (const VelkorAudioProcessor& p, int id, int timeoutMs = 60000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (p.answeredReferenceId() != id && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return p.answeredReferenceId() == id;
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
