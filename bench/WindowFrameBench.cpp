// The plug-in window's frames while a voice plays, without a display: the editor at 1180 x 720
// in a headless window, one frame each 1/60 s of the voice (the frame loop's step, then the
// painting of every area it asked to repaint). Reports the CPU time per frame, split into the
// step and the painting, and the pixels painted per frame: what a peer would draw and upload.
// The voice is the demo vocal, or the WAV file named by VLK_UI_BENCH_VOICE.
#include "HeadlessWindow.h"

#include "editor/PluginEditor.h"
#include "editor/ScreenView.h"
#include "plugin/PluginProcessor.h"
#include "tools/render/DemoVocal.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrameSamples = 800; // 1/60 s
constexpr float kFrameMs = 1000.0f / 60.0f;

std::vector<float> voice()
{
    if (const char* path = std::getenv ("VLK_UI_BENCH_VOICE"))
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
        if (reader != nullptr && reader->lengthInSamples > 0)
        {
            juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
            return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
        }
    }
    return vlk::demo::demoVocal (kRate);
}

// What the audio thread left in the feed over one frame: its trace points and the readouts.
struct FeedFrame
{
    std::vector<vlk::ui::TracePoint> points;
    float pitchHz, cents, lufs, riderDb, compGrDb, deEssDb, gateGain, breathGain;
    std::int32_t voiced;
    float pointsPerSecond, doubleWet, spaceWet, colour, deHarshMinDb, fetGrDb, optoGrDb;
    std::array<float, 6> deHarshDb;

    static FeedFrame take (vlk::ui::TraceFeed& f)
    {
        FeedFrame r { {},         f.pitchHz,  f.cents,        f.lufs,    f.riderDb,         f.compGrDb,
                      f.deEssDb,  f.gateGain, f.breathGain,   f.voiced,  f.pointsPerSecond, f.doubleWet,
                      f.spaceWet, f.colour,   f.deHarshMinDb, f.fetGrDb, f.optoGrDb,        {} };
        for (size_t i = 0; i < r.deHarshDb.size(); ++i)
            r.deHarshDb[i] = f.deHarshDb[i];
        r.points.resize ((size_t) f.readyPoints());
        f.read (r.points.data(), (int) r.points.size());
        return r;
    }

    // As the audio thread publishes: the points after the write index, then the readouts.
    void give (vlk::ui::TraceFeed& f) const
    {
        int index = f.writeIndex.load();
        for (const auto& p : points)
        {
            f.points[(size_t) index] = p;
            index = (index + 1) % vlk::ui::TraceFeed::capacity;
        }
        f.writeIndex.store (index);
        f.pitchHz = pitchHz;
        f.cents = cents;
        f.lufs = lufs;
        f.riderDb = riderDb;
        f.compGrDb = compGrDb;
        f.deEssDb = deEssDb;
        f.gateGain = gateGain;
        f.breathGain = breathGain;
        f.voiced = voiced;
        f.pointsPerSecond = pointsPerSecond;
        f.doubleWet = doubleWet;
        f.spaceWet = spaceWet;
        f.colour = colour;
        f.deHarshMinDb = deHarshMinDb;
        f.fetGrDb = fetGrDb;
        f.optoGrDb = optoGrDb;
        for (size_t i = 0; i < deHarshDb.size(); ++i)
            f.deHarshDb[i] = deHarshDb[i];
    }
};

// The voice through the processor at its defaults, one feed frame per 1/60 s.
std::vector<FeedFrame> recordFeed (VelkorAudioProcessor& processor)
{
    const auto samples = voice();
    processor.setRateAndBufferSizeDetails (kRate, kFrameSamples);
    processor.prepareToPlay (kRate, kFrameSamples);
    juce::AudioBuffer<float> buffer (2, kFrameSamples);
    juce::MidiBuffer midi;
    std::vector<FeedFrame> frames;
    for (size_t pos = 0; pos + kFrameSamples <= samples.size(); pos += kFrameSamples)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, samples.data() + pos, kFrameSamples);
        processor.processBlock (buffer, midi);
        frames.push_back (FeedFrame::take (processor.traceFeed));
    }
    return frames;
}

void windowFrames (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    VelkorAudioProcessor processor;
    const auto frames = recordFeed (processor);
    if (frames.empty())
    {
        state.SkipWithError ("no voice");
        return;
    }

    VelkorAudioProcessorEditor editor (processor);
    vlk::bench::HeadlessWindow window (editor, 1180, 720);
    if (state.range (0) != 0)
        editor.showDesignView (true);

    size_t next = 0;
    auto frame = [&]
    {
        frames[next].give (processor.traceFeed);
        next = (next + 1) % frames.size();
        editor.stepFrame (kFrameMs);
    };
    // Past the panel's slide and a full trace history before the timing starts: while the
    // history fills, every point moves each frame, which a voice shorter than the history would
    // otherwise leave in the timed frames.
    size_t given = 0, warmFrames = 0;
    while (warmFrames < frames.size() + 60 || given < 2 * (size_t) vlk::hw::ScreenView::kHistorySize)
    {
        given += frames[next].points.size();
        frame();
        window.paintPending();
        ++warmFrames;
    }

    using Clock = std::chrono::steady_clock;
    double stepUs = 0.0, paintUs = 0.0;
    juce::int64 pixels = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        frame();
        const auto stepped = Clock::now();
        pixels += window.paintPending();
        const auto painted = Clock::now();
        stepUs += std::chrono::duration<double, std::micro> (stepped - start).count();
        paintUs += std::chrono::duration<double, std::micro> (painted - stepped).count();
    }
    const auto perFrame = benchmark::Counter::kAvgIterations;
    state.counters["step_us"] = benchmark::Counter (stepUs, perFrame);
    state.counters["paint_us"] = benchmark::Counter (paintUs, perFrame);
    state.counters["px_per_frame"] = benchmark::Counter ((double) pixels, perFrame);
    state.counters["window_share"] = benchmark::Counter ((double) pixels / (1180.0 * 720.0), perFrame);
}
} // namespace

// The window playing the voice: PLAY (0), and DESIGN on TUNE with the scope and the cells (1).
BENCHMARK (windowFrames)->Name ("BM_WindowFrame")->ArgName ("design")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
