// Writes the demo vocal (vlk::demo::demoVocal at 48 kHz) as a 24-bit WAV file.
#include "DemoVocal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: demo-vocal OUT.wav\n";
        return 1;
    }
    constexpr double rate = 48000.0;
    const auto samples = vlk::demo::demoVocal (rate);
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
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
