#pragma once

#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

// Audio files written for the tests that read them back.
namespace vlk::test
{
// The buffer of one or two equally long channels.
juce::AudioBuffer<float> bufferOf (const Signal& left, const Signal* right = nullptr);

// Writes the buffer with the format's writer, at its quality option `quality`; the file is replaced.
juce::File writeAudioFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                           double rate, int bits = 24, int quality = 0);

// A 16-bit PCM WAV file written byte by byte, so that any channel count and rate can be
// stored: `frames` frames of a ramp.
juce::File writePcmWav (const juce::File& file, int channels, juce::uint32 rate, int frames);

// The command-line encoder the tests make compressed files with (the setup script installs it).
inline const juce::String kFfmpeg = "/usr/bin/ffmpeg";

// `source` encoded by kFfmpeg with `options` ("-c:a", "libmp3lame") into `out`, which is
// replaced; empty where it succeeded, else what the encoder said.
juce::String encodeWithFfmpeg (const juce::File& source, const juce::StringArray& options, const juce::File& out);

// What kFfmpeg decodes the whole file to, as 32-bit floats of `channels` channels: a straight
// decode by another program, for the readers' samples to be held against. Leaves the raw
// samples beside the file (NAME.f32).
juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, int channels);

// Where the audio packets of a compressed file lie, byte offset and size, as FFmpeg's prober
// (installed beside kFfmpeg) finds them: for a test to damage chosen packets.
struct PacketBytes
{
    juce::int64 offset, size;
};
std::vector<PacketBytes> audioPacketsOf (const juce::File& file);

// `audio` at `rate` brought to `toRate` and `toChannels` by kFfmpeg's resampler with its defaults,
// flushed at the end: a conversion by another program, for a reader's to be held against. Works
// in raw samples beside `scratch` (NAME.in.f32, NAME.out.f32).
juce::AudioBuffer<float> resampleWithFfmpeg (const juce::AudioBuffer<float>& audio, int rate, int toRate,
                                             int toChannels, const juce::File& scratch);

// A folder of its own for a test's files, removed with everything in it.
struct TempFolder
{
    TempFolder() { path.createDirectory(); }
    ~TempFolder() { path.deleteRecursively(); }

    juce::TemporaryFile name;
    const juce::File path = name.getFile();
};

// Everything a reader reads, in a buffer of its channels and length.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader);

// Whether two buffers hold the same channels of the same samples, bit for bit.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// A file holding the first `bytes` bytes of another.
juce::File writeCutCopy (const juce::File& source, const juce::File& file, juce::int64 bytes);

// Everything a file holds, empty where it cannot be read.
juce::MemoryBlock bytesOf (const juce::File& file);

// `file` replaced by the first `kept` of `bytes` (all of them by default).
juce::File withBytes (const juce::File& file, const juce::MemoryBlock& bytes, size_t kept = SIZE_MAX);
} // namespace vlk::test
