#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vlk::render
{
// OUT, written as the render goes: 24-bit, in the format its extension names, into a temporary
// file beside it that is renamed over OUT once complete, so a failed or cut-short write leaves
// the old file as it was. Message thread only.
class OutputFile
{
public:
    // Refuses as a RenderError, before anything is rendered: an OUT that is no regular file (a
    // folder, a FIFO, a device; none is replaced), an extension no format writes, and a place
    // where no file can be written.
    OutputFile (const juce::File& file, double sampleRate, int numChannels);

    // Samples [start, start + n) of every channel of `audio`.
    void write (const juce::AudioBuffer<float>& audio, int start, int n);
    // Completes the file on the disk and moves it over OUT.
    void commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
    juce::FileOutputStream* stream = nullptr; // the writer's
    std::unique_ptr<juce::AudioFormatWriter> writer;

    std::string failure (const char* what) const;
};
} // namespace vlk::render
