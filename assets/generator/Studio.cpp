/*
 * Lights one surface point from fixed directions. shade adds diffuse light, the key's highlight
 * and the mirrored room, and roomRadiance takes its bright spot from keyLight too, so both agree.
 * No state is kept between calls.
 */
#include "Studio.h"

namespace vlk::art
{
Vec3 keyLight()
{
    return normalised ({ -0.70f, -0.42f, 0.58f });
}

float discShadow (float u, float v, float peak)
{
    return peak * (1.0f - smoothStep (0.88f, 1.14f, std::hypot (u - 0.03f, v - 0.06f)));
}

float roomRadiance (Vec3 r)
{
    const auto key = std::max (0.0f, dot (r, keyLight()));
    const auto fill = std::max (0.0f, dot (r, normalised ({ 0.85f, 0.25f, 0.45f })));
    // y points down, so -r.y grows as the ray climbs.
    const auto above = smoothStep (-0.3f, 0.9f, -r.y);
    return 0.025f + 0.06f * above + 1.35f * std::pow (key, 10.0f) + 0.12f * std::pow (fill, 16.0f);
}

Rgb shade (const Surface& s)
{
    const auto l = keyLight();
    const auto n = s.normal;
    const auto lambert = std::max (0.0f, dot (n, l));
    const auto halfway = normalised (l + Vec3 { 0.0f, 0.0f, 1.0f });

    // A cool room light from above, weaker on faces turned down or away.
    const auto ambient = 0.07f + 0.03f * clamp01 (-n.y) + 0.04f * n.z;
    const Rgb diffuse = s.albedo * ((lambert + ambient) * s.occlusion);

    auto reflection = s.sheen * std::pow (std::max (0.0f, dot (n, halfway)), s.gloss) * lambert +
                      s.mirror * roomRadiance (reflectedView (n));

    if (s.grainSheen > 0.0f)
    {
        // Strongest where the grain is square to the halfway vector; the clamp keeps rounding from
        // giving sqrt a negative.
        const auto across = dot (s.grain, halfway);
        reflection +=
            s.grainSheen * std::pow (std::sqrt (std::max (0.0f, 1.0f - across * across)), s.grainGloss) * lambert;
    }

    // Emission stays outside the occlusion, so grooves never dim it.
    return diffuse + s.specular * (reflection * s.occlusion) + s.emission;
}
} // namespace vlk::art
