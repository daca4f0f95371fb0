// The render tool end to end: a file in, a processed file out, the host actions a user takes
// (presets, LEARN, a reference to match, the match amount, saved states), its error answers
// and the hostile files it must survive.
#include "RenderRuns.h"
#include "analysis/ProfileExtract.h"
#include "engine/dsp/Tdf2Section.h"
#include "engine/qirel/SectionDesign.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ProcessorFixture.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"
#include "support/FlacFrames.h"
#include "support/Meters.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
using vlk::test::Run;

Run runTool (const juce::StringArray& args)
{
    return vlk::test::runProgram (VLK_RENDER_TOOL, args);
}

class RenderTool : public ::testing::Test
{
protected:
    juce::TemporaryFile inFile { ".wav" }, outFile { ".wav" };

    void SetUp() override
    {
        ASSERT_TRUE (vlk::test::writeWav (inFile.getFile(), vlk::test::sungVowel ({}, 48000.0, 48000), 48000.0));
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

    // The vowel came through the chain: both channels sound.
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const vlk::test::Signal channel (audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());
        EXPECT_GT (vlk::test::rmsDb (channel), -40.0) << "channel " << c;
    }
}

// The plug-in reads a sample that is not finite as silence, so the input loudness line measures
// a float file with a few of them as it measures the file without.
TEST_F (RenderTool, InputLoudnessIsMeasuredAsThePlugInHearsIt)
{
    vlk::test::TempFolder temp;
    const auto clean = temp.path.getChildFile ("clean.wav"), broken = temp.path.getChildFile ("broken.wav");
    auto tone = vlk::test::sine (1000.0, 48000.0, 48000, 0.5f);
    juce::WavAudioFormat wav;
    vlk::test::writeAudioFile (clean, wav, vlk::test::bufferOf (tone), 48000.0, 32);
    for (int i : { 100, 5000, 20000 })
        tone[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
    tone[30000] = std::numeric_limits<float>::infinity();
    vlk::test::writeAudioFile (broken, wav, vlk::test::bufferOf (tone), 48000.0, 32);

    const auto loudness = [&] (const juce::File& file)
    {
        const auto run = runTool ({ file.getFullPathName(), outFile.getFile().getFullPathName(), "--set", "bypass=1" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return run.output.fromFirstOccurrenceOf ("input loudness: ", false, false)
            .upToFirstOccurrenceOf ("\n", false, false);
    };
    EXPECT_EQ (loudness (broken), loudness (clean));
    EXPECT_EQ (loudness (clean), "-6.0 LUFS");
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
        // A number is read whole or not at all.
        { { in, out, "--set", "inGain=-+3" }, "bad value \"-+3\" for inGain" },
        { { in, out, "--set", "inGain=e" }, "bad value \"e\" for inGain" },
        { { in, out, "--set", "inGain=++5" }, "bad value \"++5\" for inGain" },
        { { in, out, "--set", "inGain=1.2.3" }, "bad value \"1.2.3\" for inGain" },
        { { in, out, "--set", "inGain=5-" }, "bad value \"5-\" for inGain" },
        { { in, out, "--set", "inGain=3-4" }, "bad value \"3-4\" for inGain" },
        { { in, out, "--set", "inGain=1e" }, "bad value \"1e\" for inGain" },
        { { in, out, "--set", "revSpace=1x" }, "bad value \"1x\" for revSpace" },
        // Choices named by numbers take their names, never an index.
        { { in, out, "--set", "dblVoices=1" }, "bad value \"1\" for dblVoices" },
        { { in, out, "--set", "dblVoices=0" }, "bad value \"0\" for dblVoices" },
        // Switches take 0 or 1 and choices a whole index; the parameters would round the rest to
        // their step, a half up in one and down in another.
        { { in, out, "--set", "bypass=0.5" }, "bad value \"0.5\" for bypass: a switch takes 0 (off) or 1 (on)" },
        { { in, out, "--set", "bypass=0.49" }, "bad value \"0.49\" for bypass: a switch takes 0 (off) or 1 (on)" },
        { { in, out, "--set", "gateOn=2" }, "bad value \"2\" for gateOn: a switch takes 0 (off) or 1 (on)" },
        { { in, out, "--set", "gateOn=-1" }, "bad value \"-1\" for gateOn: a switch takes 0 (off) or 1 (on)" },
        { { in, out, "--set", "revSpace=3.5" },
          "bad value \"3.5\" for revSpace: give a choice by name (Booth, Plate, Room, Hall, Chamber, Air) or its "
          "index, a whole number" },
        { { in, out, "--set", "revSpace=2.6" }, "bad value \"2.6\" for revSpace: give a choice by name (" },
        { { in, out, "--set", "mode=0.5" }, "bad value \"0.5\" for mode: give a choice by name (Track, Mix)" },
        { { in, out, "--match", "4-0" }, "--match expects a number from 0 to 150, got \"4-0\"" },
        { { in, out, "--match", "40%%" }, "--match expects a number from 0 to 150, got \"40%%\"" },
        { { in, out, "--timeout", "1e" }, "--timeout expects a number from 1 to 3600, got \"1e\"" },
        { { in, out, "--block", "0" }, "--block expects sizes" },
        { { in }, "usage" },
        { { in, out, "--frobnicate" }, "unknown option --frobnicate" },
        { { in, out, "--preset", "No Such Preset" },
          "no factory preset named \"No Such Preset\"; render --list-presets shows the names" },
        { { in, out, "--match", "151" }, "--match expects a number from 0 to 150" },
        { { in, out, "--timeout", "0" }, "--timeout expects a number" },
        { { in, out, "--reference", "/no/such/reference.wav" }, "no such reference file" },
        { { in, out, "--reference", text.getFile().getFullPathName() },
          "not adopted: could not read the file (status 2)" },
        { { in, out, "--reference", in }, "not adopted: too short: needs 3 s of sound (status 3)" },
        { { in, out, "--load-state", "/no/such/project.state" }, "no such state file" },
        { { in, out, "--load-state", text.getFile().getFullPathName() }, "not a state of this plug-in" },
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

TEST_F (RenderTool, RefusesARateOutsideTheSupportedRangeInOneLine)
{
    // The input's header rewritten to another rate: in its format chunk, the frames a second
    // and the bytes a second (12 and 16 bytes after the chunk's id).
    juce::MemoryBlock wav;
    ASSERT_TRUE (inFile.getFile().loadFileAsData (wav));
    auto* bytes = static_cast<juce::uint8*> (wav.getData());
    const char id[] = "fmt ";
    const auto format = (int) (std::search (bytes, bytes + wav.getSize(), id, id + 4) - bytes);
    ASSERT_LT (format + 24, (int) wav.getSize());
    const auto bytesPerFrame = (juce::uint32) juce::ByteOrder::littleEndianShort (bytes + format + 20);
    for (const auto rate : { 1u, 100u, 1000u, 4000u, 7999u, 384001u, 500000u })
    {
        for (const auto& [offset, value] : { std::pair { 12, rate }, std::pair { 16, rate * bytesPerFrame } })
            for (int k = 0; k < 4; ++k)
                bytes[format + offset + k] = (juce::uint8) (value >> (8 * k));
        ASSERT_TRUE (inFile.getFile().replaceWithData (wav.getData(), wav.getSize()));

        const auto run = runTool ({ inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << rate;
        EXPECT_EQ (run.output.trim(),
                   "render: unsupported sample rate: " + juce::String (rate) + " Hz (supported: 8000 to 384000 Hz)");
    }
}

namespace
{
// A saved state file read back into a processor, as a host reopening its project would.
struct Reopened : vlk::test::MatchingRig
{
    explicit Reopened (const juce::File& state)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (state.loadFileAsData (data));
        p.setStateInformation (data.getData(), (int) data.getSize());
    }
};
} // namespace

TEST_F (RenderTool, ActionsApplyInCommandLineOrderAndStatesCarryBetweenRuns)
{
    const auto in = inFile.getFile().getFullPathName(), out = outFile.getFile().getFullPathName();
    juce::TemporaryFile first (".state"), second (".state");

    // The preset resets what was set before it; what comes after it stays.
    auto run = runTool ({ in, out, "--set", "tuneSpeed=0.2", "--preset", "  glass LEAD ", "--set", "eq3Gain=2",
                          "--match", "40", "--save-state", first.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("preset: Glass Lead")) << run.output;
    EXPECT_TRUE (run.output.contains ("tune: Tune as authored.")) << run.output;
    EXPECT_TRUE (run.output.contains ("match amount: 40.0 %")) << run.output;
    {
        Reopened project (first.getFile());
        EXPECT_EQ (project.p.currentPresetName(), "Glass Lead");
        EXPECT_FLOAT_EQ (project.value ("tuneSpeed"), 0.7f);
        EXPECT_FLOAT_EQ (project.value ("eq3Gain"), 2.0f);
        EXPECT_FLOAT_EQ (project.value ("matchAmount"), 40.0f);
        EXPECT_EQ (project.p.targetProfile().presetTarget, "Glass Lead");
    }

    // The next run starts from that project; a later setting still lands on top of it.
    run = runTool ({ in, out, "--load-state", first.getFile().getFullPathName(), "--set", "eq3Gain=-1", "--set",
                     "dblVoices=4", "--set", "revSpace=4", "--set", "gateOn=1", "--set", "breathOn=0", "--save-state",
                     second.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("state: loaded")) << run.output;
    EXPECT_TRUE (run.output.contains ("preset Glass Lead")) << run.output;
    Reopened project (second.getFile());
    EXPECT_FLOAT_EQ (project.value ("eq3Gain"), -1.0f);
    EXPECT_FLOAT_EQ (project.value ("dblVoices"), 1.0f); // the choice named "4"
    EXPECT_FLOAT_EQ (project.value ("revSpace"), 4.0f);  // Chamber, by its index
    EXPECT_FLOAT_EQ (project.value ("gateOn"), 1.0f);
    EXPECT_FLOAT_EQ (project.value ("breathOn"), 0.0f);
    EXPECT_FLOAT_EQ (project.value ("tuneSpeed"), 0.7f);
    EXPECT_FLOAT_EQ (project.value ("matchAmount"), 40.0f);
}

TEST_F (RenderTool, ListsPresetsAndHelps)
{
    auto run = runTool ({ "--list-presets" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    const auto& rows = vlk::presets::all();
    ASSERT_EQ (lines.size(), 66);
    ASSERT_EQ (lines.size(), (int) rows.size());
    EXPECT_TRUE (lines[0].startsWith ("Glass Lead")) << lines[0];

    // Name, category and tagline stand in columns, apart however long a name is.
    std::set<int> categoryColumns, taglineColumns;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& line = lines[(int) i];
        const juce::String name (rows[i].name), category (rows[i].category);
        ASSERT_TRUE (line.startsWith (name + " ")) << line;
        const auto fromCategory = line.substring (name.length()).trimStart();
        ASSERT_TRUE (fromCategory.startsWith (category + " ")) << line;
        categoryColumns.insert (line.length() - fromCategory.length());
        taglineColumns.insert (line.length() - fromCategory.substring (category.length()).trimStart().length());
    }
    EXPECT_EQ (categoryColumns.size(), 1u);
    EXPECT_EQ (taglineColumns.size(), 1u);

    run = runTool ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    for (auto* option : { "--preset", "--learn", "--reference", "--match", "--save-state", "--load-state",
                          "command-line order", "dblVoices" })
        EXPECT_TRUE (run.output.contains (option)) << option;
}

// LEARN refuses a take for one of two reasons, and says which: too little voice to measure, or
// a measured take that holds no voice, named by what it lacks (a steady tone holds one long
// note, but in a single tone band).
TEST_F (RenderTool, LearnWithoutAVoiceFailsWithItsReason)
{
    const struct
    {
        const char* name;
        vlk::test::Signal take;
        const char* line;
    } cases[] {
        { "silence", vlk::test::silence (48000),
          "render: LEARN found not enough voice: 0.0 s in the take, 4 s needed" },
        { "a steady tone", vlk::test::sine (440.0, 48000.0, 60 * 48000, 0.3f),
          "render: LEARN found no voice in the take: 10.0 s of sound, but a single tone: it fills 1 of the 40 tone "
          "bands, a voice 2 or more" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (vlk::test::writeWav (inFile.getFile(), c.take, 48000.0));
        const auto run =
            runTool ({ inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(), "--learn" });
        EXPECT_EQ (run.exitCode, 1) << c.name;
        EXPECT_EQ (run.output.trimEnd(), c.line) << c.name;
    }
}

namespace
{
constexpr double kRate = 48000.0;

vlk::analysis::Profile measure (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return vlk::analysis::ProfileExtract::analyze (audio, reader->sampleRate, vlk::analysis::Profile::acapella, {});
}

// How far two voices' tone sits apart: the spread of their 40-band difference over bands 2 to
// 38 (population standard deviation, dB), blind to an overall level offset.
double toneDistance (const vlk::analysis::Profile& a, const vlk::analysis::Profile& b)
{
    double sum = 0.0, sumSquares = 0.0;
    const int first = 2, last = 38, n = last - first + 1;
    for (int band = first; band <= last; ++band)
    {
        const double d = (double) a.tonalDb[(size_t) band] - b.tonalDb[(size_t) band];
        sum += d;
        sumSquares += d * d;
    }
    const double mean = sum / n;
    return std::sqrt (std::max (0.0, sumSquares / n - mean * mean));
}

// The same kind of singing with a brighter top: a high shelf of `gainDb` at 3 kHz.
vlk::test::Signal brighter (vlk::test::Signal s, float gainDb)
{
    const auto c = qirel::normalised (qirel::sectionCoeffs (qirel::highShelf, 3000.0, gainDb, 0.7f, 0, 0, kRate));
    vlk::dsp::SectionState<float> state;
    for (auto& x : s)
        x = state.process (c, x);
    return s;
}

// A singer's take of 8 s and, as a reference, another singer with a brighter top.
struct TakeAndReference
{
    juce::TemporaryFile take { ".wav" }, reference { "bright_vox.wav" };

    TakeAndReference()
    {
        vlk::test::VowelSpec singer;
        singer.f0Hz = 196.0;
        EXPECT_TRUE (
            vlk::test::writeWav (take.getFile(), vlk::test::sungPhrases (singer, kRate, (int) (8.0 * kRate)), kRate));
        vlk::test::VowelSpec other;
        other.f0Hz = 233.0;
        other.vibratoCents = 15.0;
        EXPECT_TRUE (vlk::test::writeWav (
            reference.getFile(), brighter (vlk::test::sungPhrases (other, kRate, (int) (8.0 * kRate)), 9.0f), kRate));
    }
};
} // namespace

TEST_F (RenderTool, MatchingToABrighterReferenceBringsTheToneCloser)
{
    const TakeAndReference files;
    const auto &take = files.take, &reference = files.reference;
    juce::TemporaryFile plain (".wav"), matched (".wav");

    auto run = runTool ({ take.getFile().getFullPathName(), plain.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    run = runTool ({ take.getFile().getFullPathName(), matched.getFile().getFullPathName(), "--reference",
                     reference.getFile().getFullPathName(), "--learn" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("reference: adopted (status 1)")) << run.output;
    EXPECT_TRUE (run.output.contains ("learn: take measured")) << run.output;
    for (auto* label : { "tone: Fit to the take:", "dynamics: ", "sibilance: ", "space: ", "tune: " })
        EXPECT_TRUE (run.output.contains (label)) << label << "\n" << run.output;

    const auto target = measure (reference.getFile());
    const auto input = measure (take.getFile()), unmatched = measure (plain.getFile()),
               output = measure (matched.getFile());
    for (const auto* p : { &target, &input, &unmatched, &output })
        ASSERT_GT (p->confidence, 0.0f);

    const double before = toneDistance (input, target), chainOnly = toneDistance (unmatched, target),
                 after = toneDistance (output, target);
    RecordProperty ("distanceInputDb", juce::String (before, 2).toStdString());
    RecordProperty ("distanceUnmatchedDb", juce::String (chainOnly, 2).toStdString());
    RecordProperty ("distanceMatchedDb", juce::String (after, 2).toStdString());
    EXPECT_LT (after, before - 0.5) << "input " << before << " dB, matched " << after << " dB";
    EXPECT_LT (after, chainOnly - 0.3) << "unmatched " << chainOnly << " dB, matched " << after << " dB";
}

// LEARN through the tool hands the capture every block it plays, so the take, the fit and the
// render are the same in every run, also while every core is busy.
TEST_F (RenderTool, LearnGivesTheSameTakeAndFitInEveryRunUnderLoad)
{
    const TakeAndReference files;
    const auto &take = files.take, &reference = files.reference;

    std::atomic<bool> loaded { true };
    std::vector<std::thread> load;
    for (unsigned k = 0; k < std::max (2u, std::thread::hardware_concurrency()); ++k)
        load.emplace_back (
            [&loaded]
            {
                while (loaded.load (std::memory_order_relaxed))
                {
                }
            });
    std::vector<vlk::test::Run> runs;
    std::vector<juce::MemoryBlock> outputs (3);
    for (auto& output : outputs)
    {
        runs.push_back (runTool ({ take.getFile().getFullPathName(), outFile.getFile().getFullPathName(), "--learn",
                                   "--reference", reference.getFile().getFullPathName() }));
        outFile.getFile().loadFileAsData (output);
    }
    loaded.store (false);
    for (auto& thread : load)
        thread.join();

    for (const auto& run : runs)
        ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (runs[0].output.contains ("learn: take measured")) << runs[0].output;
    EXPECT_TRUE (runs[0].output.contains ("fitted: ")) << runs[0].output;
    for (size_t i = 1; i < runs.size(); ++i)
    {
        EXPECT_EQ (runs[i].output, runs[0].output);
        EXPECT_TRUE (outputs[i] == outputs[0]) << "run " << i << "'s output differs from the first's";
    }
}

namespace
{
// The sanitizers reserve terabytes of address space for their shadow memory, so their builds
// run the tool without a cap.
constexpr bool kShadowMemory = vlk::test::kSanitized;

// The tool under a 4 GB address-space cap, so that making room for what a header claims fails
// here as it would on a smaller machine instead of passing on a large one; ended after 30 s
// should it wait on something.
Run runCapped (const juce::StringArray& args)
{
    const juce::String cap = kShadowMemory ? "" : "ulimit -v 4000000 && ";
    juce::StringArray command { "-c", cap + "exec timeout -k 5 30 \"$0\" \"$@\"", VLK_RENDER_TOOL };
    command.addArray (args);
    return vlk::test::runProgram ("/bin/sh", command);
}

// A 16-bit WAV of `frames` frames whose data chunk claims `claimedBytes`.
juce::File lyingWav (const juce::File& file, int channels, int frames, juce::uint32 claimedBytes)
{
    vlk::test::writePcmWav (file, channels, 48000, frames);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto field = juce::ByteOrder::swapIfBigEndian (claimedBytes); // the data chunk's size
    bytes.copyFrom (&field, 40, 4);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// An 8-bit WAV whose header claims 65535 channels, its frame size to match: two frames.
juce::File wideWav (const juce::File& file)
{
    vlk::test::writePcmWav (file, 1, 48000, 65535);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* header = static_cast<juce::uint8*> (bytes.getData());
    const auto put = [header] (int offset, juce::uint32 value, int size)
    {
        for (int k = 0; k < size; ++k)
            header[offset + k] = (juce::uint8) (value >> (8 * k));
    };
    put (22, 65535, 2);           // channels
    put (28, 48000u * 65535u, 4); // bytes a second
    put (32, 65535, 2);           // bytes a frame
    put (34, 8, 2);               // bits a sample
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// An 8-bit AIFF whose header claims 65535 channels, an unsigned count (a signed read gives -1):
// one whole frame of them.
juce::File wideAiff (const juce::File& file)
{
    juce::AiffAudioFormat aiff;
    vlk::test::writeAudioFile (file, aiff, vlk::test::bufferOf (vlk::test::Signal (65535, 0.0f)), 48000.0, 8);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* const begin = static_cast<char*> (bytes.getData());
    const char comm[] = "COMM";
    auto* const channels = std::search (begin, begin + bytes.getSize(), comm, comm + 4) + 8;
    channels[0] = channels[1] = (char) 0xff;
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// One second of a sine as 16-bit FLAC whose STREAMINFO claims 2^36 - 1 samples.
juce::File endlessFlac (const juce::File& file)
{
    juce::FlacAudioFormat flac;
    const auto tone = vlk::test::sine (1000.0, 48000.0, 48000, 0.5f);
    vlk::test::writeAudioFile (file, flac, vlk::test::bufferOf (tone), 48000.0, 16);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* total = static_cast<juce::uint8*> (bytes.getData()) + 21; // the low 36 bits of the field
    total[0] |= 0x0f;
    std::fill (total + 1, total + 5, (juce::uint8) 0xff);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// A second of tone in FLAC frames of 4096, the fourth and fifth failing their checksums.
juce::File damagedFlac (const juce::File& file)
{
    vlk::test::FlacFrames stream (48000, 1, 4096);
    stream.addAll (vlk::test::bufferOf (vlk::test::sine (1000.0, 48000.0, 48000, 0.5f)));
    auto bytes = stream.bytes();
    for (const size_t frame : { 3, 4 })
        static_cast<juce::uint8*> (bytes.getData())[stream.frameOffsets()[frame] + 100] ^= 0x24;
    return vlk::test::withBytes (file, bytes);
}

// A saved state's container around `text`, as the plug-in writes one.
juce::File stateFile (const juce::File& file, const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out << text;
    out.writeByte (0);
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

juce::int64 framesIn (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr ? reader->lengthInSamples : -1;
}
} // namespace

// Files made to hurt: headers that claim more than the file holds, paths that are no regular
// file (a FIFO would hang an ordinary open), state files too large or built to trip an XML
// parser, and a file honestly larger than the cap, which is read in pieces. Each is refused at
// once with one line, or read to its real end with one warning.
TEST_F (RenderTool, HostileFilesAreRefusedOrReadToTheirRealEnd)
{
    vlk::test::TempFolder temp;
    const auto folder = temp.path;
    const auto in = inFile.getFile().getFullPathName(), out = outFile.getFile().getFullPathName();
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    lyingWav (folder.getChildFile ("stereo.wav"), 2, 4800, 0xffffffff);
    lyingWav (folder.getChildFile ("mono.wav"), 1, 4800, 0x7fffffff);
    lyingWav (folder.getChildFile ("96k.wav"), 1, (96 * 1024 - 44) / 2, 100 * 1024 * 1024);
    lyingWav (folder.getChildFile ("streamed.wav"), 2, 4800, 0);
    lyingWav (folder.getChildFile ("empty.wav"), 2, 0, 0);
    endlessFlac (folder.getChildFile ("endless.flac"));
    damagedFlac (folder.getChildFile ("damaged.flac"));
    juce::AiffAudioFormat aiff;
    vlk::test::writeCutCopy (vlk::test::writeAudioFile (folder.getChildFile ("whole.aiff"), aiff,
                                                        vlk::test::bufferOf (vlk::test::Signal (480, 0.25f)), 48000.0),
                             folder.getChildFile ("cut.aiff"), 30);
    vlk::test::writeAudioFile (folder.getChildFile ("empty.aiff"), aiff, vlk::test::bufferOf (vlk::test::Signal {}),
                               48000.0);
    ASSERT_TRUE (folder.getChildFile ("text.m4a").replaceWithText ("no audio in here\n"));
    ASSERT_EQ (::mkfifo (path ("fifo.wav").toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (path ("fifo.state").toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
    wideWav (folder.getChildFile ("wide.wav"));
    wideAiff (folder.getChildFile ("wide.aiff"));
    ASSERT_TRUE (folder.getChildFile ("huge.state").replaceWithText ("VC2!"));
    ASSERT_EQ (::truncate (path ("huge.state").toRawUTF8(), 100 << 20), 0);
    stateFile (folder.getChildFile ("instruction.state"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VLKS><?x?>y</VLKS>");
    stateFile (folder.getChildFile ("deep.state"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VLKS>" +
                                                       juce::String::repeatedString ("<a>", 200000) + "</VLKS>");
    // An honest header over 4 GB of (sparse) silence: 1,006,632,960 stereo frames.
    lyingWav (folder.getChildFile ("sparse.wav"), 2, 0, 0xf0000000);
    ASSERT_EQ (::truncate (path ("sparse.wav").toRawUTF8(), 44 + (off_t) 0xf0000000), 0);

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        juce::String line;
        int realFrames = 0; // a header's lie: the frames the file holds
        bool needsCap = false;
    };
    const Case cases[] {
        { { path ("stereo.wav"), out },
          0,
          "render: warning: " + path ("stereo.wav") +
              " holds 4800 of the 1073741823 frames its header claims; read to the file's end",
          4800 },
        { { path ("mono.wav"), out },
          0,
          "render: warning: " + path ("mono.wav") +
              " holds 4800 of the 1073741823 frames its header claims; read to the file's end",
          4800 },
        { { path ("96k.wav"), out },
          0,
          "render: warning: " + path ("96k.wav") +
              " holds 49130 of the 52428800 frames its header claims; read to the file's end",
          49130 },
        // How an interrupted recording leaves its header.
        { { path ("streamed.wav"), out },
          0,
          "render: warning: " + path ("streamed.wav") +
              " holds 4800 frames, more than the 0 its header claims; read to the file's end",
          4800 },
        // Read to the end of what decodes, never on through silence made up to the claimed length.
        { { path ("endless.flac"), out },
          0,
          "render: warning: " + path ("endless.flac") +
              " holds 48000 of the 68719476735 frames its header claims; read to the file's end",
          48000 },
        // Damage is said, and silence keeps what follows it in time.
        { { path ("damaged.flac"), out },
          0,
          "render: warning: " + path ("damaged.flac") + ": 2 damaged frames, 0.17 s of silence stands in for them",
          48000 },
        // Headers over no frames: no take of the effect tail alone.
        { { path ("empty.wav"), out }, 1, "render: input " + path ("empty.wav") + " holds no audio frames" },
        { { path ("empty.aiff"), out }, 1, "render: input " + path ("empty.aiff") + " holds no audio frames" },
        { { path ("cut.aiff"), out },
          1,
          "render: input " + path ("cut.aiff") + " has no COMM chunk (cut inside its header?)" },
        { { path ("text.m4a"), out },
          1,
          "render: not a readable audio file: " + path ("text.m4a") +
              " (IN may be WAV, AIFF, FLAC, Ogg Vorbis, MP3, M4A, AAC or CAF)" },
        { { path ("fifo.wav"), out }, 1, "render: input " + path ("fifo.wav") + " is a FIFO, not a regular file" },
        { { path ("folder.wav"), out },
          1,
          "render: input " + path ("folder.wav") + " is a directory, not a regular file" },
        { { "/dev/zero", out }, 1, "render: input /dev/zero is a character device, not a regular file" },
        { { path ("wide.wav"), out }, 1, "render: expected a mono or stereo file, got 65535 channels" },
        { { path ("wide.aiff"), out }, 1, "render: expected a mono or stereo file, got 65535 channels" },
        { { in, out, "--reference", path ("folder.wav") },
          1,
          "render: reference " + path ("folder.wav") + " is a directory, not a regular file" },
        { { in, out, "--reference", path ("fifo.wav") },
          1,
          "render: reference " + path ("fifo.wav") + " is a FIFO, not a regular file" },
        { { in, out, "--load-state", path ("fifo.state") },
          1,
          "render: state file " + path ("fifo.state") + " is a FIFO, not a regular file" },
        { { in, out, "--load-state", path ("folder.wav") },
          1,
          "render: state file " + path ("folder.wav") + " is a directory, not a regular file" },
        { { in, out, "--load-state", "/dev/zero" },
          1,
          "render: state file /dev/zero is a character device, not a regular file" },
        { { in, out, "--load-state", path ("huge.state") },
          1,
          "render: not a state of this plug-in: " + path ("huge.state") +
              " is 104857600 bytes, more than a state ever is (1048576 at most)" },
        { { in, out, "--load-state", path ("instruction.state") },
          1,
          "render: not a state of this plug-in: " + path ("instruction.state") },
        { { in, out, "--load-state", path ("deep.state") },
          1,
          "render: not a state of this plug-in: " + path ("deep.state") },
        // LEARN plays the first 45 s of it, never the whole.
        { { path ("sparse.wav"), out, "--learn" },
          1,
          "render: LEARN found not enough voice: 0.0 s in the take, 4 s needed",
          0,
          true },
        // What stands at OUT is replaced only when it is a regular file.
        { { in, path ("folder.wav") },
          1,
          "render: output " + path ("folder.wav") + " is a directory, not a regular file" },
        { { in, path ("fifo.wav") }, 1, "render: output " + path ("fifo.wav") + " is a FIFO, not a regular file" },
    };
    for (const auto& c : cases)
    {
        if (c.needsCap && kShadowMemory)
            continue;
        outFile.getFile().deleteFile();
        const auto run = runCapped (c.args);
        const auto what = c.args.joinIntoString (" ");
        EXPECT_EQ (run.exitCode, c.exitCode) << what << "\n" << run.output;
        const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
        if (c.exitCode != 0)
        {
            EXPECT_EQ (lines.size(), 1) << what << "\n" << run.output;
            EXPECT_EQ (lines[0], c.line) << what;
            continue;
        }
        EXPECT_EQ (lines[0], c.line) << what;
        EXPECT_EQ (run.output.indexOf ("warning"), run.output.lastIndexOf ("warning")) << what << "\n" << run.output;
        // All the file holds, and no more than the tail after it.
        const auto frames = framesIn (outFile.getFile());
        EXPECT_GE (frames, c.realFrames) << what;
        EXPECT_LE (frames, c.realFrames + 5 * 48000) << what;
    }
    struct stat info
    {
    };
    EXPECT_TRUE (::stat (path ("folder.wav").toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode));
    EXPECT_TRUE (::stat (path ("fifo.wav").toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode));
}

// A compressed file renders by what it holds, whatever its name: MP3 and ADTS frames in files
// named otherwise, and FLAC behind the ID3v2 tags a tagger wrote, render as the same audio in a
// file whose name and first bytes agree.
TEST_F (RenderTool, RendersCompressedFilesByTheirFramesWhateverTheirName)
{
    if (! juce::File (vlk::test::kFfmpeg).existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
    vlk::test::TempFolder temp;
    const auto encoded = [&] (const char* name, const juce::StringArray& options)
    {
        const auto file = temp.path.getChildFile (name);
        EXPECT_EQ (vlk::test::encodeWithFfmpeg (inFile.getFile(), options, file), "");
        return file;
    };
    const auto copied = [&] (const juce::File& from, const char* name, const juce::MemoryBlock& before = {})
    {
        juce::MemoryBlock bytes (before);
        juce::MemoryBlock audio;
        from.loadFileAsData (audio);
        bytes.append (audio.getData(), audio.getSize());
        const auto file = temp.path.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    };
    // Two ID3v2.4 tags of 20 zero bytes each, as a tagger leaves room to grow.
    juce::MemoryBlock tags;
    for (int t = 0; t < 2; ++t)
    {
        const char header[10] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20 };
        tags.append (header, sizeof (header));
        tags.append (juce::MemoryBlock (20, true).getData(), 20);
    }
    const auto mp3 = encoded ("take.mp3", { "-c:a", "libmp3lame" });
    const auto adts = encoded ("take.aac", { "-c:a", "aac" });
    const auto flac = encoded ("take.flac", { "-c:a", "flac" });
    const std::pair<juce::File, juce::File> cases[] = {
        { copied (mp3, "mp3.wav"), mp3 },
        { copied (adts, "adts.mp3"), adts },
        { copied (flac, "tagged.flac", tags), flac },
    };
    const auto rendered = [&] (const juce::File& in)
    {
        const auto out = temp.path.getChildFile ("out-" + in.getFileName() + ".wav");
        const auto run = runTool ({ in.getFullPathName(), out.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << in.getFileName() << "\n" << run.output;
        return out;
    };
    for (const auto& [file, like] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        const auto out = rendered (file), expected = rendered (like);
        EXPECT_TRUE (out.existsAsFile() && out.hasIdenticalContentTo (expected));
    }
}

// OUT is written beside itself and renamed over the old file only once complete: a write that
// fails part-way (here at the file size limit) says so in one line and leaves the old file.
TEST_F (RenderTool, AWriteThatFailsLeavesTheOldOutput)
{
    vlk::test::TempFolder temp;
    const auto out = temp.path.getChildFile ("out.wav");
    ASSERT_TRUE (out.replaceWithText ("the old take"));

    // 128 blocks of 512 bytes: a tenth of the render's output.
    const auto run = vlk::test::runProgram ("/bin/sh", { "-c", "ulimit -f 128 && exec \"$0\" \"$@\"", VLK_RENDER_TOOL,
                                                         inFile.getFile().getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output.trim(), "render: write failed: " + out.getFullPathName() + " (File too large)");
    EXPECT_EQ (out.loadFileAsString(), "the old take");
    EXPECT_EQ (temp.path.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // nothing left beside it
}

// Past full scale the 24-bit writer clips: the tool says in one line how many samples it
// clipped, and nothing when it clipped none.
TEST_F (RenderTool, SaysHowManySamplesTheWriterClipped)
{
    const auto in = inFile.getFile().getFullPathName(), out = outFile.getFile().getFullPathName();
    auto run = runTool ({ in, out, "--set", "outGain=24" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (outFile.getFile()));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    reader.reset();
    const float fullScale = 8388607.0f / 8388608.0f;
    juce::int64 atFullScale = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            atFullScale += std::abs (audio.getSample (c, i)) >= fullScale ? 1 : 0;
    EXPECT_GT (atFullScale, 0);
    const auto line = "clipped: " + juce::String (atFullScale) + " of " +
                      juce::String ((juce::int64) audio.getNumChannels() * audio.getNumSamples()) +
                      " samples at full scale";
    EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;

    run = runTool ({ in, out });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("clipped")) << run.output;
}

namespace
{
// The tool run to its end with its output thrown away: its peak resident memory in KiB, as the
// kernel accounts it; -1 when it fails.
long peakMemoryKib (const juce::StringArray& args)
{
    std::vector<std::string> words { VLK_RENDER_TOOL };
    for (const auto& arg : args)
        words.push_back (arg.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn (&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (::wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1;
    return usage.ru_maxrss;
}
} // namespace

// IN and OUT go through in pieces: a minute more of stereo costs no more memory, where holding
// them whole took 32 bytes a frame (92 MB a minute at 48 kHz).
TEST_F (RenderTool, MemoryStaysFlatWhateverTheInputsLength)
{
    vlk::test::TempFolder temp;
    const auto shortTake = vlk::test::writePcmWav (temp.path.getChildFile ("short.wav"), 2, 48000, 10 * 48000);
    const auto longTake = vlk::test::writePcmWav (temp.path.getChildFile ("long.wav"), 2, 48000, 70 * 48000);
    const auto out = temp.path.getChildFile ("out.wav").getFullPathName();

    const long shortKib = peakMemoryKib ({ shortTake.getFullPathName(), out });
    const long longKib = peakMemoryKib ({ longTake.getFullPathName(), out });
    ASSERT_GT (shortKib, 0);
    ASSERT_GT (longKib, 0);
    RecordProperty ("peakKibFor10s", (int) shortKib);
    RecordProperty ("peakKibFor70s", (int) longKib);
    EXPECT_LT (longKib - shortKib, 16 * 1024) << shortKib << " KiB for 10 s, " << longKib << " KiB for 70 s";
}

// The demo generator takes one file name; an option is answered, never written to as a file.
TEST (DemoVocal, AnswersOptionsAndLeavesAFolderInTheWay)
{
    vlk::test::TempFolder temp;
    const auto folder = temp.path;
    ASSERT_TRUE (folder.getChildFile ("taken.wav").createDirectory());

    struct Case
    {
        const char* arg;
        int exitCode;
        const char* output;
    };
    const Case cases[] {
        { "--help", 0, "usage: demo-vocal OUT.wav" },
        { "-h", 0, "usage: demo-vocal OUT.wav" },
        { "--frobnicate", 1, "usage: demo-vocal OUT.wav" },
        { "taken.wav", 1, "is a directory" },
    };
    for (const auto& c : cases)
    {
        const auto run = vlk::test::runProgram (
            "/bin/sh", { "-c", "cd \"$0\" && exec \"$1\" \"$2\"", folder.getFullPathName(), VLK_DEMO_VOCAL, c.arg });
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arg << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.output)) << c.arg << "\n" << run.output;
    }
    // Nothing was written, and the folder stands.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (folder.getChildFile ("taken.wav").isDirectory());
}
