#include "InputStage.h"

#include <algorithm>
#include <cmath>

namespace vlk::engine
{
void InputStage::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    channels = std::clamp (numChannels, 1, 2);
    lookahead = (int) std::lround (0.005 * sampleRate);
    trackMode = false;
    out = {};
    for (auto& line : delayLines)
        line.assign ((size_t) lookahead + 1, 0.0f);
    writePos = 0;
}

void InputStage::setRevision (int newRevision) { revision = newRevision; }

void InputStage::process (float* const* ch, int numSamples)
{
    const int size = (int) delayLines[0].size();
    const int delay = params.gateOn && ! trackMode ? lookahead : 0;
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
