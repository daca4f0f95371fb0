#pragma once

#include "DryDelay.h"
#include "GainMatch.h"
#include "GainRamp.h"
#include "LoudnessMeter.h"
#include "ProgrammaticChange.h"
#include "RawParams.h"
#include "StereoRepair.h"
#include "TraceFeed.h"
#include "engine/VelkorEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The plug-in as the host sees it: parameters, buses, latency and the audio callback around
// the vocal chain. Message thread: construction, the listener, the timer, state and presets.
// Audio thread: processBlock (no locks, no allocation), prepareToPlay and reset from the host.
class VelkorAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::AsyncUpdater,
                             public juce::Timer
{
public:
    VelkorAudioProcessor();
    ~VelkorAudioProcessor() override;

    // Host contract
    const juce::String getName() const override { return "Velkor Rivud Dezer"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Message-thread machinery
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    // The reported latency computed from the parameter values and the current sample rate.
    int latencyFromParameters() const;

    // Bracket a change of many parameters from the message thread (a preset): the audio
    // thread fades to the latency-aligned dry signal and back around it.
    void beginProgrammaticChange();
    void endProgrammaticChange();

    // Readouts of the audio callback (latest values; written by the audio thread).
    float outputLoudnessLufs() const noexcept { return loudness.lufs(); }
    float gainMatchFactor() const noexcept { return gainMatch.gain; }

    juce::AudioProcessorValueTreeState apvts;
    vlk::engine::VelkorEngine engine;
    vlk::ui::TraceFeed traceFeed;

private:
    // Bookkeeping shared with the analysis and preset code.
    std::atomic<int> analysisGeneration { 0 };
    std::atomic<int> referenceRequestId { 0 };
    int referenceAnsweredId = 0;
    int referenceStatus = 0;
    std::atomic<bool> fitDirty { false };
    std::atomic<float> lastMatchAmount { 100.0f };
    std::atomic<int> programmaticChangeDepth { 0 };
    std::atomic<int> dspRevision { 2 };
    vlk::ProgrammaticChange change;

    // Audio-thread state, sized in prepareToPlay.
    vlk::GainRamp inputGainRamp, outputGainRamp;
    juce::RangedAudioParameter* bypassParameter = nullptr;
    std::atomic<bool> reprepareRequested { false };
    float lastHostBpm = 120.0f;
    juce::AudioBuffer<float> scratch;
    vlk::DryDelay dryDelay;
    std::atomic<int> pendingLatency { -1 };
    int audioLatency = -1;
    float bypassRamp = 0.0f, gmBypassRamp = 0.0f, wetShare = 1.0f;
    vlk::LoudnessMeter loudness;
    vlk::GainMatch gainMatch;
    vlk::StereoRepair stereoRepair;
    float outputPower = 0.0f;
    vlk::ui::TraceWriter traceWriter;

    // A parameter the audio thread reads: its atomic value, default and range in plain units.
    struct RawParam
    {
        std::atomic<float>* value = nullptr;
        float defaultValue = 0.0f, start = 0.0f, end = 1.0f;
    };
    std::array<RawParam, vlk::params::raw::count> rawParams;
    std::atomic<float>* gmBypassValue = nullptr;

    int engineRevision() const noexcept { return dspRevision.load (std::memory_order_relaxed) > 1 ? 2 : 1; }

    // Parameter reads for the audio thread: never non-finite, never outside the range.
    float raw (int index) const noexcept;
    bool rawSwitch (int index) const noexcept { return raw (index) > 0.5f; }
    int rawChoice (int index) const noexcept { return (int) raw (index); }

    void pullTuneParams() noexcept;
    void pullInputParams() noexcept;
    void pullChainParams() noexcept;
    void setGainTargets() noexcept;
    void reportLatencyFromParameters();
    void clearAudioState() noexcept;
    void writeTrace (int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkorAudioProcessor)
};
