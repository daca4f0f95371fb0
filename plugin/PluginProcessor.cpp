#include "PluginProcessor.h"

#include "ParameterLayout.h"
#include "engine/LatencyLaws.h"
#include "engine/dsp/Smoothing.h"

#include <cmath>
#include <thread>

namespace
{
const char* const listenedIds[] { "matchAmount", "mode", "tunePath", "gateOn" };

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

VelkorAudioProcessor::VelkorAudioProcessor (EditorFactory editorFactory)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMETERS", vlk::params::createLayout())
    , makeEditor (editorFactory)
{
    bypassParameter = apvts.getParameter ("bypass");
    for (int i = 0; i < vlk::params::raw::count; ++i)
    {
        auto* param = apvts.getParameter (vlk::params::raw::ids[(size_t) i]);
        jassert (param != nullptr);
        const auto& range = param->getNormalisableRange();
        rawParams[(size_t) i] = { apvts.getRawParameterValue (vlk::params::raw::ids[(size_t) i]),
                                  range.convertFrom0to1 (param->getDefaultValue()), range.start, range.end };
    }
    gmBypassValue = apvts.getRawParameterValue ("gmBypass");

    analysisEngine.onResult = [this] (const vlk::analysis::AnalysisEngine::Result& r) { handleReferenceResult (r); };

    for (auto* id : listenedIds)
        apvts.addParameterListener (id, this);

    lastMatchAmount.store (apvts.getRawParameterValue ("matchAmount")->load());
    startTimer (33);

    voiceCapture.onProfiles = [this] (const vlk::analysis::Profile& voice, const vlk::analysis::Profile& heard,
                                      int generation) { handleCaptureResult (voice, heard, generation); };
}

VelkorAudioProcessor::~VelkorAudioProcessor()
{
    analysisEngine.stop();
    stopTimer();
    for (auto* id : listenedIds)
        apvts.removeParameterListener (id, this);
    cancelPendingUpdate();
}

juce::AudioProcessorEditor* VelkorAudioProcessor::createEditor()
{
    return makeEditor != nullptr ? makeEditor (*this).release() : nullptr;
}

const juce::String VelkorAudioProcessor::getProgramName (int)
{
    // Steinberg's validator refuses a program without a name; other formats keep it empty.
    return wrapperType == wrapperType_VST3 ? "Default" : juce::String();
}

bool VelkorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
           (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

double VelkorAudioProcessor::getTailLengthSeconds() const
{
    using namespace vlk::params;
    const float bpm = lastHostBpm.load (std::memory_order_relaxed);
    const double beat = bpm >= 20.0f ? 60.0 / std::min (400.0f, bpm) : 3.0;

    double t = 0.0;
    switch (rawChoice (raw::dlySync))
    {
        case 0:
            t = 0.08;
            break;
        case 1:
            t = 0.12;
            break;
        case 2:
            t = 0.5 * beat;
            break;
        case 3:
            t = 0.75 * beat;
            break;
        case 4:
            t = beat;
            break;
        case 5:
            t = 2.0 * beat;
            break;
        default:
            t = std::clamp (raw (raw::dlyTimeMs) * 0.001, 0.03, 1.2);
            break;
    }

    const double feedback = raw (raw::dlyFeedback);
    const double f =
        feedback < 0.0 ? 0.0 : std::pow (10.0, std::abs (raw (raw::dlyTone)) / 10.0) * std::min (0.9, feedback);
    double delayTail = t;
    if (f >= 0.999)
        delayTail = 60.0;
    else if (f > 1e-6)
        delayTail = t * (1.0 - 6.907755278982137 / std::log (f)); // time to fall 60 dB

    const double reverbTail = 0.001 * raw (raw::revPreDelay) +
                              3.0 * raw (raw::revDecay) * (1.0 + 0.3 * std::min (1.0f, std::abs (raw (raw::revTone))));

    const double tail = std::max (delayTail, reverbTail) + 0.1;
    return std::isfinite (tail) ? std::clamp (tail, 0.1, 60.0) : 60.0;
}

void VelkorAudioProcessor::prepareToPlay (double hostRate, int samplesPerBlock)
{
    using namespace vlk::params;
    const double sampleRate = vlk::engine::knownRate (hostRate);
    const int rampLength = (int) std::floor (0.02 * sampleRate);
    for (auto* ramp : { &inputGainRamp, &outputGainRamp })
    {
        ramp->setLength (rampLength);
        ramp->stop();
    }
    if (dspRevision > 1)
    {
        inputGainRamp.jumpTo (vlk::GainRamp::factorForDb (raw (raw::inGain)));
        outputGainRamp.jumpTo (vlk::GainRamp::factorForDb (raw (raw::outGain)));
    }

    engine.setDspRevision (engineRevision());
    engine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());

    const int scratchLength = std::max (samplesPerBlock, 65536);
    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != scratchLength)
        scratch.setSize (2, scratchLength);

    dryDelay.prepare (sampleRate, engine.longestLatency());
    loudness.prepare (sampleRate);
    gainMatch.prepare (sampleRate);
    stereoRepair.prepare (sampleRate);
    outputPower = 0.0f;
    traceWriter.prepare (sampleRate);
    reprepareRequested.store (false);
    change.prepare (sampleRate);

    readRawValues();
    pullTuneParams();
    pullInputParams();
    pulledRevision = 0;

    audioLatency = engine.latencySamples();
    pendingLatency.store (-1);
    setLatencySamples (audioLatency);
    dryDelay.setDelayImmediately (audioLatency);
}

void VelkorAudioProcessor::reset()
{
    reprepareRequested.store (true);
}

int VelkorAudioProcessor::latencyFromParameters() const
{
    using namespace vlk::params;
    const bool mix = raw (raw::mode) >= 0.5f; // Track is choice 0
    return vlk::engine::chainLatency (vlk::engine::latencyRuleRate (getSampleRate()), mix && rawSwitch (raw::gateOn),
                                      mix && rawChoice (raw::tunePath) == 1);
}

void VelkorAudioProcessor::beginProgrammaticChange()
{
    ++programmaticChangeDepth;
    supersedeAnalysis();
    change.requestedAtMs.store (juce::Time::getMillisecondCounter());
    ++change.requested;

    // Let a running parameter pull finish, but never wait more than 20 ms for it.
    const auto t0 = juce::Time::getMillisecondCounter();
    while (change.audioPulling.load() && juce::Time::getMillisecondCounter() - t0 < 20)
        std::this_thread::yield();

    dspRevision.store (2);
}

void VelkorAudioProcessor::endProgrammaticChange()
{
    fitDirty.exchange (false);
    lastMatchAmount.exchange (apvts.getRawParameterValue ("matchAmount")->load());
    finishChange();
    reportLatencyFromParameters();
}

void VelkorAudioProcessor::finishChange()
{
    change.applied.exchange (change.requested.load());
    --programmaticChangeDepth;
}

void VelkorAudioProcessor::supersedeAnalysis()
{
    ++analysisGeneration;
    if (referenceRequestId.load() != referenceAnsweredId)
    {
        referenceStatus = 5; // superseded
        referenceAnsweredId = referenceRequestId.load();
    }
}

void VelkorAudioProcessor::reportLatencyFromParameters()
{
    if (vlk::engine::knownRate (getSampleRate()) <= 0.0)
        return;
    pendingLatency.store (-1);
    const int latency = latencyFromParameters();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void VelkorAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    const bool messageThread = onMessageThread();

    if (parameterID != "matchAmount")
    {
        if (messageThread && programmaticChangeDepth.load() == 0)
            reportLatencyFromParameters();
        return;
    }

    const float previous = lastMatchAmount.exchange (newValue);
    if (programmaticChangeDepth.load() > 0)
        return;
    if (! std::isfinite (previous) || ! std::isfinite (newValue) || ! vlk::dsp::isDifferent (previous, newValue))
        return;

    fitDirty.store (true);
    if (messageThread)
        triggerAsyncUpdate();
}

void VelkorAudioProcessor::timerCallback()
{
    if (fitDirty.load() || pendingLatency.load() >= 0)
        handleAsyncUpdate();
}

void VelkorAudioProcessor::handleAsyncUpdate()
{
    if (fitDirty.exchange (false))
        applyFit();

    const int latency = pendingLatency.exchange (-1);
    if (latency >= 0 && latency != getLatencySamples())
    {
        setLatencySamples (latency);
        updateHostDisplay (ChangeDetails().withLatencyChanged (true));
    }
}
