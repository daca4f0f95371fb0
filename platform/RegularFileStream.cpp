#include "RegularFileStream.h"

#include "WavHeader.h"
#include "WavSampleReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlk::platform
{
namespace
{
    const char* kindOf (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "a directory";
        if (S_ISFIFO (mode))
            return "a FIFO";
        if (S_ISCHR (mode))
            return "a character device";
        if (S_ISBLK (mode))
            return "a block device";
        if (S_ISSOCK (mode))
            return "a socket";
        return "something else";
    }
} // namespace

RegularFileStream::RegularFileStream (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        const int error = errno;
        absent = error == ENOENT || error == ENOTDIR;
        // A socket cannot be opened at all; say what it is rather than the open's puzzling reason.
        struct stat info
        {
        };
        if (error == ENXIO && ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            whyNot = juce::String ("is ") + kindOf (info.st_mode) + ", not a regular file";
        else
            whyNot = absent ? juce::String ("does not exist")
                            : "cannot be opened (" + juce::String (std::strerror (error)) + ")";
        return;
    }
    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        whyNot = juce::String ("is ") + kindOf (info.st_mode) + ", not a regular file";
        return;
    }
    handle = fd;
    length = (juce::int64) info.st_size;
}

RegularFileStream::~RegularFileStream()
{
    if (handle >= 0)
        ::close (handle);
}

void RegularFileStream::watch() noexcept
{
    watching = true;
    asked = delivered = 0;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    position = std::max<juce::int64> (newPosition, 0);
    return true;
}

int RegularFileStream::read (void* dest, int bytes)
{
    if (handle < 0 || bytes <= 0)
        return 0;
    int got = 0;
    for (;;)
    {
        const auto n = ::pread (handle, dest, (size_t) bytes, (off_t) position);
        if (n < 0 && errno == EINTR)
            continue;
        got = (int) std::max<ssize_t> (n, 0);
        break;
    }
    position += got;
    if (watching)
    {
        asked += bytes;
        delivered += got;
    }
    return got;
}

OpenedAudioFile OpenedAudioFile::open (juce::AudioFormatManager& formats, const juce::File& file)
{
    auto stream = std::make_unique<RegularFileStream> (file);
    if (! stream->openedOk())
        return { {}, nullptr, stream->missing(), stream->refusal() };

    for (auto* format : formats)
    {
        if (! format->canHandleFile (file))
            continue;
        // WAV samples are read by a reader of ours, once their header is checked: the framework's
        // reader takes depths other than 8, 16, 24 and 32 bits for silence or noise, refuses
        // 64-bit floats without a reason, and reads a header cut short as an empty file.
        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        {
            const auto header = WavHeader::read (*stream);
            if (header.kind == WavHeader::Kind::refused)
                return { {}, nullptr, false, header.refusal };
            if (header.kind == WavHeader::Kind::notWave)
                continue;
            if (header.kind == WavHeader::Kind::samples)
            {
                auto* watched = stream.get();
                std::unique_ptr<juce::AudioFormatReader> reader (new WavSampleReader (stream.release(), header));
                watched->watch();
                return { std::move (reader), watched };
            }
        }
        stream->setPosition (0);
        // Declining, the format leaves the stream to us for the next one; the reader owns it otherwise.
        auto* watched = stream.get();
        if (auto* reader = format->createReaderFor (watched, false))
        {
            stream.release();
            // AIFF samples come straight from the file; the other formats decode theirs.
            const bool uncompressed = dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
            if (uncompressed)
                watched->watch();
            return { std::unique_ptr<juce::AudioFormatReader> (reader), uncompressed ? watched : nullptr };
        }
    }
    return {};
}
} // namespace vlk::platform
