// The audio thread's entry: sanitising, the parameter pull, the engine in sub-blocks, and the
// mix of the latency-aligned dry signal for bypass and gain-matched bypass.
#include "PluginProcessor.h"

#include "Sanitise.h"
#include "engine/dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
using vlk::sanitise;
using vlk::sanitise4;
using vlk::sanitiseProduct4;

// For the paths that hand the sanitised input back untouched by arithmetic, which would have
// flushed its subnormals under flush-to-zero.
void flushSubnormals (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        std::transform (x, x + n, x, vlk::dsp::flushSubnormal);
    }
}

// The gain match's measure of frame i: the dry and processed energies of its channels.
inline void measureFrame (vlk::GainMatch& match, const float* dry, const float* const* ch, int channels, int i) noexcept
{
    double d = 0.0, e = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        d += (double) dry[c] * dry[c];
        e += (double) ch[c][i] * ch[c][i];
    }
    match.measure (vlk::dsp::Double2 { d, e });
}
} // namespace

void VelkorAudioProcessor::setGainTargets() noexcept
{
    using namespace vlk::params;
    inputGainRamp.setTarget (vlk::GainRamp::factorForDb (pulled (raw::inGain)));
    outputGainRamp.setTarget (vlk::GainRamp::factorForDb (pulled (raw::outGain)));
}

void VelkorAudioProcessor::clearAudioState() noexcept
{
    dryDelay.clear();
    gainMatch.reset();
    loudness.reset();
    outputPower = 0.0f;
    traceWriter.prepare (engine.sampleRate);
    inputGainRamp.stop();
    outputGainRamp.stop();
    pulledRevision = 0;
}

void VelkorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    for (int c = 0; c < outs; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            vlk::dsp::Float4 v;
            std::memcpy (&v, x + i, sizeof (v));
            v = sanitise4 (v);
            std::memcpy (x + i, &v, sizeof (v));
        }
        for (; i < n; ++i)
            x[i] = sanitise (x[i]);
    }
    if (ins >= 1)
        for (int c = ins; c < outs; ++c)
            buffer.copyFrom (c, 0, buffer, 0, 0, n);

    // Before the first prepare there is nowhere to process: the sanitised input passes.
    if (scratch.getNumSamples() == 0 || outs < 1)
    {
        flushSubnormals (buffer, outs, n);
        return;
    }

    if (reprepareRequested.exchange (false))
    {
        if (engine.sampleRate > 0.0)
        {
            engine.prepare (engine.sampleRate, engine.blockSize, engine.channels);
            engine.input.trackMode = engine.trackMode;
            engine.tune.trackMode = engine.trackMode;
        }
        clearAudioState();
    }

    if (! engine.runs())
    {
        passThrough (buffer, n);
        flushSubnormals (buffer, outs, n);
        return;
    }

    const int startLatency = audioLatency;
    change.audioPulling.store (true);
    if (change.beginBlock (startLatency, juce::Time::getMillisecondCounter()))
    {
        engine.setDspRevision (engineRevision());
        if (takeRawValues())
        {
            setGainTargets();
            pullTuneParams();
            pullInputParams();
            pullChainParams();
        }
    }
    change.audioPulling.store (false);

    const bool stereoIn = ins > 1 && outs > 1 && engine.dspRevision == 2;
    if (stereoIn)
        stereoRepair.detect (buffer.getReadPointer (0), buffer.getReadPointer (1), n);

    if (auto* host = getPlayHead())
        if (auto position = host->getPosition())
            if (auto bpm = position->getBpm())
            {
                lastHostBpm.store ((float) *bpm, std::memory_order_relaxed);
                if (*bpm > 20.0 && *bpm < 400.0)
                    engine.space.hostBpm = (float) *bpm;
            }

    const int latency = engine.latencySamples();
    if (latency != audioLatency)
    {
        audioLatency = latency;
        pendingLatency.store (latency);
    }

    change.afterLatency (audioLatency);

    const double sr = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    const bool bypassOn = bypassParameter->getValue() > 0.5f;
    const bool gmBypassOn = gmBypassValue->load (std::memory_order_relaxed) > 0.5f;
    const float rampStep = (float) (1.0 / (0.01 * sr));
    // During a preset crossfade the dry tap stays where it was when the fade began.
    dryDelay.setTarget (change.active() ? change.holdLatency : audioLatency);

    float* out[2] { buffer.getWritePointer (0), outs > 1 ? buffer.getWritePointer (1) : nullptr };
    float* dryCopy[2] { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    const int meteredChannels = std::min (outs, 2);
    double sumSquares = 0.0;

    for (int start = 0; start < n; start += scratch.getNumSamples())
    {
        const int m = std::min (n - start, scratch.getNumSamples());
        float* ch[2] { out[0] + start, out[1] != nullptr ? out[1] + start : out[0] + start };

        std::copy (ch[0], ch[0] + m, dryCopy[0]);
        std::copy (ch[1], ch[1] + m, dryCopy[1]);

        if (stereoIn)
            stereoRepair.apply (ch[0], ch[1], m);

        // The ramp sample by sample while it moves; a resting gain in one pass per channel,
        // none at 1.
        int ramped = 0;
        for (; ramped < m && inputGainRamp.stepsLeft > 0; ++ramped)
        {
            const float g = inputGainRamp.next();
            for (int c = 0; c < meteredChannels; ++c)
                ch[c][ramped] *= g;
        }
        if (ramped < m && inputGainRamp.current != 1.0f)
            for (int c = 0; c < meteredChannels; ++c)
                juce::FloatVectorOperations::multiply (ch[c] + ramped, inputGainRamp.current, m - ramped);

        engine.process (ch, m);

        const float* dryIn[2] { dryCopy[0], dryCopy[1] };
        const float* wetOut[2] { ch[0], ch[1] };
        voiceCapture.push (dryIn, std::min (ins, 2), wetOut, meteredChannels, m);

        // A mix at rest (no crossfade, each bypass ramp at its end) in passes: in stereo, or
        // when it hears only the processed signal.
        const bool resting = ! change.active() && bypassRamp == (bypassOn ? 1.0f : 0.0f) &&
                             gmBypassRamp == (gmBypassOn ? 1.0f : 0.0f) && ! engine.referenceForm;
        if (resting && (meteredChannels == 2 || (bypassRamp == 0.0f && gmBypassRamp == 0.0f)))
        {
            finishResting (ch, dryCopy, meteredChannels, m, sumSquares);
            continue;
        }

        for (int i = 0; i < m; ++i)
        {
            const float fade = change.advance();
            const auto [dryL, dryR] = dryDelay.process (dryCopy[0][i], dryCopy[1][i]);
            const float dry[2] { dryL, dryR };
            measureFrame (gainMatch, dry, ch, meteredChannels, i);

            bypassRamp = vlk::dsp::moveToward (bypassRamp, bypassOn ? 1.0f : 0.0f, rampStep);
            gmBypassRamp = vlk::dsp::moveToward (gmBypassRamp, gmBypassOn ? 1.0f : 0.0f, rampStep);

            // Bypass, gain-matched bypass and the preset crossfade share one mix; the last two
            // pass through the gain-matched dry signal.
            const float dryWeight = std::max ({ fade, bypassRamp, gmBypassRamp });
            const float g = vlk::dsp::fadeWeight (dryWeight);
            wetShare = 1.0f - g;
            if (g > 0.0f)
            {
                const float k = bypassRamp < std::max (fade, gmBypassRamp) ? gainMatch.gain() : 1.0f;
                for (int c = 0; c < meteredChannels; ++c)
                    ch[c][i] = dry[c] * g * k + ch[c][i] * (1.0f - g);
            }

            loudness.add (ch[0][i], ch[meteredChannels - 1][i], meteredChannels > 1);

            const float gain = outputGainRamp.next();
            for (int c = 0; c < meteredChannels; ++c)
            {
                const float y = sanitise (ch[c][i] * gain);
                ch[c][i] = y;
                sumSquares += (double) y * y;
            }
        }
    }

    gainMatch.resetIfNotFinite();

    if (n > 0)
    {
        const double rms2 = sumSquares / std::max (outs * n, 1);
        outputPower += (float) ((rms2 - outputPower) * (1.0 - std::exp (-n / (0.3 * sr))));
        if (! std::isfinite (outputPower))
            outputPower = 0.0f;
        writeTrace (n);
    }
}

// processBlock at a rate the chain does not run at: the input, delayed by the latency that the
// rule gives for the parameters' values, and nothing else (no gains, meters or capture). The
// parameters are read without the preset crossfade's handshake, which has no mix to fade.
void VelkorAudioProcessor::passThrough (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    change.audioPulling.store (true);
    engine.setDspRevision (engineRevision());
    if (takeRawValues())
    {
        pullTuneParams();
        pullInputParams();
    }
    change.audioPulling.store (false);

    const int latency = engine.latencySamples();
    if (latency != audioLatency)
    {
        audioLatency = latency;
        pendingLatency.store (latency);
    }
    dryDelay.setTarget (audioLatency);

    float* left = buffer.getWritePointer (0);
    dryDelay.processRun (left, buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : left, n);
}

// The end of the per-sample loop of processBlock for a stretch whose mix rests (no crossfade,
// each bypass ramp at its end), in passes: the dry delay, then the gain match's measure, the mix
// with the dry signal, the loudness meter with both channels' K-weighting side by side and the
// output gain in one loop (their recursions overlap). The same arithmetic in the same order per
// sample, so the same output and readouts bit for bit. In mono, only a mix without the dry one.
void VelkorAudioProcessor::finishResting (float* const* ch, float* const* dry, int channels, int m,
                                          double& sumSquares) noexcept
{
    // The change is idle here: its advance does nothing but give the resting fade. The dry
    // copy is replaced by its delayed frames.
    dryDelay.processRun (dry[0], dry[1], m);
    const float fade = change.advance();
    const float g = vlk::dsp::fadeWeight (std::max ({ fade, bypassRamp, gmBypassRamp }));
    const bool matched = bypassRamp < std::max (fade, gmBypassRamp);
    wetShare = 1.0f - g;

    // Local copies: the stores to the audio cannot reach them.
    auto match = gainMatch;
    auto ramp = outputGainRamp;
    double squares = sumSquares;

    // The measure reads the processed signal, the meter the mix, both before the output gain.
    if (channels == 2)
    {
        // Stereo: the measure of measureFrame written out for two channels, before the mix.
        float* const left = ch[0];
        float* const right = ch[1];
        const float* const dryLeft = dry[0];
        const float* const dryRight = dry[1];
        auto run = [&] (auto mixing)
        {
            loudness.addStereoRun (
                left, right, m,
                [&] (int i)
                {
                    // Each path's energy: 0 + left² + right² (the sum from 0 of measureFrame,
                    // whose first addition changes no square).
                    const vlk::dsp::Double2 a { (double) dryLeft[i], (double) left[i] };
                    const vlk::dsp::Double2 b { (double) dryRight[i], (double) right[i] };
                    match.measure (a * a + b * b);
                    if constexpr (decltype (mixing)::value)
                    {
                        const float k = matched ? match.gain() : 1.0f;
                        left[i] = dryLeft[i] * g * k + left[i] * (1.0f - g);
                        right[i] = dryRight[i] * g * k + right[i] * (1.0f - g);
                    }
                },
                [&] (int i)
                {
                    const float gain = ramp.next();
                    const auto y = sanitiseProduct4 (vlk::dsp::Float4 { left[i], right[i], 0.0f, 0.0f } * gain);
                    left[i] = y[0];
                    right[i] = y[1];
                    squares += (double) y[0] * y[0];
                    squares += (double) y[1] * y[1];
                });
        };
        if (g > 0.0f)
            run (std::true_type {});
        else
            run (std::false_type {});
    }
    else
    {
        loudness.addRun (ch[0], ch[channels - 1], channels > 1, m);
        for (int i = 0; i < m; ++i)
        {
            const float delayed[2] { dry[0][i], dry[1][i] };
            measureFrame (match, delayed, ch, channels, i);

            const float gain = ramp.next();
            for (int c = 0; c < channels; ++c)
            {
                const float y = sanitise (ch[c][i] * gain);
                ch[c][i] = y;
                squares += (double) y * y;
            }
        }
    }
    gainMatch = match;
    outputGainRamp = ramp;
    sumSquares = squares;
}

void VelkorAudioProcessor::writeTrace (int numSamples) noexcept
{
    using namespace vlk::params;
    const auto& tune = engine.tune.readouts();
    const auto& input = engine.input.readouts();
    const auto& shape = engine.shape.readouts();

    vlk::ui::TraceWriter::BlockState s;
    s.detectedHz = tune.detectedHz;
    s.detectedVoiced = tune.detectedVoiced;
    s.correctionSemitones = tune.correctionSemitones;
    s.outputLufs = loudness.lufs();
    s.riderGainDb = engine.level.readouts().riderGainDb;
    s.compGainChangeDb = engine.compress.readouts().gainChangeDb;
    s.deEssGain = shape.deEssGain;
    s.gateGain = input.gateGain;
    s.breathGain = input.breathGain;
    s.doubleWetLevel = engine.doubler.readouts().wetLevel;
    s.spaceWetLevel = engine.space.readouts().wetLevel;
    s.outputPower = outputPower;
    s.harshCutDb = shape.harshCutDb;
    s.wetShare = wetShare;
    s.satOn = rawSwitch (raw::satOn);
    s.dhOn = rawSwitch (raw::dhOn);
    s.c1On = rawSwitch (raw::c1On);
    s.c2On = rawSwitch (raw::c2On);
    s.dblOn = rawSwitch (raw::dblOn);
    s.satDrive = raw (raw::satDrive);
    traceWriter.write (traceFeed, s, numSamples);
}
