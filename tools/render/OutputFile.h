#pragma once

#include "ReplacementFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vlk::render
{
// OUT, written as the render goes: 24-bit (Ogg Vorbis at its "192 kbps" quality), in the format
// its extension names, into a temporary file beside it that is renamed over OUT once complete
// (ReplacementFile), so a failed or cut-short write leaves the old file as it was. The temporary
// is made at the first write, so that it stands during the render only (the signal handlers know
// of one temporary, and a state saved before the render has one of its own). Counts the samples
// the 24-bit writer saturates. Message thread only.
class OutputFile
{
public:
    // Refuses as a RenderError, before anything is rendered: a path the system finds no place
    // for a file in (no such folder, a path that names a folder), an OUT that is no regular
    // file (a folder, a FIFO, a device; none is replaced), a format the tool does not write
    // (saying which it writes; the format goes by the extension's bytes), an OUT the user may
    // not write or replace and a place where no file can be written (ReplacementFile::refuse).
    // Creates nothing.
    OutputFile (const UserPath& file, double sampleRate, int numChannels);

    // Samples [start, start + n) of every channel of `audio`.
    void write (const juce::AudioBuffer<float>& audio, int start, int n);
    // Completes the file on the disk, checks that all of it got there and moves it over OUT.
    void commit();

    // Samples beyond full scale, which the writer clips, and all samples written (every
    // channel's counted).
    juce::int64 clippedSamples() const noexcept { return clipped; }
    juce::int64 writtenSamples() const noexcept { return written; }

private:
    UserPath path;
    double rate;
    int channels;
    juce::AudioFormatManager formats;
    juce::AudioFormat* format = nullptr; // the manager's
    std::unique_ptr<ReplacementFile> out;
    std::unique_ptr<juce::AudioFormatWriter> writer; // writes into `out`, so is destroyed before it
    juce::int64 clipped = 0, written = 0;

    // Makes the temporary and the format's writer into it, once.
    void open();
};
} // namespace vlk::render
