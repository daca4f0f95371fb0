/*
 * Adds a delay and a reverb to one or two channels in place, on top of the untouched dry signal.
 * process first turns the parameters into targets in setUpBlock, then runs the block either sample
 * by sample (processSamples) or in stretches (processStretch), where frontRun records each
 * sample's gains and mixes in the arrays of stretch and later passes run delay, pre-delay,
 * reflections and tank over them. Both forms share the same members, so a change to the arithmetic
 * of one has to be made in the other. prepare must come before process, as it sizes the lines and
 * sets the markers that make the first block load everything.
 */
#include "SpaceStage.h"

#include "dsp/Float4.h"
#include "dsp/Float4Memory.h"
#include "dsp/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vlk::engine
{
namespace
{
    // The mixes approach 0 exponentially, so a switched-off effect needs a level at which it
    // counts as silent and may stop running. 1e-5 is -100 dB.
    constexpr float kSilentMix = 1e-5f;

    // Loss solving allowed per block at revision 2, in solver steps of about 2 us: about a
    // fifth of the block's own work, so moving the decay never makes one block stand out.
    int solveUnitsFor (int numSamples) noexcept
    {
        // 64 samples give 2 steps, 256 give 8, and 512 or more give 16.
        return std::clamp (numSamples / 32, 2, 16);
    }

    using vlk::dsp::Float4;
    using vlk::dsp::flushed;

    // A mix's step toward its target.
    float nextMix (float now, float target) noexcept
    {
        // The distance shrinks by 1/2000 per sample, whatever the sample rate. Falling from 1 to
        // kSilentMix takes about 23000 samples, roughly half a second at 48 kHz, and the effect
        // keeps running for that long after it is switched off.
        return flushed (now + (target - now) * 0.0005f);
    }

    int ringSize (double seconds, double sampleRate)
    {
        // The 16 extra samples leave room for the interpolated read, which also touches samples on
        // both sides of the delay's position.
        return (int) std::ceil (seconds * sampleRate) + 16;
    }
} // namespace

// Takes two release times because the revisions differ: DuckerLanes, used from revision 2 on,
// takes release2. The state starts at silence with the gain fully open.
void SpaceStage::Ducker::prepare (double sr, double attackS, double release1S, double release2S)
{
    attack = vlk::dsp::onePoleCoeff (attackS, sr);
    release1 = vlk::dsp::onePoleCoeff (release1S, sr);
    release2 = vlk::dsp::onePoleCoeff (release2S, sr);
    gainSmoothing = vlk::dsp::onePoleCoeff (0.005, sr);
    floorCoefficient = vlk::dsp::onePoleCoeff (2.0, sr);
    envelope = floor = 0.0f;
    gain = 1.0f;
}

// Lanes 0 and 2 hold the delay's ducker, lanes 1 and 3 the reverb's, so both step in one vector
// operation; the upper pair is a copy whose results are not read back. depth and undepthed are
// computed from floorGain, so floorGain has to be declared before them in the class.
SpaceStage::DuckerLanes::DuckerLanes (const Ducker& d, const Ducker& r) noexcept
    : attack { d.attack, r.attack, d.attack, r.attack }
    , release { d.release2, r.release2, d.release2, r.release2 }
    , floorCoefficient { d.floorCoefficient, r.floorCoefficient, d.floorCoefficient, r.floorCoefficient }
    , smoothing { d.gainSmoothing, r.gainSmoothing, d.gainSmoothing, r.gainSmoothing }
    , floorGain { d.floorGain, r.floorGain, d.floorGain, r.floorGain }
    , depth { 1.0f - floorGain }
    , undepthed { floorGain >= 1.0f }
    , envelope { d.envelope, r.envelope, d.envelope, r.envelope }
    , floor { d.floor, r.floor, d.floor, r.floor }
    , gain { d.gain, r.gain, d.gain, r.gain }
{
}

// Copies back what changes from sample to sample; the coefficients and the depth were only read.
void SpaceStage::DuckerLanes::storeInto (Ducker& d, Ducker& r) const noexcept
{
    d.envelope = envelope[0];
    r.envelope = envelope[1];
    d.floor = floor[0];
    r.floor = floor[1];
    d.gain = gain[0];
    r.gain = gain[1];
}

namespace
{
    // sorn::dsp::flushed4 with float logic where SSE has it: the envelopes' chains from
    // sample to sample then never cross to the integer side and back.
    Float4 flushedFloat4 (Float4 x) noexcept
    {
#if defined(__SSE__)
        const __m128 v = (__m128) x;
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
        // The comparison is "not less than", which is true for NaN: a NaN passes through unchanged
        // instead of being masked to 0.
        return (Float4) _mm_and_ps (v, _mm_cmpnlt_ps (magnitude, _mm_set1_ps (1e-20f)));
#else
        return sorn::dsp::flushed4 (x);
#endif
    }
} // namespace

// Advances both envelopes by one sample and returns the gain each ducker should head for. The gain
// itself moves in approach, which the caller may run some samples later because nothing here reads
// it.
inline Float4 SpaceStage::DuckerLanes::target (float x) noexcept
{
    using sorn::dsp::splat4;
    const Float4 peak = splat4 (x);
    envelope = flushedFloat4 (envelope + (peak - envelope) * (peak > envelope ? attack : release));
    // Despite its name this holds the recent peak: it jumps up with the envelope and sinks toward
    // it with a time constant of 2 s. It is therefore never below a finite envelope, and envelope
    // / floor tells how near the signal is to its recent loudest.
    floor = envelope > floor ? envelope : flushedFloat4 (floor + (envelope - floor) * floorCoefficient);
    const Float4 one = splat4 (1.0f);
    // Ducking fades in between envelopes of 0.0003 and 0.001, as 1428.5714 is 1 / 0.0007: an
    // envelope of 0.00065 gives a first factor of 0.5. Both sides of the selection are computed,
    // so silence divides 0 by 0, but the first condition then picks the 0 and the NaN is dropped.
    const Float4 k = ((envelope <= 0.0003f) | undepthed) ? splat4 (0.0f)
                                                         : vlk::dsp::lesserOf (one, (envelope - 0.0003f) * 1428.5714f) *
                                                               vlk::dsp::lesserOf (one, envelope / floor);
    return 1.0f - depth * k;
}

void SpaceStage::Ducker::setAmount (float depth, bool on) noexcept
{
    amount = on ? std::clamp (depth, 0.0f, 1.0f) : 0.0f;
    // Full amount is -15 dB, a gain of about 0.178; half is -7.5 dB, about 0.42. An amount of 0,
    // also used when the effect is off, gives exactly 1, which DuckerLanes takes as no ducking at
    // all.
    floorGain = std::pow (10.0f, -15.0f * amount / 20.0f);
}

// Sizes the lines and puts all state back to that of an instance that has not played yet. Steps
// and coefficients depend on the sample rate, so a new rate needs a new call.
void SpaceStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = numChannels < 2 ? 1 : 2;

    // 6 s is the longest delay setUpBlock can ask for: two beats at its lowest tempo of 20 BPM.
    // The pre-delay's 0.25 s likewise covers its limit of 200 ms.
    delayL.prepare (ringSize (6.0, sampleRate));
    delayR.prepare (ringSize (6.0, sampleRate));
    preDelay.prepare (ringSize (0.25, sampleRate));
    for (auto& t : delayTone)
        t = { dsp::OnePoleTilt::coefficient (1500.0, sampleRate) };

    tank.prepare (sampleRate);
    reflections.prepare (sampleRate);

    delayDucker.prepare (sampleRate, 0.005, 0.22, 0.11);
    reverbDucker.prepare (sampleRate, 0.008, 0.3, 0.15);
    source.prepare (sampleRate);
    delayTap.prepare (sampleRate);
    preDelayTap.prepare (sampleRate);
    delayPoints = {};
    preDelayPoints = {};
    feedback = {};
    width = {};
    feedback.steps = std::max ((float) (0.01 * sampleRate), 1.0f);
    width.steps = std::max ((float) (0.02 * sampleRate), 1.0f);
    hostBpm = 120.0;

    out = {};
    feedbackCeiling = 0.985f;
    // -1 means no room yet. Along with the out-of-range values of lastDelayTone, lastDecay and
    // lastTone below, it makes the first block see everything as changed and compute it.
    appliedSpace = pendingSpace = controlSpace = -1;
    spaceFade = 1.0f;
    spaceFadeStep = (float) (1.0 / (0.03 * sampleRate));
    lastDelayTone = 1e9f;
    lastDecay = -1.0f;
    lastTone = 1e9f;
    delayMixNow = reverbMixNow = 0.0f;
    delayMixTarget = reverbMixTarget = 0.0f;
    pingPong = 0.0f;
    pingPongStep = (float) (1.0 / (0.01 * sampleRate));
    restartFadeStep = (float) (1.0 / (0.01 * sampleRate));
    feedbackLimited = 0.0f;
    restartFade = 1.0f;
    running = false;
    firstBlock = true;
    controlChanged = false;
    // Starting as active keeps the first block from being taken for a reverb that was switched off
    // and on again.
    activeLastBlock = true;

    // Solve the room the first block will load now, while a host prepare may take its time;
    // a re-prepare at the same rate and settings finds the solutions remembered.
    const auto control = reverbControl();
    tank.presolve (rowForSpace (params.revSpace), control, std::numeric_limits<int>::max());
    if (revision < 2)
        tank.presolve (0, control, std::numeric_limits<int>::max());
}

int SpaceStage::rowForSpace (int index) noexcept
{
    // Booth and Room share a row; Booth limits the line scale instead.
    constexpr int kRows[6] { 3, 2, 3, 0, 1, 4 };
    // An index outside the table gets row 2, the same row as index 1.
    return index >= 0 && index < 6 ? kRows[index] : 2;
}

// Builds the tank's settings from the current parameters. The tone tilts the six decay times: with
// a decay of 2, a tone of 0 gives 1.7, 2, 2, 1.8, 1.3, 0.8 and a tone of 1 gives 0.85, 1.4, 1.8,
// 1.98, 1.69, 1.2, so the first bands shorten while the last three lengthen.
sorn::dsp::FdnTank::Control SpaceStage::reverbControl() const noexcept
{
    const float d = params.revDecay, t = params.revTone;
    const float raw[6] { 0.85f * d * (1.0f - 0.5f * t), d * (1.0f - 0.3f * t),         d * (1.0f - 0.1f * t),
                         0.9f * d * (1.0f + 0.1f * t),  0.65f * d * (1.0f + 0.3f * t), 0.4f * d * (1.0f + 0.5f * t) };
    sorn::dsp::FdnTank::Control c {};
    for (int b = 0; b < 6; ++b)
        c.decay[b] = raw[b] > 0.15f ? raw[b] : 0.15f;
    c.maxSize = params.revSpace == 0 ? 0.55f : 0.85f;
    c.diffusion = params.revSpace == 1 ? 0.9f : 0.7f;
    c.modRate = 1.0f;
    c.modDepth = 1.0f;
    c.hold = 0.0f;
    c.spread = 0.35f;
    c.jitter = 0.0f;
    c.regenOn = 0;
    return c;
}

// Swaps the room at once, so apart from the first block it must be called where the reverb is
// faded to 0; stepSpaceFade sees to that.
void SpaceStage::applySpace (int index)
{
    const int row = rowForSpace (index);
    tank.setSpace (row);
    reflections.setSpace (row);
    reflections.snapDelays();
    appliedSpace = index;
    // Forces the changed branch of updateReverbControl, since the new room needs its losses set
    // even when decay and tone have not moved.
    lastDecay = -1.0f;
    updateReverbControl (true);
    // Revision 1 lets the new losses glide in with later updates; revision 2 sets them now.
    if (revision >= 2)
        tank.snapLosses();
}

// Passes the parameters to the tank when needed. Returns true only when decay or tone changed, not
// when it merely continues a glide or follows a new room size.
bool SpaceStage::updateReverbControl (bool fromApplySpace)
{
    const auto control = reverbControl();
    if (vlk::dsp::isDifferent (params.revDecay, lastDecay) || vlk::dsp::isDifferent (params.revTone, lastTone))
    {
        lastDecay = params.revDecay;
        lastTone = params.revTone;
        if (revision >= 2)
        {
            controlSpace = params.revSpace;
            tank.update (control, ! fromApplySpace);
        }
        else
        {
            // controlChanged still holds the previous block's answer here, because setUpBlock
            // assigns it after this call returns. The flag is thus true only when the controls
            // moved in two blocks running.
            tank.update (control, fromApplySpace ? false : controlChanged);
        }
        return true;
    }

    if (revision >= 2)
    {
        // While the tank is still gliding, fading a length or waiting for a line, it gets an
        // update in every block, even with unchanged parameters; once settled it is left alone.
        const bool settled = ! tank.isGliding() && ! tank.isLengthFading() && ! tank.hasPendingLine();
        // A room that is fading out to be replaced is not re-solved for its successor's
        // size: applySpace builds the new room with that control 30 ms later anyway.
        const bool replaced = pendingSpace >= 0 && ! fromApplySpace;
        if ((params.revSpace != controlSpace && ! replaced) || ! settled)
        {
            controlSpace = params.revSpace;
            tank.update (control, ! fromApplySpace);
        }
    }
    else if (! fromApplySpace && tank.hasPendingLine())
    {
        tank.update (control, false);
    }
    return false;
}

// Silences all that sounds but keeps the parameters, the mixes and the loaded room. The reverb's
// input then fades in over 10 ms, because restartFade starts from 0.
void SpaceStage::reset()
{
    delayL.clear();
    delayR.clear();
    for (auto& t : delayTone)
        t.state = 0.0f;
    preDelay.clear();
    tank.clear();
    reflections.clear();
    for (auto* d : { &delayDucker, &reverbDucker })
    {
        d->envelope = 0.0f;
        d->gain = 1.0f;
        d->floor = 0.0f;
    }
    source.reset();
    delayTap.snap();
    preDelayTap.snap();
    running = false;
    restartFade = 0.0f;
    out.wetLevel = 0.0f;
}

void SpaceStage::presolvePendingSpace (int n)
{
    // The room swaps when the fade-out reaches 0; spread its loss solving over the blocks
    // until then, so the swap itself mostly finds the solutions remembered.
    const auto control = reverbControl();
    const int row = rowForSpace (pendingSpace);
    // A budget of 0 is used here just to count the lines still unsolved.
    const int unsolved = tank.presolve (row, control, 0);
    if (unsolved == 0)
        return;
    const int samplesLeft = (int) std::ceil (std::max (spaceFade, 0.0f) / spaceFadeStep);
    const int blocksLeft = std::max ((samplesLeft + n - 1) / n, 1);
    // A line takes a few steps, a hard one up to 25.
    const int budget = std::max (2 * solveUnitsFor (n), (unsolved * 12 + blocksLeft - 1) / blocksLeft);
    tank.presolve (row, control, budget);
}

// Turns the parameters into targets once per block, before any sample runs. Its steps depend on
// their order: the tone sets feedbackCeiling before the feedback is limited, and the room request
// comes before updateReverbControl, which checks pendingSpace.
void SpaceStage::setUpBlock (int n)
{
    source.lrModesAllowed = revision >= 2;
    // Revision 1 keeps its legacy timing: its losses glide one step per control change, so
    // spreading its solves would change how far they get.
    tank.setSolveBudget (revision >= 2 ? solveUnitsFor (n) : 0);

    if (vlk::dsp::isDifferent (params.dlyTone, lastDelayTone))
    {
        const float t = params.dlyTone;
        lastDelayTone = t;
        // The two gains mirror each other, 2 dB per unit of tone. A tone of 1 gives hi = 1.259 and
        // lo = 0.794, and the ceiling below becomes 0.985 / 1.259 = 0.782, so a feedback setting
        // of 0.9 is held to 0.782.
        const float hi = std::pow (10.0f, 2.0f * t / 20.0f), lo = std::pow (10.0f, -2.0f * t / 20.0f);
        for (auto& tone : delayTone)
        {
            tone.hiGain = hi;
            tone.loMinusHi = lo - hi;
        }
        // The tilt's largest gain times the feedback stays below 1: the loop always decays.
        feedbackCeiling = 0.985f / std::max (lo, hi);
    }

    delayDucker.setAmount (params.dlyDuck, params.dlyOn);
    reverbDucker.setAmount (params.revDuck, params.revOn);

    // From revision 2 on the first room loads immediately; before that even the first one goes
    // through the fade-out. While a fade is under way a further change is not taken up here; it is
    // noticed in the first block after the swap.
    if (revision >= 2 && appliedSpace == -1)
        applySpace (params.revSpace);
    else if (params.revSpace != appliedSpace && pendingSpace < 0)
        pendingSpace = params.revSpace;

    controlChanged = updateReverbControl (false);
    if (pendingSpace >= 0)
        presolvePendingSpace (n);

    double seconds;
    if (params.dlySync >= 0 && params.dlySync <= 5)
    {
        const double bpm = std::isfinite (hostBpm) ? std::clamp (hostBpm, 20.0, 400.0) : 120.0;
        const double beat = 60.0 / bpm;
        constexpr double kBeats[6] { 0.0, 0.0, 0.5, 0.75, 1.0, 2.0 };
        // Choices 0 and 1 are fixed times of 80 and 120 ms, so their entries in kBeats go unused.
        // Choice 3 at 120 BPM gives 0.75 * 0.5 = 0.375 s, which is 18000 samples at 48 kHz.
        seconds = params.dlySync == 0 ? 0.08 : params.dlySync == 1 ? 0.12 : kBeats[params.dlySync] * beat;
    }
    else
    {
        seconds = std::clamp ((double) params.dlyTimeMs * 0.001, 0.03, 1.2);
    }
    delayTap.target = seconds * sampleRate;
    // A negative delay marks a tap that has no position yet to glide from.
    if (delayTap.current < 0.0)
        delayTap.snap();

    feedbackLimited = std::min (std::clamp (params.dlyFeedback, 0.0f, 0.9f), feedbackCeiling);
    feedback.setTarget (feedbackLimited);
    width.setTarget (std::clamp (params.revWidth, 0.0f, 1.0f));
    // The read also takes the sample one newer than the tap's position, so a delay near 0 would
    // reach past the newest sample written. The minimum of 3 samples prevents that.
    preDelayTap.target = std::max (sampleRate * std::clamp (params.revPreDelay, 0.0f, 200.0f) * 0.001, 3.0);
    if (preDelayTap.current < 0.0)
        preDelayTap.snap();

    delayMixTarget = params.dlyOn ? params.dlyMix : 0.0f;
    reverbMixTarget = params.revOn ? params.revMix : 0.0f;

    // There is nothing to glide from at the start, so times, feedback, width and ping-pong begin
    // at their targets. The mixes are left out and rise from 0, which fades the effects in.
    if (firstBlock)
    {
        delayTap.snap();
        preDelayTap.snap();
        feedback.snap (feedback.target);
        width.snap (width.target);
        pingPong = params.dlyPingPong ? 1.0f : 0.0f;
        firstBlock = false;
    }

    // Switched on again after fading out fully: start from a silent tank, fading its input in.
    if (params.revOn && reverbMixNow <= kSilentMix && running && ! activeLastBlock)
    {
        tank.clear();
        reflections.clear();
        running = false;
        restartFade = 0.0f;
    }
    if (params.revOn || reverbMixNow > kSilentMix)
        running = true;
}

// Moves the reverb's fade by one sample: down while a room waits, up again otherwise. A request
// that arrives during the fade-in turns around from the level reached, so there is no jump.
void SpaceStage::stepSpaceFade()
{
    if (pendingSpace >= 0)
    {
        spaceFade -= spaceFadeStep;
        if (spaceFade <= 0.0f)
        {
            spaceFade = 0.0f;
            const int index = pendingSpace;
            // Cleared before applySpace, so that the state there is already that of a finished
            // request.
            pendingSpace = -1;
            applySpace (index);
        }
    }
    else
    {
        spaceFade = std::min (spaceFade + spaceFadeStep, 1.0f);
    }
}

template <bool mixesRest>
inline float SpaceStage::frontOfSample (float* const* ch, int i, float& l, float& r, float& inputSum) noexcept
{
    const bool stereo = channels > 1;
    l = ch[0][i];
    r = stereo ? ch[1][i] : l;
    // One NaN or infinity in the input makes this sum non-finite, so process can test the whole
    // block with a single check at the end.
    inputSum += l + (stereo ? r : 0.0f);

    if constexpr (! mixesRest)
    {
        delayMixNow = nextMix (delayMixNow, delayMixTarget);
        reverbMixNow = nextMix (reverbMixNow, reverbMixTarget);
    }

    return std::max (std::abs (l), std::abs (r));
}

void SpaceStage::restartFeedback() noexcept
{
    // An idle delay starts its feedback from 0 again when it next runs.
    feedback.current = 0.0f;
    feedback.setTarget (feedbackLimited);
}

void SpaceStage::delaySample (float l, float r, float s, bool runs, float fb, float duck, float& outL,
                              float& outR) noexcept
{
    const float pingPongTarget = params.dlyPingPong ? 1.0f : 0.0f;
    // An idle delay still records its input, without feedback, so that switching it on finds
    // recent sound in the lines. The ping-pong and the tap go straight to their targets, as no one
    // can hear them move.
    if (! runs)
    {
        pingPong = pingPongTarget;
        delayTap.snap();
        if (pingPong >= 1.0f)
        {
            delayL.push (s);
            delayR.push (0.0f);
        }
        else
        {
            delayL.push (l);
            delayR.push (r);
        }
        outL = outR = 0.0f;
        return;
    }

    pingPong = vlk::dsp::moveToward (pingPong, pingPongTarget, pingPongStep);
    const float dL = delayTap.read (delayL, delayPoints); // delayL and delayR have one size
    const float dR = delayTap.read (delayR, delayPoints);
    float inL, inR;
    if (pingPong >= 1.0f)
    {
        // The left line takes the mono source and the two lines feed each other. With a feedback
        // of 0.5 and the tone left aside, an impulse of 1 returns on the left at 1, then right at
        // 0.5, then left at 0.25, one delay apart.
        inL = s + fb * delayTone[0].process (dR);
        inR = fb * delayTone[1].process (dL);
    }
    else if (pingPong <= 0.0f)
    {
        inL = l + fb * delayTone[0].process (dL);
        inR = r + fb * delayTone[1].process (dR);
    }
    else
    {
        // Between the two layouts both the inputs and the feedback paths are crossfaded, so
        // toggling ping-pong while echoes sound does not click.
        const float w = vlk::dsp::raisedCosine (pingPong);
        inL = (1.0f - w) * l + w * s + fb * delayTone[0].process ((1.0f - w) * dL + w * dR);
        inR = (1.0f - w) * r + fb * delayTone[1].process ((1.0f - w) * dR + w * dL);
    }
    for (auto& tone : delayTone)
        tone.state = flushed (tone.state);
    delayL.push (flushed (inL));
    delayR.push (flushed (inR));
    // Ducking applies to the output alone. The lines were fed the unducked signal, so echoes come
    // back at full level once the ducker opens.
    outL = dL * duck;
    outR = dR * duck;
}

// Gives the results of delaySample for a whole stretch and advances the tap itself. There are
// three ways through: idle throughout, a quick one for a resting tap, and sample by sample for
// everything else.
void SpaceStage::delaySamples (const float* l, const float* r, const float* s, const bool* runs, const float* fb,
                               const float* duck, float* outL, float* outR, int n) noexcept
{
    const float pingPongTarget = params.dlyPingPong ? 1.0f : 0.0f;
    if (std::none_of (runs, runs + n, [] (bool x) { return x; }))
    {
        // Idle throughout: the lines are only fed, as delaySample feeds them, and the tap rests
        // at its target (each sample's snap undoes whatever its advance did).
        pingPong = pingPongTarget;
        delayTap.snap();
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        delayL.pushRun (pingPong >= 1.0f ? s : l, n);
        // outR was just filled with zeros, so it serves here as the silent input of the right line
        // in ping-pong.
        delayR.pushRun (pingPong >= 1.0f ? outR : r, n);
        return;
    }
    const bool steady = delayTap.position >= 1.0f && delayTap.target == delayTap.current &&
                        pingPong == pingPongTarget && std::all_of (runs, runs + n, [] (bool x) { return x; });
    if (steady)
        delayL.aim (delayPoints.current, delayTap.current);
    const auto& at = delayPoints.current;
    const int first = delayL.buffer.write; // both lines have one size and position
    const int size = delayL.buffer.size;
    // Sample t reads around first + t - whole, before the stretch when whole > n + 1, and
    // LazyRing::read answers for all of them as for the first. Neither the reads nor the
    // writes may wrap around the lines' end.
    const int centre = first - at.whole;
    // The newest sample read in the stretch is at first - whole + n, so whole > n + 1 keeps every
    // read clear of what the stretch itself writes: with n = 64 the delay must be at least 66
    // samples. Reads span centre - 2 to centre + n, which gives the two bounds on centre. A
    // stretch that would wrap takes the slow way.
    if (! steady || at.whole <= n + 1 || ! delayL.reaches (at.whole + 2) || ! delayR.reaches (at.whole + 2) ||
        centre < 2 || centre + n >= size || first + n > size)
    {
        for (int t = 0; t < n; ++t)
        {
            delayTap.advance();
            delaySample (l[t], r[t], s[t], runs[t], fb[t], duck[t], outL[t], outR[t]);
        }
        return;
    }

    // The tap rests and the ping-pong has settled: the reads of the stretch first, then the
    // feedback sample by sample.
    const double w0 = at.weight[0], w1 = at.weight[1], w2 = at.weight[2], w3 = at.weight[3];
    const float* dataL = delayL.buffer.data.data() + centre;
    const float* dataR = delayR.buffer.data.data() + centre;
    for (int t = 0; t < n; ++t)
    {
        // outL and outR hold the raw echoes for now; the next loop feeds them back and then
        // overwrites them with the ducked output.
        outL[t] = (float) (w0 * dataL[t] + w1 * dataL[t + 1] + w2 * dataL[t - 1] + w3 * dataL[t - 2]);
        outR[t] = (float) (w0 * dataR[t] + w1 * dataR[t + 1] + w2 * dataR[t - 1] + w3 * dataR[t - 2]);
    }
    auto toneL = delayTone[0], toneR = delayTone[1];
    float* feedL = delayL.buffer.data.data() + first;
    float* feedR = delayR.buffer.data.data() + first;
    const bool pong = pingPong >= 1.0f;
    for (int t = 0; t < n; ++t)
    {
        const float dL = outL[t], dR = outR[t];
        float inL, inR;
        if (pong)
        {
            inL = s[t] + fb[t] * toneL.process (dR);
            inR = fb[t] * toneR.process (dL);
        }
        else
        {
            inL = l[t] + fb[t] * toneL.process (dL);
            inR = r[t] + fb[t] * toneR.process (dR);
        }
        toneL.state = flushed (toneL.state);
        toneR.state = flushed (toneR.state);
        feedL[t] = flushed (inL);
        feedR[t] = flushed (inR);
        outL[t] = dL * duck[t];
        outR[t] = dR * duck[t];
    }
    delayTone[0] = toneL;
    delayTone[1] = toneR;
    for (auto* line : { &delayL, &delayR })
    {
        // The samples went straight into the buffers, bypassing push, so the write position and
        // the count of fresh samples have to be moved by hand.
        line->buffer.write = (first + n) & line->buffer.mask;
        line->fresh = std::min (line->fresh + n, size);
    }
}

void SpaceStage::reverbInput (float s, bool runs, float& x) noexcept
{
    preDelay.push (s);
    // x is not written when the reverb is idle. Callers must not use it then: processSamples skips
    // the reverb, and processStretch processes only the runs of samples in which it is active.
    if (! runs)
    {
        preDelayTap.snap();
        return;
    }
    // Read after the push, unlike the delay's lines, which are read before it. That is why
    // reverbInputs has a + 1 in its read position and delaySamples has none.
    x = preDelayTap.read (preDelay, preDelayPoints);
    if (restartFade < 1.0f)
    {
        restartFade = std::min (restartFade + restartFadeStep, 1.0f);
        x *= vlk::dsp::raisedCosine (restartFade);
    }
}

void SpaceStage::reverbInputs (const float* s, const bool* runs, float* x, int n) noexcept
{
    const bool steady = preDelayTap.position >= 1.0f && preDelayTap.target == preDelayTap.current &&
                        restartFade >= 1.0f && std::all_of (runs, runs + n, [] (bool r) { return r; });
    if (! steady)
    {
        for (int t = 0; t < n; ++t)
        {
            preDelayTap.advance();
            reverbInput (s[t], runs[t], x[t]);
        }
        return;
    }

    // The tap rests (advancing it changes nothing) and every sample reads it: the stretch is
    // written first, then read as reverbInput reads it after each sample's write.
    const int first = preDelay.buffer.write, fresh = preDelay.fresh, size = preDelay.buffer.size;
    preDelay.pushRun (s, n);
    preDelay.aim (preDelayPoints.current, preDelayTap.current);
    const auto& at = preDelayPoints.current;
    const double w0 = at.weight[0], w1 = at.weight[1], w2 = at.weight[2], w3 = at.weight[3];
    const float* data = preDelay.buffer.data.data();
    const int centre = first + 1 - at.whole; // sample 0's read position, before the mask
    // LazyRing::reaches after the write of sample t.
    auto reaches = [&] (int t) { return at.whole + 2 <= std::min (fresh + t + 1, size) + kvd::LazyRing::kPad; };
    if (! reaches (0))
        for (int t = 0; t < n; ++t)
            x[t] = reaches (t) ? preDelay.buffer.read (at, t + 1 - n) : 0.0f;
    else if (centre >= 2 && centre + n < size)
        for (int t = 0; t < n; ++t)
        {
            const float* b = data + centre + t;
            x[t] = (float) (w0 * b[0] + w1 * b[1] + w2 * b[-1] + w3 * b[-2]);
        }
    else
        for (int t = 0; t < n; ++t)
            x[t] = preDelay.buffer.read (at, t + 1 - n);
}

// The plain form of processStretch, chosen by referenceForm. Each sample passes through everything
// before the next one begins, so a room swap can fall on any sample without special care.
void SpaceStage::processSamples (float* const* ch, int n, float& meter, float& inputSum)
{
    const bool stereo = channels > 1;
    for (int i = 0; i < n; ++i)
    {
        stepSpaceFade();
        float l, r;
        const float peak = frontOfSample<false> (ch, i, l, r, inputSum);
        delayDucker.process (peak, revision);
        reverbDucker.process (peak, revision);
        const float s = stereo ? source.process (l, r) : l;

        delayTap.advance();
        preDelayTap.advance();
        feedback.advanceByDifference();
        width.advanceByDifference();

        float delayOutL, delayOutR;
        const bool delayRuns = delayMixNow > kSilentMix || params.dlyOn;
        if (! delayRuns)
            restartFeedback();
        delaySample (l, r, s, delayRuns, feedback.current, delayDucker.gain, delayOutL, delayOutR);

        float reverbOutL = 0.0f, reverbOutR = 0.0f;
        float x = 0.0f;
        const bool reverbRuns = reverbMixNow > kSilentMix || params.revOn;
        reverbInput (s, reverbRuns, x);
        if (reverbRuns)
        {
            float eL, eR, tL, tR;
            reflections.processSample (x, eL, eR);
            tank.processSample (x, x, tL, tR);
            const float a = 0.35f * eL + tL, b = 0.35f * eR + tR;
            // Width scales the difference between the channels. With a = 1 and b = 0, a width of
            // 0.5 gives mid 0.5 and side 0.25, so 0.75 left and 0.25 right; 0 gives 0.5 on both,
            // and 1 leaves the channels as they were.
            const float mid = (a + b) * 0.5f, side = width.current * (a - b) * 0.5f;
            reverbOutL = (mid + side) * reverbDucker.gain;
            reverbOutR = (mid - side) * reverbDucker.gain;
        }

        if (delayRuns || reverbRuns)
        {
            // spaceFade acts on the reverb alone, so the delay plays on undisturbed through a room
            // swap.
            const float reverbGain = spaceFade * reverbMixNow;
            const float addedL = delayMixNow * delayOutL + reverbGain * reverbOutL;
            const float addedR = delayMixNow * delayOutR + reverbGain * reverbOutR;
            ch[0][i] = l + addedL;
            if (stereo)
                ch[1][i] = r + addedR;
            meter += std::abs (addedL) + std::abs (addedR);
        }
    }
}

// Tells whether stepping the fades once would change nothing, in which case one value serves the
// whole stretch. The comparisons are exact on purpose: a mix can stop just short of its target
// when its step becomes too small to change the float, and that counts as resting too.
bool SpaceStage::frontRests() const noexcept
{
    auto slewRests = [] (const dsp::Slew& slew)
    { return slew.current + std::clamp (slew.target - slew.current, -slew.rate, slew.rate) == slew.current; };
    const bool delayIdle = ! params.dlyOn && ! (delayMixNow > kSilentMix);
    return pendingSpace < 0 && spaceFade == 1.0f && nextMix (delayMixNow, delayMixTarget) == delayMixNow &&
           nextMix (reverbMixNow, reverbMixTarget) == reverbMixNow && slewRests (width) &&
           (delayIdle || slewRests (feedback));
}

// Runs what must go sample by sample and records it for the later passes. Returns the number of
// samples taken, which may be fewer than most when a room swap is due, but is at least 1 for a
// positive most, so the loop in process moves on.
template <bool rests> int SpaceStage::frontRun (float* const* ch, int start, int most, float& inputSum) noexcept
{
    // The input's sum and the duckers as locals, so that they stay in registers.
    auto& w = stretch;
    float sum = inputSum;
    auto delayDucks = delayDucker, reverbDucks = reverbDucker;
    const int rev = revision;
    DuckerLanes ducks (delayDucker, reverbDucker);
    // At revision 2, sample m's gains step kLag samples after its envelopes.
    constexpr int kLag = 4;
    Float4 targets[kStretch];
    auto stepGains = [&] (int m) noexcept
    {
        ducks.approach (targets[m]);
        w.delayDuck[m] = ducks.gain[0];
        w.duck[m] = ducks.gain[1];
    };
    int n = 0;
    for (; n < most; ++n)
    {
        float l, r, peak;
        if constexpr (rests)
        {
            peak = frontOfSample<true> (ch, start + n, l, r, sum);
        }
        else
        {
            // Stops before the sample that would swap the room, unless it is the first one. The
            // swap then happens at the start of the next stretch, after the reverb pass has
            // finished with the old room.
            if (n > 0 && pendingSpace >= 0 && spaceFade - spaceFadeStep <= 0.0f)
                break;
            stepSpaceFade();
            peak = frontOfSample<false> (ch, start + n, l, r, sum);

            // (The taps advance in the delay's and the reverb's passes.)
            feedback.advanceByDifference();
            width.advanceByDifference();

            w.delayRuns[n] = delayMixNow > kSilentMix || params.dlyOn;
            if (! w.delayRuns[n])
                restartFeedback();
            w.feedback[n] = feedback.current;
            w.reverbRuns[n] = reverbMixNow > kSilentMix || params.revOn;
            w.delayMix[n] = delayMixNow;
            w.reverbGain[n] = spaceFade * reverbMixNow;
            w.width[n] = width.current;
        }
        if (rev >= 2)
        {
            targets[n] = ducks.target (peak);
            if (n >= kLag)
                stepGains (n - kLag);
        }
        else
        {
            delayDucks.process (peak, rev);
            reverbDucks.process (peak, rev);
            w.delayDuck[n] = delayDucks.gain;
            w.duck[n] = reverbDucks.gain;
        }
        w.left[n] = l;
        w.right[n] = r;
    }
    inputSum = sum;
    delayDucker = delayDucks;
    reverbDucker = reverbDucks;
    if (rev >= 2)
    {
        for (int m = std::max (n - kLag, 0); m < n; ++m)
            stepGains (m);
        // Has to follow the two assignments above: at revision 2 those copies still hold the state
        // from before the stretch, and this writes the advanced state over it.
        ducks.storeInto (delayDucker, reverbDucker);
    }
    if constexpr (rests)
    {
        // The space fade, the mixes, the width and the feedback stay as they are (an idle
        // delay restarts its feedback on every sample, to the same state each time).
        const bool delayRuns = delayMixNow > kSilentMix || params.dlyOn;
        if (! delayRuns)
            restartFeedback();
        std::fill (w.delayRuns, w.delayRuns + n, delayRuns);
        std::fill (w.feedback, w.feedback + n, delayRuns ? feedback.current : 0.0f);
        std::fill (w.reverbRuns, w.reverbRuns + n, reverbMixNow > kSilentMix || params.revOn);
        std::fill (w.delayMix, w.delayMix + n, delayMixNow);
        std::fill (w.reverbGain, w.reverbGain + n, spaceFade * reverbMixNow);
        std::fill (w.width, w.width + n, width.current);
    }
    return n;
}

// Handles up to kStretch samples in passes, each reading what the earlier ones left in stretch,
// and returns how many it did. The dry signal in ch stays unchanged until the final mix.
int SpaceStage::processStretch (float* const* ch, int start, int count, float& meter, float& inputSum)
{
    const bool stereo = channels > 1;
    auto& w = stretch;
    const int most = std::min (count, kStretch);

    // Everything but the reverb, sample by sample; a room swap ends the stretch before it, so
    // that the reverb pass runs the old room to its end.
    const int n =
        frontRests() ? frontRun<true> (ch, start, most, inputSum) : frontRun<false> (ch, start, most, inputSum);
    // processRun has to see each sample once and in order, as source is also advanced by
    // processSamples and keeps its state between calls.
    if (stereo)
        source.processRun (w.left, w.right, w.source, n);
    else
        std::copy (w.left, w.left + n, w.source);

    delaySamples (w.left, w.right, w.source, w.delayRuns, w.feedback, w.delayDuck, w.delayL, w.delayR, n);
    reverbInputs (w.source, w.reverbRuns, w.x, n);

    // The reflections and the tank over each run of samples the reverb runs in (usually the
    // whole stretch).
    const bool reverbThroughout = std::all_of (w.reverbRuns, w.reverbRuns + n, [] (bool x) { return x; });
    for (int a = 0; a < n;)
    {
        if (! w.reverbRuns[a])
        {
            ++a;
            continue;
        }
        // Finds the end b of the run that starts at a. Idle samples between runs are skipped
        // entirely, so the tank's state stands still there, just as in processSamples.
        int b = reverbThroughout ? n : a + 1;
        while (b < n && w.reverbRuns[b])
            ++b;
        reflections.process (w.x + a, w.earlyL + a, w.earlyR + a, b - a);
        tank.process (w.x + a, w.x + a, w.tankL + a, w.tankR + a, b - a);
        a = b;
    }

    int k = 0;
    if (reverbThroughout)
    {
        // Four samples side by side with the arithmetic below; the meter adds them up after,
        // sample by sample.
        using sorn::dsp::load4;
        using sorn::dsp::store4;
        float* left = ch[0] + start;
        float* right = stereo ? ch[1] + start : left;
        float added[kStretch];
        for (; k + 4 <= n; k += 4)
        {
            const Float4 a = 0.35f * load4 (w.earlyL + k) + load4 (w.tankL + k);
            const Float4 b = 0.35f * load4 (w.earlyR + k) + load4 (w.tankR + k);
            const Float4 mid = (a + b) * 0.5f, side = load4 (w.width + k) * (a - b) * 0.5f;
            const Float4 duck = load4 (w.duck + k), mix = load4 (w.delayMix + k), gain = load4 (w.reverbGain + k);
            const Float4 addedL = mix * load4 (w.delayL + k) + gain * ((mid + side) * duck);
            const Float4 addedR = mix * load4 (w.delayR + k) + gain * ((mid - side) * duck);
            store4 (left + k, load4 (left + k) + addedL);
            if (stereo)
                store4 (right + k, load4 (right + k) + addedR);
            store4 (added + k, dsp::abs4 (addedL) + dsp::abs4 (addedR));
        }
        // Adding the values one after another keeps the rounding of the meter the same as when it
        // grows by one sample at a time; summing whole vectors would round differently.
        for (int j = 0; j < k; ++j)
            meter += added[j];
    }
    // Takes the last one to three samples after the vector loop, or the whole stretch when the
    // reverb ran in only part of it. Where neither effect runs, the channels are left exactly as
    // they came.
    for (; k < n; ++k)
    {
        const bool reverbRuns = w.reverbRuns[k];
        if (! (w.delayRuns[k] || reverbRuns))
            continue;
        float reverbOutL = 0.0f, reverbOutR = 0.0f;
        if (reverbRuns)
        {
            const float a = 0.35f * w.earlyL[k] + w.tankL[k], b = 0.35f * w.earlyR[k] + w.tankR[k];
            const float mid = (a + b) * 0.5f, side = w.width[k] * (a - b) * 0.5f;
            reverbOutL = (mid + side) * w.duck[k];
            reverbOutR = (mid - side) * w.duck[k];
        }
        const int i = start + k;
        const float l = ch[0][i];
        const float r = stereo ? ch[1][i] : l;
        const float addedL = w.delayMix[k] * w.delayL[k] + w.reverbGain[k] * reverbOutL;
        const float addedR = w.delayMix[k] * w.delayR[k] + w.reverbGain[k] * reverbOutR;
        ch[0][i] = l + addedL;
        if (stereo)
            ch[1][i] = r + addedR;
        meter += std::abs (addedL) + std::abs (addedR);
    }
    return n;
}

void SpaceStage::process (float* const* ch, int n)
{
    // An empty block would otherwise divide the meter by 0 below.
    if (n <= 0)
        return;

    setUpBlock (n);

    float meter = 0.0f;
    float inputSum = 0.0f;
    if (referenceForm)
        processSamples (ch, n, meter, inputSum);
    else
        for (int done = 0; done < n;)
            done += processStretch (ch, done, n - done, meter, inputSum);

    // Moves a quarter of the way to the block's mean wet level, both channels added up. From 0,
    // two blocks with a mean of 0.4 give 0.1 and then 0.175. The step is per block, so shorter
    // blocks make the meter quicker.
    out.wetLevel = flushed (out.wetLevel + (meter / (float) n - out.wetLevel) * 0.25f);
    // A non-finite value anywhere in the loop would ring forever: start again from silence.
    if (! std::isfinite (inputSum + delayTone[0].state + delayTone[1].state + out.wetLevel))
        reset();
    // Stored after the samples have run, for the next setUpBlock to see whether the reverb was
    // still sounding at the end of this block.
    activeLastBlock = params.revOn || reverbMixNow > kSilentMix;
}
} // namespace vlk::engine
