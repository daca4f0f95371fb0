/*
 * Opens a path without waiting, keeps the descriptor only if it proves to be a regular file, and
 * otherwise records a reason. Reads then go by the stream's own position, and a refused stream
 * reads as empty.
 */
#include "RegularFileStream.h"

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

juce::String RegularFileStream::notRegular (unsigned int mode)
{
    return juce::String ("is ") + kindOf ((mode_t) mode) + ", not a regular file";
}

RegularFileStream::RegularFileStream (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // O_NONBLOCK lets the open of a FIFO return at once, O_NOCTTY keeps a terminal from becoming
    // the controlling one, and O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        // Saved first, since the stat below may overwrite errno.
        const int error = errno;
        absent = error == ENOENT || error == ENOTDIR;
        // A socket cannot be opened at all; say what it is rather than the open's puzzling reason.
        struct stat info
        {
        };
        if (error == ENXIO && ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
            whyNot = notRegular (info.st_mode);
        else
            whyNot = absent ? juce::String ("does not exist")
                            : "cannot be opened (" + juce::String (std::strerror (error)) + ")";
        return;
    }
    struct stat info
    {
    };
    // The handle stays -1 on this path, so the destructor does not close the descriptor a second
    // time.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        whyNot = notRegular (info.st_mode);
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

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    // A position past the end is kept; reads there give 0.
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
        // Reads at the given offset, leaving the descriptor's own untouched. Only an interrupted
        // call is repeated: a short count is passed on, and other errors answer 0, as the end
        // does.
        const auto n = ::pread (handle, dest, (size_t) bytes, (off_t) position);
        if (n < 0 && errno == EINTR)
            continue;
        got = (int) std::max<ssize_t> (n, 0);
        break;
    }
    position += got;
    return got;
}
} // namespace vlk::platform
