#pragma once

#include "Float4.h"

#include <cstring>

namespace vlk::dsp
{
// Four floats from memory and back, at any alignment.
inline Float4 load4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

// std::abs lane by lane: the sign bits cleared.
inline Float4 abs4 (Float4 v) noexcept
{
    return (Float4) ((Int4) v & 0x7FFFFFFF);
}
} // namespace vlk::dsp
