/*
 * Makes, converts and compares audio files for the tests. Buffers go to disk through a JUCE
 * writer, or through ffmpeg, with which samples are exchanged as headerless 32-bit floats in files
 * beside the given one. Those files stay on disk, so callers should work in a folder they clear.
 * Of the functions that write or convert, only encodeWithFfmpeg hands back an error text; after
 * the others, the test has to check the result itself.
 */
#include "AudioFiles.h"

#include "ChildRun.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vlk::test
{
// The left signal sets the length: with 100 samples on the left and 150 on the right, the last 50
// are dropped. A null right gives a mono buffer.
juce::AudioBuffer<float> bufferOf (const Signal& left, const Signal* right)
{
    juce::AudioBuffer<float> buffer (right != nullptr ? 2 : 1, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    if (right != nullptr)
        buffer.copyFrom (1, 0, right->data(), (int) std::min (right->size(), left.size()));
    return buffer;
}

juce::File writeAudioFile (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
                           double rate, int bits, int quality)
{
    // JUCE opens an existing file for appending, so old content would otherwise stay in front of
    // the new.
    file.deleteFile();
    // The writer is null when the format does not support the rate, channels or bits, and then no
    // audio is written. Its destructor completes the file as the function returns, before the
    // caller can read it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), bits, {}, quality));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// An empty string means success; otherwise the text holds the full command and its output. The
// options stand after the input, so ffmpeg applies them to the output.
juce::String encodeWithFfmpeg (const juce::File& source, const juce::StringArray& options, const juce::File& out)
{
    juce::StringArray args { "-v", "error", "-y", "-i", source.getFullPathName() };
    args.addArray (options);
    args.add (out.getFullPathName());
    const auto run = runProgram (kFfmpeg, args);
    return run.exitCode == 0 ? juce::String() : "ffmpeg " + args.joinIntoString (" ") + ": " + run.output;
}

namespace
{
    // Interleaved 32-bit floats of `channels` channels, as kFfmpeg writes them.
    juce::AudioBuffer<float> rawFloats (const juce::File& raw, int channels)
    {
        juce::MemoryBlock bytes;
        raw.loadFileAsData (bytes);
        // Whole division drops an incomplete last frame: 20 bytes in two channels are 5 floats, so
        // 2 frames. An empty file gives 0 frames.
        const auto frames = (int) (bytes.getSize() / sizeof (float) / (size_t) channels);
        juce::AudioBuffer<float> audio (channels, frames);
        const auto* samples = static_cast<const float*> (bytes.getData());
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                audio.setSample (c, i, samples[i * channels + c]);
        return audio;
    }
} // namespace

// The channel count must be that of the file, as ffmpeg is not asked to convert it: 100 mono
// frames read as two channels would come back as 50.
juce::AudioBuffer<float> decodeWithFfmpeg (const juce::File& file, int channels)
{
    const auto raw = file.getSiblingFile (file.getFileName() + ".f32");
    runProgram (kFfmpeg, { "-v", "quiet", "-y", "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le",
                           raw.getFullPathName() });
    return rawFloats (raw, channels);
}

juce::AudioBuffer<float> resampleWithFfmpeg (const juce::AudioBuffer<float>& audio, int rate, int toRate,
                                             int toChannels, const juce::File& scratch)
{
    const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
    std::vector<float> interleaved ((size_t) (channels * frames));
    using Float = juce::AudioData::Float32;
    // JUCE keeps each channel apart, while ffmpeg expects the samples of one frame together, in
    // little-endian order as f32le says.
    juce::AudioData::interleaveSamples (
        juce::AudioData::NonInterleavedSource<Float, juce::AudioData::NativeEndian> { audio.getArrayOfReadPointers(),
                                                                                      channels },
        juce::AudioData::InterleavedDest<Float, juce::AudioData::LittleEndian> { interleaved.data(), channels },
        frames);
    // The scratch file itself is not touched; its name only serves to form these two.
    const auto in = scratch.getSiblingFile (scratch.getFileName() + ".in.f32");
    const auto out = scratch.getSiblingFile (scratch.getFileName() + ".out.f32");
    in.replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));
    // The same options mean different things by position: before the input they describe the raw
    // data, which has no header to tell its rate or channels, and after it they set the target.
    const auto shape = [] (int r, int c) {
        return juce::StringArray { "-ar", juce::String (r), "-ac", juce::String (c) };
    };
    juce::StringArray args { "-v", "quiet", "-y", "-f", "f32le" };
    args.addArray (shape (rate, channels));
    args.addArray ({ "-i", in.getFullPathName() });
    args.addArray (shape (toRate, toChannels));
    args.addArray ({ "-f", "f32le", "-c:a", "pcm_f32le", out.getFullPathName() });
    runProgram (kFfmpeg, args);
    return rawFloats (out, toChannels);
}

std::vector<PacketBytes> audioPacketsOf (const juce::File& file)
{
    const auto probe = kFfmpeg.replace ("ffmpeg", "ffprobe");
    // The output is one line of plain numbers for each packet of the first audio stream.
    const auto run = runProgram (probe, { "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size",
                                          "-of", "csv=p=0", file.getFullPathName() });
    std::vector<PacketBytes> packets;
    // The fields are swapped on the way in: "417,1044" becomes offset 1044 and size 417. Blank
    // lines have too few fields and are skipped.
    for (const auto& line : juce::StringArray::fromLines (run.output))
        // "size,offset", and a comma more where the packet carries side data.
        if (const auto fields = juce::StringArray::fromTokens (line, ",", ""); fields.size() >= 2)
            packets.push_back ({ fields[1].getLargeIntValue(), fields[0].getLargeIntValue() });
    return packets;
}

// Writes the 44-byte header by hand, so the file does not depend on the audio writers.
juce::File writePcmWav (const juce::File& file, int channels, juce::uint32 rate, int frames)
{
    // Two bytes for each 16-bit sample, so a stereo frame takes 4.
    const auto blockAlign = (juce::uint32) channels * 2;
    const auto dataBytes = (juce::uint32) frames * blockAlign;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    // A repeatable sawtooth, equal in all channels, from -10000 up to at most 9999. Frame 540
    // gives 9980, and frame 541 wraps to -9983.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShort ((short) ((i * 37) % 20000 - 10000));
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// Loads the whole length into memory, so it must fit an int.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The shapes must match first, because the comparison below uses the sample count of a for
    // both.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ, while NaNs with the
    // same bits are equal.
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// A negative count gives an empty file, and one beyond the end a full copy. The source is read
// completely before anything is written, so both may be the same file.
juce::File writeCutCopy (const juce::File& source, const juce::File& file, juce::int64 bytes)
{
    return withBytes (file, bytesOf (source), (size_t) std::max<juce::int64> (0, bytes));
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Keeps only the first bytes: asking for 100 of 60 writes 60.
juce::File withBytes (const juce::File& file, const juce::MemoryBlock& bytes, size_t kept)
{
    file.replaceWithData (bytes.getData(), std::min (kept, bytes.getSize()));
    return file;
}
} // namespace vlk::test
