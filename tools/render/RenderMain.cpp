// The headless host: reads a file, lets the user act on the plug-in as in a host (parameters,
// factory presets, LEARN, a reference to match, saved states), runs the file through it in
// host-sized blocks and writes the result, aligned for the reported latency, tail appended.
#include "EditorWindow.h"
#include "HostSession.h"
#include "RenderOptions.h"
#include "engine/SupportedRates.h"
#include "platform/RegularFileStream.h"
#include "plugin/FactoryPresets.h"
#include "plugin/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>

using vlk::render::RenderError;
using vlk::render::RenderOptions;

namespace
{
std::string hzText (double rate)
{
    std::ostringstream text;
    text << std::setprecision (10) << rate;
    return text.str();
}

juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    const auto name = file.getFullPathName().toStdString();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto [reader, watched, missing, refusal] = vlk::platform::OpenedAudioFile::open (formats, file);
    if (missing)
        throw RenderError ("no such file: " + name);
    if (refusal.isNotEmpty())
        throw RenderError ("input " + name + " " + refusal.toStdString());
    if (reader == nullptr)
        throw RenderError ("not a readable audio file: " + name);
    if (! vlk::engine::isSupportedRate (reader->sampleRate))
        throw RenderError ("unsupported sample rate: " + hzText (reader->sampleRate) +
                           " Hz (supported: " + hzText (vlk::engine::kMinSampleRate) + " to " +
                           hzText (vlk::engine::kMaxSampleRate) + " Hz)");
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        // The WAV and AIFF readers take the header's 16-bit channel count as signed, so that
        // 65535 arrives as 4294967295: say what the header holds.
        throw RenderError ("expected a mono or stereo file, got " + std::to_string (reader->numChannels & 0xffffu) +
                           " channels");
    }

    // A header may claim more than the file holds. Samples read straight from the file take at
    // least a byte a frame, so the file's size bounds what is worth making room for.
    const juce::int64 claimed = reader->lengthInSamples;
    const juce::int64 frames = watched != nullptr ? std::min (claimed, watched->getTotalLength()) : claimed;
    if (frames > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw RenderError ("file too long");

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) frames);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw RenderError ("could not read " + name);
    if (watched != nullptr && watched->cutShort())
    {
        // Read to the file's real end, as the common audio tools do: the reader asked for whole
        // frames, and everything it did not get is silence of its own making.
        const auto bytesPerFrame = watched->bytesAsked() / std::max<juce::int64> (frames, 1);
        const auto held = (int) (watched->bytesDelivered() / std::max<juce::int64> (bytesPerFrame, 1));
        audio.setSize (audio.getNumChannels(), held, true, true, true);
        std::cerr << "render: warning: " << name << " holds " << held << " of the " << claimed
                  << " frames its header claims; read to the file's end\n";
    }
    sampleRate = reader->sampleRate;
    return audio;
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

// Name, category and tagline in columns, each as wide as its longest entry and two spaces.
void listPresets()
{
    const auto& rows = vlk::presets::all();
    int nameWidth = 0, categoryWidth = 0;
    for (const auto& row : rows)
    {
        nameWidth = std::max (nameWidth, juce::String::fromUTF8 (row.name).length() + 2);
        categoryWidth = std::max (categoryWidth, juce::String::fromUTF8 (row.category).length() + 2);
    }
    for (const auto& row : rows)
        std::cout << juce::String::fromUTF8 (row.name).paddedRight (' ', nameWidth)
                  << juce::String::fromUTF8 (row.category).paddedRight (' ', categoryWidth) << row.tagline << "\n";
}

int run (const RenderOptions& options)
{
    if (options.help)
    {
        std::cout << RenderOptions::usage() << "\n";
        return 0;
    }
    if (options.listPresets)
    {
        listPresets();
        return 0;
    }

    if (options.snapshot && ! vlk::render::EditorWindow::displayAvailable())
        throw RenderError ("--snapshot needs an X display, and none opens at DISPLAY=\"" +
                           juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).toStdString() + "\"");

    double sampleRate = 0.0;
    const auto input = readInput (options.input, sampleRate);

    vlk::render::HostSession host (input, sampleRate, options.blockSizes, options.timeoutSeconds, std::cout);
    for (const auto& action : options.actions)
        host.apply (action);

    const auto output = host.render();
    writeOutput (options.output, output, sampleRate);

    const auto lufs = [sampleRate] (const juce::AudioBuffer<float>& b)
    { return vlk::integratedLoudness (b.getArrayOfReadPointers(), b.getNumChannels(), b.getNumSamples(), sampleRate); };
    std::cout << "latency: " << host.latencySamples() << " samples\n"
              << "input loudness: " << juce::String (lufs (host.heardInput()), 1) << " LUFS\n"
              << "output loudness: " << juce::String (lufs (output), 1) << " LUFS\n"
              << "wrote " << options.output.getFullPathName() << "\n";

    if (options.snapshot)
        host.snapshot (*options.snapshot);
    return 0;
}

// Memory that runs out on any of the tool's threads, where no handler of ours stands, ends the
// run as one line too; anything else that escapes stays the crash it is.
[[noreturn]] void endUncaught()
{
    if (const auto uncaught = std::current_exception())
    {
        try
        {
            std::rethrow_exception (uncaught);
        }
        catch (const std::bad_alloc&)
        {
            std::fflush (stdout);
            std::fputs ("render: out of memory\n", stderr);
            std::_Exit (1);
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "render: uncaught exception: %s\n", e.what());
        }
        catch (...)
        {
        }
    }
    std::abort();
}
} // namespace

int main (int argc, char* argv[])
{
    std::set_terminate (endUncaught);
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
        std::cout.flush();
        std::cerr << "render: " << e.what() << "\n";
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        std::cout.flush();
        std::cerr << "render: out of memory\n";
        return 1;
    }
}
