// Loaded into the render tool by its tests (LD_PRELOAD), to see and steer what no output shows:
//   VLK_SHIM_LOG=FILE        appends a line for every rename ("rename FROM TO") and every sync
//                            ("fsync PATH" for a file, "fsync-folder PATH" for a folder), its
//                            words apart by tabs
//   VLK_SHIM_FOLDER_SYNC=N   a folder's sync fails with errno N
//   VLK_SHIM_THROW_IN=FOLDER once a temporary of the tool's (".NAME.render-XXXXXX.tmp") stands
//                            in FOLDER, a thread of the shim's throws std::bad_alloc, which no
//                            handler catches: memory running out on a worker thread
//   VLK_SHIM_FULL=FOLDER     FOLDER's disk is full: a write to a file in it writes nothing and
//                            fails with ENOSPC
//   VLK_SHIM_CLOSE_FAILS=FOLDER  closing a file open for writing in FOLDER closes it and fails
//                            with EIO, as on a file system that reports a lost write only then
//   VLK_SHIM_SHORT_NAMES=FOLDER  FOLDER takes names of 64 bytes at most, as some file systems
//                            do: pathconf's _PC_NAME_MAX says 64, and a file opened or renamed
//                            to a longer name in it fails with ENAMETOOLONG
//   VLK_SHIM_CUT=FILE:BYTES  cuts FILE to its first BYTES as the tool creates its temporary,
//                            once IN is open (a compressed IN counted) and before LEARN or the
//                            render reads it
//   VLK_SHIM_CUT_AT=rename   cuts it as the tool renames OUT's temporary over OUT instead,
//                            after the render and before the snapshot plays IN again
//   VLK_SHIM_CUT_AT=read     cuts it as the tool first reads FILE past BYTES instead, whatever
//                            reads it (LEARN plays IN before any temporary is made)
// Without them it changes nothing.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
void logLine (const std::string& line)
{
    const char* log = std::getenv ("VLK_SHIM_LOG");
    if (log == nullptr)
        return;
    const int fd = ::open (log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const auto text = line + "\n";
    [[maybe_unused]] const auto written = ::write (fd, text.data(), text.size());
    ::close (fd);
}

std::string pathOf (int fd)
{
    char link[64], path[PATH_MAX + 1] {};
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    const auto n = ::readlink (link, path, PATH_MAX);
    return n > 0 ? std::string (path, (size_t) n) : std::string ("?");
}

// The folder a path names a file in, as far as its text goes.
std::string folderOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string (".") : path.substr (0, slash);
}

// Whether the setting `variable` names the folder `path` stands in.
bool inFolderOf (const char* variable, const std::string& path)
{
    const char* folder = std::getenv (variable);
    return folder != nullptr && folderOf (path) == folder;
}

// Whether the descriptor is a regular file in the folder `variable` names.
bool fileInFolderOf (const char* variable, int fd)
{
    struct stat info
    {
    };
    return std::getenv (variable) != nullptr && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) &&
           inFolderOf (variable, pathOf (fd));
}

constexpr long kShortNameMax = 64;

// A name too long for the folder of short names.
bool tooLong (const char* path)
{
    if (path == nullptr || ! inFolderOf ("VLK_SHIM_SHORT_NAMES", path))
        return false;
    const std::string text (path);
    return (long) (text.size() - text.rfind ('/') - 1) > kShortNameMax;
}

template <class Function> Function next (const char* name)
{
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}

// A temporary of the tool's: ".NAME.render-XXXXXX.tmp", or a path to one.
bool isTemporary (const std::string& name)
{
    return name.find (".render-") != std::string::npos && name.size() > 4 && name.substr (name.size() - 4) == ".tmp";
}

bool holdsTemporary (const char* folder)
{
    DIR* dir = ::opendir (folder);
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const auto* entry = ::readdir (dir))
        found = found || isTemporary (entry->d_name);
    ::closedir (dir);
    return found;
}

// Cuts the file VLK_SHIM_CUT names, once, at the first `event` ("create", "rename", "read") that
// VLK_SHIM_CUT_AT asks for ("create" unless it says otherwise).
void cutAt (const char* event)
{
    static std::atomic<bool> cut { false };
    const char* what = std::getenv ("VLK_SHIM_CUT");
    const char* at = std::getenv ("VLK_SHIM_CUT_AT");
    if (what == nullptr || std::strcmp (at != nullptr ? at : "create", event) != 0 || cut.exchange (true))
        return;
    const std::string words = what;
    const auto colon = words.rfind (':');
    if (colon == std::string::npos)
        return;
    [[maybe_unused]] const int result =
        ::truncate (words.substr (0, colon).c_str(), (off_t) std::atoll (words.c_str() + colon + 1));
}

[[noreturn]] void runOutOfMemory()
{
    throw std::bad_alloc();
}

struct ThrowWhenATemporaryStands
{
    ThrowWhenATemporaryStands()
    {
        const char* folder = std::getenv ("VLK_SHIM_THROW_IN");
        if (folder == nullptr)
            return;
        std::thread (
            [where = std::string (folder)]
            {
                while (! holdsTemporary (where.c_str()))
                    ::usleep (1000);
                runOutOfMemory(); // escapes the thread: std::terminate
            })
            .detach();
    }
} throwWhenATemporaryStands;
} // namespace

// Exported, though the build hides symbols by default: the tool's calls must find these first.
#define VLK_SHIM_EXPORT __attribute__ ((visibility ("default")))

extern "C" VLK_SHIM_EXPORT int fsync (int fd)
{
    static const auto real = next<int (*) (int)> ("fsync");
    struct stat info
    {
    };
    const bool folder = ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode);
    logLine ((folder ? "fsync-folder\t" : "fsync\t") + pathOf (fd));
    if (const char* failure = std::getenv ("VLK_SHIM_FOLDER_SYNC"); folder && failure != nullptr)
    {
        errno = std::atoi (failure);
        return -1;
    }
    return real (fd);
}

extern "C" VLK_SHIM_EXPORT int rename (const char* from, const char* to)
{
    static const auto real = next<int (*) (const char*, const char*)> ("rename");
    if (tooLong (from) || tooLong (to))
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (isTemporary (from))
        cutAt ("rename");
    const int result = real (from, to);
    if (result == 0)
        logLine (std::string ("rename\t") + from + "\t" + to);
    return result;
}

extern "C" VLK_SHIM_EXPORT long pathconf (const char* path, int name)
{
    static const auto real = next<long (*) (const char*, int)> ("pathconf");
    if (name == _PC_NAME_MAX)
        if (const char* folder = std::getenv ("VLK_SHIM_SHORT_NAMES");
            folder != nullptr && std::string (path) == folder)
            return kShortNameMax;
    return real (path, name);
}

// open(2): the mode argument is there only with O_CREAT or O_TMPFILE. On 64-bit systems open64
// is the same call, under the alias below.
extern "C" VLK_SHIM_EXPORT int open (const char* path, int flags, ...)
{
    static const auto real = next<int (*) (const char*, int, ...)> ("open");
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list rest;
        va_start (rest, flags);
        mode = (mode_t) va_arg (rest, unsigned int);
        va_end (rest);
    }
    if (tooLong (path))
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    if ((flags & O_CREAT) != 0 && isTemporary (path))
        cutAt ("create");
    return real (path, flags, mode);
}

extern "C" VLK_SHIM_EXPORT int open64 (const char* path, int flags, ...) __attribute__ ((alias ("open")));

// pread(2), which the tool reads its input files with. On 64-bit systems pread64 is the same
// call, under the alias below.
extern "C" VLK_SHIM_EXPORT ssize_t pread (int fd, void* data, size_t bytes, off_t offset)
{
    static const auto real = next<ssize_t (*) (int, void*, size_t, off_t)> ("pread");
    const char* at = std::getenv ("VLK_SHIM_CUT_AT");
    if (const char* what = std::getenv ("VLK_SHIM_CUT");
        what != nullptr && at != nullptr && std::strcmp (at, "read") == 0)
    {
        const std::string words = what;
        const auto colon = words.rfind (':');
        if (colon != std::string::npos && pathOf (fd) == words.substr (0, colon) &&
            offset + (off_t) bytes > (off_t) std::atoll (words.c_str() + colon + 1))
            cutAt ("read");
    }
    return real (fd, data, bytes, offset);
}

extern "C" VLK_SHIM_EXPORT ssize_t pread64 (int fd, void* data, size_t bytes, off_t offset)
    __attribute__ ((alias ("pread")));

extern "C" VLK_SHIM_EXPORT ssize_t write (int fd, const void* data, size_t bytes)
{
    static const auto real = next<ssize_t (*) (int, const void*, size_t)> ("write");
    if (fileInFolderOf ("VLK_SHIM_FULL", fd))
    {
        errno = ENOSPC;
        return -1;
    }
    return real (fd, data, bytes);
}

extern "C" VLK_SHIM_EXPORT int close (int fd)
{
    static const auto real = next<int (*) (int)> ("close");
    const bool failing = fileInFolderOf ("VLK_SHIM_CLOSE_FAILS", fd) && (::fcntl (fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
    const int closed = real (fd);
    if (closed == 0 && failing)
    {
        errno = EIO;
        return -1;
    }
    return closed;
}
