#include "VelkorEngine.h"

namespace vlk::engine
{
void VelkorEngine::prepare (double newSampleRate, int newBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    channels = numChannels < 2 ? 1 : 2;

    input.prepare (sampleRate, channels);
    tune.prepare (sampleRate, channels);
    shape.prepare (sampleRate, channels);
    compress.prepare (sampleRate, channels);
    color.prepare (sampleRate, channels);
    doubler.prepare (sampleRate, channels);
    space.prepare (sampleRate, channels);
    level.prepare (sampleRate, channels);
}

void VelkorEngine::process (float* const* ch, int numSamples)
{
    input.process (ch, numSamples);
    if (numSamples <= 0)
        return;

    tune.process (ch, numSamples);
    shape.process (ch, numSamples);
    compress.process (ch, numSamples);
    color.process (ch, numSamples);
    doubler.process (ch, numSamples);
    space.process (ch, numSamples);
    level.process (ch, numSamples);
}

int VelkorEngine::latencySamples() const noexcept
{
    const int gate = input.params.gateOn && ! input.trackMode ? input.lookaheadSamples() : 0;
    return gate + tune.latency();
}

void VelkorEngine::setDspRevision (int revision)
{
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
