// Loaded into the render tool by its tests (LD_PRELOAD), to see and steer what no output shows:
//   VLK_SHIM_LOG=FILE        appends a line for every rename ("rename FROM TO") and every sync
//                            ("fsync PATH" for a file, "fsync-folder PATH" for a folder), its
//                            words apart by tabs
//   VLK_SHIM_FOLDER_SYNC=N   a folder's sync fails with errno N
//   VLK_SHIM_THROW_IN=FOLDER once a temporary of the tool's (".NAME.render-XXXXXX.tmp") stands
//                            in FOLDER, a thread of the shim's throws std::bad_alloc, which no
//                            handler catches: memory running out on a worker thread
// Without them it changes nothing.
#include <atomic>
#include <cerrno>
#include <climits>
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

bool holdsTemporary (const char* folder)
{
    DIR* dir = ::opendir (folder);
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name = entry->d_name;
        if (name.find (".render-") != std::string::npos && name.size() > 4 && name.substr (name.size() - 4) == ".tmp")
            found = true;
    }
    ::closedir (dir);
    return found;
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
    const int result = real (from, to);
    if (result == 0)
        logLine (std::string ("rename\t") + from + "\t" + to);
    return result;
}
