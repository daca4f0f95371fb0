// The render tool end to end: a file in, a processed file out, and its error answers.
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    juce::StringArray command { VLK_RENDER_TOOL };
    command.addArray (args);
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return { (int) child.getExitCode(), text };
}

class RenderTool : public ::testing::Test
{
protected:
    juce::TemporaryFile inFile { ".wav" }, outFile { ".wav" };

    void SetUp() override
    {
        const auto voice = vlk::test::sungVowel ({}, 48000.0, 48000);
        juce::AudioBuffer<float> buffer (1, (int) voice.size());
        buffer.copyFrom (0, 0, voice.data(), (int) voice.size());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (inFile.getFile().createOutputStream().release(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
};
} // namespace

TEST_F (RenderTool, RendersAFileAndReportsLatencyAndLoudness)
{
    const auto run = runTool ({ inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(), "--set",
                                "gateOn=1", "--set", "revSpace=Hall", "--block", "64,1000,17" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("latency: 840 samples")) << run.output;
    EXPECT_TRUE (run.output.contains ("input loudness:")) << run.output;
    EXPECT_TRUE (run.output.contains ("output loudness:")) << run.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (outFile.getFile()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_GE (reader->lengthInSamples, 48000);
}

TEST_F (RenderTool, ErrorsAreOneLineAndNonZero)
{
    const auto in = inFile.getFile().getFullPathName(), out = outFile.getFile().getFullPathName();
    juce::TemporaryFile text (".wav");
    text.getFile().replaceWithText ("not audio at all");

    struct Case
    {
        juce::StringArray args;
        const char* expected;
    };
    const Case cases[] {
        { { "/no/such/file.wav", out }, "no such file" },
        { { text.getFile().getFullPathName(), out }, "not a readable audio file" },
        { { in, out, "--set", "noSuchParam=1" }, "unknown parameter id: noSuchParam" },
        { { in, out, "--set", "inGain=loud" }, "bad value \"loud\" for inGain" },
        { { in, out, "--set", "inGain=99" }, "outside" },
        { { in, out, "--set", "revSpace=Cathedral" }, "bad value \"Cathedral\" for revSpace" },
        { { in, out, "--block", "0" }, "--block expects sizes" },
        { { in }, "usage" },
        { { in, out, "--frobnicate" }, "unknown option --frobnicate" },
    };
    for (const auto& c : cases)
    {
        const auto run = runTool (c.args);
        EXPECT_NE (run.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.expected)) << run.output;
        if (! juce::String (c.expected).startsWith ("usage"))
        {
            EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
        }
    }
}
