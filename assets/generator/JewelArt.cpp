#include "JewelArt.h"

#include "Studio.h"

namespace vlk::art
{
namespace
{
    // Radii in ring radii.
    constexpr float kLens = 0.72f;     // the jewel, inside a dark seam
    constexpr float kBevel = 0.745f;   // polished bevel down to the jewel, to 0.80
    constexpr float kRingFace = 0.80f; // brushed flat face, to 0.93
    constexpr float kRingEdge = 0.93f; // rounded outer edge, to 1

    Rgb glowColour()
    {
        return fromArgb (0xFFFF8A3A);
    }

    // Distance measure that makes a regular polygon of `sides` (one corner at angle 0) out of
    // the circle: 1 on its edges at radius r.
    float polygonRadius (float r, float angle, int sides)
    {
        const auto sector = 2.0f * kPi / (float) sides;
        const auto local = angle - sector * std::floor (angle / sector + 0.5f);
        return r * std::cos (local) / std::cos (0.5f * sector);
    }

    Surface jewelFacet (float u, float v, float lambda, bool lit)
    {
        const auto angle = std::atan2 (v, u);
        // Table, crown and girdle facets, each a ring of flat faces with straight edges.
        struct Tier
        {
            int sides;
            float offset, outer, tilt;
        };
        const Tier tiers[] = { { 8, 0.0f, 0.40f, 0.0f }, { 16, 0.5f, 0.70f, 0.30f }, { 16, 0.0f, 2.0f, 0.55f } };

        int tierIndex = 0;
        for (; tierIndex < 2; ++tierIndex)
        {
            const auto& t = tiers[tierIndex];
            const auto shift = t.offset * 2.0f * kPi / (float) t.sides;
            if (polygonRadius (lambda, angle - shift, t.sides) < t.outer)
                break;
        }
        const auto& tier = tiers[tierIndex];
        const auto sector = 2.0f * kPi / (float) tier.sides;
        const auto shift = tier.offset * sector;
        const auto index = std::floor ((angle - shift) / sector + 0.5f);
        auto centre = shift + sector * index;
        auto facet = (std::uint32_t) ((int) index + 64) * 2u + 100u * (std::uint32_t) tierIndex;

        // Crown and girdle faces are cut into two triangles along a diagonal, each turned a
        // little to its own side, as on a cut stone.
        if (tierIndex > 0)
        {
            const auto inner = tierIndex == 1 ? tiers[0].outer : tiers[1].outer;
            const auto across = (angle - centre) / sector; // -0.5 to 0.5
            const auto outward = clamp01 ((polygonRadius (lambda, angle - shift, tier.sides) - inner) /
                                          (std::min (tier.outer, 1.0f) - inner));
            const auto side = across > outward - 0.5f ? 1.0f : -1.0f;
            centre += side * 0.3f * sector;
            facet += side > 0.0f ? 1u : 0u;
        }

        Surface s;
        s.normal = tiltedNormal (std::cos (centre), std::sin (centre), tier.tilt);
        s.specular = grey (1.0f);
        s.sheen = lit ? 1.2f : 1.6f;
        s.gloss = 160.0f;
        s.mirror = 0.14f;

        // Light caught inside the stone differs from facet to facet.
        const auto inner = 0.6f + 0.6f * hashUnit (facet, 5u);
        const auto copper = linear (vlk::theme::light);
        if (lit)
        {
            // Hot and yellow in the middle, deep orange towards the ring.
            const auto hot = std::exp (-3.0f * lambda * lambda);
            s.emission = mix (fromArgb (0xFFF0661C), fromArgb (0xFFFFC070), hot) * ((0.16f + 0.8f * hot) * inner);
            s.albedo = copper * 0.2f;
        }
        else
        {
            s.albedo = copper * 0.07f;
            s.emission = copper * (0.008f * inner);
        }
        return s;
    }
} // namespace

juce::Image drawJewel (int imageSize, bool lit, std::uint32_t ditherSeed)
{
    const auto centre = 0.5f * (float) imageSize;
    const auto radius = 0.5f * 0.615f * (float) imageSize;

    auto sample = [&] (float x, float y)
    {
        const auto p = polarAbout (x, y, centre, centre, radius);
        const auto rho = p.rho, ru = p.ru, rv = p.rv;

        Rgba under = shadowOf (discShadow (p.u, p.v, 0.42f));
        if (lit)
        {
            const auto halo = 0.38f * std::exp (-std::max (rho - 0.98f, 0.0f) / 0.13f);
            under = over ({ glowColour() * halo, halo }, under);
        }
        if (rho >= 1.0f)
            return under;

        Surface s;
        if (rho < kLens)
        {
            s = jewelFacet (p.u, p.v, rho / kLens, lit);
        }
        else
        {
            // Brushed silver, the brushing running round the ring.
            const auto brushing = 0.6f * noise1 (rho * 140.0f, 31u) + 0.4f * noise1 (rho * 45.0f, 32u);
            s.albedo = linear (vlk::hw::techDim) * (1.0f + 0.15f * brushing);
            s.specular = linear (vlk::hw::litEngrave);
            s.grain = p.around();
            s.grainGloss = 90.0f;
            s.grainSheen = 0.8f * (1.0f + 0.5f * brushing);
            s.sheen = 0.3f;
            s.gloss = 40.0f;
            s.mirror = 0.18f;
            if (rho < kBevel)
            {
                s.normal = tiltedNormal (ru, rv, 0.9f);
                s.occlusion = 0.3f; // the seam round the stone
            }
            else if (rho < kRingFace)
            {
                s.normal = tiltedNormal (-ru, -rv, 0.65f);
                s.sheen = 1.4f;
                s.mirror = 0.45f;
                if (lit)
                    s.emission = glowColour() * (0.25f * (1.0f - (rho - kBevel) / (kRingFace - kBevel)));
            }
            else if (rho < kRingEdge)
            {
                s.normal = tiltedNormal (ru, rv, 0.06f);
            }
            else
            {
                const auto t = (rho - kRingEdge) / (1.0f - kRingEdge);
                s.normal = tiltedNormal (ru, rv, mix (0.1f, 1.35f, t * t));
            }
        }
        return over ({ shade (s), 1.0f }, under);
    };

    Canvas canvas (imageSize, imageSize);
    canvas.render (sample,
                   [&] (int x, int y)
                   {
                       const auto rho = std::hypot ((float) x + 0.5f - centre, (float) y + 0.5f - centre) / radius;
                       return rho > 1.02f ? 1 : 4;
                   });
    return canvas.toImage (ditherSeed);
}
} // namespace vlk::art
