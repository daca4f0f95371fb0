#pragma once

#include <cmath>

namespace vlk::platform
{
// What a file yields is finite: a NaN or an infinity stored in a float file, or decoded from a
// damaged packet, reads as silence, as the plug-in's input would hear it.
inline void silenceNonFinite (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace vlk::platform
