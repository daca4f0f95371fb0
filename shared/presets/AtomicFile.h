#pragma once

#include <cstdint>
#include <string_view>

// Replacing a file so that it always holds either the old or the new complete text: the text
// goes to a uniquely named temporary file beside the target, is flushed to the device, and is
// renamed onto the target; the folder is flushed after the rename so the new name survives a
// crash as well.
namespace ostrel::presets
{
// True when the target now holds exactly `text`. Creates missing parent folders. Any thread.
bool writeTextFileAtomic (std::string_view target, std::string_view text);

namespace detail
{
    // The next number of the process-wide sequence that makes temporary names unique.
    std::uint64_t takeTempSequence() noexcept;
} // namespace detail
} // namespace ostrel::presets
