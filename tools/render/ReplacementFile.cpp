#include "ReplacementFile.h"

#include "RenderOptions.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vlk::render
{
namespace
{
    constexpr size_t kBufferBytes = 1 << 16;

    // What the signal handlers know of the one temporary: whether it stands at `standingPath`,
    // and whether the message thread is changing that (creating, renaming or removing it).
    // Each move is one atomic exchange, so the handler and the message thread never both act
    // on the temporary: a handler takes a standing temporary for itself (kClaimed) and
    // removes it, and during a change it leaves the signal in the state (kChanging + signal)
    // for the message thread to answer once the change is done.
    enum : int
    {
        kNone = 0,
        kStanding = 1,
        kClaimed = 2,
        kChanging = 3
    };
    std::atomic<int> temporaryState { kNone };
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handlers need a lock-free state");
    char standingPath[PATH_MAX] {};

    // Ends the process as the signal does by default, once the temporary is gone: a shell
    // reports 128 + the signal, and a script or a parent sees the interruption for what it is
    // (a loop of renders stops at Ctrl-C, where an ordinary exit would let it go on).
    [[noreturn]] void endBy (int signal)
    {
        struct sigaction byDefault
        {
        };
        byDefault.sa_handler = SIG_DFL;
        sigemptyset (&byDefault.sa_mask);
        ::sigaction (signal, &byDefault, nullptr);
        sigset_t only;
        sigemptyset (&only);
        sigaddset (&only, signal);
        ::pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
        ::raise (signal);
        ::_exit (128 + signal);
    }

    void onSignal (int signal)
    {
        auto seen = temporaryState.load();
        for (;;)
        {
            if (seen == kChanging)
            {
                if (temporaryState.compare_exchange_strong (seen, kChanging + signal))
                    return;
                continue;
            }
            if (seen != kNone && seen != kStanding)
                return; // another signal is being answered, which ends the process
            if (seen == kStanding)
            {
                if (! temporaryState.compare_exchange_strong (seen, kClaimed))
                    continue;
                ::unlink (standingPath);
            }
            endBy (signal);
        }
    }

    // The message thread starts a change from `from`. Should a handler have claimed the
    // temporary, the process is ending: wait for it.
    void beginChange (int from)
    {
        for (auto expected = from; ! temporaryState.compare_exchange_strong (expected, kChanging); expected = from)
            ::pause();
    }

    // The change is done, leaving `to`; a signal that came meanwhile is answered now.
    void endChange (int to)
    {
        const auto before = temporaryState.exchange (to);
        if (before > kChanging)
        {
            if (to == kStanding)
                ::unlink (standingPath);
            endBy (before - kChanging);
        }
    }

    std::string reason (int error)
    {
        return " (" + std::generic_category().message (error) + ")";
    }

    // The file a write to `path` lands in: symlinks followed to their end, which may not exist
    // yet (a write through a dangling link creates it).
    std::filesystem::path followLinks (std::filesystem::path path, const std::string& name)
    {
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat link
            {
            };
            if (::lstat (path.c_str(), &link) != 0 || ! S_ISLNK (link.st_mode))
                return path;
            std::error_code error;
            const auto to = std::filesystem::read_symlink (path, error);
            if (error)
                return path;
            path = to.is_absolute() ? to : path.parent_path() / to;
        }
        throw RenderError ("cannot write " + name + reason (ELOOP));
    }

    std::string randomLetters (juce::Random& random, int count)
    {
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string text;
        for (int i = 0; i < count; ++i)
            text += letters[random.nextInt ((int) sizeof (letters) - 1)];
        return text;
    }
} // namespace

ReplacementFile::ReplacementFile (const juce::File& file)
    : name (file.getFullPathName().toStdString())
{
    const auto resolved = followLinks (name, name);
    target = resolved.string();
    const auto folder = resolved.parent_path().string();

    struct stat old
    {
    };
    const bool replacing = ::stat (target.c_str(), &old) == 0;
    if (replacing && ::access (target.c_str(), W_OK) != 0)
        if (const auto refused = errno; refused == EACCES || refused == EPERM || refused == EROFS)
            throw RenderError ("output " + name + " is read-only" + reason (refused));
    buffer.reserve (kBufferBytes);

    // Created exclusively, so no file of anyone else's is ever taken over; a replacement starts
    // private and takes the old file's mode once its group is set.
    juce::Random random;
    int made = EEXIST;
    for (int attempt = 0; attempt < 100 && made == EEXIST; ++attempt)
    {
        temporary = (resolved.parent_path() /
                     ("." + resolved.filename().string() + ".render-" + randomLetters (random, 6) + ".tmp"))
                        .string();
        if (temporary.size() >= sizeof (standingPath))
        {
            made = ENAMETOOLONG;
            break;
        }
        beginChange (kNone);
        handle = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0644);
        made = handle >= 0 ? 0 : errno;
        if (handle >= 0)
        {
            std::memcpy (standingPath, temporary.c_str(), temporary.size() + 1);
            standing = true;
        }
        endChange (standing ? kStanding : kNone);
    }
    if (made == ENOENT)
        throw RenderError ("cannot write " + name + ": the folder " + folder + " does not exist" + reason (made));
    if (made == EACCES || made == EPERM)
        throw RenderError ("cannot write " + name + ": no permission to write in the folder " + folder + reason (made));
    if (made != 0)
        throw RenderError ("cannot write " + name + reason (made));

    if (replacing)
    {
        struct stat fresh
        {
        };
        auto mode = old.st_mode & 07777;
        if (::fstat (handle, &fresh) == 0)
        {
            // Set-id bits only where the owner and group stay the old file's.
            if (fresh.st_gid != old.st_gid && ::fchown (handle, (uid_t) -1, old.st_gid) != 0)
                mode &= ~(mode_t) S_ISGID;
            if (fresh.st_uid != old.st_uid)
                mode &= ~(mode_t) S_ISUID;
        }
        if (::fchmod (handle, mode) != 0)
            error = errno;
    }
}

ReplacementFile::~ReplacementFile()
{
    if (handle >= 0)
        ::close (handle);
    remove();
}

void ReplacementFile::remove()
{
    if (! standing)
        return;
    beginChange (kStanding);
    ::unlink (temporary.c_str());
    standing = false;
    endChange (kNone);
}

bool ReplacementFile::write (const void* data, size_t bytes)
{
    if (error != 0)
        return false;
    if (buffer.size() + bytes > kBufferBytes && ! drain())
        return false;
    const auto* from = static_cast<const char*> (data);
    if (bytes >= kBufferBytes)
        return writeOut (from, bytes);
    buffer.insert (buffer.end(), from, from + bytes);
    return true;
}

void ReplacementFile::flush()
{
    drain();
}

bool ReplacementFile::setPosition (juce::int64 newPosition)
{
    if (! drain())
        return false;
    if (::lseek (handle, (off_t) newPosition, SEEK_SET) < 0)
    {
        error = errno;
        return false;
    }
    position = newPosition;
    return true;
}

bool ReplacementFile::drain()
{
    const bool written = writeOut (buffer.data(), buffer.size());
    buffer.clear();
    return written;
}

// A write that stops short (at the file size limit, on a full disk) is carried on until the
// system says why it cannot go further.
bool ReplacementFile::writeOut (const char* data, size_t bytes)
{
    while (error == 0 && bytes > 0)
    {
        const auto done = ::write (handle, data, bytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            error = done < 0 ? errno : EIO;
            break;
        }
        data += done;
        bytes -= (size_t) done;
        position += done;
    }
    return error == 0;
}

void ReplacementFile::checkWrites() const
{
    if (error != 0)
        throw RenderError ("write failed: " + name + reason (error));
}

void ReplacementFile::commit()
{
    drain();
    // EINVAL: the file system cannot sync this file; the rename stays atomic.
    if (error == 0 && ::fsync (handle) != 0 && errno != EINVAL)
        error = errno;
    if (::close (handle) != 0 && errno != EINTR && error == 0)
        error = errno;
    handle = -1;
    checkWrites();

    beginChange (kStanding);
    const int renamed = ::rename (temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (renamed != 0)
        ::unlink (temporary.c_str());
    standing = false;
    endChange (kNone);
    if (renamed != 0)
        throw RenderError ("cannot write " + name + reason (renamed));
}

void ReplacementFile::removeWhenSignalled()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, signal);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction before
        {
        };
        if (::sigaction (signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction (signal, &action, nullptr);
    }
}
} // namespace vlk::render
