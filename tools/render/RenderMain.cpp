// The headless host: reads a file, lets the user act on the plug-in as in a host (parameters,
// factory presets, LEARN, a reference to match, saved states), runs the file through it in
// host-sized blocks and writes the result, aligned for the reported latency, tail appended.
#include "EditorWindow.h"
#include "HostSession.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "RenderOptions.h"
#include "ReplacementFile.h"
#include "plugin/FactoryPresets.h"
#include "plugin/LoudnessMeter.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

using vlk::render::RenderError;
using vlk::render::RenderOptions;

namespace
{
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

    vlk::render::InputFile input (options.input, std::cerr);
    vlk::render::OutputFile output (options.output, input.sampleRate(), 2);
    vlk::render::HostSession host (input, options.blockSizes, options.timeoutSeconds, std::cout);
    for (const auto& action : options.actions)
        host.apply (action);

    vlk::IntegratedLoudness heardLoudness (input.sampleRate(), 2), outputLoudness (input.sampleRate(), 2);
    const auto measure = [] (vlk::IntegratedLoudness& meter, const juce::AudioBuffer<float>& audio, int start, int n)
    {
        const float* channels[2] { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };
        meter.add (channels, n);
    };
    host.render ([&] (const auto& audio, int start, int n) { measure (heardLoudness, audio, start, n); },
                 [&] (const auto& audio, int start, int n)
                 {
                     output.write (audio, start, n);
                     measure (outputLoudness, audio, start, n);
                 });
    output.commit();

    std::cout << "latency: " << host.latencySamples() << " samples\n"
              << "input loudness: " << juce::String (heardLoudness.lufs(), 1) << " LUFS\n"
              << "output loudness: " << juce::String (outputLoudness.lufs(), 1) << " LUFS\n";
    if (output.clippedSamples() > 0)
        std::cout << "clipped: " << output.clippedSamples() << " of " << output.writtenSamples()
                  << " samples at full scale\n";
    std::cout << "wrote " << options.output.path() << "\n";

    if (options.snapshot)
        host.snapshot (*options.snapshot);
    return 0;
}

// Memory that runs out on any of the tool's threads, where no handler of ours stands, ends the
// run as one line too; anything else that escapes stays the crash it is. Either way OUT's
// temporary goes first, as on a signal, and the old OUT stays.
[[noreturn]] void endUncaught()
{
    vlk::render::ReplacementFile::removeBeforeExit();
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
    // A write past the file size limit fails with its error, answered like any failed write,
    // rather than killing the tool with a half-written file left beside OUT.
    std::signal (SIGXFSZ, SIG_IGN);
    juce::ScopedJuceInitialiser_GUI juce;
    // Ctrl-C, a kill or a closed terminal removes OUT's temporary and leaves the old OUT.
    vlk::render::ReplacementFile::removeWhenSignalled();
    try
    {
        // Byte for byte: a name that is not UTF-8 (Latin-1, say) is the name of the file to
        // read or write, and the framework's UTF-8 reader would change it.
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (vlk::render::UserPath::bytesAsString (argv[i], std::strlen (argv[i])));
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
