#include "DecodingReader.h"

namespace vlk::platform
{
namespace
{
    // Frames decoded between two questions to `cancel`.
    constexpr juce::int64 kCountStep = 65536;
} // namespace

bool DecodingReader::startOver()
{
    decoded.clear();
    position = 0;
    ended = false;
    budget.restart();
    passLosses = {};
    return restart();
}

std::optional<juce::int64> DecodingReader::countPass (const std::function<bool()>& cancel)
{
    juce::int64 count = 0, asked = 0;
    for (bool more = startOver(); more; more = decodeNext())
    {
        count += (juce::int64) decoded.size();
        decoded.drop (decoded.size());
        if (count >= asked)
        {
            if (cancel && cancel())
                return std::nullopt;
            asked = count + kCountStep;
        }
    }
    return count + (juce::int64) decoded.size();
}

bool DecodingReader::countFrames (const std::function<bool()>& cancel)
{
    // How much audio the file holds is known only at its end, and all silence is held to it from
    // then on: where the losses came to more, the count is taken again.
    budget.limitTo (LossBudget::kUnlimited);
    auto count = countPass (cancel);
    if (! count)
        return false;
    const bool overspent = budget.silenceGiven() > budget.audioHeard();
    budget.limitTo (budget.audioHeard());
    if (overspent && ! (count = countPass (cancel)))
        return false;
    lengthInSamples = *count;
    losses = passLosses;
    if (! startOver())
    {
        lengthInSamples = 0;
        refusal = "could not be read again from its start";
    }
    return true;
}

bool DecodingReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    if (startSampleInFile < position && ! startOver())
        return false;

    // Decode on until the wanted frames are held, letting go of those before them on the way.
    const auto end = startSampleInFile + numSamples;
    for (;;)
    {
        const auto held = (juce::int64) decoded.size();
        const auto unwanted = std::min (held, startSampleInFile - position);
        decoded.drop ((size_t) unwanted);
        position += unwanted;
        if (ended || position + (juce::int64) decoded.size() >= end)
            break;
        ended = ! decodeNext();
    }

    const auto offset = startSampleInFile - position; // > 0 only where the stream ended before the start
    const int available =
        offset > 0 ? 0 : (int) std::min<juce::int64> ((juce::int64) decoded.size(), (juce::int64) numSamples);
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;
        auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        if (c < decoded.channels())
            std::copy_n (decoded.channel (c), available, dest);
        else
            std::fill_n (dest, available, 0.0f);
        std::fill (dest + available, dest + numSamples, 0.0f);
    }
    // Short of the count the open made: the file changed since, and the zeros are none of its audio.
    return available == numSamples;
}
} // namespace vlk::platform
