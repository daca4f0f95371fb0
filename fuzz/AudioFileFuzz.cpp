// libFuzzer target for the audio file opener, which reads what users and other programs wrote.
// The first byte picks the file's extension (the opener goes by a file's first bytes, and by its
// name only where they name no format); the rest is the file. Whatever it holds, the open ends,
// and a file it takes reads every frame it counted, in finite samples; an uncompressed one holds
// no more frames than its bytes can.
#include "platform/OpenedAudioFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

constexpr const char* kExtensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".aac", ".caf" };
// Frames read back at most: the open has decoded every frame already, and reading a long
// stretch of a tiny file teaches the fuzzer nothing more.
constexpr int kReadFrames = 1 << 18, kChunk = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const juce::TemporaryFile folder;
    static const bool made = folder.getFile().createDirectory().wasOk();
    require (made, "a folder for the inputs");
    const auto file = folder.getFile().getChildFile (juce::String ("input") + kExtensions[data[0] % 8]);
    require (file.replaceWithData (data + 1, size - 1), "the input written");

    const auto opened = vlk::platform::OpenedAudioFile::open (file);
    if (opened.reader == nullptr)
        return 0;
    auto& reader = *opened.reader;
    require (reader.lengthInSamples >= 0, "a length of zero frames or more");
    const bool uncompressed = reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    if (uncompressed)
        require ((juce::uint64) reader.lengthInSamples * reader.numChannels <= (size - 1) * 8,
                 "no more frames than the file's bytes hold");
    if (reader.numChannels < 1 || reader.numChannels > 8)
        return 0; // what the plug-in and the analysis refuse

    juce::AudioBuffer<float> audio ((int) reader.numChannels, kChunk);
    const auto frames = std::min<juce::int64> (reader.lengthInSamples, kReadFrames);
    for (juce::int64 at = 0; at < frames; at += kChunk)
    {
        const int n = (int) std::min<juce::int64> (kChunk, frames - at);
        audio.clear();
        require (reader.read (&audio, 0, n, at, true, true), "every frame the open counted reads back");
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
                require (std::isfinite (audio.getSample (c, i)), "finite samples");
    }
    return 0;
}
