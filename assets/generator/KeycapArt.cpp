#include "KeycapArt.h"

#include "Studio.h"

namespace vlk::art
{
namespace
{
    constexpr float kCorner = 10.0f;   // corner radius of the cap's outline, pixels
    constexpr float kShoulder = 10.0f; // width of the rounded shoulder around the face
    constexpr float kDepth = 12.0f;    // height of the face above the cap's foot
    constexpr float kTravel = 3.0f;    // how far the face drops when pressed

    // Signed distance to a rounded rectangle of half size (hx, hy) centred at the origin.
    float roundedBox (float x, float y, float hx, float hy, float r)
    {
        const auto qx = std::abs (x) - (hx - r);
        const auto qy = std::abs (y) - (hy - r);
        return std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f)) + std::min (std::max (qx, qy), 0.0f) - r;
    }
} // namespace

KeycapArt::KeycapArt (int imageWidth, int imageHeight, float capHeight)
    : width (imageWidth)
    , height (imageHeight)
    , centreX (0.5f * (float) imageWidth)
    , centreY (0.4545f * (float) imageHeight)
    , halfWidth (0.5f * 0.4967f * (float) imageWidth)
    , halfHeight (0.5f * capHeight)
{
}

juce::Image KeycapArt::draw (State state, std::uint32_t ditherSeed) const
{
    const bool pressed = state != State::up;
    const bool lit = state == State::lit;
    const auto travel = pressed ? kTravel : 0.0f;
    const auto copper = linear (vlk::theme::light);

    auto outline = [this] (float x, float y)
    { return roundedBox (x - centreX, y - centreY, halfWidth, halfHeight, kCorner); };

    // The face: the outline inset by the shoulder and lowered by the travel.
    auto faceDistance = [&] (float x, float y)
    {
        return roundedBox (x - centreX, y - centreY - travel, halfWidth - kShoulder, halfHeight - kShoulder,
                           kCorner - 0.5f * kShoulder);
    };

    // Height above the cap's foot: a slightly dished face, and a shoulder that rounds over at
    // the face and runs down to the outline as a straight tapered skirt.
    auto heightAt = [&] (float x, float y)
    {
        const auto out = outline (x, y);
        if (out >= 0.0f)
            return 0.0f;
        const auto face = faceDistance (x, y);
        const auto dish = 3.0f * std::pow ((y - centreY - travel) / (halfHeight - kShoulder), 2.0f);
        if (face <= 0.0f)
            return kDepth + std::min (dish, 3.0f);
        const auto t = clamp01 (face / (face - out));
        const auto u = t / 0.25f;
        return kDepth * (t < 0.25f ? 1.0f - 0.15f * u * u : 0.85f * (1.0f - t) / 0.75f);
    };

    auto shadowAlpha = [&] (float x, float y)
    {
        const auto dx = pressed ? 1.0f : 3.0f;
        const auto dy = pressed ? 2.5f : 6.0f;
        const auto blur = pressed ? 4.0f : 8.0f;
        const auto peak = pressed ? 0.32f : 0.42f;
        return peak * (1.0f - smoothStep (-blur, blur, outline (x - dx, y - dy)));
    };

    auto sample = [&] (float x, float y)
    {
        const auto out = outline (x, y);
        auto under = shadowOf (shadowAlpha (x, y));
        if (lit)
        {
            const auto halo = 0.26f * std::exp (-std::max (out, 0.0f) / 6.0f);
            under = over ({ copper * halo, halo }, under);
        }
        if (out >= 0.0f)
            return under;

        constexpr float e = 0.35f;
        const auto h = heightAt (x, y);
        const Vec3 n = normalised ({ -(heightAt (x + e, y) - heightAt (x - e, y)) / (2.0f * e),
                                     -(heightAt (x, y + e) - heightAt (x, y - e)) / (2.0f * e), 1.0f });
        const auto onFace = h >= kDepth - 0.01f;

        Surface s;
        s.normal = n;
        const auto grain = noise1 (x * 0.45f + 17.0f * std::floor (y * 0.5f), 21u);
        s.albedo = linear (vlk::hw::plateDeck) * ((pressed ? 0.8f : 1.0f) * (1.0f + 0.05f * grain));
        s.specular = linear (vlk::hw::techHi);
        s.sheen = onFace ? 0.22f : 0.6f;
        s.gloss = onFace ? 18.0f : 36.0f;
        s.mirror = onFace ? 0.05f : 0.12f;
        // The shoulder's foot and, when pressed, the top of the face lie in the cap's well.
        s.occlusion = 0.55f + 0.45f * clamp01 (h / 4.0f);
        if (pressed && onFace)
            s.occlusion *= 0.7f + 0.3f * smoothStep (0.0f, 10.0f, y - (centreY + travel - halfHeight + kShoulder));

        if (lit)
        {
            // Light from inside: strongest through the thin shoulder, a faint wash on the
            // face that leaves its middle dark for the lettering.
            const auto glow = onFace ? 0.03f + 0.10f * std::exp (faceDistance (x, y) / 9.0f)
                                     : 0.22f * (1.0f - 0.4f * clamp01 (h / kDepth));
            s.emission = copper * glow;
            s.albedo = mix (s.albedo, copper * 0.08f, 0.6f);
        }
        return over ({ shade (s), 1.0f }, under);
    };

    Canvas canvas (width, height);
    canvas.render (sample,
                   [&] (int x, int y)
                   {
                       const auto d = outline ((float) x + 0.5f, (float) y + 0.5f);
                       return d > 2.0f ? 1 : (d > -kShoulder - kTravel - 2.0f ? 4 : 2);
                   });
    return canvas.toImage (ditherSeed);
}
} // namespace vlk::art
