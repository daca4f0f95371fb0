// IN as the tool reads it, end to end: a compressed take rendered through the bypassed plug-in
// comes out as a straight decode of the whole file, sample for sample at OUT's 24 bits, across
// the tool's pieces of IN and whatever the host's blocks.
#include "support/AudioFiles.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace vlk::test
{
TEST (RenderInput, ABypassedCompressedTakeComesOutAsItsStraightDecode)
{
    if (! juce::File (kFfmpeg).existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
    TempFolder temp;
    constexpr int kRate = 48000, kFrames = 4 * kRate; // the tool reads IN in pieces of 65536 frames
    const Signal left = mix (sine (220.0, kRate, kFrames, 0.3f), pinkNoise (kFrames, 0.2f, 5));
    const Signal right = pinkNoise (kFrames, 0.4f, 6);
    juce::WavAudioFormat wav;
    const auto source = writeAudioFile (temp.path.getChildFile ("take.wav"), wav, bufferOf (left, &right), kRate, 16);

    const struct
    {
        const char* name;
        juce::StringArray options;
        const char* blocks;
    } cases[] = {
        { "take.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, "512" }, // a LAME tag states the delay
        { "take.m4a", { "-c:a", "aac" }, "17,512,64" },
        { "take.aac", { "-c:a", "aac" }, "1000" },
        { "take.flac", { "-c:a", "flac" }, "4096" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = temp.path.getChildFile (c.name), out = temp.path.getChildFile (juce::String (c.name) + ".wav");
        ASSERT_EQ (encodeWithFfmpeg (source, c.options, in), "");
        const auto run = runProgram (
            VLK_RENDER_TOOL, { in.getFullPathName(), out.getFullPathName(), "--set", "bypass=1", "--block", c.blocks });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto expected = decodeWithFfmpeg (in, 2);
        std::unique_ptr<juce::AudioFormatReader> rendered (
            wav.createReaderFor (out.createInputStream().release(), true));
        ASSERT_NE (rendered, nullptr);
        const auto got = readAll (*rendered);
        ASSERT_GE (got.getNumSamples(), expected.getNumSamples()); // the tail follows
        int worst = -1;
        for (int i = 0; i < expected.getNumSamples() && worst < 0; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs (got.getSample (ch, i) - expected.getSample (ch, i)) > 1.0f / (1 << 22))
                    worst = i;
        EXPECT_EQ (worst, -1) << "first frame off by more than OUT's rounding";
    }
}
} // namespace vlk::test
