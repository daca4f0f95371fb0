#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace vlk::platform
{
// Small reads of the chunked headers audio files open with.
inline bool isId (const juce::uint8* at, const char* id)
{
    return std::memcmp (at, id, 4) == 0;
}

// Whether `bytes` bytes were there to read into `into`.
inline bool readFully (juce::InputStream& stream, void* into, int bytes)
{
    return stream.read (into, bytes) == bytes;
}
} // namespace vlk::platform
