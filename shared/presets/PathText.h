#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Conversions between UTF-8 strings and file-system paths for the store. None throws: a
// failing conversion is reported as false or as an empty string.
namespace ostrel::presets::detail
{
// Leaves `path` unchanged on failure.
bool toFsPath (std::string_view text, std::filesystem::path& path) noexcept;
std::string fromFsPath (const std::filesystem::path& path) noexcept;
bool childPath (std::string_view folder, std::string_view name, std::filesystem::path& path) noexcept;
} // namespace ostrel::presets::detail
