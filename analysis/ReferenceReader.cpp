#include "ReferenceReader.h"

#include "platform/FfmpegAudioFormat.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlk::analysis
{
namespace
{
    // A read-only stream over a regular file. The open never blocks (a FIFO named like audio
    // would wait for a writer, and the analysis thread with it), and the type is judged on the
    // open descriptor, not on the path, so a file swapped in after a check is seen for what it is.
    class RegularFileStream : public juce::InputStream
    {
    public:
        explicit RegularFileStream (const juce::File& file)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat info
            {
            };
            if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
            {
                ::close (fd);
                return;
            }
            handle = fd;
            length = (juce::int64) info.st_size;
        }

        ~RegularFileStream() override
        {
            if (handle >= 0)
                ::close (handle);
        }

        bool openedOk() const noexcept { return handle >= 0; }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            position = std::max<juce::int64> (newPosition, 0);
            return true;
        }

        int read (void* dest, int bytes) override
        {
            if (handle < 0 || bytes <= 0)
                return 0;
            for (;;)
            {
                const auto got = ::pread (handle, dest, (size_t) bytes, (off_t) position);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return 0;
                position += got;
                return (int) got;
            }
        }

    private:
        int handle = -1;
        juce::int64 length = 0, position = 0;
    };

    // A file stream that remembers a short read once watching starts. The uncompressed
    // readers fill bytes missing at the end of a file with silence, so a short read while
    // samples are read is the only sign that the file was cut off.
    class WatchedFileStream : public juce::InputStream
    {
    public:
        explicit WatchedFileStream (const juce::File& file)
            : stream (file)
        {
        }

        bool openedOk() const { return stream.openedOk(); }
        void watch() noexcept { watching = true; }
        bool cutShort() const noexcept { return shortRead; }

        juce::int64 getTotalLength() override { return stream.getTotalLength(); }
        bool isExhausted() override { return stream.isExhausted(); }
        juce::int64 getPosition() override { return stream.getPosition(); }
        bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
        int read (void* dest, int bytes) override
        {
            const int got = stream.read (dest, bytes);
            if (watching && got < bytes)
                shortRead = true;
            return got;
        }

    private:
        RegularFileStream stream;
        bool watching = false, shortRead = false;
    };

    struct OpenedReader
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        WatchedFileStream* watched = nullptr; // owned by the reader; set for uncompressed formats
    };

    OpenedReader openReader (juce::AudioFormatManager& formats, const juce::File& file)
    {
        for (auto* format : formats)
        {
            if (! format->canHandleFile (file))
                continue;
            auto stream = std::make_unique<WatchedFileStream> (file);
            if (! stream->openedOk())
                continue;
            auto* watched = stream.get();
            // The format deletes the stream when it declines, and the reader owns it otherwise.
            if (auto* reader = format->createReaderFor (stream.release(), true))
            {
                // A WAV file may wrap a compressed stream, read by another reader.
                const bool uncompressed = (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr ||
                                           dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr) &&
                                          reader->getFormatName() == format->getFormatName();
                if (uncompressed)
                    watched->watch();
                return { std::unique_ptr<juce::AudioFormatReader> (reader), uncompressed ? watched : nullptr };
            }
        }
        return {};
    }

    bool readRange (juce::AudioFormatReader& reader, const WatchedFileStream* watched, juce::AudioBuffer<float>& buffer,
                    int destStart, juce::int64 fileStart, int length, const std::function<bool()>& cancel,
                    bool& cancelled)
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
            if (watched != nullptr && watched->cutShort())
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

    auto [reader, watched] = openReader (formats, file);
    if (reader == nullptr)
        return result;
    const auto channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (channels < 1 || channels > 8 || ! std::isfinite (rate) || rate < 8000.0 || rate > 384000.0 ||
        reader->bitsPerSample < 1 || reader->bitsPerSample > 32 || reader->lengthInSamples < 1)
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
        ok = readRange (*reader, watched, result.buffer, 0, 0, frames, cancel, cancelled);
    }
    else
    {
        // Sixteen segments over the whole file: the first at its start, the last at its end.
        int dest = 0;
        for (int s = 0; s < 16 && ok; ++s)
        {
            const int segment = frames / 16 + (s < frames % 16 ? 1 : 0);
            const juce::int64 start = s == 0 ? 0 : (length - segment) * s / 15;
            ok = readRange (*reader, watched, result.buffer, dest, start, segment, cancel, cancelled);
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
