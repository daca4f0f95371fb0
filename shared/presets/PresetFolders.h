#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a product keeps its user presets: "Ostrel Audio/Presets/<product folder>" under the
// user's data folder ($XDG_DATA_HOME, else ~/.local/share), for the account's home and, when
// a sandboxed host gives the process another $HOME, for that home as well. The folders are
// not created here; the atomic writer creates them when it writes.
namespace ostrel::presets
{
// 1 to 120 bytes, not "." or "..", not ending in a space or a full stop, without control
// bytes or any of " * / : < > ? \ |.
bool isValidProductFolder (std::string_view folder) noexcept;

// The ordered preset folders for product folder `folder`: the data home's first (when given),
// then the account home's, then the sandbox home's, each only once. Plain concatenation: a
// home ending in "/" gives a doubled separator. Empty for an invalid folder name.
std::vector<std::string> userPresetDirectoriesFor (std::string_view dataHome, std::string_view accountHome,
                                                   std::string_view sandboxHome, std::string_view folder);

// userPresetDirectoriesFor with this process's data home, account home and sandbox home.
std::vector<std::string> defaultUserPresetDirectories (std::string_view folder);

namespace detail
{
    // The home folder of the real user id's entry in the user database; else $HOME; else "".
    std::string accountHomeDirectory();
    // $HOME when it is set, not empty and differs from the account home; else "".
    std::string sandboxHomeDirectory();
    // $XDG_DATA_HOME when it is an absolute path; else "" (the homes' ~/.local/share apply).
    std::string dataHomeDirectory();
} // namespace detail
} // namespace ostrel::presets
