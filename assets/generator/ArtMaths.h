#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Small vector, colour and noise helpers for the image generator. Everything is plain float
// maths with no state, so the same inputs give the same pixels on every run.
namespace vlk::art
{
constexpr float kPi = 3.14159265358979f;

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+ (Vec3 a, Vec3 b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}
inline Vec3 operator- (Vec3 a, Vec3 b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
inline Vec3 operator* (Vec3 a, float k)
{
    return { a.x * k, a.y * k, a.z * k };
}
inline float dot (Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 normalised (Vec3 a)
{
    const auto length = std::sqrt (dot (a, a));
    return length > 0.0f ? a * (1.0f / length) : Vec3 { 0.0f, 0.0f, 1.0f };
}

// A surface normal tilted by `tilt` radians away from the viewer's axis towards the image
// direction (dx, dy), which must be a unit vector.
inline Vec3 tiltedNormal (float dx, float dy, float tilt)
{
    const auto s = std::sin (tilt);
    return { dx * s, dy * s, std::cos (tilt) };
}

// Mirror of the view ray (0, 0, 1) about the normal n.
inline Vec3 reflectedView (Vec3 n)
{
    return n * (2.0f * n.z) - Vec3 { 0.0f, 0.0f, 1.0f };
}

inline float clamp01 (float x)
{
    return std::clamp (x, 0.0f, 1.0f);
}

inline float smoothStep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

inline float mix (float a, float b, float t)
{
    return a + (b - a) * t;
}

// A sample point seen from a round part's centre, in units of the part's radius: offsets u and
// v (v down), distance rho and unit direction (ru, rv), zero at the centre itself.
struct Polar
{
    float u, v, rho, ru, rv;

    // Unit tangent running clockwise on screen round the centre.
    Vec3 around() const { return { -rv, ru, 0.0f }; }
};

inline Polar polarAbout (float x, float y, float centreX, float centreY, float radius)
{
    const auto u = (x - centreX) / radius;
    const auto v = (y - centreY) / radius;
    const auto rho = std::hypot (u, v);
    return { u, v, rho, rho > 0.0f ? u / rho : 0.0f, rho > 0.0f ? v / rho : 0.0f };
}

// Linear-light colour; the image's pixels are stored in sRGB.
struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

inline Rgb operator+ (Rgb a, Rgb b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}
inline Rgb operator* (Rgb a, float k)
{
    return { a.r * k, a.g * k, a.b * k };
}
inline Rgb operator* (Rgb a, Rgb b)
{
    return { a.r * b.r, a.g * b.g, a.b * b.b };
}
inline Rgb mix (Rgb a, Rgb b, float t)
{
    return { mix (a.r, b.r, t), mix (a.g, b.g, t), mix (a.b, b.b, t) };
}
inline Rgb grey (float v)
{
    return { v, v, v };
}

float srgbToLinear (float encoded);
float linearToSrgb (float linear);

// The linear-light colour of an ARGB value such as a palette constant (alpha ignored).
Rgb fromArgb (std::uint32_t argb);

// Well-mixed 32-bit hash of up to three integers (fixed constants, no seeding at run time).
std::uint32_t hash (std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);

// hash() mapped to [0, 1).
float hashUnit (std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);

// Smooth 1-D value noise in [-1, 1], one random value per integer step of x.
float noise1 (float x, std::uint32_t seed);
} // namespace vlk::art
