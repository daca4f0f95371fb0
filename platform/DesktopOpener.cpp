#include "DesktopOpener.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vlk::platform
{
namespace
{
    constexpr const char* kOpener = "xdg-open";

    // The first executable regular file named `program` in an absolute folder of $PATH. Found
    // here, before forking, because the search allocates.
    std::string findOnPath (std::string_view program)
    {
        const char* path = std::getenv ("PATH");
        std::string_view folders (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
        while (! folders.empty())
        {
            const auto colon = folders.find (':');
            const auto folder = folders.substr (0, colon);
            folders.remove_prefix (colon == std::string_view::npos ? folders.size() : colon + 1);
            if (folder.empty() || folder.front() != '/')
                continue; // never the working folder

            std::string candidate (folder);
            candidate += '/';
            candidate += program;
            struct stat info
            {
            };
            if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode) &&
                ::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        return {};
    }

    // In the grandchild, between fork and exec: only async-signal-safe calls.
    [[noreturn]] void execOpener (const char* program, char* const* argv, int descriptorLimit)
    {
        // The host's descriptors stay with the host, not with a file manager that may outlive it.
        if (::close_range (3, ~0U, 0) != 0)
            for (int fd = 3; fd < descriptorLimit; ++fd)
                ::close (fd);

        // A fresh signal state: nothing blocked, SIGPIPE and SIGCHLD as a new process has them.
        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        struct sigaction byDefault
        {
        };
        byDefault.sa_handler = SIG_DFL;
        ::sigaction (SIGPIPE, &byDefault, nullptr);
        ::sigaction (SIGCHLD, &byDefault, nullptr);

        ::execve (program, argv, environ);
        ::_exit (127);
    }
} // namespace

bool openWithDesktop (const std::string& target)
{
    if (target.empty() || target.front() == '-' || target.find ('\0') != std::string::npos)
        return false;

    const auto program = findOnPath (kOpener);
    if (program.empty())
        return false;

    std::string arg0 (kOpener), arg1 (target);
    char* argv[] = { arg0.data(), arg1.data(), nullptr };
    const long openMax = ::sysconf (_SC_OPEN_MAX);
    const int descriptorLimit = openMax > 0 && openMax < 65536 ? static_cast<int> (openMax) : 65536;

    // Fork twice: the middle process exits at once and is reaped here, so the opener, adopted by
    // init, is never our child and never our zombie, however long it runs.
    const pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0)
    {
        const pid_t opener = ::fork();
        if (opener == 0)
            execOpener (program.c_str(), argv, descriptorLimit);
        ::_exit (opener < 0 ? 1 : 0);
    }

    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid (middle, &status, 0);
    while (reaped < 0 && errno == EINTR);

    // ECHILD: the host ignores SIGCHLD, and the system reaped the middle process itself.
    if (reaped < 0)
        return errno == ECHILD;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace vlk::platform
