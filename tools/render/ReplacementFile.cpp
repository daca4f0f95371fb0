#include "ReplacementFile.h"

#include "RenderOptions.h"
#include "platform/RegularFileStream.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

    // Takes the standing temporary (kStanding, as `seen` says) for the caller and removes it;
    // false, with `seen` updated, when the state moved meanwhile. Async-signal-safe.
    bool claimAndRemove (int& seen)
    {
        if (! temporaryState.compare_exchange_strong (seen, kClaimed))
            return false;
        ::unlink (standingPath);
        return true;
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
            if (seen == kStanding && ! claimAndRemove (seen))
                continue;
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

    // What goes around OUT's name in its temporary's: ".NAME.render-XXXXXX.tmp".
    constexpr const char* kTemporaryMark = ".render-";
    constexpr const char* kTemporaryEnd = ".tmp";
    constexpr int kRandomLetters = 6;

    // OUT's name as its temporary's name holds it: whole where the temporary's name fits the
    // longest the folder takes, else cut to fit, at a character's start where the name is UTF-8.
    std::string temporaryStem (const std::string& fileName, size_t longest)
    {
        const size_t around = 1 + std::strlen (kTemporaryMark) + kRandomLetters + std::strlen (kTemporaryEnd);
        if (fileName.size() + around <= longest)
            return fileName;
        size_t keep = longest > around ? longest - around : 0;
        if (UserPath::isUtf8 (fileName))
            while (keep > 0 && (static_cast<unsigned char> (fileName[keep]) & 0xc0) == 0x80)
                --keep;
        return fileName.substr (0, keep);
    }

    // Whether the process may act on files it does not own as their owner would (CAP_FOWNER,
    // which root holds): a sticky folder lets it replace anyone's file.
    bool overridesOwnership()
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
        if (::syscall (SYS_capget, &header, data) != 0)
            return ::geteuid() == 0;
        return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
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

void ReplacementFile::refuseUnwritable (const UserPath& file)
{
    const auto& name = file.path();
    if (const auto refused = file.creationError(); refused != 0)
    {
        // The words a missing folder always got, for a folder the system cannot find.
        if (! file.namesFolder() && (refused == ENOENT || refused == ENOTDIR))
            throw RenderError ("cannot write " + name + ": the folder " + file.folder() + " does not exist" +
                               reason (refused));
        throw RenderError ("cannot write " + name + reason (refused));
    }
    // Only a regular file is replaced: a folder, a FIFO or a device named as OUT is refused in
    // the words IN gets, and left as it is. Its type alone decides, so a file the user may write
    // but not read is replaced as any other, and a FIFO is never opened.
    struct stat existing
    {
    };
    if (::stat (name.c_str(), &existing) == 0)
    {
        if (! S_ISREG (existing.st_mode))
            throw RenderError ("output " + name + " " +
                               vlk::platform::RegularFileStream::notRegular (existing.st_mode).toStdString());
    }
    else if (const auto refused = errno; refused != ENOENT && refused != ENOTDIR)
    {
        throw RenderError ("cannot write " + name + reason (refused));
    }
}

ReplacementFile::ReplacementFile (const UserPath& file)
    : name (file.path())
{
    refuseUnwritable (file);
    const auto resolved = followLinks (name, name);
    target = resolved.string();
    folder = resolved.parent_path().string();

    struct stat old
    {
    };
    const bool replacing = ::stat (target.c_str(), &old) == 0;
    if (replacing && ::access (target.c_str(), W_OK) != 0)
        if (const auto refused = errno; refused == EACCES || refused == EPERM || refused == EROFS)
            throw RenderError ("output " + name + " is read-only" + reason (refused));
    // In a sticky folder (/tmp) only the file's owner, the folder's or a process with CAP_FOWNER
    // may replace it; the rename would fail after the whole render.
    struct stat place
    {
    };
    if (replacing && ::stat (folder.c_str(), &place) == 0 && (place.st_mode & S_ISVTX) != 0 &&
        old.st_uid != ::geteuid() && place.st_uid != ::geteuid() && ! overridesOwnership())
        throw RenderError ("output " + name + " is another user's file in the sticky folder " + folder +
                           ", which only its owner may replace" + reason (EPERM));

    // The longest name the folder takes: OUT's own must fit, and the temporary's is cut to fit.
    const auto fileName = resolved.filename().string();
    const auto longest = ::pathconf (folder.c_str(), _PC_NAME_MAX);
    const auto nameMax = (size_t) (longest > 0 ? longest : NAME_MAX);
    if (fileName.size() > nameMax || target.size() >= sizeof (standingPath))
        throw RenderError ("cannot write " + name + reason (ENAMETOOLONG));
    const auto stem = temporaryStem (fileName, nameMax);
    buffer.reserve (kBufferBytes);

    // Created exclusively, so no file of anyone else's is ever taken over. A new file gets what
    // the umask leaves of 0666, as cp, sox or ffmpeg would make it; a replacement starts private
    // and takes the old file's mode once its group is set.
    juce::Random random;
    int made = EEXIST;
    for (int attempt = 0; attempt < 100 && made == EEXIST; ++attempt)
    {
        temporary = (resolved.parent_path() /
                     ("." + stem + kTemporaryMark + randomLetters (random, kRandomLetters) + kTemporaryEnd))
                        .string();
        if (temporary.size() >= sizeof (standingPath))
        {
            made = ENAMETOOLONG;
            break;
        }
        beginChange (kNone);
        handle = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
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
    syncFolder();
}

// The rename is the folder's change: until the folder reaches the disk, a power cut can bring
// back the old file, or neither. A file system that cannot sync a folder (EINVAL) keeps it
// as it keeps it, and a folder the user may write in but not read cannot be opened to sync.
void ReplacementFile::syncFolder() const
{
    const int place = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (place < 0)
    {
        if (const auto refused = errno; refused != EACCES)
            throw RenderError ("cannot sync the folder " + folder + " after replacing " + name + reason (refused));
        return;
    }
    const int synced = ::fsync (place) == 0 ? 0 : errno;
    ::close (place);
    if (synced != 0 && synced != EINVAL)
        throw RenderError ("cannot sync the folder " + folder + " after replacing " + name + reason (synced));
}

void ReplacementFile::removeBeforeExit() noexcept
{
    auto seen = temporaryState.load();
    for (int waits = 0;;)
    {
        if (seen == kStanding)
        {
            if (claimAndRemove (seen))
                return;
            continue;
        }
        if (seen == kClaimed)
        {
            // A signal's handler is removing it, and would end the process; this exit may come
            // first.
            ::unlink (standingPath);
            return;
        }
        // The message thread is creating, renaming or removing the temporary: a moment.
        if (seen >= kChanging && waits++ < 100000)
        {
            ::sched_yield();
            seen = temporaryState.load();
            continue;
        }
        return;
    }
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
