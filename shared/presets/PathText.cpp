#include "PathText.h"

namespace ostrel::presets::detail
{
// On POSIX systems a path holds bytes, so UTF-8 passes through unchanged; only allocation can
// fail.
bool toFsPath (std::string_view text, std::filesystem::path& path) noexcept
{
    try
    {
        path = std::filesystem::path (std::string (text));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

std::string fromFsPath (const std::filesystem::path& path) noexcept
{
    try
    {
        return path.string();
    }
    catch (...)
    {
        return {};
    }
}

bool childPath (std::string_view folder, std::string_view name, std::filesystem::path& path) noexcept
{
    std::filesystem::path base, leaf;
    if (! toFsPath (folder, base) || ! toFsPath (name, leaf))
        return false;
    try
    {
        path = base / leaf;
        return true;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace ostrel::presets::detail
