/*
 * Opens a file, checks its format, sizes one buffer within the byte limit and fills it in chunks,
 * either whole or as segments laid back to back. The outcome starts as unreadable, so an early
 * return needs no further marking unless the opener was cancelled. Samples are handed over only
 * with the outcome read.
 */
#include "ReferenceReader.h"

#include "platform/OpenedAudioFile.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    // False means either a stop or a failed read; `cancelled` tells the two apart. A length of
    // 40000 is read as 16384, 16384 and 7232 frames.
    bool readRange (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int destStart,
                    juce::int64 fileStart, int length, const std::function<bool()>& cancel, bool& cancelled)
    {
        for (int done = 0; done < length;)
        {
            if (cancel && cancel())
            {
                cancelled = true;
                return false;
            }
            const int n = std::min (ReferenceReader::chunk, length - done);
            if (! reader.read (&buffer, destStart + done, n, fileStart + done, true, true))
                return false;
            done += n;
        }
        return true;
    }
} // namespace

ReferenceReader::Audio ReferenceReader::read (const juce::File& file, const std::function<bool()>& cancel,
                                              juce::int64 byteLimit)
{
    Audio result;
    const auto opened = vlk::platform::OpenedAudioFile::open (file, cancel);
    if (opened.cancelled)
        result.outcome = Outcome::cancelled;
    const auto& reader = opened.reader;
    if (reader == nullptr)
        return result;
    const auto channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 8 || ! std::isfinite (rate) || rate < 8000.0 || rate > 384000.0 ||
        reader->bitsPerSample < 1 || reader->bitsPerSample > 64 || reader->lengthInSamples < 1)
        return result;

    const juce::int64 length = reader->lengthInSamples;
    // A float takes 4 bytes per channel, so the default limit allows 16777216 stereo frames.
    const juce::int64 maxFrames = byteLimit / (4 * channels);
    const int frames = (int) std::min (length, maxFrames);

    try
    {
        result.buffer.setSize (channels, frames);
    }
    catch (const std::bad_alloc&)
    {
        return result; // too big for this machine right now: unreadable, never the end of the host
    }

    bool cancelled = false, ok = true;
    if (length <= maxFrames)
    {
        ok = readRange (*reader, result.buffer, 0, 0, frames, cancel, cancelled);
    }
    else
    {
        // Sixteen segments over the whole file: the first at its start, the last at its end.
        int dest = 0;
        for (int s = 0; s < 16 && ok; ++s)
        {
            // The remainder goes to the first segments, one frame each: 35 frames make three
            // segments of 3 and thirteen of 2, which fills the buffer exactly.
            const int segment = frames / 16 + (s < frames % 16 ? 1 : 0);
            // For a length of 1600 and segments of 10, the starts run 0, 106, 212 and so on to
            // 1590, so the last segment ends on the last frame.
            const juce::int64 start = s == 0 ? 0 : (length - segment) * s / 15;
            ok = readRange (*reader, result.buffer, dest, start, segment, cancel, cancelled);
            dest += segment;
        }
    }

    result.sampleRate = rate;
    // A cancelled read also clears `ok`, so the cancel has to be tested first.
    result.outcome = cancelled ? Outcome::cancelled : ok ? Outcome::read : Outcome::unreadable;
    if (result.outcome != Outcome::read)
        result.buffer.setSize (0, 0);
    return result;
}
} // namespace vlk::analysis
