#include "AtomicFile.h"

#include "PathText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace ostrel::presets
{
namespace
{
    constexpr std::size_t kWritePiece = 1048576;
    constexpr int kTempAttempts = 64;

    std::atomic<std::uint64_t> tempSequence { 0 };

    bool writeAll (int fd, std::string_view text) noexcept
    {
        std::size_t done = 0;
        while (done < text.size())
        {
            const auto piece = std::min (kWritePiece, text.size() - done);
            const auto written = ::write (fd, text.data() + done, piece);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            done += static_cast<std::size_t> (written);
        }
        return true;
    }

    // Makes the rename itself durable. Some file systems refuse to sync a folder; the file is
    // in place by then either way, so this is best effort.
    void syncFolder (const std::filesystem::path& folder) noexcept
    {
        const int fd = ::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync (fd);
        ::close (fd);
    }

    // A temporary file "<target name>.tmp-<pid>-<sequence>" created exclusively beside the
    // target (at most kTempAttempts attempts). The destructor closes `fd` and removes `path`
    // unless the writer released it.
    class AtomicTempFile
    {
    public:
        explicit AtomicTempFile (const std::filesystem::path& target) noexcept
        {
            for (int attempt = 1; attempt <= kTempAttempts; ++attempt)
            {
                std::filesystem::path candidate;
                try
                {
                    auto name = target.filename().string();
                    name += ".tmp-" + std::to_string (::getpid()) + "-" + std::to_string (detail::takeTempSequence());
                    candidate = target.parent_path() / name;
                }
                catch (...)
                {
                    path.clear();
                    return;
                }

                fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0)
                {
                    path = std::move (candidate);
                    return;
                }
                if (errno != EEXIST)
                    return;
            }
        }

        ~AtomicTempFile()
        {
            if (fd >= 0)
                ::close (fd);
            if (! path.empty())
            {
                std::error_code ignored;
                std::filesystem::remove (path, ignored);
            }
        }

        AtomicTempFile (const AtomicTempFile&) = delete;
        AtomicTempFile& operator= (const AtomicTempFile&) = delete;

        std::filesystem::path path; // empty when creation failed or after release
        int fd = -1;                // write only; -1 when closed
    };
} // namespace

namespace detail
{
    std::uint64_t takeTempSequence() noexcept
    {
        return tempSequence.fetch_add (1);
    }
} // namespace detail

bool writeTextFileAtomic (std::string_view target, std::string_view text)
{
    std::filesystem::path targetPath;
    if (! detail::toFsPath (target, targetPath))
        return false;

    try
    {
        std::error_code ignored;
        std::filesystem::create_directories (targetPath.parent_path(), ignored);
    }
    catch (...)
    {
    }

    AtomicTempFile temp (targetPath);
    if (temp.path.empty())
        return false;

    // EINVAL: the file system cannot synchronise this file; the rename is still atomic.
    if (! writeAll (temp.fd, text) || (::fsync (temp.fd) != 0 && errno != EINVAL))
        return false;

    const int fd = temp.fd;
    temp.fd = -1;
    if (::close (fd) != 0)
        return false;

    std::error_code error;
    std::filesystem::rename (temp.path, targetPath, error);
    if (error)
        return false;

    temp.path.clear();
    syncFolder (targetPath.parent_path());
    return true;
}
} // namespace ostrel::presets
