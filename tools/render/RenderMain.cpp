// The headless host: reads a file, runs it through the plug-in in host-sized blocks and
// writes the result, aligned for the reported latency and with the tail appended.
#include "RenderOptions.h"
#include "plugin/LoudnessMeter.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

using vlk::render::RenderError;
using vlk::render::RenderOptions;

namespace
{
juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        throw RenderError ("no such file: " + file.getFullPathName().toStdString());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw RenderError ("not a readable audio file: " + file.getFullPathName().toStdString());
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ("expected a mono or stereo file, got " + std::to_string (reader->numChannels) + " channels");
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw RenderError ("file too long");

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw RenderError ("could not read " + file.getFullPathName().toStdString());
    sampleRate = reader->sampleRate;
    return audio;
}

float plainValueFor (juce::RangedAudioParameter& param, const juce::String& id, const juce::String& text)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
    {
        const int byName = choice->choices.indexOf (text, true);
        if (byName >= 0)
            return (float) byName;
    }

    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.-+eE"))
        throw RenderError ("bad value \"" + text.toStdString() + "\" for " + id.toStdString());
    const float value = trimmed.getFloatValue();
    const auto& range = param.getNormalisableRange();
    if (! std::isfinite (value) || value < range.start || value > range.end)
        throw RenderError ("value " + text.toStdString() + " for " + id.toStdString() + " is outside "
                           + juce::String (range.start).toStdString() + " .. " + juce::String (range.end).toStdString());
    return value;
}

void applySettings (VelkorAudioProcessor& processor, const RenderOptions& options)
{
    for (const auto& [id, text] : options.settings)
    {
        auto* param = processor.apvts.getParameter (id);
        if (param == nullptr)
            throw RenderError ("unknown parameter id: " + id.toStdString());
        const float plain = plainValueFor (*param, id, text);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
}

void writeOutput (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        throw RenderError ("unknown output format: " + file.getFileName().toStdString());

    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        throw RenderError ("cannot write " + file.getFullPathName().toStdString());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        throw RenderError ("cannot write this format at " + std::to_string ((int) sampleRate) + " Hz");
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw RenderError ("write failed: " + file.getFullPathName().toStdString());
}

int run (const RenderOptions& options)
{
    double sampleRate = 0.0;
    const auto input = readInput (options.input, sampleRate);

    VelkorAudioProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono()
                                                                      : juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);
    applySettings (processor, options);

    const int maxBlock = *std::max_element (options.blockSizes.begin(), options.blockSizes.end());
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);
    processor.handleAsyncUpdate();

    const int latency = processor.getLatencySamples();
    const int tail = (int) std::ceil (std::min (processor.getTailLengthSeconds(), 5.0) * sampleRate);
    const int total = input.getNumSamples() + latency + tail;

    juce::AudioBuffer<float> rendered (2, total);
    rendered.clear();
    for (int c = 0; c < 2; ++c)
        rendered.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, input.getNumSamples());

    juce::AudioBuffer<float> block (2, maxBlock);
    juce::MidiBuffer midi;
    size_t nextSize = 0;
    for (int pos = 0; pos < total;)
    {
        const int n = std::min (options.blockSizes[nextSize++ % options.blockSizes.size()], total - pos);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, rendered, c, pos, n);
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            rendered.copyFrom (c, pos, block, c, 0, n);
        pos += n;
    }

    juce::AudioBuffer<float> aligned (2, total - latency);
    for (int c = 0; c < 2; ++c)
        aligned.copyFrom (c, 0, rendered, c, latency, total - latency);
    writeOutput (options.output, aligned, sampleRate);

    const auto lufs = [sampleRate] (const juce::AudioBuffer<float>& b) {
        return vlk::integratedLoudness (b.getArrayOfReadPointers(), b.getNumChannels(), b.getNumSamples(), sampleRate);
    };
    // The input measured as the plug-in hears it: a mono file feeds both channels.
    juce::AudioBuffer<float> heard (2, input.getNumSamples());
    for (int c = 0; c < 2; ++c)
        heard.copyFrom (c, 0, input, std::min (c, input.getNumChannels() - 1), 0, input.getNumSamples());

    std::cout << "latency: " << latency << " samples\n"
              << "input loudness: " << juce::String (lufs (heard), 1) << " LUFS\n"
              << "output loudness: " << juce::String (lufs (aligned), 1) << " LUFS\n"
              << "wrote " << options.output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (juce::String::fromUTF8 (argv[i]));
        return run (RenderOptions::parse (args));
    }
    catch (const RenderError& e)
    {
        std::cerr << "render: " << e.what() << "\n";
        return 1;
    }
}
