#pragma once

#include "DryDelay.h"
#include "GainMatch.h"
#include "GainRamp.h"
#include "LoudnessMeter.h"
#include "ProgrammaticChange.h"
#include "RawParams.h"
#include "StereoRepair.h"
#include "TraceFeed.h"
#include "analysis/AnalysisEngine.h"
#include "analysis/FitDezer.h"
#include "analysis/FitPlan.h"
#include "analysis/FitResult.h"
#include "analysis/FitVocabulary.h"
#include "analysis/LinearDezer.h"
#include "analysis/Profile.h"
#include "analysis/ToneContext.h"
#include "analysis/ToneModel.h"
#include "analysis/VoiceCapture.h"
#include "engine/VelkorEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace ostrel::presets
{
struct Adapter;
}

// The plug-in as the host sees it: parameters, buses, latency and the audio callback around
// the vocal chain. Message thread: construction, the listener, the timer, state and presets.
// Audio thread: processBlock (no locks, no allocation), prepareToPlay and reset from the host.
class VelkorAudioProcessor : public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::AsyncUpdater,
                             public juce::Timer
{
public:
    // Makes the window for a processor. Whoever creates the processor hands it the window's
    // factory when a window is wanted (the plug-in, the render tool); a processor made without
    // one has no editor, so this library never reaches up to the window's code.
    using EditorFactory = std::unique_ptr<juce::AudioProcessorEditor> (*) (VelkorAudioProcessor&);

    explicit VelkorAudioProcessor (EditorFactory editorFactory = nullptr);
    ~VelkorAudioProcessor() override;

    // Host contract
    const juce::String getName() const override { return "Velkor Rivud Dezer"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return makeEditor != nullptr; }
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
    // Whether setStateInformation would take this blob, judged by the same careful reader:
    // for a caller that must tell the user, where a host would only hand the blob over.
    static bool acceptsState (const void* data, int sizeInBytes);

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

    // The chain's linear part (input high-pass, EQ, air) rendered offline on an impulse
    // through private copies of its stages, on the tone axis. Reads only the sample rate
    // (48000 when not prepared) and the DSP revision. Message thread.
    vlk::analysis::ToneCurve staticResponse (const vlk::analysis::LinearDezer& chain) const;
    static vlk::analysis::ToneCurve staticResponseAt (const vlk::analysis::LinearDezer& chain, double sampleRate,
                                                      int dspRevision);
    // The linear part as the parameters hold it now.
    vlk::analysis::LinearDezer readLinearDezer() const;

    // Readouts of the audio callback (latest values; written by the audio thread).
    float outputLoudnessLufs() const noexcept { return loudness.lufs(); }
    float gainMatchFactor() const noexcept { return gainMatch.gain(); }

    // Matching, message thread. A reference file goes to the analysis thread; its result is
    // adopted when it is still current. LEARN captures the singer's take.
    int requestReference (const juce::File& file, bool guessedMix);
    bool startVoiceCapture();
    void cancelVoiceCapture() { voiceCapture.cancel(); }
    const vlk::analysis::VoiceCapture& capture() const noexcept { return voiceCapture; }
    // The handlers the two analysis threads post to: a result is adopted only while its
    // request id and analysis generation are still current.
    void handleReferenceResult (const vlk::analysis::AnalysisEngine::Result& result);
    void handleCaptureResult (const vlk::analysis::Profile& voice, const vlk::analysis::Profile& heard, int generation);

    void adoptProfiles (const vlk::analysis::Profile& reference, const vlk::analysis::Profile& voice,
                        vlk::analysis::FitOrigin origin, const vlk::analysis::Profile* heard,
                        const vlk::analysis::LinearDezer* chain);
    void applyFit();
    void adoptFitReadouts (const vlk::analysis::FitResult& result, bool persist);
    vlk::analysis::FitDezer readFitDezer() const;
    vlk::analysis::FitPlan fitPlanFor (const vlk::analysis::Profile& reference, const vlk::analysis::Profile& voice,
                                       vlk::analysis::FitOrigin origin, const vlk::analysis::FitDezer& chain);

    // 1 adopted, 2 unreadable, 3 too short, 4 no voice, 5 superseded (0: none answered yet).
    int referenceStatusCode() const noexcept { return referenceStatus; }
    int answeredReferenceId() const noexcept { return referenceAnsweredId; }
    const vlk::analysis::Profile& targetProfile() const noexcept { return referenceProfile; }
    const vlk::analysis::Profile& learnedVoice() const noexcept { return voiceProfile; }
    const vlk::analysis::FitResult& lastFit() const noexcept { return fitResult; }
    const vlk::analysis::Profile& heardTake() const noexcept { return heardProfile; }
    const vlk::analysis::LinearDezer& heardChain() const noexcept { return heardDezer; }
    // The chain the current fit starts from, when one was captured.
    const vlk::analysis::FitDezer* fitBaseChain() const noexcept { return fitBaseValid ? &fitBase : nullptr; }
    vlk::analysis::FitOrigin targetOrigin() const noexcept { return fitOrigin; }
    // The stored base values, also while no fit base is valid (a refused restore keeps them).
    const vlk::analysis::FitDezer& fitBaseValues() const noexcept { return fitBase; }
    float fitBaseAnchor() const noexcept { return fitAnchor; }
    int currentAnalysisGeneration() const noexcept { return analysisGeneration.load(); }
    int currentDspRevision() const noexcept { return dspRevision.load(); }

    // Presets, message thread.
    void applyFactoryPreset (int index);
    ostrel::presets::Adapter makeUserPresetAdapter();
    juce::String currentPresetName() const;
    bool currentPresetIsUser() const;

    juce::AudioProcessorValueTreeState apvts;
    vlk::engine::VelkorEngine engine;
    vlk::ui::TraceFeed traceFeed;

private:
    const EditorFactory makeEditor;

    // Bookkeeping shared with the analysis and preset code.
    std::atomic<int> analysisGeneration { 0 };
    std::atomic<int> referenceRequestId { 0 };
    int referenceAnsweredId = 0;
    int referenceStatus = 0;
    std::atomic<bool> fitDirty { false };
    std::atomic<float> lastMatchAmount { 100.0f };
    std::atomic<int> programmaticChangeDepth { 0 };
    std::atomic<int> dspRevision { 2 };

    vlk::analysis::AnalysisEngine analysisEngine;
    vlk::analysis::VoiceCapture voiceCapture;

    // The target, the learned take and the fit state; message thread.
    vlk::analysis::Profile referenceProfile, voiceProfile;
    vlk::analysis::FitResult fitResult;
    vlk::ProgrammaticChange change;
    vlk::analysis::FitDezer fitBase, fitLast;
    bool fitBaseValid = false, fitLastValid = false;
    float fitAnchor = 0.0f;   // the match amount already contained in fitBase, %
    float fitAmount = 100.0f; // the match amount of the last fit, %
    vlk::analysis::FitOrigin fitOrigin = vlk::analysis::FitOrigin::reference;
    vlk::analysis::ToneContext toneContextCache;
    std::vector<float> toneContextKey;
    vlk::analysis::Profile heardProfile;
    vlk::analysis::LinearDezer heardDezer, captureDezer;

    // Audio-thread state, sized in prepareToPlay.
    vlk::GainRamp inputGainRamp, outputGainRamp;
    juce::RangedAudioParameter* bypassParameter = nullptr;
    std::atomic<bool> reprepareRequested { false };
    std::atomic<float> lastHostBpm { 120.0f }; // written by the audio thread, read by the host's tail query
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
    float raw (int index) const noexcept
    {
        return limitedRaw (index, rawParams[(size_t) index].value->load (std::memory_order_relaxed));
    }
    float limitedRaw (int index, float value) const noexcept;
    bool rawSwitch (int index) const noexcept { return raw (index) > 0.5f; }
    int rawChoice (int index) const noexcept { return (int) raw (index); }

    // The audio thread's read of every value into rawValues: true when one differs (bit for
    // bit) from the last block's read, or the revision from the last pull's, or a prepare asked
    // for a pull. Otherwise a pull would give the stages the records they already hold.
    bool takeRawValues() noexcept;
    void readRawValues() noexcept;
    std::array<float, vlk::params::raw::count> rawValues {};
    int pulledRevision = 0; // 0: pull at the next block
    // raw for the value in rawValues: the pulls read one moment's values, those compared.
    float pulled (int index) const noexcept { return limitedRaw (index, rawValues[(size_t) index]); }
    bool pulledSwitch (int index) const noexcept { return pulled (index) > 0.5f; }
    int pulledChoice (int index) const noexcept { return (int) pulled (index); }

    // From rawValues into the stages' records.
    void pullTuneParams() noexcept;
    void pullInputParams() noexcept;
    void pullChainParams() noexcept;
    void setGainTargets() noexcept;
    void reportLatencyFromParameters();
    void clearAudioState() noexcept;
    void writeTrace (int numSamples) noexcept;
    void passThrough (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void finishResting (float* const* ch, float* const* dry, int channels, int m, double& sumSquares) noexcept;

    float matchAmountNow() const;
    // True when the user moved fit value i, on its parameter's 0..1 scale, from `last` to `now`.
    bool movedByHand (int fitIndex, const vlk::analysis::FitDezer& now, const vlk::analysis::FitDezer& last) const;
    // A fit that starts from `chain` as it stands, with no match amount folded in yet.
    void startFitFrom (const vlk::analysis::FitDezer& chain, vlk::analysis::FitOrigin origin);
    // Ends a programmatic change: the audio thread may pull the new values, the listener reacts again.
    void finishChange();
    // Results of analyses begun before now no longer apply; an unanswered reference reads as
    // superseded.
    void supersedeAnalysis();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkorAudioProcessor)
};
