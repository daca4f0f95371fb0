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
#include <stdexcept>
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

    // A refusal as the user reads it: OUT's own words ("output NAME is read-only", "cannot
    // write NAME", "write failed: NAME"), any other file's in the option's ("cannot write the
    // state to NAME: it is read-only"), each with the system's reason where it gave one.
    struct Words
    {
        const std::string& name;
        const std::string& what;

        std::string cannot (const std::string& detail, int error) const
        {
            return (what.empty() ? "cannot write " + name : "cannot write " + what + " to " + name) + detail +
                   (error != 0 ? reason (error) : "");
        }
        // `phrase` says what the file is: "is read-only".
        std::string is (const std::string& phrase, int error) const
        {
            return (what.empty() ? "output " + name + " " : "cannot write " + what + " to " + name + ": it ") + phrase +
                   (error != 0 ? reason (error) : "");
        }
        std::string failed (int error) const
        {
            return what.empty() ? "write failed: " + name + reason (error) : cannot ({}, error);
        }
        std::string afterReplacing() const
        {
            return what.empty() ? "replacing " + name : "writing " + what + " to " + name;
        }
    };

    // Where the file goes, once nothing there refuses it.
    struct Place
    {
        std::string target, folder, fileName;
        size_t longest = NAME_MAX; // the longest name the folder takes
        bool replacing = false;
        struct stat old
        {
        };
    };

    // Whether the user may `mode` the path (access(2) as the effective user, as open judges).
    bool allowed (const char* path, int mode)
    {
        return ::faccessat (AT_FDCWD, path, mode, AT_EACCESS) == 0;
    }

    // Everything that would refuse the file, checked without creating anything.
    Place examine (const UserPath& file, const Words& words)
    {
        if (const auto refused = file.creationError(); refused != 0)
        {
            // The words a missing folder always got, for a folder the system cannot find.
            if (! file.namesFolder() && (refused == ENOENT || refused == ENOTDIR))
                throw RenderError (words.cannot (": the folder " + file.folder() + " does not exist", refused));
            throw RenderError (words.cannot ({}, refused));
        }
        const auto destination = file.destination();
        if (! destination.refusal.empty())
            throw RenderError (words.is (destination.refusal, destination.error));
        if (destination.error != 0)
            throw RenderError (words.cannot ({}, destination.error));

        Place place;
        place.target = destination.path;
        const std::filesystem::path target (place.target);
        place.folder = target.parent_path().string();
        place.fileName = target.filename().string();

        // Only a regular file is replaced: a folder, a FIFO or a device is refused in the words
        // IN gets, and left as it is. Its type alone decides, so a file the user may write but
        // not read is replaced as any other, and a FIFO is never opened.
        if (::stat (place.target.c_str(), &place.old) == 0)
        {
            if (! S_ISREG (place.old.st_mode))
                throw RenderError (
                    words.is (vlk::platform::RegularFileStream::notRegular (place.old.st_mode).toStdString(), 0));
            place.replacing = true;
        }
        else if (const auto refused = errno; refused != ENOENT && refused != ENOTDIR)
        {
            throw RenderError (words.cannot ({}, refused));
        }

        if (place.replacing && ! allowed (place.target.c_str(), W_OK))
            if (const auto refused = errno; refused == EACCES || refused == EPERM || refused == EROFS)
                throw RenderError (words.is ("is read-only", refused));
        // In a sticky folder (/tmp) only the file's owner, the folder's or a process with
        // CAP_FOWNER may replace it; the rename would fail after the whole render.
        struct stat folder
        {
        };
        if (place.replacing && ::stat (place.folder.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
            place.old.st_uid != ::geteuid() && folder.st_uid != ::geteuid() && ! overridesOwnership())
            throw RenderError (words.is ("is another user's file in the sticky folder " + place.folder +
                                             ", which only its owner may replace",
                                         EPERM));

        // The temporary is made in the folder: it must be there and open to the user.
        if (! allowed (place.folder.c_str(), W_OK | X_OK))
        {
            const auto refused = errno;
            if (refused == ENOENT || refused == ENOTDIR)
                throw RenderError (words.cannot (": the folder " + place.folder + " does not exist", refused));
            if (refused == EACCES || refused == EPERM)
                throw RenderError (words.cannot (": no permission to write in the folder " + place.folder, refused));
            throw RenderError (words.cannot ({}, refused));
        }

        // The longest name the folder takes: the file's own must fit, and the temporary's is cut
        // to fit.
        const auto longest = ::pathconf (place.folder.c_str(), _PC_NAME_MAX);
        place.longest = (size_t) (longest > 0 ? longest : NAME_MAX);
        if (place.fileName.size() > place.longest || place.target.size() >= sizeof (standingPath))
            throw RenderError (words.cannot ({}, ENAMETOOLONG));
        return place;
    }
} // namespace

void ReplacementFile::refuse (const UserPath& file, const std::string& what)
{
    examine (file, { file.path(), what });
}

void ReplacementFile::writeWhole (const UserPath& file, const std::string& what,
                                  const std::function<bool (juce::OutputStream&)>& write)
{
    ReplacementFile out (file, what);
    const bool written = write (out);
    out.checkWrites();
    if (! written)
        throw RenderError (Words { out.name, out.what }.cannot ({}, 0));
    out.commit();
}

ReplacementFile::ReplacementFile (const UserPath& file, std::string whatItHolds)
    : name (file.path())
    , what (std::move (whatItHolds))
{
    const Words words { name, what };
    const auto place = examine (file, words);
    target = place.target;
    folder = place.folder;
    const bool replacing = place.replacing;
    const auto& old = place.old;
    const auto stem = temporaryStem (place.fileName, place.longest);
    // The handlers know of one temporary: a second while one stands would wait forever below.
    if (temporaryState.load() != kNone)
        throw std::logic_error ("a second temporary while one stands");
    buffer.reserve (kBufferBytes);

    // Created exclusively, so no file of anyone else's is ever taken over. A new file gets what
    // the umask leaves of 0666, as cp, sox or ffmpeg would make it; a replacement starts private
    // and takes the old file's mode once its group is set.
    juce::Random random;
    int made = EEXIST;
    for (int attempt = 0; attempt < 100 && made == EEXIST; ++attempt)
    {
        temporary = (std::filesystem::path (folder) /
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
        throw RenderError (words.cannot (": the folder " + folder + " does not exist", made));
    if (made == EACCES || made == EPERM)
        throw RenderError (words.cannot (": no permission to write in the folder " + folder, made));
    if (made != 0)
        throw RenderError (words.cannot ({}, made));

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
        throw RenderError (Words { name, what }.failed (error));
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
        throw RenderError (Words { name, what }.cannot ({}, renamed));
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
            throw RenderError ("cannot sync the folder " + folder + " after " + Words { name, what }.afterReplacing() +
                               reason (refused));
        return;
    }
    const int synced = ::fsync (place) == 0 ? 0 : errno;
    ::close (place);
    if (synced != 0 && synced != EINVAL)
        throw RenderError ("cannot sync the folder " + folder + " after " + Words { name, what }.afterReplacing() +
                           reason (synced));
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
