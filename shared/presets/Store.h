#pragma once

#include "Preset.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The file side of the user preset library: listing a product's preset files, loading one,
// finding the file a name occupies and checking that a path is one of the store's files.
// Message thread; nothing is cached, so changes made outside the plug-in show at once.
namespace ostrel::presets
{
inline constexpr std::string_view kExtension = ".olpreset"; // compared ignoring ASCII case
inline constexpr std::size_t kHeaderPrefixBytes = 4096;
inline constexpr std::size_t kMaxListed = 400;

struct Entry
{
    std::string name; // from the file's name line
    std::string path; // full path, UTF-8
};

struct Store
{
    std::string product;
    std::vector<std::string> directories; // ordered; the first folder wins for equal names

    // This product's presets from every folder, one per name ignoring ASCII case, sorted by
    // name, at most 400. Unreadable, damaged, newer and foreign files are left out silently.
    std::vector<Entry> list() const;

    // Reads and validates one of the store's files. `preset` is empty unless this succeeds.
    Result load (std::string_view path, Preset& preset) const;

    // Finds the file that `name` is stored under in any folder. The file name is matched
    // ignoring ASCII case, so on a case-sensitive file system "lead" finds "Lead.olpreset".
    bool existingFor (std::string_view name, Entry& entry) const;

    // True when `path` names an existing preset file directly inside one of the folders.
    bool ownedFile (std::string_view path, std::filesystem::path& file) const;

    // The first bytes (at most `limit`) of an existing regular file; false when none could be
    // read. Opens without blocking and checks the type on the open file, so a FIFO or device
    // swapped in after a check never hangs the caller.
    static bool readPrefix (const std::filesystem::path& path, std::size_t limit, std::string& bytes);
};

// The file name a cleaned preset name is stored under: its file stem and ".olpreset".
std::string presetFileName (std::string_view cleanedName);

// Whether a file name ends with ".olpreset" in any ASCII case and has a stem.
bool hasPresetExtension (std::string_view fileName) noexcept;

namespace detail
{
    // The regular file directly inside `folder` whose name equals `fileName` ignoring ASCII
    // case (at most 2000 folder entries examined).
    bool findFileIgnoringCase (const std::filesystem::path& folder, std::string_view fileName,
                               std::filesystem::path& found);
} // namespace detail
} // namespace ostrel::presets
