#pragma once

#include "UserPath.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <ostream>

namespace vlk::render
{
// IN, open for the whole run and read in pieces, so that a take of any length costs the same
// memory: the render, LEARN and the snapshot each read it again from the file. A mono file
// feeds both channels. Message thread only.
class InputFile
{
public:
    // Opens `file` through the one opener of audio files, and refuses as a RenderError what the
    // plug-in cannot play: no such file (or no folder for it), another user's symlink in a
    // sticky folder (UserPath::destination), no regular file, no audio, a header that would be
    // read wrong, a rate outside the chain's, more than two channels. A file that holds fewer or
    // more frames than its header claims is read to its real end, with one warning line on
    // `warnings`.
    InputFile (const UserPath& file, std::ostream& warnings);

    double sampleRate() const noexcept { return reader->sampleRate; }
    int numChannels() const noexcept { return (int) reader->numChannels; }
    // The frames the file holds.
    juce::int64 length() const noexcept { return frames; }

    // Frames [start, start + n) into both channels of `dest`, from `destStart` on; silence
    // past the end. A RenderError when the file no longer holds the frames it held when opened.
    void read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 start, int n);

private:
    static constexpr int kPieceFrames = 65536; // read ahead at once: 512 KB of stereo

    std::string name;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> piece;
    juce::int64 pieceStart = 0;
    int pieceFrames = 0;

    // Reads `n` frames from `start` into `piece`.
    void fill (juce::int64 start, int n);
};
} // namespace vlk::render
