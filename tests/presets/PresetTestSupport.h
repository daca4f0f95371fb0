#pragma once

#include "shared/presets/Checksum.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ostrel::presets::test
{
// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "ostrel-presets-XXXXXX").string();
        if (::mkdtemp (pattern.data()) != nullptr)
            root = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    std::filesystem::path root;
};

inline std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

inline void writeFile (const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories (path.parent_path());
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), static_cast<std::streamsize> (bytes.size()));
}

// The text before the end line completed with a correct end line, so a test reaches the
// rule it means rather than the checksum.
inline std::string withEnd (std::string prefix)
{
    char hex[17];
    std::snprintf (hex, sizeof (hex), "%016llx", static_cast<unsigned long long> (detail::checksum (prefix)));
    return prefix + "end " + hex + "\n";
}

inline std::string header (std::string_view name = "Lead", std::string_view product = "Vlk1")
{
    return "OSTREL-PRESET 1\nproduct " + std::string (product) + "\nname " + std::string (name) + "\n";
}
} // namespace ostrel::presets::test
