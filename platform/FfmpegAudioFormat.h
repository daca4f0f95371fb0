#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vlk::platform
{
// Reads the audio container formats the framework has no reader for on this platform
// (MPEG-4 audio, raw AAC and Core Audio files) through FFmpeg's libraries. Only the matching
// demuxers and a short list of audio decoders are allowed, so a hostile file cannot reach
// the rest of FFmpeg's parsers. Read-only.
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace vlk::platform
