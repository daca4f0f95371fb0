// Writes the demo vocal (vlk::demo::demoVocal at 48 kHz) as a 24-bit WAV file.
#include "DemoVocal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main (int argc, char* argv[])
{
    constexpr const char* usage = "usage: demo-vocal OUT.wav\n"
                                  "Writes the demo vocal, a sung phrase at 48 kHz, as a 24-bit mono WAV file.\n";
    const juce::String arg = argc == 2 ? juce::String::fromUTF8 (argv[1]) : juce::String();
    if (arg == "--help" || arg == "-h")
    {
        std::cout << usage;
        return 0;
    }
    // An option is never taken for a file name: "./-x.wav" names such a file.
    if (argc != 2 || arg.startsWith ("-"))
    {
        std::cerr << usage;
        return 1;
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    if (file.isDirectory())
    {
        // Making room would remove it when empty, as a file in the way is removed.
        std::cerr << "demo-vocal: " << file.getFullPathName() << " is a directory\n";
        return 1;
    }
    constexpr double rate = 48000.0;
    const auto samples = vlk::demo::demoVocal (rate);
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 1, 24, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        std::cerr << "demo-vocal: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
