#include "KnobArt.h"

#include "Studio.h"

namespace vlk::art
{
namespace
{
    // Radii in face radii, from the rim inwards.
    constexpr float kFootInner = 0.965f; // rounded foot, 0.965 to 1
    constexpr float kKnurlInner = 0.80f; // knurled cone, 0.80 to 0.965
    constexpr float kCapEdge = 0.76f;    // polished chamfer, 0.76 to 0.80; spun cap inside
    constexpr int kKnurlRidges = 40;

    // The needle: a raised copper bar along the pointing direction.
    constexpr float kNeedleFrom = 0.20f;
    constexpr float kNeedleTo = 0.70f;
    constexpr float kNeedleHalfWidth = 0.032f;
    constexpr float kNeedleSeam = 0.02f;

    Rgb body()
    {
        return linear (vlk::hw::plateDeck);
    }
    Rgb copper()
    {
        return linear (vlk::theme::light);
    }

    struct Needle
    {
        float dx, dy;

        // Distance from (u, v) to the needle's centre line, and the unit vector away from it.
        float distance (float u, float v, float& awayX, float& awayY) const
        {
            const auto along = std::clamp (u * dx + v * dy, kNeedleFrom, kNeedleTo);
            const auto ox = u - dx * along;
            const auto oy = v - dy * along;
            const auto d = std::hypot (ox, oy);
            awayX = d > 0.0f ? ox / d : 0.0f;
            awayY = d > 0.0f ? oy / d : 0.0f;
            return d;
        }

        float distance (float u, float v) const
        {
            float ax, ay;
            return distance (u, v, ax, ay);
        }
    };

    Needle needleAt (float turn)
    {
        return { std::sin (turn), -std::cos (turn) };
    }

    // Soft drop shadow towards the lower right plus a tight contact shadow at the rim.
    float shadowAlpha (const Polar& p)
    {
        const auto contact = 0.35f * (1.0f - smoothStep (1.0f, 1.045f, p.rho));
        return 1.0f - (1.0f - discShadow (p.u, p.v, 0.45f)) * (1.0f - contact);
    }

    Surface anodised (Vec3 normal)
    {
        Surface s;
        s.normal = normal;
        s.albedo = body();
        s.specular = linear (vlk::hw::techHi);
        s.sheen = 0.35f;
        s.gloss = 24.0f;
        s.mirror = 0.07f;
        return s;
    }
} // namespace

KnobArt::KnobArt (int imageSize)
    : centreX (0.5f * (float) imageSize)
    , centreY (0.48524f * (float) imageSize)
    , radius (0.3301f * (float) imageSize)
    , still (imageSize, imageSize)
{
    still.render ([this] (float x, float y) { return sample (x, y, 0.0f, false); },
                  [this] (int x, int y)
                  {
                      const auto rho = polarAbout ((float) x + 0.5f, (float) y + 0.5f, centreX, centreY, radius).rho;
                      return rho > 1.02f ? 1 : (rho > kCapEdge - 0.02f ? 4 : 3);
                  });
}

juce::Image KnobArt::frame (float degrees, std::uint32_t ditherSeed) const
{
    const auto turn = degrees * kPi / 180.0f;
    Canvas canvas = still;
    canvas.render ([this, turn] (float x, float y) { return sample (x, y, turn, true); },
                   [this, turn] (int x, int y) { return turnsWith (x, y, turn) ? 3 : 0; });
    return canvas.toImage (ditherSeed);
}

bool KnobArt::turnsWith (int x, int y, float turn) const
{
    const auto p = polarAbout ((float) x + 0.5f, (float) y + 0.5f, centreX, centreY, radius);
    const auto margin = 2.0f / radius;
    if (p.rho > kKnurlInner - margin && p.rho < kFootInner + margin)
        return true;
    return needleAt (turn).distance (p.u, p.v) < kNeedleHalfWidth + kNeedleSeam + 0.04f;
}

Rgba KnobArt::sample (float x, float y, float turn, bool turning) const
{
    const auto p = polarAbout (x, y, centreX, centreY, radius);
    const auto shadow = shadowOf (shadowAlpha (p));
    if (p.rho >= 1.0f)
        return shadow;

    const auto u = p.u, v = p.v, rho = p.rho, ru = p.ru, rv = p.rv;
    const auto around = p.around();

    Surface s;
    if (rho >= kFootInner)
    {
        // The rounded foot turns from the cone's slope to almost vertical at the rim.
        const auto t = (rho - kFootInner) / (1.0f - kFootInner);
        s = anodised (tiltedNormal (ru, rv, mix (0.75f, 1.35f, t * t)));
        s.occlusion = 0.85f;
    }
    else if (rho >= kKnurlInner)
    {
        // Straight knurl on a cone: V ridges whose flanks face alternately along and against
        // the turning direction, rounded over a small part of the pitch.
        const auto phase = (std::atan2 (v, u) - turn) * (float) kKnurlRidges / (2.0f * kPi);
        const auto t = phase - std::floor (phase);
        const auto fromTrough = t < 0.5f ? t : 1.0f - t; // 0 in the groove, 0.5 on the ridge
        const auto flank = std::min ({ 1.0f, fromTrough / 0.06f, (0.5f - fromTrough) / 0.035f });
        const auto slope = (t < 0.5f ? 1.0f : -1.0f) * flank;

        // The cone is slightly convex: flatter near the cap, steeper towards the foot.
        const auto along = (rho - kKnurlInner) / (kFootInner - kKnurlInner);
        const auto cone = tiltedNormal (ru, rv, mix (0.38f, 0.92f, along * along));
        s = anodised (normalised (cone - around * slope));
        s.sheen = 0.7f;
        s.gloss = 30.0f;
        s.mirror = 0.12f;
        s.occlusion = 0.5f + fromTrough;

        // The ridges fade into the cone at both ends, where the cutter ran out.
        const auto ends = smoothStep (kKnurlInner, kKnurlInner + 0.012f, rho) *
                          (1.0f - smoothStep (kFootInner - 0.012f, kFootInner, rho));
        s.normal = normalised (cone * (1.0f - ends) + s.normal * ends);
    }
    else if (rho >= kCapEdge)
    {
        // Diamond-cut chamfer: bare polished metal through the black finish.
        const auto t = (rho - kCapEdge) / (kKnurlInner - kCapEdge);
        s.normal = tiltedNormal (ru, rv, mix (0.35f, 0.95f, t));
        s.albedo = linear (vlk::hw::techFaint);
        s.specular = linear (vlk::hw::litEngrave);
        s.sheen = 1.6f;
        s.gloss = 60.0f;
        s.mirror = 0.55f;
    }
    else
    {
        // Spun cap: a shallow dish with a centre mark, concentric grooves in the finish.
        auto tilt = -0.05f * rho / kCapEdge;
        if (rho < 0.05f)
            tilt -= 0.4f * std::sin (kPi * rho / 0.05f);
        s = anodised (tiltedNormal (ru, rv, tilt));
        const auto grooves = 0.6f * noise1 (rho * 90.0f, 11u) + 0.4f * noise1 (rho * 260.0f, 12u);
        s.grain = around;
        s.grainGloss = 160.0f;
        s.grainSheen = 0.45f * (1.0f + 0.45f * grooves);
        s.sheen = 0.10f;
        s.mirror = 0.04f;
        s.albedo = s.albedo * (1.0f + 0.12f * grooves);

        if (! turning)
            return over ({ shade (s), 1.0f }, shadow);

        const auto needle = needleAt (turn);
        float awayX, awayY;
        const auto d = needle.distance (u, v, awayX, awayY);

        // The raised needle shades the cap on its side away from the light.
        const auto light = keyLight();
        const auto lightward = needle.distance (u + light.x * 0.022f, v + light.y * 0.022f);
        s.occlusion *=
            1.0f - 0.55f * (1.0f - smoothStep (kNeedleHalfWidth - 0.012f, kNeedleHalfWidth + 0.01f, lightward));

        if (d < kNeedleHalfWidth)
        {
            // A half-round copper bar: its crown faces the viewer, its flanks fall away.
            const auto across = d / kNeedleHalfWidth;
            Surface n;
            n.normal = tiltedNormal (awayX, awayY, std::asin (std::min (across, 1.0f)) * 0.85f);
            n.albedo = copper();
            n.specular = mix (copper(), grey (1.0f), 0.35f);
            n.sheen = 1.1f;
            n.gloss = 45.0f;
            n.mirror = 0.30f;
            s = n;
        }
        else if (d < kNeedleHalfWidth + kNeedleSeam)
        {
            s.occlusion *= 0.25f; // the seam around the inlay
        }
    }

    return over ({ shade (s), 1.0f }, shadow);
}
} // namespace vlk::art
