// Loaded into the render tool by its tests (LD_PRELOAD), to see and steer what no output shows:
//   VLK_SHIM_LOG=FILE        appends a line for every rename ("rename FROM TO") and every sync
//                            ("fsync PATH" for a file, "fsync-folder PATH" for a folder), its
//                            words apart by tabs
//   VLK_SHIM_FOLDER_SYNC=N   a folder's sync fails with errno N
//   VLK_SHIM_THROW_IN=FOLDER once a temporary of the tool's (".NAME.render-XXXXXX.tmp") stands
//                            in FOLDER, a thread of the shim's throws std::bad_alloc, which no
//                            handler catches: memory running out on a worker thread
//   VLK_SHIM_CUT=FILE:BYTES  cuts FILE to its first BYTES as the tool creates its temporary,
//                            once IN is open (a compressed IN counted) and before LEARN or the
//                            render reads it
//   VLK_SHIM_CUT_AT=rename   cuts it as the tool renames OUT's temporary over OUT instead,
//                            after the render and before the snapshot plays IN again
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

// Cuts the file VLK_SHIM_CUT names, once, at the first `event` ("create" or "rename") that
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

int openCreating (const char* path, int flags, va_list arguments)
{
    static const auto real = next<int (*) (const char*, int, ...)> ("open");
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE)
        return real (path, flags);
    const auto mode = (mode_t) va_arg (arguments, int);
    if (isTemporary (path))
        cutAt ("create");
    return real (path, flags, mode);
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

extern "C" VLK_SHIM_EXPORT int open (const char* path, int flags, ...)
{
    va_list arguments;
    va_start (arguments, flags);
    const int fd = openCreating (path, flags, arguments);
    va_end (arguments);
    return fd;
}

// The same call under its large-file name, which a program built for large files calls.
extern "C" VLK_SHIM_EXPORT int open64 (const char* path, int flags, ...) __attribute__ ((alias ("open")));

extern "C" VLK_SHIM_EXPORT int rename (const char* from, const char* to)
{
    static const auto real = next<int (*) (const char*, const char*)> ("rename");
    if (isTemporary (from))
        cutAt ("rename");
    const int result = real (from, to);
    if (result == 0)
        logLine (std::string ("rename\t") + from + "\t" + to);
    return result;
}
