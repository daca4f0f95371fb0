/*
 * Works out, as plain text, the folders in which a product's presets belong. The detail functions
 * read the process's environment and the user database, and defaultUserPresetDirectories feeds
 * their answers to userPresetDirectoriesFor, which depends on its arguments alone. An empty string
 * means "no such home" throughout, and the matching entry is left out. The order of the list is
 * part of the result.
 */
#include "PresetFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace ostrel::presets
{
namespace
{
    constexpr std::string_view kPresetRoot = "/Ostrel Audio/Presets/";
    constexpr std::string_view kHomeDataFolder = "/.local/share";

    // getenv returns null for an unset variable; here unset and empty become the same empty
    // string.
    std::string environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? std::string (value) : std::string();
    }

    // Compares text only and keeps the earlier position. With XDG_DATA_HOME set to
    // /home/u/.local/share and the account home /home/u, both give one path, listed once.
    void appendOnce (std::vector<std::string>& list, std::string folder)
    {
        for (const auto& existing : list)
            if (existing == folder)
                return;
        list.push_back (std::move (folder));
    }
} // namespace

bool isValidProductFolder (std::string_view folder) noexcept
{
    // The empty test comes first because back() on an empty view is undefined.
    if (folder.empty() || folder.size() > 120 || folder == "." || folder == ".." || folder.back() == ' ' ||
        folder.back() == '.')
        return false;
    for (const char c : folder)
    {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the `< 0x20`
        // test; the cast keeps them allowed.
        const auto b = static_cast<unsigned char> (c);
        if (b < 0x20 || b == 0x7F || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
            c == '\\' || c == '|')
            return false;
    }
    return true;
}

std::vector<std::string> userPresetDirectoriesFor (std::string_view dataHome, std::string_view accountHome,
                                                   std::string_view sandboxHome, std::string_view folder)
{
    std::vector<std::string> list;
    if (! isValidProductFolder (folder))
        return list;

    // Root "/home/u", data "/.local/share" and folder "Synth" give "/home/u/.local/share/Ostrel
    // Audio/Presets/Synth". The data home already is the data folder, so it passes an empty
    // `data`.
    const auto under = [folder] (std::string_view root, std::string_view data)
    {
        std::string path (root);
        path += data;
        path += kPresetRoot;
        path += folder;
        return path;
    };

    if (! dataHome.empty())
        appendOnce (list, under (dataHome, {}));
    if (! accountHome.empty())
        appendOnce (list, under (accountHome, kHomeDataFolder));
    if (! sandboxHome.empty())
        appendOnce (list, under (sandboxHome, kHomeDataFolder));
    return list;
}

std::vector<std::string> defaultUserPresetDirectories (std::string_view folder)
{
    return userPresetDirectoriesFor (detail::dataHomeDirectory(), detail::accountHomeDirectory(),
                                     detail::sandboxHomeDirectory(), folder);
}

namespace detail
{
    std::string accountHomeDirectory()
    {
        // sysconf returns -1 when the system states no size, and then 16384 bytes are used.
        const long recommended = ::sysconf (_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer (recommended > 0 ? static_cast<std::size_t> (recommended) : 16384, '\0');

        passwd entry {};
        passwd* found = nullptr;
        // A missing entry also returns 0, but with `found` null, so both are tested. pw_dir points
        // into `buffer`; returning it as a std::string copies it before the buffer goes away.
        if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] != '\0')
            return found->pw_dir;

        return environment ("HOME");
    }

    std::string sandboxHomeDirectory()
    {
        auto home = environment ("HOME");
        // Without a database entry accountHomeDirectory itself falls back to $HOME, so the two
        // match and no sandbox home is reported.
        if (home.empty() || home == accountHomeDirectory())
            return {};
        return home;
    }

    std::string dataHomeDirectory()
    {
        auto dataHome = environment ("XDG_DATA_HOME");
        return (! dataHome.empty() && dataHome.front() == '/') ? dataHome : std::string();
    }
} // namespace detail
} // namespace ostrel::presets
