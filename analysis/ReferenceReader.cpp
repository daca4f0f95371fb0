#include "ReferenceReader.h"

#include "platform/FfmpegAudioFormat.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file)
    {
        for (auto* format : formats)
        {
            if (! format->canHandleFile (file))
                continue;
            auto stream = std::make_unique<juce::FileInputStream> (file);
            if (! stream->openedOk())
                continue;
            if (auto* reader = format->createReaderFor (stream.get(), true))
            {
                stream.release(); // the reader owns it now
                return std::unique_ptr<juce::AudioFormatReader> (reader);
            }
            stream.release(); // deleted by the format when it declined
        }
        return nullptr;
    }

    // Uncompressed readers fill a truncated file's missing samples with silence; a file
    // shorter than its header claims is damaged, not quiet.
    bool claimsMoreThanItHolds (const juce::AudioFormatReader& reader, const juce::File& file)
    {
        const auto name = reader.getFormatName();
        if (! name.containsIgnoreCase ("WAV") && ! name.containsIgnoreCase ("AIFF"))
            return false;
        const auto claimed = reader.lengthInSamples * (juce::int64) reader.numChannels * (reader.bitsPerSample / 8);
        return claimed > file.getSize();
    }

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

void ReferenceReader::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    formats.registerFormat (new vlk::platform::FfmpegAudioFormat(), false);
}

ReferenceReader::Audio ReferenceReader::read (const juce::File& file, const std::function<bool()>& cancel,
                                              juce::int64 byteLimit)
{
    Audio result;
    juce::AudioFormatManager formats;
    registerFormats (formats);

    auto reader = openReader (formats, file);
    if (reader == nullptr)
        return result;
    const auto channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 8 || ! std::isfinite (rate) || rate < 8000.0 || rate > 384000.0
        || reader->bitsPerSample < 1 || reader->bitsPerSample > 32 || reader->lengthInSamples < 1
        || claimsMoreThanItHolds (*reader, file))
        return result;

    const juce::int64 length = reader->lengthInSamples;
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
            const int segment = frames / 16 + (s < frames % 16 ? 1 : 0);
            const juce::int64 start = s == 0 ? 0 : (length - segment) * s / 15;
            ok = readRange (*reader, result.buffer, dest, start, segment, cancel, cancelled);
            dest += segment;
        }
    }

    result.sampleRate = rate;
    result.outcome = cancelled ? Outcome::cancelled : ok ? Outcome::read : Outcome::unreadable;
    if (result.outcome != Outcome::read)
        result.buffer.setSize (0, 0);
    return result;
}
} // namespace vlk::analysis
