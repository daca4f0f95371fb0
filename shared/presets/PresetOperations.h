#pragma once

#include "Adapter.h"
#include "Preset.h"
#include "Store.h"

#include <string>
#include <string_view>

// Saving, renaming and deleting preset files: the file side of the preset menu's commands.
// Each returns a Result whose message the menu shows as it is. Message thread.
namespace ostrel::presets
{
// Validates, serialises and writes an assembled preset (its name is replaced by the cleaned
// name). Unless `overwrite` is set, a file already holding the name gives code 11. Writes into
// the first folder that accepts the file, onto the existing file of that name when one exists
// there in other letter case.
Result writePreset (const Store& store, Preset& preset, bool overwrite);

// Gives the preset in `entry` a new name and file name, keeping everything else it holds.
// `cleanedName` receives the new name on success. Moves the adapter's name slot along when it
// held the old name.
Result renamePreset (const Adapter& adapter, const Entry& entry, std::string_view newName, std::string& cleanedName);

// Removes the preset file of `entry`; clears the adapter's name slot when it held its name.
Result deletePreset (const Adapter& adapter, const Entry& entry);
} // namespace ostrel::presets
