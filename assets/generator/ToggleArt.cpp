#include "ToggleArt.h"

#include "Studio.h"

namespace vlk::art
{
namespace
{
    // Sizes in image widths.
    constexpr float kWasher = 0.235f;
    constexpr float kNut = 0.20f; // circumradius of the hex nut
    constexpr float kBushing = 0.085f;
    constexpr float kBore = 0.06f;
    constexpr float kLeverLength = 0.34f; // as seen from the front
    constexpr float kLeverBase = 0.045f;
    constexpr float kLeverTip = 0.03f;
    constexpr float kBall = 0.046f;
    constexpr float kLeverLean = 0.96f; // radians between the lever and the viewer's axis

    Surface chrome (Vec3 normal)
    {
        Surface s;
        s.normal = normal;
        s.albedo = grey (0.16f);
        s.specular = linear (vlk::hw::litEngrave);
        s.sheen = 3.0f;
        s.gloss = 50.0f;
        s.mirror = 1.0f;
        return s;
    }

    // Distance to a regular hexagon with flats at the top and bottom, circumradius r.
    float hexagon (float x, float y, float r)
    {
        const auto inradius = r * 0.8660254f;
        x = std::abs (x);
        y = std::abs (y);
        return std::max (y, 0.8660254f * x + 0.5f * y) - inradius;
    }
} // namespace

juce::Image drawToggle (int imageSize, bool up, std::uint32_t ditherSeed)
{
    const auto size = (float) imageSize;
    const auto centre = 0.5f * size;
    const auto way = up ? -1.0f : 1.0f; // the lever's direction on screen, along y

    // The lever's axis leans towards the viewer; its cross-section normals span the side
    // direction x and the direction b that faces the viewer.
    const Vec3 facing { 0.0f, -way * std::cos (kLeverLean), std::sin (kLeverLean) };

    // Lever at (u, v) in image widths from the centre: coverage, normal, and how far along.
    struct Lever
    {
        bool hit = false;
        Vec3 normal;
    };
    auto lever = [&] (float u, float v)
    {
        Lever l;
        const auto along = v * way; // 0 at the pivot, kLeverLength at the ball
        const auto ballY = kLeverLength;
        const auto bx = u, by = along - ballY;
        if (bx * bx + by * by < kBall * kBall)
        {
            l.hit = true;
            const auto z = std::sqrt (std::max (0.0f, kBall * kBall - bx * bx - by * by));
            l.normal = normalised ({ bx, by * way, z });
            return l;
        }
        if (along < 0.0f || along > ballY)
            return l;
        const auto radius = mix (kLeverBase, kLeverTip, along / ballY);
        const auto q = u / radius;
        if (std::abs (q) >= 1.0f)
            return l;
        l.hit = true;
        l.normal = normalised (Vec3 { q, 0.0f, 0.0f } + facing * std::sqrt (1.0f - q * q));
        return l;
    };

    auto sample = [&] (float x, float y)
    {
        const auto p = polarAbout (x, y, centre, centre, size);
        const auto u = p.u, v = p.v, rho = p.rho, ru = p.ru, rv = p.rv;

        // Shadows on the panel: the washer's, and the lever's thrown down to the right.
        auto shadow =
            0.45f * (1.0f - smoothStep (kWasher - 0.01f, kWasher + 0.04f, std::hypot (u - 0.012f, v - 0.02f)));
        if (lever (u - 0.03f, v - 0.045f).hit)
            shadow = 1.0f - (1.0f - shadow) * 0.6f;
        const auto under = shadowOf (shadow);

        if (const auto l = lever (u, v); l.hit)
            return over ({ shade (chrome (l.normal)), 1.0f }, under);

        Surface s;
        if (rho < kBore)
        {
            s = chrome ({ 0.0f, 0.0f, 1.0f });
            s.occlusion = 0.08f; // down the bushing's bore
        }
        else if (rho < kBushing)
        {
            s = chrome (tiltedNormal (ru, rv, mix (-0.6f, 0.6f, (rho - kBore) / (kBushing - kBore))));
            s.occlusion = 0.8f;
        }
        else if (const auto nut = hexagon (u, v, kNut); nut < 0.0f)
        {
            // The nut's top face, chamfered down to the flats outside a circle.
            const auto chamfer = rho - 0.93f * kNut * 0.8660254f;
            // Turned on a lathe: a circular grain on its face.
            s = chrome (chamfer > 0.0f ? tiltedNormal (ru, rv, 0.75f) : tiltedNormal (ru, rv, 0.02f));
            s.mirror = 0.8f;
            s.grain = p.around();
            s.grainGloss = 50.0f;
            s.grainSheen = 1.2f * (1.0f + 0.3f * noise1 (rho * size * 0.5f, 42u));
            s.occlusion = rho < kBushing + 0.01f ? 0.6f : 1.0f;
        }
        else if (rho < kWasher)
        {
            s = chrome (tiltedNormal (ru, rv, rho > kWasher - 0.008f ? 0.9f : 0.03f));
            s.albedo = linear (vlk::hw::techDim);
            s.mirror = 0.25f;
            s.grain = p.around();
            s.grainGloss = 60.0f;
            s.grainSheen = 0.8f * (1.0f + 0.4f * noise1 (rho * size * 0.7f, 41u));
            s.occlusion = nut < 0.012f ? 0.35f + 0.65f * nut / 0.012f : 1.0f; // in the nut's corner
        }
        else
        {
            return under;
        }
        return over ({ shade (s), 1.0f }, under);
    };

    Canvas canvas (imageSize, imageSize);
    canvas.render (sample,
                   [&] (int x, int y)
                   {
                       const auto rho = std::hypot ((float) x + 0.5f - centre, (float) y + 0.5f - centre) / size;
                       return rho > kLeverLength + kBall + 0.01f ? 1 : 4;
                   });
    return canvas.toImage (ditherSeed);
}
} // namespace vlk::art
