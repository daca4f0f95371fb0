#include "TuneStage.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
void TuneStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    period = (int) std::ceil (sampleRate / 80.0);
    trackMode = false;
    out = {};
    for (auto& line : delayLines)
        line.assign ((size_t) period + 1, 0.0f);
    writePos = 0;
}

void TuneStage::process (float* const* ch, int numSamples)
{
    const int size = (int) delayLines[0].size();
    const int delay = latency();
    for (int i = 0; i < numSamples; ++i)
    {
        int readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        for (int c = 0; c < channels; ++c)
        {
            auto& line = delayLines[c];
            line[(size_t) writePos] = ch[c][i];
            ch[c][i] = line[(size_t) readPos];
        }
        writePos = writePos + 1 < size ? writePos + 1 : 0;
    }
}
} // namespace vlk::engine
