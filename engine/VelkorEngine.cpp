/*
 * Runs a vocal signal through eight stages in place, so each stage works on what the one before it
 * left in the buffer. A prepare call fixes the rate and channel count that later processing, and
 * both latency queries, depend on. Two of the stages are driven by loops here that cut a block at
 * control-period boundaries, while the others take the block whole. Latency is worked out from the
 * stored rate and the current settings, not measured from audio.
 */
#include "VelkorEngine.h"

#include <algorithm>

namespace vlk::engine
{
void VelkorEngine::prepare (double newSampleRate, int newBlockSize, int numChannels)
{
    // Stored before anything else because runs() below, and later the latency methods, read this
    // member and not the argument.
    sampleRate = knownRate (newSampleRate);
    blockSize = newBlockSize;
    // Counts are folded to mono or stereo: 0 and 1 give 1, while 2 and 6 both give 2.
    channels = numChannels < 2 ? 1 : 2;

    // Where the chain does not run, the stages still get a rate they are sized for, so that
    // nothing is worked out from a rate they were never designed at; 48000 is also what each
    // stage takes for a rate of 0.
    const double stageRate = runs() ? sampleRate : 48000.0;
    input.prepare (stageRate, channels);
    tune.prepare (stageRate, channels);
    shape.prepare (stageRate, channels);
    compress.prepare (stageRate, channels);
    color.prepare (stageRate, channels);
    doubler.prepare (stageRate, channels);
    space.prepare (stageRate, channels);
    level.prepare (stageRate, channels);
}

void VelkorEngine::process (float* const* ch, int numSamples)
{
    if (numSamples <= 0 || ! runs())
        return;

    input.process (ch, numSamples);
    tune.process (ch, numSamples);
    runShape (shape, ch, numSamples);
    runCompress (compress, ch, numSamples);
    color.process (ch, numSamples);
    doubler.process (ch, numSamples);
    space.process (ch, numSamples);
    level.process (ch, numSamples);
}

void VelkorEngine::runShape (ShapeStage& shape, float* const* ch, int numSamples)
{
    if (numSamples <= 0)
        return;
    // Targets are taken up once per call, ahead of the loop, so the number of pieces a block is
    // cut into does not matter to them.
    if (shape.snapPending())
        shape.snapToTargets();
    else
        shape.followTargets();

    for (int pos = 0; pos < numSamples;)
    {
        // A piece ends at the period's end or the block's end, whichever comes first. With 20
        // samples left in a period and a block of 64, the pieces are 20, 32 and 12, and the next
        // call starts with 20 left.
        const int len = std::min (numSamples - pos, shape.periodRemaining());
        // Detection has to see the piece before render works on it in place.
        shape.detect (ch, pos, len);
        shape.render (ch, pos, len);
        if (shape.advancePhase (len))
            shape.endOfPeriod();
        pos += len;
    }
}

void VelkorEngine::runCompress (CompressStage& compress, float* const* ch, int numSamples)
{
    if (numSamples <= 0)
        return;
    if (! compress.primed())
        compress.prime();

    // Slot 0 is tied to the fet law and slot 1 to the opto law in each call below; the pairing
    // must stay the same throughout.
    const auto& fet = compress.params[0];
    const auto& opto = compress.params[1];
    compress.beginBlock (0, comp::fet, fet);
    compress.beginBlock (1, comp::opto, opto);

    for (int pos = 0; pos < numSamples;)
    {
        // Testing at the top of a piece means that a tick falling exactly on a block's end waits
        // for the next call and uses the settings written for it.
        if (compress.countdown() <= 0)
        {
            compress.startControlPeriod();
            compress.controlTick (0, comp::fet, fet);
            compress.controlTick (1, comp::opto, opto);
        }
        const int len = std::min (compress.countdown(), numSamples - pos);
        // Both units get the same span of ch, so swapping these calls would change which one feeds
        // the other.
        compress.runUnit (0, comp::fet, fet, ch, pos, len);
        compress.runUnit (1, comp::opto, opto, ch, pos, len);
        compress.consume (len);
        pos += len;
    }
}

int VelkorEngine::latencySamples() const noexcept
{
    // The gate counts only when it is on and the input stage is outside Track mode.
    return chainLatency (latencyRuleRate (sampleRate), input.params.gateOn && ! input.trackMode,
                         tune.naturalSelected());
}

int VelkorEngine::longestLatency() const noexcept
{
    const double rate = latencyRuleRate (sampleRate);
    // The gate is taken as on in both cases and the two tune paths are compared, so this bound
    // does not move with the settings.
    return std::max (chainLatency (rate, true, true), chainLatency (rate, true, false));
}

void VelkorEngine::setReferenceForm (bool reference) noexcept
{
    referenceForm = reference;
    input.referenceForm = reference;
    tune.referenceForm = reference;
    // The shape stage keeps this same switch under another name.
    shape.scalarReference = reference;
    compress.referenceForm = reference;
    color.referenceForm = reference;
    doubler.referenceForm = reference;
    space.referenceForm = reference;
    level.referenceForm = reference;
}

void VelkorEngine::setDspRevision (int revision)
{
    // dspRevision starts at 2, so a first call with 2 returns here without touching the stages.
    if (revision == dspRevision)
        return;

    dspRevision = revision;
    input.setRevision (revision);
    tune.setRevision (revision);
    shape.setRevision (revision);
    compress.setRevision (revision);
    color.setRevision (revision);
    doubler.setRevision (revision);
    space.setRevision (revision);
    level.setRevision (revision);
}
} // namespace vlk::engine
